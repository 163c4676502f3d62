#!/usr/bin/env python3
"""The English out-of-vocabulary model: the trained character-to-phoneme
network of the PyPI package g2p-en (checkpoint20.npz: a GRU encoder over the
letters and a GRU decoder over ARPAbet phonemes, 256 units) rebuilt as one
ONNX graph with the interface the speech library's English converter runs,
saved in ORT format beside its onnx-config.json.

  english_oov_model.py CHECKPOINT_NPZ CMUDICT_INDEX_JS OUT_DIR

The graph takes encoder_input_ids / encoder_attention_mask [1, S] and
decoder_input_ids / decoder_attention_mask [1, P] (int64) and returns logits
[1, P, 74] (float32) at every decoder position. The masks give the lengths, so
padding changes nothing. The word's end mark, which the network was trained
with, is added by the graph itself after the last real character.

Before it writes anything the script checks the ORT model against the
checkpoint's own greedy decoding in numpy, on a few hundred words the
dictionary does not hold: the same phonemes, or it fails.
"""
import json
import os
import random
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "fixtures"))
from cmudict_ipa import arpabet_to_ipa, read_cmudict, VARIANT  # noqa: E402
from ortfix import save_ort  # noqa: E402

# The checkpoint's vocabularies, in its own id order.
GRAPHEMES = ["<pad>", "<unk>", "</s>"] + list("abcdefghijklmnopqrstuvwxyz")
PHONEMES = ["<pad>", "<unk>", "<s>", "</s>"] + [
    "AA0", "AA1", "AA2", "AE0", "AE1", "AE2", "AH0", "AH1", "AH2", "AO0", "AO1", "AO2", "AW0", "AW1", "AW2",
    "AY0", "AY1", "AY2", "B", "CH", "D", "DH", "EH0", "EH1", "EH2", "ER0", "ER1", "ER2", "EY0", "EY1", "EY2",
    "F", "G", "HH", "IH0", "IH1", "IH2", "IY0", "IY1", "IY2", "JH", "K", "L", "M", "N", "NG", "OW0", "OW1",
    "OW2", "OY0", "OY1", "OY2", "P", "R", "S", "SH", "T", "TH", "UH0", "UH1", "UH2", "UW", "UW0", "UW1",
    "UW2", "V", "W", "Y", "Z", "ZH"]
PAD, UNK, BOS, EOS = 0, 1, 2, 3
WORD_END = GRAPHEMES.index("</s>")
MAX_SEQ_LEN = 32          # letters the encoder reads
MAX_PHONEME_LEN = 21      # the start token and the checkpoint's 20 decoding steps
CHECK_WORDS = 300


def phoneme_vocab():
    """Decoder tokens as the converter speaks them: IPA with the dictionary's
    stress marks. The start, end and padding tokens get the converter's names;
    the checkpoint's unknown phoneme and its stressless "UW" (which the CMU
    dictionary never writes, so the network never learnt to emit it) get no
    token, so that nothing is spoken for them."""
    vocab = {"<pad>": PAD, "<bos>": BOS, "<eos>": EOS}
    for i, phone in enumerate(PHONEMES[4:], start=4):
        if phone == "UW":
            continue
        ipa = arpabet_to_ipa(phone)
        if ipa in vocab:
            raise SystemExit(f"two phonemes share the IPA {ipa!r}")
        vocab[ipa] = i
    return vocab


def config_json():
    return {
        "config_schema_version": 1,
        "model_kind": "oov",
        "source": "g2p-en 2.1.0 checkpoint20.npz (Apache-2.0)",
        "char_vocab": {g: i for i, g in enumerate(GRAPHEMES) if g != "</s>"},
        "phoneme_vocab": phoneme_vocab(),
        "train_config": {"max_seq_len": MAX_SEQ_LEN},
        "oov_index": {"max_phoneme_len": MAX_PHONEME_LEN},
    }


# ---------------------------------------------------------------- the graph

def gru_weights(w_ih, w_hh, b_ih, b_hh, prefix):
    """The checkpoint's gates come as reset, update, new; ONNX wants update,
    reset, new (its linear_before_reset form is the checkpoint's cell)."""
    def zrn(m):
        r, z, n = np.split(m, 3, axis=0)
        return np.concatenate([z, r, n], axis=0)
    w = zrn(w_ih)[None].astype(np.float32)
    r = zrn(w_hh)[None].astype(np.float32)
    b = np.concatenate([zrn(b_ih), zrn(b_hh)])[None].astype(np.float32)
    return [numpy_helper.from_array(w, prefix + "_W"), numpy_helper.from_array(r, prefix + "_R"),
            numpy_helper.from_array(b, prefix + "_B")]


def build_graph(v):
    hidden = v["enc_w_hh"].shape[1]
    const = lambda name, array: numpy_helper.from_array(np.asarray(array), name)  # noqa: E731
    inits = [
        const("enc_emb", v["enc_emb"].astype(np.float32)),
        const("dec_emb", v["dec_emb"].astype(np.float32)),
        const("fc_wt", np.ascontiguousarray(v["fc_w"].T).astype(np.float32)),
        const("fc_b", v["fc_b"].astype(np.float32)),
        const("one_i64", np.array([1], dtype=np.int64)),
        const("zero_col", np.zeros((1, 1), dtype=np.int64)),
        const("word_end", np.array(WORD_END, dtype=np.int64)),
        const("axis1", np.array([1], dtype=np.int64)),
        const("h0", np.zeros((1, 1, hidden), dtype=np.float32)),
        const("start0", np.array(0, dtype=np.int64)),
        const("step1", np.array(1, dtype=np.int64)),
    ]
    inits += gru_weights(v["enc_w_ih"], v["enc_w_hh"], v["enc_b_ih"], v["enc_b_hh"], "enc")
    inits += gru_weights(v["dec_w_ih"], v["dec_w_hh"], v["dec_b_ih"], v["dec_b_hh"], "dec")
    n = helper.make_node
    nodes = [
        # Encoder: the letters, the end mark at position L (L real letters), one more column for it.
        n("ReduceSum", ["encoder_attention_mask", "axis1"], ["enc_len"], keepdims=0),
        n("Concat", ["encoder_input_ids", "zero_col"], ["enc_ext"], axis=1),
        n("Shape", ["enc_ext"], ["enc_shape"]),
        n("Gather", ["enc_shape", "step1"], ["enc_cols"], axis=0),
        n("Range", ["start0", "enc_cols", "step1"], ["enc_pos"]),
        n("Equal", ["enc_pos", "enc_len"], ["at_end"]),
        n("Unsqueeze", ["at_end", "start0_axes"], ["at_end_row"]),
        n("Where", ["at_end_row", "word_end", "enc_ext"], ["enc_ids"]),
        n("Gather", ["enc_emb", "enc_ids"], ["enc_x_bt"], axis=0),
        n("Transpose", ["enc_x_bt"], ["enc_x"], perm=[1, 0, 2]),
        n("Add", ["enc_len", "one_i64"], ["enc_steps64"]),
        n("Cast", ["enc_steps64"], ["enc_steps"], to=TensorProto.INT32),
        n("GRU", ["enc_x", "enc_W", "enc_R", "enc_B", "enc_steps", "h0"], ["", "enc_h"],
          hidden_size=hidden, linear_before_reset=1),
        # Decoder: from the encoder's last state over the start token and the phonemes so far.
        n("ReduceSum", ["decoder_attention_mask", "axis1"], ["dec_len64"], keepdims=0),
        n("Cast", ["dec_len64"], ["dec_steps"], to=TensorProto.INT32),
        n("Gather", ["dec_emb", "decoder_input_ids"], ["dec_x_bt"], axis=0),
        n("Transpose", ["dec_x_bt"], ["dec_x"], perm=[1, 0, 2]),
        n("GRU", ["dec_x", "dec_W", "dec_R", "dec_B", "dec_steps", "enc_h"], ["dec_y", ""],
          hidden_size=hidden, linear_before_reset=1),
        n("Squeeze", ["dec_y", "axis1"], ["dec_tbh"]),
        n("Transpose", ["dec_tbh"], ["dec_bth"], perm=[1, 0, 2]),
        n("MatMul", ["dec_bth", "fc_wt"], ["scores"]),
        n("Add", ["scores", "fc_b"], ["logits"]),
    ]
    inits.append(const("start0_axes", np.array([0], dtype=np.int64)))
    vocab = v["fc_w"].shape[0]
    graph = helper.make_graph(
        nodes, "english_oov", [
            helper.make_tensor_value_info("encoder_input_ids", TensorProto.INT64, [1, "encoder_length"]),
            helper.make_tensor_value_info("encoder_attention_mask", TensorProto.INT64, [1, "encoder_length"]),
            helper.make_tensor_value_info("decoder_input_ids", TensorProto.INT64, [1, "decoder_length"]),
            helper.make_tensor_value_info("decoder_attention_mask", TensorProto.INT64, [1, "decoder_length"]),
        ],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "decoder_length", vocab])],
        inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)], producer_name="wexhollow")
    model.ir_version = 8
    return model


# ---------------------------------------------------------------- the checks

def sigmoid(x):
    return 1 / (1 + np.exp(-x))


def gru_cell(x, h, w_ih, w_hh, b_ih, b_hh):
    rzn_ih = x @ w_ih.T + b_ih
    rzn_hh = h @ w_hh.T + b_hh
    k = rzn_ih.shape[-1] * 2 // 3
    r, z = np.split(sigmoid(rzn_ih[:, :k] + rzn_hh[:, :k]), 2, -1)
    n = np.tanh(rzn_ih[:, k:] + r * rzn_hh[:, k:])
    return (1 - z) * n + z * h


def numpy_greedy(v, word):
    """The checkpoint's own decoding: letters and the end mark through the
    encoder, then at most 20 greedy steps until the end phoneme."""
    ids = [GRAPHEMES.index(c) if c in GRAPHEMES else UNK for c in word] + [WORD_END]
    h = np.zeros((1, v["enc_w_hh"].shape[1]), np.float32)
    for i in ids:
        h = gru_cell(v["enc_emb"][[i]], h, v["enc_w_ih"], v["enc_w_hh"], v["enc_b_ih"], v["enc_b_hh"])
    token, out = BOS, []
    for _ in range(MAX_PHONEME_LEN - 1):
        h = gru_cell(v["dec_emb"][[token]], h, v["dec_w_ih"], v["dec_w_hh"], v["dec_b_ih"], v["dec_b_hh"])
        token = int((h @ v["fc_w"].T + v["fc_b"]).argmax())
        if token == EOS:
            break
        out.append(token)
    return out


def ort_greedy(session, word, pad_to=True):
    """The converter's decoding: one whole run per phoneme over padded inputs."""
    enc_len = MAX_SEQ_LEN if pad_to else len(word)
    enc = np.full((1, enc_len), PAD, np.int64)
    enc_mask = np.zeros((1, enc_len), np.int64)
    for i, c in enumerate(word[:enc_len]):
        enc[0, i] = GRAPHEMES.index(c) if c in GRAPHEMES else UNK
        enc_mask[0, i] = 1
    tokens = [BOS]
    while True:
        dec_len = MAX_PHONEME_LEN if pad_to else len(tokens)
        dec = np.full((1, dec_len), PAD, np.int64)
        dec_mask = np.zeros((1, dec_len), np.int64)
        dec[0, :len(tokens)] = tokens
        dec_mask[0, :len(tokens)] = 1
        logits = session.run(["logits"], {"encoder_input_ids": enc, "encoder_attention_mask": enc_mask,
                                          "decoder_input_ids": dec, "decoder_attention_mask": dec_mask})[0]
        best = int(logits[0, len(tokens) - 1].argmax())
        if best in (EOS, PAD):
            break
        tokens.append(best)
        if len(tokens) >= MAX_PHONEME_LEN:
            break
    return tokens[1:]


def check_words(dictionary_words, count, seed=20):
    """Words the dictionary lacks: dictionary words with one letter changed."""
    rng = random.Random(seed)
    pool = sorted(w for w in dictionary_words if w.isalpha() and w.isascii() and 4 <= len(w) <= 14)
    words = set()
    while len(words) < count:
        w = rng.choice(pool)
        i = rng.randrange(len(w))
        candidate = w[:i] + rng.choice("abcdefghijklmnopqrstuvwxyz") + w[i + 1:]
        if candidate not in dictionary_words:
            words.add(candidate)
    return sorted(words)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    checkpoint, index_js, out_dir = argv[1:]
    v = dict(np.load(checkpoint))
    model = build_graph(v)
    staging = out_dir + ".part"
    os.makedirs(staging, exist_ok=True)
    ort_path = save_ort(model, staging, "model")
    os.remove(os.path.join(staging, "model.onnx"))

    import onnxruntime as ort
    so = ort.SessionOptions()
    so.intra_op_num_threads = 1
    so.add_session_config_entry("session.load_model_format", "ORT")
    session = ort.InferenceSession(ort_path, so, providers=["CPUExecutionProvider"])
    dictionary_words = {VARIANT.sub("", w) for w in read_cmudict(index_js)}
    words = check_words(dictionary_words, CHECK_WORDS)
    mismatches = []
    for word in words:
        expected = numpy_greedy(v, word)
        got = ort_greedy(session, word)
        if got != expected or ort_greedy(session, word, pad_to=False) != expected:
            mismatches.append((word, expected, got))
    if mismatches:
        for word, expected, got in mismatches[:10]:
            sys.stderr.write(f"{word}: numpy {expected}, ORT {got}\n")
        raise SystemExit(f"{len(mismatches)} of {len(words)} words decode differently")
    print(f"english OOV model: {len(words)} words decode as the checkpoint does")

    with open(os.path.join(staging, "onnx-config.json"), "w", encoding="utf-8") as f:
        json.dump(config_json(), f, ensure_ascii=False, indent=1, sort_keys=True)
        f.write("\n")
    for name in ("model.ort", "onnx-config.json"):
        os.makedirs(out_dir, exist_ok=True)
        os.replace(os.path.join(staging, name), os.path.join(out_dir, name))
    os.rmdir(staging)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
