"""The Kokoro assets in the layout the speech library reads, from the files
scripts/bootstrap fetched (the published Kokoro-82M int8 graph, its phoneme
vocabulary and the kokoro-js voices):

    kokoro_model.py build <kokoro cache folder> <asset root>
        <root>/kokoro/        the graph rebuilt in float32 (kokoro_float32.py)
        <root>/kokoro-int8/   the published int8 graph
      each holding
        model.ort             the whole graph, inputs "input_ids", "style",
                              "speed", output "waveform"
        prosody.{model,weights}.ort   ids, style, speed -> asr, f0, n
        decoder.{model,weights}.ort   asr, f0, n, style -> waveform
        config.json           {"vocab": {...}}
        voices/<id>.kokorovoice       KVO1, one per voice
    kokoro_model.py voice <id>.bin <id>.kokorovoice
        one raw float32 [510, 1, 256] voice file as KVO1

The build checks each staged pair against its whole graph on one sentence,
and the float32 graph against the int8 one on what rounding cannot move (the
length and the 20 ms energy envelope), after making sure that this check
refuses a float32 graph dequantized with its scales on the wrong axis.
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
import kokoro_float32  # noqa: E402
import ort_convert  # noqa: E402

# Where the graph is cut: the text encoder's aligned features and the two
# predicted per-frame curves (F0 and energy), the decoder's inputs.
CUT = {"asr": "/encoder/MatMul_1_output_0", "f0": "/encoder/Reshape_output_0", "n": "/encoder/Reshape_1_output_0"}
VOICE_ROWS, VOICE_COLS = 510, 256
CHECK_PHONEMES = "hɛlˈO ðˈɛɹ, ɪts ə fˈIn dˈA."
# How far the float32 graph may stray from the int8 one: a predicted duration
# may round the other way, and the envelopes then drift apart a little.
LENGTH_TOLERANCE = 0.05
ENVELOPE_CORRELATION = 0.9
STAGED_CORRELATION = 0.99
ENVELOPE_WINDOW = 480  # 20 ms at 24 kHz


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


def session(model):
    """A session on an ORT file's path or on ONNX bytes."""
    import onnxruntime as ort
    options = ort.SessionOptions()
    options.intra_op_num_threads = 2
    return ort.InferenceSession(model, options, providers=["CPUExecutionProvider"])


def split_session(folder, stem):
    """A staged split pair run the way the library runs it: the weights graph's
    outputs fed as extra inputs."""
    weights = session(os.path.join(folder, stem + ".weights.ort"))
    values = dict(zip([o.name for o in weights.get_outputs()], weights.run(None, {})))
    model = session(os.path.join(folder, stem + ".model.ort"))
    return lambda outputs, feeds: model.run(outputs, {**feeds, **values})


def check_feeds(vocab, voice_path):
    ids = np.array([[0] + [vocab[c] for c in CHECK_PHONEMES if c in vocab] + [0]], dtype=np.int64)
    table = np.frombuffer(open(voice_path, "rb").read()[12:], dtype="<f4").reshape(VOICE_ROWS, VOICE_COLS)
    style = table[len(CHECK_PHONEMES) - 1][None, :].copy()
    return {"input_ids": ids, "style": style, "speed": np.array([1.0], dtype=np.float32)}


def spoken(model, feeds):
    return session(model).run(["waveform"], feeds)[0].reshape(-1)


def envelope(samples):
    """Log RMS per 20 ms window."""
    windows = samples.size // ENVELOPE_WINDOW
    frames = samples[:windows * ENVELOPE_WINDOW].astype(np.float64).reshape(windows, ENVELOPE_WINDOW)
    return np.log(np.sqrt(np.mean(frames ** 2, axis=1)) + 1e-4)


def agreement(a, b):
    """The relative length difference, and the correlation of the envelopes
    stretched to one length (a duration rounded the other way shifts the
    rest of the line)."""
    length = abs(a.size - b.size) / max(a.size, b.size, 1)
    ea, eb = envelope(a), envelope(b)
    if min(ea.size, eb.size) < 2:
        return length, 0.0
    m = max(ea.size, eb.size)
    ea, eb = (np.interp(np.linspace(0, e.size - 1, m), np.arange(e.size), e) for e in (ea, eb))
    if not ea.std() > 0 or not eb.std() > 0:
        return length, 0.0
    return length, float(np.corrcoef(ea, eb)[0, 1])


def agrees(a, b):
    length, correlation = agreement(a, b)
    return length <= LENGTH_TOLERANCE and correlation >= ENVELOPE_CORRELATION


def wrong_axis(quantized, zero_point, scale, conv):
    """A dequantization with the per-channel values of a square MatMul weight
    read along its rows, the fault the graph check must catch."""
    if not conv and quantized.ndim == 2 and quantized.shape[0] == quantized.shape[1] and scale.size > 1:
        return kokoro_float32.dequantized(quantized.T, zero_point, scale, False).T.copy()
    return kokoro_float32.dequantized(quantized, zero_point, scale, conv)


def check_float32(int8, float32_folder, int8_folder, feeds):
    """The float32 graph against the int8 one; and the same check must refuse
    a float32 graph with a wrong dequantization."""
    reference = spoken(os.path.join(int8_folder, "model.ort"), feeds)
    rebuilt = spoken(os.path.join(float32_folder, "model.ort"), feeds)
    length, correlation = agreement(rebuilt, reference)
    if not agrees(rebuilt, reference):
        sys.exit(f"kokoro_model: the float32 graph strays from the int8 one: length {100 * length:.1f} % apart, "
                 f"envelope correlation {correlation:.3f}")
    faulty = spoken(kokoro_float32.to_float32(int8, wrong_axis).SerializeToString(), feeds)
    if agrees(faulty, reference):
        sys.exit("kokoro_model: the graph check passes a float32 graph with its scales on the wrong axis")
    faulty_length, faulty_correlation = agreement(faulty, reference)
    print(f"kokoro_model: float32 graph within {100 * length:.1f} % of the int8 length, envelope correlation "
          f"{correlation:.3f} (scales on the wrong axis: {100 * faulty_length:.1f} %, {faulty_correlation:.3f})")


def check(folder, feeds):
    whole = spoken(os.path.join(folder, "model.ort"), feeds)
    ids, style, speed = feeds["input_ids"], feeds["style"], feeds["speed"]
    asr, f0, n = split_session(folder, "prosody")(["asr", "f0", "n"], {"input_ids": ids, "style": style,
                                                                        "speed": speed})
    staged = split_session(folder, "decoder")(["waveform"], {"asr": asr, "f0": f0, "n": n, "style": style})[0]
    staged = staged.reshape(-1)
    if staged.size != whole.size:
        sys.exit(f"kokoro_model: staged pair gives {staged.size} samples, the whole graph {whole.size}")
    # The sine source's phase drifts with the least difference in F0, so the
    # waveforms part; their envelopes may not.
    rms = float(np.sqrt(np.mean(whole.astype(np.float64) ** 2)))
    diff = float(np.sqrt(np.mean((staged.astype(np.float64) - whole) ** 2)))
    correlation = agreement(staged, whole)[1]
    if not rms > 0.01 or correlation < STAGED_CORRELATION:
        sys.exit(f"kokoro_model: staged pair strays from the whole graph: envelope correlation {correlation:.4f} "
                 f"(difference {diff:.4f}, signal RMS {rms:.4f})")
    print(f"kokoro_model: {folder}: {whole.size} samples; staged pair's envelope correlation {correlation:.4f}, "
          f"difference {100 * diff / rms:.1f} % of the signal RMS")


def layout(cache, vocab, model, work):
    """One folder: config, voices, whole graph, stages; the stages checked."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "voices"))
    write_atomic(os.path.join(work, "config.json"), json.dumps({"vocab": vocab}, ensure_ascii=False).encode())
    for raw in sorted(glob.glob(os.path.join(cache, "voices", "*.bin"))):
        voice = os.path.splitext(os.path.basename(raw))[0]
        write_atomic(os.path.join(work, "voices", voice + ".kokorovoice"), kvo1(open(raw, "rb").read(), raw))
    ort_convert.convert(model, work, "model")
    prosody, decoder = stages(model)
    ort_convert.convert_split(prosody, work, "prosody")
    ort_convert.convert_split(decoder, work, "decoder")
    for path in glob.glob(os.path.join(work, "*.onnx")):
        os.remove(path)
    feeds = check_feeds(vocab, os.path.join(work, "voices", "af_heart.kokorovoice"))
    check(work, feeds)
    return feeds


def build(cache, root):
    vocab = json.load(open(os.path.join(cache, "vocab.json"), encoding="utf-8"))["vocab"]
    int8 = whole_graph(os.path.join(cache, "model.onnx"))
    folders = {"kokoro-int8": int8, "kokoro": kokoro_float32.to_float32(int8)}
    works = {name: os.path.join(root, name + ".part") for name in folders}
    for name, model in folders.items():
        feeds = layout(cache, vocab, model, works[name])
    check_float32(int8, works["kokoro"], works["kokoro-int8"], feeds)
    for name, work in works.items():
        out = os.path.join(root, name)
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
