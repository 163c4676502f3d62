"""Runs the Piper voice's ORT file through onnxruntime's Python API on the ids
the benchmark wrote, with one intra-op and one inter-op thread and the scales
it used, and prints the seconds spent in the runs and the samples made.

    ort_python_peer.py <voice.ort> <dir>"""
import os
import sys
import time

import numpy as np
import onnxruntime as ort

model, folder = sys.argv[1], sys.argv[2]
options = ort.SessionOptions()
options.intra_op_num_threads = 1
options.inter_op_num_threads = 1
session = ort.InferenceSession(model, options, providers=["CPUExecutionProvider"])
lengths = np.fromfile(os.path.join(folder, "lengths.i64"), np.int64)
ids = np.fromfile(os.path.join(folder, "ids.i64"), np.int64)
scales = np.fromfile(os.path.join(folder, "scales.f32"), np.float32)
total, samples, at = 0.0, 0, 0
for n in lengths:
    feeds = {"input": ids[at:at + n][None, :], "input_lengths": np.array([n], dtype=np.int64), "scales": scales}
    at += n
    began = time.perf_counter()
    audio = session.run(["output"], feeds)[0]
    total += time.perf_counter() - began
    samples += audio.size
print(f"{total:.6f} {samples}")
