"""ONNX graphs to the ORT format the speech library loads, deterministically
(the fixtures' conversion), and the split form: a model part that takes its
float32 initializers as inputs plus a weights part whose outputs they are."""
import os
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures"))
import ortfix  # noqa: E402  (the deterministic conversion shared with the fixtures)


def convert(model: onnx.ModelProto, out_dir: str, name: str) -> str:
    """Writes <name>.ort (and its <name>.onnx beside it); returns the .ort path."""
    return ortfix.save_ort(model, out_dir, name)


def split(model: onnx.ModelProto):
    """(model part, weights part): every float32 initializer moves into the
    weights part as an output and becomes an input of the model part, after
    the model's own inputs, in initializer order. Other initializers stay."""
    weights = [t for t in model.graph.initializer if t.data_type == onnx.TensorProto.FLOAT]
    kept = [t for t in model.graph.initializer if t.data_type != onnx.TensorProto.FLOAT]
    part = onnx.ModelProto()
    part.CopyFrom(model)
    del part.graph.initializer[:]
    part.graph.initializer.extend(kept)
    for t in weights:
        part.graph.input.append(helper.make_tensor_value_info(t.name, onnx.TensorProto.FLOAT, list(t.dims)))
    nodes = [helper.make_node("Constant", [], [t.name], value=numpy_helper.from_array(
        numpy_helper.to_array(t).astype(np.float32), t.name + "_value")) for t in weights]
    outputs = [helper.make_tensor_value_info(t.name, onnx.TensorProto.FLOAT, list(t.dims)) for t in weights]
    graph = helper.make_graph(nodes, model.graph.name + "_weights", [], outputs)
    weights_model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)],
                                      producer_name="wexhollow-tools")
    weights_model.ir_version = model.ir_version
    return part, weights_model


def convert_split(model: onnx.ModelProto, out_dir: str, stem: str):
    """Writes <stem>.model.ort and <stem>.weights.ort; returns both paths."""
    part, weights = split(model)
    return convert(part, out_dir, stem + ".model"), convert(weights, out_dir, stem + ".weights")
