"""The Kokoro assets in the layout the speech library reads, from the files
scripts/bootstrap fetched (the published Kokoro-82M int8 graph, its phoneme
vocabulary and the kokoro-js voices):

    kokoro_model.py build <kokoro cache folder> <asset root>
        <root>/kokoro/model.ort         the whole graph, inputs "input_ids",
                                        "style", "speed", output "waveform"
        <root>/kokoro/prosody.{model,weights}.ort   ids, style, speed -> asr, f0, n
        <root>/kokoro/decoder.{model,weights}.ort   asr, f0, n, style -> waveform
        <root>/kokoro/config.json       {"vocab": {...}}
        <root>/kokoro/voices/<id>.kokorovoice       KVO1, one per voice
    kokoro_model.py voice <id>.bin <id>.kokorovoice
        one raw float32 [510, 1, 256] voice file as KVO1

The build checks the staged pair against the whole graph on one sentence.
Every file is written under a temporary name and renamed into place."""
import glob
import json
import os
import shutil
import struct
import sys

import numpy as np
import onnx
from onnx import helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ort_convert  # noqa: E402

# Where the graph is cut: the text encoder's aligned features and the two
# predicted per-frame curves (F0 and energy), the decoder's inputs.
CUT = {"asr": "/encoder/MatMul_1_output_0", "f0": "/encoder/Reshape_output_0", "n": "/encoder/Reshape_1_output_0"}
VOICE_ROWS, VOICE_COLS = 510, 256
CHECK_PHONEMES = "hɛlˈO ðˈɛɹ, ɪts ə fˈIn dˈA."


def write_atomic(path, data: bytes):
    with open(path + ".part", "wb") as f:
        f.write(data)
    os.replace(path + ".part", path)


def kvo1(raw: bytes, label: str) -> bytes:
    values = np.frombuffer(raw, dtype="<f4")
    if values.size != VOICE_ROWS * VOICE_COLS:
        sys.exit(f"kokoro_model: {label} holds {values.size} floats, expected {VOICE_ROWS * VOICE_COLS}")
    return b"KVO1" + struct.pack("<II", VOICE_ROWS, VOICE_COLS) + values.tobytes()


def rename(graph, old, new):
    for node in graph.node:
        node.input[:] = [new if n == old else n for n in node.input]
        node.output[:] = [new if n == old else n for n in node.output]
    for value in list(graph.input) + list(graph.output):
        if value.name == old:
            value.name = new


def whole_graph(source):
    model = onnx.load(source)
    rename(model.graph, "tokens", "input_ids")
    rename(model.graph, "audio", "waveform")
    return model


def stages(model):
    extractor = onnx.utils.Extractor(model)
    prosody = extractor.extract_model(["input_ids", "style", "speed"], list(CUT.values()))
    for name, tensor in CUT.items():
        prosody.graph.node.append(helper.make_node("Identity", [tensor], [name]))
    for value in prosody.graph.output:
        value.name = {v: k for k, v in CUT.items()}[value.name]
    decoder = extractor.extract_model(list(CUT.values()) + ["style"], ["waveform"])
    for name, tensor in CUT.items():
        rename(decoder.graph, tensor, name)
    inputs = {v.name for v in decoder.graph.input}
    if inputs != {"asr", "f0", "n", "style"}:
        sys.exit(f"kokoro_model: the decoder stage needs {sorted(inputs)}")
    for m in (prosody, decoder):
        del m.opset_import[:]
        m.opset_import.extend(model.opset_import)
        m.ir_version = model.ir_version
    return prosody, decoder


def session(path):
    import onnxruntime as ort
    options = ort.SessionOptions()
    options.intra_op_num_threads = 2
    return ort.InferenceSession(path, options, providers=["CPUExecutionProvider"])


def split_session(folder, stem):
    """A staged split pair run the way the library runs it: the weights graph's
    outputs fed as extra inputs."""
    weights = session(os.path.join(folder, stem + ".weights.ort"))
    values = dict(zip([o.name for o in weights.get_outputs()], weights.run(None, {})))
    model = session(os.path.join(folder, stem + ".model.ort"))
    return lambda outputs, feeds: model.run(outputs, {**feeds, **values})


def check(folder, vocab, voice_path):
    ids = np.array([[0] + [vocab[c] for c in CHECK_PHONEMES if c in vocab] + [0]], dtype=np.int64)
    table = np.frombuffer(open(voice_path, "rb").read()[12:], dtype="<f4").reshape(VOICE_ROWS, VOICE_COLS)
    style = table[len(CHECK_PHONEMES) - 1][None, :].copy()
    speed = np.array([1.0], dtype=np.float32)
    whole = session(os.path.join(folder, "model.ort")).run(
        ["waveform"], {"input_ids": ids, "style": style, "speed": speed})[0]
    asr, f0, n = split_session(folder, "prosody")(["asr", "f0", "n"], {"input_ids": ids, "style": style,
                                                                        "speed": speed})
    staged = split_session(folder, "decoder")(["waveform"], {"asr": asr, "f0": f0, "n": n, "style": style})[0]
    if staged.size != whole.size:
        sys.exit(f"kokoro_model: staged pair gives {staged.size} samples, the whole graph {whole.size}")
    rms = float(np.sqrt(np.mean(whole.astype(np.float64) ** 2)))
    diff = float(np.sqrt(np.mean((staged.astype(np.float64) - whole) ** 2)))
    if not rms > 0.01 or diff > 0.25 * rms:
        sys.exit(f"kokoro_model: staged pair differs from the whole graph by {diff:.4f} (signal RMS {rms:.4f})")
    print(f"kokoro_model: {whole.size} samples; staged pair within {100 * diff / rms:.1f} % of the signal RMS")


def build(cache, root):
    out = os.path.join(root, "kokoro")
    work = out + ".part"
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "voices"))
    vocab = json.load(open(os.path.join(cache, "vocab.json"), encoding="utf-8"))["vocab"]
    write_atomic(os.path.join(work, "config.json"), json.dumps({"vocab": vocab}, ensure_ascii=False).encode())
    for raw in sorted(glob.glob(os.path.join(cache, "voices", "*.bin"))):
        voice = os.path.splitext(os.path.basename(raw))[0]
        write_atomic(os.path.join(work, "voices", voice + ".kokorovoice"), kvo1(open(raw, "rb").read(), raw))
    model = whole_graph(os.path.join(cache, "model.onnx"))
    ort_convert.convert(model, work, "model")
    prosody, decoder = stages(model)
    ort_convert.convert_split(prosody, work, "prosody")
    ort_convert.convert_split(decoder, work, "decoder")
    for path in glob.glob(os.path.join(work, "*.onnx")):
        os.remove(path)
    check(work, vocab, os.path.join(work, "voices", "af_heart.kokorovoice"))
    shutil.rmtree(out, ignore_errors=True)
    os.replace(work, out)


def main(argv):
    if len(argv) == 3 and argv[0] == "build":
        build(argv[1], argv[2])
    elif len(argv) == 3 and argv[0] == "voice":
        write_atomic(argv[2], kvo1(open(argv[1], "rb").read(), argv[1]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
