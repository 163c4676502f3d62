"""The benchmark's peer: the same clustering as our vbxi, written with numpy.

Reads the input the benchmark wrote into <dir>, runs the clustering `repeats`
times, writes hard_clusters.i8 and prints "<median seconds> <training count>"."""
import math
import os
import sys
import time

import numpy as np

THRESHOLD, FA, FB, MAX_ITERS, SMOOTHING, MIN_ACTIVE = 0.6, 0.07, 0.8, 20, 7.0, 0.2

d = sys.argv[1]
C, F, S, D, repeats = map(int, open(os.path.join(d, "shape.txt")).read().split())


def load(name, dtype, shape=None):
    a = np.fromfile(os.path.join(d, name), dtype=dtype)
    return a.reshape(shape) if shape else a


emb = load("embeddings.f32", "<f4", (C, S, D))
seg = load("segmentations.f32", "<f4", (C, F, S))
mean1, mean2, mu = load("mean1.f64", "<f8"), load("mean2.f64", "<f8"), load("mu.f64", "<f8")
lda = load("lda.f64", "<f8", (mean1.size, mean2.size))
plda_tr = load("plda_tr.f64", "<f8", (mu.size, mu.size))
psi = load("plda_psi.f64", "<f8")


def l2n(m):
    n = np.sqrt((m * m).sum(axis=1))
    out = m.copy()
    big = n > 1e-12
    out[big] /= n[big, None]
    return out


def linkage(xn):
    n = len(xn)
    dist = np.full((n, n), np.inf)
    for i in range(n - 1):
        row = np.sqrt(((xn[i + 1:] - xn[i]) ** 2).sum(axis=1))
        dist[i, i + 1:] = row
        dist[i + 1:, i] = row
    slot = np.arange(n)
    size = np.ones(2 * n - 1)
    live = np.ones(n, bool)
    link = np.zeros((n - 1, 4))
    for r in range(n - 1):
        f, e = divmod(int(np.argmin(dist)), n)
        best = dist[f, e]
        a, b = slot[f], slot[e]
        na, nb = size[a], size[b]
        link[r] = (min(a, b), max(a, b), best, na + nb)
        size[n + r] = na + nb
        live[f] = False
        others = live.copy()
        others[e] = False
        v, w = dist[others, f], dist[others, e]
        q = (na * v * v + nb * w * w) - (na * nb * best * best) / (na + nb)
        new = np.where(q >= 0, np.sqrt(np.maximum(q, 0) / (na + nb)), 0.0)
        dist[others, e] = new
        dist[e, others] = new
        dist[f, :] = np.inf
        dist[:, f] = np.inf
        slot[f], slot[e] = -1, n + r
    return link


def flat_labels(link, n, threshold):
    largest = np.zeros(n)
    for r in range(n - 1):
        h = link[r, 2]
        for child in (int(link[r, 0]), int(link[r, 1])):
            if child >= n and largest[child - n] > h:
                h = largest[child - n]
        largest[r] = h
    labels = np.zeros(n, np.int64)
    visited = np.zeros(2 * n - 1, bool)
    stack = [2 * n - 2]
    leader, count = -1, 0
    while stack:
        r = stack[-1] - n
        a, b = int(link[r, 0]), int(link[r, 1])
        if leader == -1 and largest[r] <= threshold:
            leader, count = r, count + 1
        if a >= n and not visited[a]:
            visited[a] = True
            stack.append(a)
        elif b >= n and not visited[b]:
            visited[b] = True
            stack.append(b)
        else:
            for child in (a, b):
                if child < n:
                    if leader == -1:
                        count += 1
                    labels[child] = count
            if leader == r:
                leader = -1
            stack.pop()
    return np.searchsorted(np.unique(labels - 1), labels - 1)


def vbx(labels, x, phi):
    n, dim = x.shape
    k = labels.max() + 1
    q = np.zeros((n, k))
    q[np.arange(n), labels] = 1.0
    q *= SMOOTHING
    gamma = np.exp(q - q.max(axis=1, keepdims=True))
    gamma /= gamma.sum(axis=1, keepdims=True)
    pi = np.full(k, 1.0 / k)
    g = -0.5 * (dim * math.log(2 * math.pi) + (x * x).sum(axis=1))
    rho = x * np.sqrt(phi)
    previous, iters, delta = 0.0, 0, 0.0
    for ii in range(MAX_ITERS):
        ns = gamma.sum(axis=0)
        inv_l = 1.0 / ((FA / FB) * ns[:, None] * phi + 1.0)
        alpha = (FA / FB) * inv_l * (gamma.T @ rho)
        log_p = FA * (rho @ alpha.T - 0.5 * ((alpha * alpha + inv_l) * phi).sum(axis=1) + g[:, None])
        m = log_p + np.log(pi + 1e-8)
        top = m.max(axis=1)
        lse = np.log(np.exp(m - top[:, None]).sum(axis=1)) + top
        gamma = np.exp(m - lse[:, None])
        pi = gamma.sum(axis=0)
        pi /= pi.sum()
        elbo = FB * 0.5 * (np.log(inv_l) - inv_l - alpha * alpha + 1.0).sum() + lse.sum()
        iters += 1
        if ii > 0:
            delta = elbo - previous
            if delta < 1e-4:
                break
        previous = elbo
    return gamma, pi


def hungarian(cost):
    n, m = len(cost), len(cost[0])
    u, v, p, way = [0.0] * (n + 1), [0.0] * (m + 1), [0] * (m + 1), [0] * (m + 1)
    for i in range(1, n + 1):
        p[0], j0 = i, 0
        minv, used = [math.inf] * (m + 1), [False] * (m + 1)
        while True:
            used[j0] = True
            i0, delta, j1 = p[j0], math.inf, 0
            for j in range(1, m + 1):
                if not used[j]:
                    cur = cost[i0 - 1][j - 1] - u[i0] - v[j]
                    if cur < minv[j]:
                        minv[j], way[j] = cur, j0
                    if minv[j] < delta:
                        delta, j1 = minv[j], j
            for j in range(m + 1):
                if used[j]:
                    u[p[j]] += delta
                    v[j] -= delta
                else:
                    minv[j] -= delta
            j0 = j1
            if p[j0] == 0:
                break
        while j0:
            j1 = way[j0]
            p[j0] = p[j1]
            j0 = j1
    out = [-1] * n
    for j in range(1, m + 1):
        if p[j]:
            out[p[j] - 1] = j - 1
    return out


def vbxi():
    s64 = seg.astype(np.float64)
    solo = s64.sum(axis=2) == 1.0
    clean = (s64 * solo[:, :, None]).sum(axis=1)
    keep = (clean >= F * MIN_ACTIVE) & np.isfinite(emb).all(axis=2)
    x = emb[keep].astype(np.float64)
    xn = l2n(x)
    labels = flat_labels(linkage(xn), len(x), THRESHOLD)
    y = l2n(l2n(x - mean1) * math.sqrt(lda.shape[0]) @ lda - mean2) * math.sqrt(lda.shape[1])
    fea = (y - mu) @ plda_tr.T
    gamma, pi = vbx(labels, fea, psi[: fea.shape[1]])
    w = gamma[:, pi > 1e-7]
    n = w.sum(axis=0)
    centroids = np.where(n[:, None] < 1e-12, 0.0, (x.T @ w).T / np.maximum(n, 1e-300)[:, None])
    e = emb.reshape(C * S, D).astype(np.float64)
    a = np.maximum(np.sqrt((e * e).sum(axis=1)), 1e-12)
    b = np.maximum(np.sqrt((centroids * centroids).sum(axis=1)), 1e-12)
    with np.errstate(invalid="ignore"):
        scores = 2.0 - (1.0 - (e @ centroids.T) / (b[None, :] * a[:, None]))
    finite = np.isfinite(scores)
    low = scores[finite].min() if finite.any() else 0.0
    silent = seg.sum(axis=1, dtype=np.float32).reshape(C * S) == 0.0
    scores[silent] = low - 1.0
    scores[~np.isfinite(scores)] = low
    hard = np.zeros(C * S, np.int8)
    kc = scores.shape[1]
    for c in range(C):
        block = scores[c * S:(c + 1) * S]
        top = block.max()
        size = max(S, kc)
        cost = [[top + 1.0] * size for _ in range(size)]
        for i in range(S):
            for j in range(kc):
                cost[i][j] = top - block[i, j]
        ids = hungarian(cost)
        for i in range(S):
            hard[c * S + i] = ids[i] if 0 <= ids[i] < kc else -2
    hard[silent] = -2
    return hard, len(x)


times = []
for _ in range(repeats):
    t0 = time.perf_counter()
    hard, train = vbxi()
    times.append(time.perf_counter() - t0)
hard.tofile(os.path.join(d, "hard_clusters.i8"))
print(sorted(times)[len(times) // 2], train)
