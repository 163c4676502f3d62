"""Speaks the benchmark's sentences with the same voice files our library
uses, run by onnxruntime's Python API on espeak-ng's phonemes, and writes one
16-bit WAV per sentence and run (<out>/<prefix>-<sentence>-<run>.wav) at the
model's own rate.

    ort_python_peer.py kokoro <model.ort> <voice.kokorovoice> <config.json> <espeak voice>
                       <sentences> <runs> <out> <prefix>
    ort_python_peer.py piper <voice.ort> <voice.onnx.json> <espeak voice> <sentences> <runs> <out> <prefix>

<sentences> holds one sentence a line. Prints the phonemes of each sentence,
one a line, to standard output."""
import json
import os
import re
import struct
import subprocess
import sys
import wave

import numpy as np
import onnxruntime as ort

# espeak-ng's symbols onto Kokoro's vocabulary, whose diphthongs and affricates
# are single symbols; applied in order, so each pair sees what the earlier left.
KOKORO_COMMON = [("t͡ʃ", "ʧ"), ("d͡ʒ", "ʤ"), ("tʃ", "ʧ"), ("dʒ", "ʤ"), ("eɪ", "A"), ("aɪ", "I"), ("aʊ", "W"),
                 ("ɔɪ", "Y")]
# American: no length marks; the rhotic NURSE vowel as "ɜɹ"; espeak-ng's
# "oːɹ" (four) is Kokoro's "ɔɹ".
KOKORO_US = [("oʊ", "O"), ("ɜːɹ", "ɜɹ"), ("ɜː", "ɜɹ"), ("ɝ", "ɜɹ"), ("oː", "ɔ"), ("ː", "")]
# British: GOAT as "Q", SQUARE as "ɛː", NEAR as "ɪə", TRAP as "æ" (espeak-ng
# writes "a", once the diphthongs above have taken theirs).
KOKORO_GB = [("əʊ", "Q"), ("eə", "ɛː"), ("iə", "ɪə"), ("a", "æ")]
CLAUSE = re.compile(r"[^,.;:!?]+[,.;:!?]*")


def espeak_phonemes(text, voice):
    """The sentence clause by clause, each clause's punctuation kept."""
    pieces = []
    for clause in CLAUSE.findall(text):
        words = clause.rstrip(",.;:!?")
        marks = clause[len(words):]
        if not words.strip():
            continue
        out = subprocess.run(["espeak-ng", "-q", "--ipa", "-v", voice, words], capture_output=True, text=True,
                             check=True).stdout
        pieces.append(" ".join(out.split()) + marks[:1])
    return " ".join(pieces)


def kokoro_phonemes(ipa, voice):
    table = KOKORO_COMMON + (KOKORO_GB if voice == "en-gb" else KOKORO_US)
    for old, new in table:
        ipa = ipa.replace(old, new)
    return ipa


def write_wav(path, samples, rate):
    peak = float(np.max(np.abs(samples))) if samples.size else 0.0
    scaled = samples / peak if peak > 0 else samples
    pcm = np.clip(np.round(scaled * 32767.0), -32768, 32767).astype("<i2")
    with wave.open(path + ".part", "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(pcm.tobytes())
    os.replace(path + ".part", path)


def session(model):
    options = ort.SessionOptions()
    options.intra_op_num_threads = 2
    options.inter_op_num_threads = 1
    return ort.InferenceSession(model, options, providers=["CPUExecutionProvider"])


def kokoro(model, voice_path, config_path, voice):
    """(phonemes of a text, samples and rate of those phonemes)."""
    vocab = json.load(open(config_path, encoding="utf-8"))["vocab"]
    raw = open(voice_path, "rb").read()
    if raw[:4] != b"KVO1":
        sys.exit(f"ort_python_peer: {voice_path} is not a KVO1 voice")
    rows, cols = struct.unpack("<II", raw[4:12])
    styles = np.frombuffer(raw[12:], dtype="<f4").reshape(rows, cols)
    run = session(model)
    speed = np.array([1.0], dtype=np.float32)

    def phonemes_of(text):
        return "".join(c for c in kokoro_phonemes(espeak_phonemes(text, voice), voice) if c in vocab)

    def speak(phonemes):
        ids = np.array([[0] + [vocab[c] for c in phonemes] + [0]], dtype=np.int64)
        style = styles[min(rows - 1, max(len(phonemes) - 1, 0))][None, :]
        audio = run.run(["waveform"], {"input_ids": ids, "style": style, "speed": speed})[0]
        return audio.reshape(-1), 24000

    return phonemes_of, speak


def piper(model, config_path, voice):
    """(phonemes of a text, samples and rate of those phonemes)."""
    config = json.load(open(config_path, encoding="utf-8"))
    id_map = config["phoneme_id_map"]
    inference = config["inference"]
    scales = np.array([inference["noise_scale"], inference["length_scale"], inference["noise_w"]], dtype=np.float32)
    rate = config["audio"]["sample_rate"]
    run = session(model)

    def speak(phonemes):
        ids = id_map["^"] + id_map["_"]
        for c in phonemes:
            if c in id_map:
                ids += id_map[c] + id_map["_"]
        ids += id_map["$"]
        feeds = {"input": np.array([ids], dtype=np.int64), "input_lengths": np.array([len(ids)], dtype=np.int64),
                 "scales": scales}
        return run.run(["output"], feeds)[0].reshape(-1), rate

    return lambda text: espeak_phonemes(text, voice), speak


def main(argv):
    if len(argv) == 10 and argv[1] == "kokoro":
        phonemes_of, speak = kokoro(*argv[2:6])
        rest = argv[6:]
    elif len(argv) == 9 and argv[1] == "piper":
        phonemes_of, speak = piper(*argv[2:5])
        rest = argv[5:]
    else:
        sys.exit(__doc__)
    sentences = [line.strip() for line in open(rest[0], encoding="utf-8") if line.strip()]
    runs, out, prefix = int(rest[1]), rest[2], rest[3]
    phonemes = [phonemes_of(text) for text in sentences]
    for line in phonemes:
        print(line)
    for run in range(runs):
        for i, line in enumerate(phonemes):
            audio, rate = speak(line)
            write_wav(os.path.join(out, f"{prefix}-{i}-{run}.wav"), audio, rate)


if __name__ == "__main__":
    main(sys.argv)
