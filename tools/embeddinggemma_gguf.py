"""Converts an EmbeddingGemma sentence-embedding folder to a GGUF file that
llama.cpp loads as "gemma-embedding" (float16 matrices, float32 norms).

    embeddinggemma_gguf.py FOLDER OUT.gguf

FOLDER holds what sentence-transformers saves: model.safetensors (float32,
Gemma3TextModel) with config.json, modules.json naming the pooling and the two
dense heads (1_Pooling, 2_Dense, 3_Dense, each with config.json, the heads
with model.safetensors), tokenizer.model (SentencePiece) and, when present,
tokenizer_config.json and added_tokens.json. The safetensors bytes are read
straight, tensor by tensor, so memory stays near the largest tensor. OUT is
written as OUT.part and renamed.
"""
import json
import os
import re
import struct
import sys

import numpy as np
from gguf import GGUFWriter, LlamaFileType, PoolingType, TokenType
from gguf.utility import size_label
from sentencepiece import SentencePieceProcessor


class ConversionError(Exception):
    pass


def fail(message):
    raise ConversionError("embeddinggemma_gguf: " + message)


def read_json(path, kind=dict):
    try:
        with open(path, encoding="utf-8") as f:
            value = json.load(f)
    except FileNotFoundError:
        fail(path + ": missing")
    except (OSError, ValueError) as e:
        fail("%s: unreadable: %s" % (path, e))
    if not isinstance(value, kind):
        fail("%s: not a JSON %s" % (path, "list" if kind is list else "object"))
    return value


class Safetensors:
    """The tensors of one .safetensors file: an 8-byte little-endian header
    length, a JSON header of name -> dtype, shape, offsets, then the bytes."""

    def __init__(self, path):
        self.path = path
        try:
            size = os.path.getsize(path)
            with open(path, "rb") as f:
                head = f.read(8)
                if len(head) != 8:
                    fail(path + ": shorter than its header")
                (length,) = struct.unpack("<Q", head)
                if length > min(size - 8, 100 << 20):
                    fail(path + ": header length %d does not fit the file" % length)
                header = json.loads(f.read(length))
        except FileNotFoundError:
            fail(path + ": missing")
        except (OSError, ValueError) as e:
            fail("%s: unreadable header: %s" % (path, e))
        if not isinstance(header, dict):
            fail(path + ": the header is not a JSON object")
        header.pop("__metadata__", None)
        self.data_start = 8 + length
        self.data_size = size - self.data_start
        self.tensors = {}
        for name, info in header.items():
            try:
                dtype, shape, (begin, end) = info["dtype"], [int(n) for n in info["shape"]], info["data_offsets"]
            except (KeyError, TypeError, ValueError):
                fail("%s: tensor %s has no dtype, shape and offsets" % (path, name))
            if dtype != "F32":
                fail("%s: tensor %s is %s, not float32" % (path, name, dtype))
            if not 0 <= begin <= end <= self.data_size or end - begin != 4 * int(np.prod(shape, dtype=np.int64)):
                fail("%s: tensor %s's offsets do not match its shape %s" % (path, name, shape))
            self.tensors[name] = (tuple(shape), begin)
        self.map = np.memmap(path, dtype=np.uint8, mode="r") if self.tensors else None

    def shape(self, name):
        return self.tensors[name][0]

    def values(self, name):
        shape, begin = self.tensors[name]
        count = int(np.prod(shape, dtype=np.int64))
        start = self.data_start + begin
        return np.frombuffer(self.map, dtype="<f4", count=count, offset=start).reshape(shape)


def hidden_tensor_names(layers):
    """Each source tensor name with its GGUF name."""
    names = {"embed_tokens.weight": "token_embd.weight", "norm.weight": "output_norm.weight"}
    per_layer = {
        "input_layernorm": "attn_norm",
        "self_attn.q_proj": "attn_q",
        "self_attn.k_proj": "attn_k",
        "self_attn.v_proj": "attn_v",
        "self_attn.o_proj": "attn_output",
        "self_attn.q_norm": "attn_q_norm",
        "self_attn.k_norm": "attn_k_norm",
        "post_attention_layernorm": "post_attention_norm",
        "pre_feedforward_layernorm": "ffn_norm",
        "mlp.gate_proj": "ffn_gate",
        "mlp.up_proj": "ffn_up",
        "mlp.down_proj": "ffn_down",
        "post_feedforward_layernorm": "post_ffw_norm",
    }
    for i in range(layers):
        for source, target in per_layer.items():
            names["layers.%d.%s.weight" % (i, source)] = "blk.%d.%s.weight" % (i, target)
    return names


def looks_special(text):
    # Added tokens that Gemma's tokenizer config leaves unmarked but that act
    # as controls; llama.cpp's own converter treats them so too.
    return (text in ("<pad>", "<mask>", "<2mass>", "[@BOS@]")
            or (text.startswith("<|") and text.endswith("|>"))
            or (text.startswith("<\uff5c") and text.endswith("\uff5c>"))
            or (text.startswith("<unused") and text.endswith(">")))


def vocabulary(folder, vocab_size):
    """Pieces, scores and types from tokenizer.model, padded to vocab_size,
    with the added tokens of added_tokens.json and tokenizer_config.json."""
    path = os.path.join(folder, "tokenizer.model")
    if not os.path.isfile(path):
        fail(path + ": missing")
    sp = SentencePieceProcessor()
    try:
        sp.LoadFromFile(path)
    except (OSError, RuntimeError) as e:
        fail("%s: not a SentencePiece model: %s" % (path, e))
    size = vocab_size or sp.vocab_size()
    tokens = [("[PAD%d]" % i).encode() for i in range(size)]
    scores = [-10000.0] * size
    types = [TokenType.UNUSED] * size
    for i in range(min(sp.vocab_size(), size)):
        tokens[i] = sp.IdToPiece(i).encode("utf-8")
        scores[i] = sp.GetScore(i)
        if sp.IsUnknown(i):
            types[i] = TokenType.UNKNOWN
        elif sp.IsControl(i):
            types[i] = TokenType.CONTROL
        elif sp.IsUnused(i):
            types[i] = TokenType.UNUSED
        elif sp.IsByte(i):
            types[i] = TokenType.BYTE
        else:
            types[i] = TokenType.NORMAL

    added = os.path.join(folder, "added_tokens.json")
    if os.path.isfile(added):
        for text, i in read_json(added).items():
            if isinstance(i, int) and 0 <= i < size:
                tokens[i], scores[i], types[i] = text.encode("utf-8"), -1000.0, TokenType.USER_DEFINED
    for i, text, special in added_tokens(folder):
        if i >= size:
            continue
        if special or looks_special(text):
            types[i] = TokenType.CONTROL
        else:
            text = text.replace("\u2581", " ")
            types[i] = TokenType.USER_DEFINED
        tokens[i], scores[i] = text.encode("utf-8"), -1000.0
    return tokens, scores, types


def tokenizer_config(folder):
    path = os.path.join(folder, "tokenizer_config.json")
    return read_json(path) if os.path.isfile(path) else {}


def added_tokens(folder):
    """(id, text, special) of each well-formed entry of the tokenizer
    config's added_tokens_decoder."""
    decoder = tokenizer_config(folder).get("added_tokens_decoder", {})
    found = []
    for key, entry in decoder.items() if isinstance(decoder, dict) else []:
        if str(key).isdigit() and isinstance(entry, dict) and isinstance(entry.get("content"), str):
            found.append((int(key), entry["content"], bool(entry.get("special"))))
    return found


def special_tokens(folder, config, n_vocab):
    """The special token ids (the tokenizer config's names first, then
    config.json's ids) and whether BOS and EOS are added."""
    tokenizer = tokenizer_config(folder)
    by_text = {}
    for i, text, _ in added_tokens(folder):
        by_text.setdefault(text, i)
    ids = {}
    for kind in ("bos", "eos", "unk", "sep", "pad", "cls", "mask"):
        entry = tokenizer.get(kind + "_token")
        text = entry.get("content") if isinstance(entry, dict) else entry
        i = by_text.get(text) if isinstance(text, str) else None
        if i is None:
            i = config.get(kind + "_token_id")
        if isinstance(i, int) and 0 <= i < n_vocab:
            ids[kind] = i
    adds = {kind: tokenizer["add_%s_token" % kind] for kind in ("bos", "eos")
            if isinstance(tokenizer.get("add_%s_token" % kind), bool)}
    return ids, adds


def modules(folder, hidden):
    """The pooling type and the two dense heads' weights, as modules.json
    lists them; EmbeddingGemma's vector is only right with both heads."""
    listed = read_json(os.path.join(folder, "modules.json"), list)
    pooling, heads = None, []
    for module in listed:
        if not isinstance(module, dict):
            fail(os.path.join(folder, "modules.json") + ": a module that is not a JSON object")
        kind, path = str(module.get("type", "")), str(module.get("path", ""))
        if kind.endswith("Pooling"):
            pooling = os.path.join(folder, path, "config.json")
        elif kind.endswith("Dense"):
            heads.append(path)
    if pooling is None:
        fail(os.path.join(folder, "modules.json") + ": no pooling module")
    modes = read_json(pooling)
    if modes.get("pooling_mode_mean_tokens"):
        pooling_type = PoolingType.MEAN
    elif modes.get("pooling_mode_cls_token"):
        pooling_type = PoolingType.CLS
    elif modes.get("pooling_mode_lasttoken"):
        pooling_type = PoolingType.LAST
    else:
        fail(pooling + ": a pooling llama.cpp does not have")
    if heads != ["2_Dense", "3_Dense"]:
        fail("%s: dense heads %s, expected 2_Dense and 3_Dense"
             % (os.path.join(folder, "modules.json"), ", ".join(heads) or "none"))

    dense = []
    for path in heads:
        conf = read_json(os.path.join(folder, path, "config.json"))
        if conf.get("bias"):
            fail(os.path.join(folder, path, "config.json") + ": a head with a bias, which llama.cpp does not read")
        weights = Safetensors(os.path.join(folder, path, "model.safetensors"))
        if list(weights.tensors) != ["linear.weight"]:
            fail("%s: tensors %s, expected linear.weight" % (weights.path, ", ".join(sorted(weights.tensors)) or "none"))
        shape = (conf.get("out_features"), conf.get("in_features"))
        if weights.shape("linear.weight") != shape:
            fail("%s: linear.weight is %s, its config says %s" % (weights.path, weights.shape("linear.weight"), shape))
        dense.append((path, weights, shape))
    # llama.cpp's loader wants the heads to lead from the hidden width back to it.
    (_, _, (out_2, in_2)), (_, _, (out_3, in_3)) = dense
    if in_2 != hidden or in_3 != out_2 or out_3 != hidden:
        fail("heads %dx%d and %dx%d do not lead from the hidden width %d back to it"
             % (in_2, out_2, in_3, out_3, hidden))
    return pooling_type, dense


# Each number the GGUF carries: its type and Gemma 3's default when the
# config leaves it out (REQUIRED: it may not; None: written only when given).
REQUIRED = object()
HYPERPARAMETERS = {
    "num_hidden_layers": (int, REQUIRED), "hidden_size": (int, REQUIRED), "intermediate_size": (int, REQUIRED),
    "sliding_window": (int, REQUIRED), "head_dim": (int, 256), "max_position_embeddings": (int, 131072),
    "num_attention_heads": (int, 8), "num_key_value_heads": (int, 4), "rms_norm_eps": (float, 1e-6),
    "rope_theta": (float, 1_000_000.0), "rope_local_base_freq": (float, None), "vocab_size": (int, 0),
}


def hyperparameters(path, config):
    found = {}
    for key, (kind, default) in HYPERPARAMETERS.items():
        value = config.get(key)
        if value is None:
            if default is REQUIRED:
                fail("%s: no %s" % (path, key))
            found[key] = default
            continue
        try:
            found[key] = kind(value)
        except (TypeError, ValueError):
            fail("%s: %s is %r, not a number" % (path, key, value))
        if found[key] <= 0:
            fail("%s: %s is %r" % (path, key, value))
    return found


def model_card_license(folder):
    path = os.path.join(folder, "README.md")
    if not os.path.isfile(path):
        return None
    with open(path, encoding="utf-8", errors="replace") as f:
        head = f.read(4096)
    found = re.match(r"---\n(?:.*\n)*?license:\s*(\S+)\s*\n", head)
    return found.group(1) if found else None


def convert(folder, out):
    config_path = os.path.join(folder, "config.json")
    config = read_json(config_path)
    if "Gemma3TextModel" not in config.get("architectures", []):
        fail(config_path + ": not a Gemma3TextModel")
    hp = hyperparameters(config_path, config)
    layers, hidden = hp["num_hidden_layers"], hp["hidden_size"]
    pooling_type, dense = modules(folder, hidden)

    model = Safetensors(os.path.join(folder, "model.safetensors"))
    names = hidden_tensor_names(layers)
    missing = sorted(set(names) - set(model.tensors))
    unknown = sorted(set(model.tensors) - set(names))
    if missing or unknown:
        said = (["missing " + ", ".join(missing[:4])] if missing else []) + \
            (["unknown " + ", ".join(unknown[:4])] if unknown else [])
        fail("%s: %s" % (model.path, "; ".join(said)))
    rows = model.shape("embed_tokens.weight")[0]
    if hp["vocab_size"] > rows:
        fail("%s: %d token rows for a vocabulary of %d" % (model.path, rows, hp["vocab_size"]))
    tokens, scores, types = vocabulary(folder, hp["vocab_size"])
    if rows < len(tokens):
        fail("%s: %d token rows for %d tokens" % (model.path, rows, len(tokens)))

    part = out + ".part"
    w = GGUFWriter(part, "gemma-embedding")
    w.add_type("model")
    w.add_name(config.get("_name_or_path") or "EmbeddingGemma")
    if (license_name := model_card_license(folder)) is not None:
        w.add_license(license_name)
    w.add_block_count(layers)
    w.add_context_length(hp["max_position_embeddings"])
    w.add_embedding_length(hidden)
    w.add_feed_forward_length(hp["intermediate_size"])
    w.add_head_count(hp["num_attention_heads"])
    w.add_head_count_kv(hp["num_key_value_heads"])
    w.add_layer_norm_rms_eps(hp["rms_norm_eps"])
    w.add_key_length(hp["head_dim"])
    w.add_value_length(hp["head_dim"])
    w.add_rope_freq_base(hp["rope_theta"])
    if hp["rope_local_base_freq"] is not None:
        w.add_rope_freq_base_swa(hp["rope_local_base_freq"])
    w.add_sliding_window(hp["sliding_window"])
    (_, _, (out_2, in_2)), (_, _, (out_3, in_3)) = dense
    w.add_dense_features_dims("dense_2", in_2, out_2)
    w.add_dense_features_dims("dense_3", in_3, out_3)
    w.add_pooling_type(pooling_type)
    w.add_file_type(LlamaFileType.MOSTLY_F16)
    w.add_quantization_version(2)

    w.add_tokenizer_model("llama")
    w.add_tokenizer_pre("default")
    w.add_token_list(tokens)
    w.add_token_scores(scores)
    w.add_token_types(types)
    ids, adds = special_tokens(folder, config, len(tokens))
    for kind, i in ids.items():
        getattr(w, "add_%s_token_id" % kind)(i)
    for kind, value in adds.items():
        getattr(w, "add_add_%s_token" % kind)(value)
    w.add_add_space_prefix(False)

    # (GGUF name, source file, source name). Norms are stored as offsets
    # from one (Gemma's RMSNorm scales by 1 + weight), and stay float32.
    plan = [(target, model, source) for source, target in names.items()]
    plan += [("dense_%s.weight" % path[0], weights, "linear.weight") for path, weights, _ in dense]
    n_vocab = len(tokens)

    def values(source, name):
        v = source.values(name)
        if name == "embed_tokens.weight":
            v = v[:n_vocab]
        if name.endswith("norm.weight"):
            return (v + np.float32(1)).astype(np.float32)
        return v.astype(np.float32) if v.ndim <= 1 else v.astype(np.float16)

    for target, source, name in plan:
        shape = source.shape(name)
        if name == "embed_tokens.weight":
            shape = (n_vocab,) + shape[1:]
        dtype = np.dtype(np.float32 if len(shape) <= 1 or name.endswith("norm.weight") else np.float16)
        w.add_tensor_info(target, shape, dtype, int(np.prod(shape, dtype=np.int64)) * dtype.itemsize)
    w.add_size_label(size_label(*w.get_total_parameter_count()))

    def remove_part():
        w.close()
        if os.path.exists(part):
            os.remove(part)

    try:
        w.write_header_to_file()
        w.write_kv_data_to_file()
        w.write_ti_data_to_file()
        for _, source, name in plan:
            w.write_tensor_data(values(source, name))
        w.close()
        os.replace(part, out)
    except OSError as e:
        remove_part()
        fail("%s: cannot write: %s" % (out, e))
    except BaseException:
        remove_part()
        raise
    return len(plan), n_vocab


def main(argv):
    if len(argv) != 3:
        print("usage: embeddinggemma_gguf.py FOLDER OUT.gguf", file=sys.stderr)
        return 2
    try:
        count, n_vocab = convert(argv[1], argv[2])
    except ConversionError as e:
        print(e, file=sys.stderr)
        return 1
    print("embeddinggemma_gguf: %s: %d tensors, %d tokens" % (argv[2], count, n_vocab))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
