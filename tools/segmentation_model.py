"""The published speaker-segmentation network (powerset output over
{none, {0}, {1}, {2}, {0,1}, {0,2}, {1,2}}) as the multilabel graph the
diarization engine reads: arg-max over the 7 classes, one-hot, and a 7 x 3
matrix product give each local speaker's activity (0 or 1) per frame. The
input is named `waveforms`, the output `segmentation`. The result is checked
on a chunk of real speech against the original graph's arg-max, frame by frame.

usage: segmentation_model.py SEGMENTATION.onnx SPEECH.wav OUT_DIR NAME
writes OUT_DIR/NAME.ort (and NAME.onnx beside it)"""
import os
import sys
import wave

import numpy as np
import onnx
import onnxruntime as ort
from onnx import helper, numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ort_convert  # noqa: E402

CLASSES = 7
SPEAKERS = 3
CHUNK = 160000
# Row c: the local speakers active in powerset class c.
POWERSET = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1],
                     [1, 1, 0], [1, 0, 1], [0, 1, 1]], dtype=np.float32)


def fail(message):
    raise SystemExit("segmentation_model: " + message)


def to_multilabel(model: onnx.ModelProto) -> onnx.ModelProto:
    if len(model.graph.input) != 1 or len(model.graph.output) != 1:
        fail("expected one input and one output")
    old_in = model.graph.input[0].name
    old_out = model.graph.output[0].name
    out = onnx.ModelProto()
    out.CopyFrom(model)
    graph = out.graph
    for node in graph.node:
        for i, name in enumerate(node.input):
            if name == old_in:
                node.input[i] = "waveforms"
    graph.input[0].name = "waveforms"
    graph.initializer.extend([
        numpy_helper.from_array(np.array([CLASSES], dtype=np.int64), "powerset_depth"),
        numpy_helper.from_array(np.array([0.0, 1.0], dtype=np.float32), "powerset_off_on"),
        numpy_helper.from_array(POWERSET, "powerset_mapping"),
    ])
    graph.node.extend([
        helper.make_node("ArgMax", [old_out], ["powerset_class"], axis=-1, keepdims=0),
        helper.make_node("OneHot", ["powerset_class", "powerset_depth", "powerset_off_on"],
                         ["powerset_one_hot"], axis=-1),
        helper.make_node("MatMul", ["powerset_one_hot", "powerset_mapping"], ["segmentation"]),
    ])
    shape = [d.dim_param or d.dim_value for d in model.graph.output[0].type.tensor_type.shape.dim]
    if len(shape) != 3 or shape[2] != CLASSES:
        fail(f"expected an output of [batch, frames, {CLASSES}], got {shape}")
    del graph.output[:]
    graph.output.append(helper.make_tensor_value_info("segmentation", onnx.TensorProto.FLOAT,
                                                      [shape[0], shape[1], SPEAKERS]))
    return out


def speech_chunk(path):
    with wave.open(path) as w:
        if w.getframerate() != 16000 or w.getnchannels() != 1 or w.getsampwidth() != 2:
            fail(f"{path}: expected 16 kHz mono 16-bit")
        samples = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float32) / 32768.0
    chunk = np.zeros(CHUNK, dtype=np.float32)
    n = min(CHUNK, samples.size)
    chunk[:n] = samples[:n]
    return chunk.reshape(1, 1, CHUNK)


def run(path, chunk):
    session = ort.InferenceSession(path, providers=["CPUExecutionProvider"])
    return session.run(None, {session.get_inputs()[0].name: chunk})[0]


def main():
    if len(sys.argv) != 5:
        fail("usage: segmentation_model.py SEGMENTATION.onnx SPEECH.wav OUT_DIR NAME")
    source, speech, out_dir, name = sys.argv[1:]
    converted = to_multilabel(onnx.load(source))
    ort_path = ort_convert.convert(converted, out_dir, name)
    chunk = speech_chunk(speech)
    expected = POWERSET[run(source, chunk).argmax(axis=-1)]
    got = run(ort_path, chunk)
    if got.shape != expected.shape or not np.array_equal(got, expected):
        os.remove(ort_path)
        differing = int((got != expected).any(axis=-1).sum()) if got.shape == expected.shape else -1
        fail(f"the converted graph differs from the original's arg-max ({got.shape} vs {expected.shape}, "
             f"{differing} frames differ)")
    if not expected.any():
        os.remove(ort_path)
        fail("the check chunk shows no speech")


if __name__ == "__main__":
    main()
