"""The streaming benchmark's peer: the same five graphs run through
onnxruntime's Python API, the State carried as the speech library carries it
and decoded the same way (greedy, the previous hypothesis checked in one run).

    stt_streaming_onnxruntime.py <model dir> <audio.f32> <segment lengths.i64> <single|default> [intra-op threads]

Prints "<seconds> <tokens decoded> <checksum of the final hypotheses>"."""
import json
import math
import os
import sys
import time

import numpy as np
import onnxruntime as ort

model_dir, audio_path, lengths_path, threading = sys.argv[1:5]
audio = np.fromfile(audio_path, dtype="<f4")
lengths = np.fromfile(lengths_path, dtype="<i8")
config = json.load(open(os.path.join(model_dir, "streaming_config.json")))

# The speech library's session recipe, so that the two sides differ only in
# the code around the runs: extended optimisation, no weight pre-packing, and
# either one thread or one intra-op thread per core without spinning.
options = ort.SessionOptions()
options.graph_optimization_level = ort.GraphOptimizationLevel.ORT_ENABLE_EXTENDED
options.add_session_config_entry("session.load_model_format", "ORT")
options.add_session_config_entry("session.disable_prepacking", "1")
if threading == "single":
    options.intra_op_num_threads = 1
    options.inter_op_num_threads = 1
    options.execution_mode = ort.ExecutionMode.ORT_SEQUENTIAL
else:
    options.add_session_config_entry("session.intra_op.allow_spinning", "0")
    options.intra_op_num_threads = int(sys.argv[5]) if len(sys.argv) > 5 else 0


def session(name):
    return ort.InferenceSession(os.path.join(model_dir, name), options, providers=["CPUExecutionProvider"])


frontend, encoder, adapter = session("frontend.ort"), session("encoder.ort"), session("adapter.ort")
cross_kv, decoder = session("cross_kv.ort"), session("decoder_kv.ort")
E, DEPTH, H, HD = config["encoder_dim"], config["depth"], config["nheads"], config["head_dim"]
BOS, EOS, LOOKAHEAD = config["bos_id"], config["eos_id"], config["total_lookahead"]
MAX_SEQ = config.get("max_seq_len", 0) or 448


class State:
    def __init__(self):
        self.sample_buffer = np.zeros((1, 79), np.float32)
        self.sample_len = np.zeros(1, np.int64)
        self.conv1 = np.zeros((1, config["d_model_frontend"], 4), np.float32)
        self.conv2 = np.zeros((1, config["c1"], 4), np.float32)
        self.frame_count = np.zeros(1, np.int64)
        self.features = np.zeros((0, E), np.float32)
        self.emitted = 0
        self.pos_offset = 0
        self.memory = np.zeros((0, config["decoder_dim"]), np.float32)
        self.cross = None
        self.reset_decoder()

    def reset_decoder(self):
        self.k_self = np.zeros((DEPTH, 1, H, 0, HD), np.float32)
        self.v_self = self.k_self


def process(state, block):
    out = frontend.run(None, {"audio_chunk": block[None, :], "sample_buffer": state.sample_buffer,
                              "sample_len": state.sample_len, "conv1_buffer": state.conv1,
                              "conv2_buffer": state.conv2, "frame_count": state.frame_count})
    state.features = np.concatenate([state.features, out[0][0]])
    state.sample_buffer, state.sample_len, state.conv1, state.conv2, state.frame_count = out[1:]


def encode(state, final):
    total = len(state.features)
    stable = total if final else max(0, total - LOOKAHEAD)
    new = stable - state.emitted
    if new <= 0:
        return
    start = max(0, state.emitted - 16 * DEPTH)
    encoded = encoder.run(None, {"features": state.features[None, start:]})[0]
    rows = encoded[:, state.emitted - start: state.emitted - start + new]
    memory = adapter.run(None, {"encoded": rows, "pos_offset": np.array([state.pos_offset], np.int64)})[0]
    state.memory = np.concatenate([state.memory, memory[0]])
    state.emitted = stable
    state.pos_offset += new
    state.cross = None


def run_decoder(state, tokens):
    logits, k, v = decoder.run(["logits", "out_k_self", "out_v_self"],
                               {"token": np.array([tokens], np.int64), "k_self": state.k_self,
                                "v_self": state.v_self, "out_k_cross": state.cross[0],
                                "out_v_cross": state.cross[1]})
    state.k_self, state.v_self = k, v
    return logits[0]


def decode_full(state, previous):
    if len(state.memory) == 0:
        return []
    budget = min(MAX_SEQ, math.ceil(float(np.float32(len(state.memory)) * np.float32(0.02)) * 6.5))
    if state.cross is None:
        state.cross = cross_kv.run(None, {"memory": state.memory[None]})
    result = []
    if not previous:
        t = int(np.argmax(run_decoder(state, [BOS])[0]))
    else:
        rows = run_decoder(state, [BOS] + previous)
        predicted = np.argmax(rows, axis=1)
        accepted = 0
        while accepted < len(previous) and previous[accepted] == predicted[accepted]:
            accepted += 1
        result = previous[:accepted]
        if accepted == len(previous):
            t = int(predicted[-1])
        else:
            state.reset_decoder()
            t = int(np.argmax(run_decoder(state, [BOS] + result)[accepted]))
    while t != EOS and len(result) < budget:
        result.append(t)
        t = int(np.argmax(run_decoder(state, [t])[0]))
    return result


decoded = 0
checksum = 0
start = time.perf_counter()
at = 0
for length in lengths:
    segment = audio[at: at + length]
    at += length
    state = State()
    previous = []
    fed = 0
    next_encode = 8000
    for b in range(len(segment) // 1280):
        process(state, segment[b * 1280:(b + 1) * 1280])
        fed += 1280
        if fed >= next_encode:
            next_encode += 8000
            encode(state, False)
            state.reset_decoder()
            previous = decode_full(state, previous)
            decoded += len(previous)
    encode(state, True)
    state.reset_decoder()
    previous = decode_full(state, previous)
    decoded += len(previous)
    for i, t in enumerate(previous):
        checksum = (checksum * 31 + t + i) % 1000000007
elapsed = time.perf_counter() - start
print(f"{elapsed:.6f} {decoded} {checksum}")
