"""The benchmark's peer: the same Silero network, stepped 512 samples at a time
through onnxruntime's Python API on one thread, context and state carried the
way the speech library's runner does.

    silero_onnxruntime.py <model.ort> <loop.f32> <chunks>

Steps <chunks> windows through the loop of audio (repeated as needed) and
prints "<seconds> <mean probability over the first pass of the loop>"."""
import sys
import time

import numpy as np
import onnxruntime as ort

model, loop_path, chunks = sys.argv[1], sys.argv[2], int(sys.argv[3])
loop = np.fromfile(loop_path, dtype="<f4")
windows = loop[: loop.size // 512 * 512].reshape(-1, 512)

options = ort.SessionOptions()
options.intra_op_num_threads = 1
options.inter_op_num_threads = 1
options.graph_optimization_level = ort.GraphOptimizationLevel.ORT_ENABLE_ALL
session = ort.InferenceSession(model, options, providers=["CPUExecutionProvider"])

state = np.zeros((2, 1, 128), np.float32)
context = np.zeros((1, 64), np.float32)
sr = np.array(16000, np.int64)
first_pass = []
start = time.perf_counter()
for i in range(chunks):
    window = windows[i % len(windows)][None, :]
    x = np.concatenate([context, window], axis=1)
    probability, state = session.run(["output", "stateN"], {"input": x, "state": state, "sr": sr})
    context = x[:, -64:]
    if i < len(windows):
        first_pass.append(float(probability[0, 0]))
elapsed = time.perf_counter() - start
print(f"{elapsed:.6f} {np.mean(first_pass):.6f}")
