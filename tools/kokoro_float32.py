"""The published int8 Kokoro graph rebuilt in float32 from the same weights:
every DynamicQuantizeLinear -> MatMulInteger/ConvInteger (-> integer bias
Add) -> Cast -> Mul chain becomes one float MatMul/Conv (with the float bias)
on the unquantized input with the weights dequantized ((w - zero point) *
scale). Inputs and outputs stay those of the int8 graph ("input_ids",
"style", "speed" -> "waveform"). Used by kokoro_model.py build.

to_float32 exits with a "kokoro_float32:" line when a chain has another shape."""
import collections
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper

CONV_ATTRIBUTES = ("dilations", "group", "kernel_shape", "pads", "strides", "auto_pad")


def fail(message):
    sys.exit("kokoro_float32: " + message)


def sole_consumer(consumers, name, op_type, where):
    found = consumers.get(name, [])
    if len(found) != 1 or found[0].op_type != op_type:
        fail(f"{where}: expected one {op_type} after {name}, found {[n.op_type for n in found]}")
    return found[0]


def dequantized(quantized, zero_point, scale, conv):
    """(w - zero point) * scale; a Conv's per-channel values run along its
    first (output) axis, a MatMul's along its last."""
    def along(values):
        values = values.astype(np.float32)
        return values.reshape((-1,) + (1,) * (quantized.ndim - 1)) if conv and values.size > 1 else values
    return ((quantized.astype(np.float32) - along(zero_point)) * along(scale)).astype(np.float32)


def to_float32(model: onnx.ModelProto, dequantize=dequantized) -> onnx.ModelProto:
    graph = model.graph
    initializers = {t.name: t for t in graph.initializer}
    producers = {o: n for n in graph.node for o in n.output}
    consumers = collections.defaultdict(list)
    for n in graph.node:
        for i in n.input:
            consumers[i].append(n)

    def constant(name, where):
        if name not in initializers:
            fail(f"{where}: {name} is not an initializer")
        return numpy_helper.to_array(initializers[name])

    replaced, dropped, made = {}, set(), {}
    for node in graph.node:
        if node.op_type not in ("MatMulInteger", "ConvInteger"):
            continue
        where = node.name or node.output[0]
        x_q, w_q = node.input[0], node.input[1]
        w_zp = node.input[3] if len(node.input) > 3 and node.input[3] else None
        quantize = producers.get(x_q)
        if quantize is None or quantize.op_type != "DynamicQuantizeLinear":
            fail(f"{where}: its input does not come from DynamicQuantizeLinear")
        bias = None
        after = consumers.get(node.output[0], [])
        if node.op_type == "ConvInteger" and len(after) == 1 and after[0].op_type == "Add":
            # An int32 bias, Reshape(Cast(Floor(Div(float bias, output scale)))):
            # the float bias goes into the Conv instead.
            add = after[0]
            chain = producers.get([i for i in add.input if i != node.output[0]][0])
            for op_type in ("Reshape", "Cast", "Floor", "Div"):
                if chain is None or chain.op_type != op_type:
                    fail(f"{where}: its integer bias is not Reshape(Cast(Floor(Div(bias, scale))))")
                previous = chain
                chain = producers.get(chain.input[0])
            bias = previous.input[0]
            constant(bias, where)
            dropped.add(id(add))
            integer_output = add.output[0]
        else:
            integer_output = node.output[0]
        cast = sole_consumer(consumers, integer_output, "Cast", where)
        rescale = sole_consumer(consumers, cast.output[0], "Mul", where)
        scales_name = [i for i in rescale.input if i != cast.output[0]]
        scales = producers.get(scales_name[0]) if len(scales_name) == 1 else None
        if scales is None or scales.op_type != "Mul" or quantize.output[1] not in scales.input:
            fail(f"{where}: the output scale is not the input scale times the weight scale")
        w_scale = [i for i in scales.input if i != quantize.output[1]][0]
        key = (w_q, w_zp, w_scale)
        if key not in made:
            quantized = constant(w_q, where)
            zero_point = constant(w_zp, where) if w_zp else np.zeros(1, quantized.dtype)
            weights = dequantize(quantized, zero_point, constant(w_scale, where), node.op_type == "ConvInteger")
            made[key] = numpy_helper.from_array(weights, w_q + "_float32")
        if node.op_type == "MatMulInteger":
            new = helper.make_node("MatMul", [quantize.input[0], made[key].name], [rescale.output[0]],
                                   name=where + "_float32")
        else:
            attributes = {a.name: helper.get_attribute_value(a) for a in node.attribute if a.name in CONV_ATTRIBUTES}
            new = helper.make_node("Conv", [quantize.input[0], made[key].name] + ([bias] if bias else []),
                                   [rescale.output[0]],
                                   name=where + "_float32", **attributes)
        replaced[id(rescale)] = new
        dropped.update({id(node), id(cast)})

    if not replaced:
        fail("the graph holds no MatMulInteger or ConvInteger")
    nodes = [replaced.get(id(n), n) for n in graph.node if id(n) not in dropped]
    # Drop what nothing reads any more: the quantizers, the scale products.
    outputs = {o.name for o in graph.output}
    while True:
        read = {i for n in nodes for i in n.input} | outputs
        kept = [n for n in nodes if any(o in read for o in n.output)]
        if len(kept) == len(nodes):
            break
        nodes = kept
    read = {i for n in nodes for i in n.input}
    for n in nodes:  # subgraphs (none expected) read names too
        for a in n.attribute:
            if a.type == onnx.AttributeProto.GRAPH:
                read |= {i for s in a.g.node for i in s.input}
    left = [n.op_type for n in nodes if n.op_type in ("MatMulInteger", "ConvInteger", "DynamicQuantizeLinear")]
    if left:
        fail(f"quantized nodes remain: {collections.Counter(left)}")

    out = onnx.ModelProto()
    out.CopyFrom(model)
    del out.graph.node[:]
    out.graph.node.extend(nodes)
    del out.graph.initializer[:]
    out.graph.initializer.extend([t for t in model.graph.initializer if t.name in read])
    out.graph.initializer.extend(made.values())
    print(f"kokoro_float32: {len(replaced)} chains made float, {len(made)} weight tensors dequantized")
    return out
