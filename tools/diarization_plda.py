"""The diarization's built-in x-vector transform and PLDA tables: STAND-INS.

The trained tables of the pipeline the engine follows are in no package, so
these are near-neutral ones written deterministically: zero means, an LDA whose
columns are orthonormal (a rotation of the first 128 embedding dimensions), a
PLDA transform that is a fixed rotation whose first column has no zero entry,
and a strictly decreasing psi. Every generalised eigenvector is then a row of
the transform, fixed up to its sign, and the sign reference holds the first
elements of those rows (ascending eigenvalue order), so the set-up returns the
transform itself. Real speaker separation needs trained tables.

    diarization_plda.py <output dir>

Writes builtin_plda.bin (little-endian, in this order: mean1 f64[256],
mean2 f32[128], lda f32[256 x 128] row-major, mu f64[128], tr f64[128 x 128]
row-major, psi f64[128], sign reference f64[128]) and builtin_plda_expected.bin
(f64: the set-up's plda_tr [128 x 128] row-major and plda_psi [128], computed
here with numpy from the generalised eigenproblem)."""
import os
import sys

for var in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = "1"

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures"))
from plda_numpy import plda_setup  # noqa: E402

EMB, DIM = 256, 128
out_dir = sys.argv[1]
os.makedirs(out_dir, exist_ok=True)
rng = np.random.default_rng(26)


def rotation(n):
    q, r = np.linalg.qr(rng.standard_normal((n, n)))
    return q * np.sign(np.diag(r))


mean1 = np.zeros(EMB)
mean2 = np.zeros(DIM, np.float32)
lda = np.zeros((EMB, DIM))
lda[:DIM] = rotation(DIM)
lda = lda.astype(np.float32)
mu = np.zeros(DIM)
tr = rotation(DIM)
while np.min(np.abs(tr[:, 0])) < 1e-3:
    tr = rotation(DIM)
psi = np.geomspace(40.0, 0.05, DIM)
sign_reference = tr[::-1, 0].copy()

# The set-up's result, independently.
plda_tr, plda_psi = plda_setup(tr, psi, sign_reference)
assert np.allclose(plda_psi, psi, rtol=1e-9)
assert np.allclose(plda_tr, tr, atol=1e-8)


def write(name, parts):
    path = os.path.join(out_dir, name)
    with open(path + ".part", "wb") as out:
        for array, kind in parts:
            out.write(np.ascontiguousarray(array, dtype=kind).tobytes())
    os.replace(path + ".part", path)


write("builtin_plda.bin", [(mean1, "<f8"), (mean2, "<f4"), (lda, "<f4"), (mu, "<f8"), (tr, "<f8"),
                           (psi, "<f8"), (sign_reference, "<f8")])
write("builtin_plda_expected.bin", [(plda_tr, "<f8"), (plda_psi, "<f8")])
