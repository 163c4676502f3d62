"""A random-weight model with the shape of a real 1.5-billion-parameter one
(Qwen2.5-1.5B: 28 layers of 1536, 12 heads over 2 key-value heads, a
feed-forward of 8960, 151936 tokens, tied embeddings), in F16; speed does
not depend on the weights' values. llama-quantize makes the Q4_K of it."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
import numpy as np  # noqa: E402
from gguf_models import write_llama  # noqa: E402

write_llama(sys.argv[1], "Random 1.5B", seed=15, n_embd=1536, n_layer=28, n_head=12, n_head_kv=2, n_ff=8960,
            n_ctx=32768, n_vocab=151936, tied=True, dtype=np.float16, scale=0.02, fast_random=True)
