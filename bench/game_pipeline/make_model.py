"""The game pipeline's model: random weights in the shape of Qwen2.5-1.5B (as
the generation benchmark's), but with Qwen2's real vocabulary (tokens,
merges, pre-tokenizer and chat template of llama.cpp's ggml-vocab-qwen2.gguf),
so that a prompt counts as many tokens as it would for a real model. The
output rows of a few thousand plain English word pieces and of the full stop
are scaled up, so that replies are words the English voice can say, falling
into sentences of about ten tokens. The output matrix is not tied to the
embedding: random layers leave the input token's row in the hidden state,
so a scaled tied row would make every word repeat itself. Each token costs
the same either way (the output product is made for every token).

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
# words to draw from (top-k 20, top-p 0.95, temperature 1); the full stop's
# larger row makes it about one token in eight to ten. Both figures come from
# drawing over a random hidden state of the model's width.
WORD_SCALE = 4.0
STOP_SCALE = 3.0 * WORD_SCALE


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


def favoured_rows(tokens):
    # "Ġ" is the byte-level form of a leading blank: whole lower-case words.
    words = [i for i, t in enumerate(tokens) if re.fullmatch("\u0120[a-z]{3,8}", t)][:WORDS]
    scales = {i: WORD_SCALE for i in words}
    scales[tokens.index(".")] = STOP_SCALE
    return scales


vocab = read_vocab(sys.argv[1])
write_llama(sys.argv[2], "Random 1.5B, Qwen2 vocabulary", seed=15, n_embd=1536, n_layer=28, n_head=12, n_head_kv=2,
            n_ff=8960, n_ctx=32768, tied=False, dtype=np.float16, scale=0.02, fast_random=True, vocab=vocab,
            row_scales=favoured_rows(vocab["tokens"]))
