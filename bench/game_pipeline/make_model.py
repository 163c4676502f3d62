"""The game pipeline's model: random weights in the shape of Qwen2.5-1.5B (as
the generation benchmark's), but with Qwen2's real vocabulary (tokens,
merges, pre-tokenizer and chat template of llama.cpp's ggml-vocab-qwen2.gguf),
so that a prompt counts as many tokens as it would for a real model. The
output rows of a few thousand plain English word pieces are scaled up, so
that replies are words the English voice can say. The output matrix is not
tied to the embedding: random layers leave the input token's row in the
hidden state, so a scaled tied row would make every word repeat itself. Each
token costs the same either way (the output product is made for every token).

Qwen2's vocabulary has no word pieces that end with a full stop, so one in
ten favoured words is made to end a sentence instead: their embedding rows
carry one long shared direction, and the full stop's output row points along
it. After such a word the full stop outweighs every other token; after any
other it stands no chance. Sentences are then some ten tokens long.

usage: make_model.py VOCAB_GGUF OUT_F16_GGUF"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
import numpy as np  # noqa: E402
from gguf import GGUFReader  # noqa: E402
from gguf_models import write_llama  # noqa: E402

WORDS = 3000
# Against the other tokens' logits these stand out yet leave some twenty
# words to draw from (top-k 20, top-p 0.95, temperature 1), a figure from
# drawing over a random hidden state of the model's width.
WORD_SCALE = 4.0
# One favoured word in this many ends a sentence.
SENTENCE_WORDS = 10
N_EMBD = 1536
SCALE = 0.02
# The random layers add far more to the residual stream than an embedding row
# holds (entries of order 1 each, against the row's 0.02), so the shared
# direction is given a length that outweighs all 28 of them: the normed
# hidden state is then almost that direction, and the full stop's logit near
# sqrt(1536) = 39 against some 11 for the best word. After other tokens the
# full stop's logit is of order 1.
STOP_DIRECTION = 4000.0


def read_vocab(path):
    r = GGUFReader(path)

    def strings(key):
        f = r.fields[key]
        return [bytes(f.parts[i]).decode("utf-8") for i in f.data]

    def scalar(key):
        f = r.fields[key]
        return f.parts[f.data[0]][0]

    types = r.fields["tokenizer.ggml.token_type"]
    return {
        "model": bytes(r.fields["tokenizer.ggml.model"].parts[r.fields["tokenizer.ggml.model"].data[0]]).decode(),
        "pre": bytes(r.fields["tokenizer.ggml.pre"].parts[r.fields["tokenizer.ggml.pre"].data[0]]).decode(),
        "tokens": strings("tokenizer.ggml.tokens"),
        "types": [int(types.parts[i][0]) for i in types.data],
        "merges": strings("tokenizer.ggml.merges"),
        "bos": int(scalar("tokenizer.ggml.bos_token_id")),
        # A chat reply ends at <|im_end|>, as Qwen2.5-Instruct's do.
        "eos": strings("tokenizer.ggml.tokens").index("<|im_end|>"),
        "template": bytes(r.fields["tokenizer.chat_template"].parts[r.fields["tokenizer.chat_template"].data[0]]).decode(),
    }


def favoured_words(tokens):
    # "Ġ" is the byte-level form of a leading blank: whole lower-case words.
    return [i for i, t in enumerate(tokens) if re.fullmatch("\u0120[a-z]{3,8}", t)][:WORDS]


def sentence_ends(words, stop):
    direction = np.random.default_rng(16).standard_normal(N_EMBD).astype(np.float32)
    direction /= np.linalg.norm(direction)
    enders = words[::SENTENCE_WORDS]

    def edit(name, values):
        if name == "token_embd.weight":
            values[enders] = (values[enders].astype(np.float32) + STOP_DIRECTION * direction).astype(values.dtype)
        elif name == "output.weight":
            values[stop] = direction.astype(values.dtype)
    return edit


vocab = read_vocab(sys.argv[1])
words = favoured_words(vocab["tokens"])
write_llama(sys.argv[2], "Random 1.5B, Qwen2 vocabulary", seed=15, n_embd=N_EMBD, n_layer=28, n_head=12, n_head_kv=2,
            n_ff=8960, n_ctx=32768, tied=False, dtype=np.float16, scale=SCALE, fast_random=True, vocab=vocab,
            row_scales={i: WORD_SCALE for i in words},
            edit=sentence_ends(words, vocab["tokens"].index(".")))
