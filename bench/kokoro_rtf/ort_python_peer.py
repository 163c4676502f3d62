"""Runs a Kokoro whole graph (model.ort) through onnxruntime's Python API on
the token ids and style rows the benchmark wrote, with the intra-op thread
count given, and prints the seconds spent in the runs and the seconds of audio
they made. The first input is run once before, uncounted, as the benchmark
does on its side.

    ort_python_peer.py <model.ort> <dir> <threads>"""
import os
import sys
import time

import numpy as np
import onnxruntime as ort

model, folder, threads = sys.argv[1], sys.argv[2], int(sys.argv[3])
options = ort.SessionOptions()
options.intra_op_num_threads = threads
options.inter_op_num_threads = 1
options.add_session_config_entry("session.intra_op.allow_spinning", "0")
session = ort.InferenceSession(model, options, providers=["CPUExecutionProvider"])
lengths = np.fromfile(os.path.join(folder, "lengths.i64"), np.int64)
ids = np.fromfile(os.path.join(folder, "ids.i64"), np.int64)
styles = np.fromfile(os.path.join(folder, "styles.f32"), np.float32).reshape(len(lengths), -1)
speed = np.array([1.0], dtype=np.float32)
feeds, at = [], 0
for i, n in enumerate(lengths):
    feeds.append({"input_ids": ids[at:at + n][None, :], "style": styles[i][None, :], "speed": speed})
    at += n
session.run(["waveform"], feeds[0])
total, samples = 0.0, 0
for feed in feeds:
    began = time.perf_counter()
    audio = session.run(["waveform"], feed)[0]
    total += time.perf_counter() - began
    samples += audio.size
print(f"{total:.6f} {samples / 24000.0:.6f}")
