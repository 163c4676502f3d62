"""Converts the published Silero VAD network to the ORT format the speech
library compiles in, and checks that it takes what the runner gives it.

    silero_vad_ort.py <silero_vad_v6.onnx> <output folder>

Writes <output folder>/silero_vad.ort. The graph keeps its own opset; only the
format changes. The runner feeds 64 samples of context and one 512-sample
window as "input" [1, 576], "state" [2, 1, 128] and "sr" 16000, and reads
"output" (the probability) and "stateN" (256 values)."""
import os
import sys

import numpy as np
import onnx
import onnxruntime as ort

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from ortfix import save_ort  # noqa: E402


def fail(message):
    sys.exit("silero_vad_ort: " + message)


source, out_dir = sys.argv[1], sys.argv[2]
model = onnx.load(source)
ort_path = save_ort(model, out_dir, "silero_vad")
# The .onnx copy save_ort leaves beside it is not needed.
os.remove(os.path.join(out_dir, "silero_vad.onnx"))

session = ort.InferenceSession(ort_path, providers=["CPUExecutionProvider"])
inputs = [i.name for i in session.get_inputs()]
outputs = [o.name for o in session.get_outputs()]
if inputs != ["input", "state", "sr"] or outputs != ["output", "stateN"]:
    fail(f"unexpected interface: inputs {inputs}, outputs {outputs}")
feed = {
    "input": np.zeros((1, 576), np.float32),
    "state": np.zeros((2, 1, 128), np.float32),
    "sr": np.array(16000, np.int64),
}
probability, state = session.run(["output", "stateN"], feed)
if probability.dtype != np.float32 or probability.size < 1:
    fail(f"output is {probability.dtype} {probability.shape}, expected float32 with a probability")
if state.dtype != np.float32 or state.size != 256:
    fail(f"stateN is {state.dtype} {state.shape}, expected 256 float32 values")
