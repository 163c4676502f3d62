"""A published Piper voice (ONNX graph and .onnx.json) in every ORT layout the
engine loads:

  <layouts>/single/S.ort
  <layouts>/paired/S.model.ort + S.weights.ort
  <layouts>/split/S.upstream.ort + S.generator.ort
  <voices>/S.upstream.model.ort + .weights.ort, S.generator.model.ort + .weights.ort

each folder with a copy of S.onnx.json. The split cuts the graph at the input
of the waveform decoder's first convolution (a float [1, C, T] tensor); any
other tensor the decoder reads from the upstream becomes a side output of the
upstream and an input of the generator. A stage whose weights do not run as
inputs stays one .ort file, which the layout allows.

usage: piper_layouts.py VOICE.onnx VOICE.onnx.json LAYOUTS_DIR VOICES_DIR"""
import os
import shutil
import sys
import tempfile

import numpy as np
import onnx
import onnxruntime as ort
from onnx import utils

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ort_convert  # noqa: E402


def find_cut(model):
    """The tensor that feeds the decoder's first convolution."""
    for node in model.graph.node:
        if node.op_type == "Conv" and node.name.startswith("/dec/"):
            return node.input[0]
    raise SystemExit("piper_layouts: no decoder convolution in the graph")


def side_inputs(model, cut, output):
    """Tensors the nodes between the cut and the output read from before the cut."""
    produced_by = {}
    for node in model.graph.node:
        for o in node.output:
            produced_by[o] = node
    initializers = {t.name for t in model.graph.initializer}
    needed, stack, seen = [], [output], set()
    while stack:
        name = stack.pop()
        if name in seen or name == cut or name in initializers or name == "":
            continue
        seen.add(name)
        node = produced_by.get(name)
        if node is None:
            needed.append(name)
            continue
        stack.extend(node.input)
    return sorted(needed)


def extract(source_path, inputs, outputs, path):
    utils.extract_model(source_path, path, inputs, outputs, check_model=False)
    return onnx.load(path)


def dynamic_frames(model, cut, channels):
    """The cut tensor as float [1, channels, frames], frames left open."""
    for value in list(model.graph.input) + list(model.graph.output):
        if value.name == cut:
            value.type.tensor_type.elem_type = onnx.TensorProto.FLOAT
            shape = value.type.tensor_type.shape
            del shape.dim[:]
            shape.dim.add().dim_value = 1
            shape.dim.add().dim_value = channels
            shape.dim.add().dim_param = "frames"


def save(model, work, out_dir, name):
    path = ort_convert.convert(model, work, name)
    os.makedirs(out_dir, exist_ok=True)
    shutil.copyfile(path, os.path.join(out_dir, name + ".ort"))


def save_split(model, work, out_dir, name, probe):
    """S.model.ort + S.weights.ort when the parts run like the whole, else S.ort."""
    part, weights = ort_convert.split(model)
    try:
        model_path = ort_convert.convert(part, work, name + ".model")
        weights_path = ort_convert.convert(weights, work, name + ".weights")
        w = ort.InferenceSession(weights_path, providers=["CPUExecutionProvider"])
        names = [o.name for o in w.get_outputs()]
        feeds = dict(zip(names, w.run(None, {})))
        feeds.update(probe)
        ort.InferenceSession(model_path, providers=["CPUExecutionProvider"]).run(None, feeds)
    except Exception as error:  # noqa: BLE001 (any failure keeps the stage whole)
        print(f"piper_layouts: {name} stays one file ({error})")
        save(model, work, out_dir, name)
        return
    os.makedirs(out_dir, exist_ok=True)
    for suffix in (".model", ".weights"):
        shutil.copyfile(os.path.join(work, name + suffix + ".ort"), os.path.join(out_dir, name + suffix + ".ort"))


# "Hello there." as the English converter spells it for this voice; the
# tests compare the engine's model run with this run of the runtime's own API.
HELLO_IDS = [1, 0, 20, 0, 59, 0, 24, 0, 120, 0, 27, 0, 100, 0, 3, 0, 41, 0, 120, 0, 61, 0, 88, 0, 2]


def write_peer(layouts, stem, upstream_session):
    """peer_hello.f32: the whole graph's samples for HELLO_IDS without noise;
    peer_hello_frames.txt: the upstream's frame count for them."""
    ids = np.array([HELLO_IDS], dtype=np.int64)
    feeds = {"input": ids, "input_lengths": np.array([ids.shape[1]], dtype=np.int64),
             "scales": np.array([0.0, 1.0, 0.0], dtype=np.float32)}
    whole = ort.InferenceSession(os.path.join(layouts, "single", stem + ".ort"), providers=["CPUExecutionProvider"])
    whole.run(None, feeds)[0].astype(np.float32).tofile(os.path.join(layouts, "peer_hello.f32"))
    frames = upstream_session.run(None, feeds)[0].shape[2]
    with open(os.path.join(layouts, "peer_hello_frames.txt"), "w") as f:
        f.write(f"{frames}\n")


def main():
    onnx_path, json_path, layouts, voices = sys.argv[1:5]
    stem = os.path.basename(onnx_path)[: -len(".onnx")]
    model = onnx.load(onnx_path)
    cut = find_cut(model)
    output = model.graph.output[0].name
    sides = side_inputs(model, cut, output)
    with tempfile.TemporaryDirectory() as work:
        save(model, work, os.path.join(layouts, "single"), stem)
        part, weights = ort_convert.split(model)
        paired = os.path.join(layouts, "paired")
        os.makedirs(paired, exist_ok=True)
        for suffix, m in ((".model", part), (".weights", weights)):
            shutil.copyfile(ort_convert.convert(m, work, stem + suffix), os.path.join(paired, stem + suffix + ".ort"))

        graph_inputs = [i.name for i in model.graph.input]
        upstream = extract(onnx_path, graph_inputs, [cut] + sides, os.path.join(work, "upstream.onnx"))
        generator = extract(onnx_path, [cut] + sides, [output], os.path.join(work, "generator.onnx"))
        channels = 192
        for value in generator.graph.input:
            if value.name == cut and len(value.type.tensor_type.shape.dim) == 3:
                channels = value.type.tensor_type.shape.dim[1].dim_value or channels
        dynamic_frames(upstream, cut, channels)
        dynamic_frames(generator, cut, channels)

        split = os.path.join(layouts, "split")
        save(upstream, work, split, stem + ".upstream")
        save(generator, work, split, stem + ".generator")

        ids = np.array([[1, 0, 20, 0, 59, 0, 24, 0, 3, 0, 2]], dtype=np.int64)
        upstream_probe = {"input": ids, "input_lengths": np.array([ids.shape[1]], dtype=np.int64),
                          "scales": np.array([0.0, 1.0, 0.0], dtype=np.float32)}
        u = ort.InferenceSession(os.path.join(split, stem + ".upstream.ort"), providers=["CPUExecutionProvider"])
        stage_outputs = dict(zip([o.name for o in u.get_outputs()], u.run(None, upstream_probe)))
        save_split(upstream, work, voices, stem + ".upstream", upstream_probe)
        save_split(generator, work, voices, stem + ".generator", stage_outputs)
        write_peer(layouts, stem, u)

    for folder in (os.path.join(layouts, "single"), paired, split, voices):
        shutil.copyfile(json_path, os.path.join(folder, stem + ".onnx.json"))


if __name__ == "__main__":
    main()
