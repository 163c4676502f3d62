"""Runs the diarization's two graphs through onnxruntime's Python API on the
chunks, features and masks the benchmark wrote, and prints the seconds spent
in the model runs.

    ort_python_peer.py <segmentation.ort> <embedding.ort> <dir> <chunks>"""
import os
import sys
import time

import numpy as np
import onnxruntime as ort

seg_path, emb_path, folder, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
seg = ort.InferenceSession(seg_path, providers=["CPUExecutionProvider"])
emb = ort.InferenceSession(emb_path, providers=["CPUExecutionProvider"])
chunks = np.fromfile(os.path.join(folder, "chunks.f32"), np.float32).reshape(count, 1, 1, 160000)
frames = np.fromfile(os.path.join(folder, "frames.i32"), np.int32)
features = np.fromfile(os.path.join(folder, "features.f32"), np.float32)
masks = np.fromfile(os.path.join(folder, "masks.f32"), np.float32)
owners = np.fromfile(os.path.join(folder, "mask_chunks.i32"), np.int32)

total = 0.0
for i in range(count):
    began = time.perf_counter()
    seg.run(None, {"waveforms": chunks[i]})
    total += time.perf_counter() - began
feature_at = np.concatenate([[0], np.cumsum(frames.astype(np.int64) * 80)])
for m, owner in enumerate(owners):
    fb = features[feature_at[owner]:feature_at[owner + 1]].reshape(1, -1, 80)
    mask = masks[m * 589:(m + 1) * 589].reshape(1, 589)
    began = time.perf_counter()
    emb.run(None, {"fbank": fb, "weights": mask})
    total += time.perf_counter() - began
print(f"{total:.6f}")
