"""The trained network in the engine's fixed-point sparse form, a numpy model
of the engine's evaluator to check it against, and the entry files that
wkx-mkres turns into resources.
"""
import os
import struct

import numpy as np

from wake_net import IN, K, NWIN

QIN = 9       # fraction bits of the normalised input
QA_HIDDEN = 12
QA_LAST = 10  # the softmax reads Q10


def wrap32(v):
    return ((np.asarray(v, dtype=np.int64) + (1 << 31)) % (1 << 32)) - (1 << 31)


def wrap16(v):
    return ((np.asarray(v, dtype=np.int64) + (1 << 15)) % (1 << 16)) - (1 << 15)


def norm_ints(x, mean, var):
    """The engine's input conversion: low16(((x - mean) * var) >> 13)."""
    xr = x.reshape(len(x), NWIN, K).astype(np.int64)
    d = wrap32(xr - mean[None, None, :])
    p = wrap32(d * var[None, None, :]) >> 13
    return wrap16(p).reshape(len(x), IN)


def input_stats(x):
    """mean and var (Q14 offsets and scales) of the features."""
    xr = x.reshape(-1, K).astype(np.float64)
    mu = xr.mean(axis=0)
    sd = np.maximum(xr.std(axis=0), 64.0)
    mean = np.round(mu).astype(np.int64)
    var = np.maximum(1, np.round(2.0 ** (13 + QIN) / sd)).astype(np.int64)
    return mean, var


def net_input(x, mean, var):
    return (norm_ints(x, mean, var) / float(1 << QIN)).astype(np.float32)


def _groups(row, width):
    """A row's kept inputs as (position, weight index) in groups of four,
    gaps of 250 or more bridged by a zero entry (weight index -1)."""
    pos = [int(p) for p in np.nonzero(row)[0]]
    entries, last = [], 0
    for p in pos:
        while p - last >= 250:
            last += 249
            entries.append((last, -1))
        entries.append((p, p))
        last = p
    while len(entries) % 4:
        entries.append((entries[-1][0] if entries else 0, -1))
    assert all(e[0] < width for e in entries)
    return entries


def sparse_layer(wq, width):
    """The index stream and the weight stream of a layer (rows = outputs)."""
    idx, ws = [], []
    for r in range(wq.shape[0]):
        pos = 0
        for p, j in _groups(wq[r], width):
            idx.append(p - pos)
            pos = p
            ws.append(0 if j < 0 else int(wq[r, j]))
        idx += [255, 7, 7, 7]
    return np.array(idx, dtype=np.uint8), np.array(ws, dtype=np.int64)


def lane_sums(wq, width):
    """Per row, the largest sum of |w| that one of the four lanes adds."""
    worst = 0
    for r in range(wq.shape[0]):
        lanes = [0, 0, 0, 0]
        for k, (p, j) in enumerate(_groups(wq[r], width)):
            if j >= 0:
                lanes[k % 4] += abs(int(wq[r, j]))
        worst = max(worst, max(lanes))
    return worst


def _layer1(W1, b1):
    """Layer 1: 16-bit weights, products summed in 32 bits."""
    qw = int(min(np.floor(np.log2(32767.0 / max(np.abs(W1).max(), 1e-9))), 25 - QIN))
    return dict(w=np.round(W1 * 2.0 ** qw).astype(np.int64), b=np.round(b1 * 2.0 ** QA_HIDDEN).astype(np.int64),
                qw=qw, qi=QIN, qp=qw + QIN, qa=QA_HIDDEN)


def _hidden(Wl, bl, q, qa):
    """A later layer: 8-bit weights times inputs of q fraction bits, in 16-bit
    lanes that must never wrap: the finest weight step that allows; None when
    none does."""
    best = None
    for qw in range(0, 16):
        wq = np.round(Wl * 2.0 ** qw).astype(np.int64)
        if np.abs(wq).max() > 127 or lane_sums(wq, Wl.shape[1]) * (1 << (q - 1)) > 32767:
            break
        best = dict(w=wq, b=np.round(bl * 2.0 ** qa).astype(np.int64), qw=qw, qi=q, qp=qw + q, qa=qa)
    return best


def quantise(W, b, sample=None, reference=None):
    """Integer layers: weights, biases and fraction bits (qw, q in, qp, qa).
    Each later layer's input bits are chosen, one layer after another, as
    those whose outputs come closest to the float network's on the sample."""
    layers = [_layer1(W[0], b[0])]
    for l in range(1, len(W)):
        qa = QA_LAST if l == len(W) - 1 else QA_HIDDEN
        choice, best_err = None, None
        for q in range(2, 10):
            L = _hidden(W[l], b[l], q, qa)
            if L is None:
                continue
            if sample is None:
                return_err = -(q + L["qw"])
            else:
                trial = layers + [L] + [_hidden(W[m], b[m], q, QA_LAST if m == len(W) - 1 else QA_HIDDEN)
                                        or _hidden(W[m], b[m], 2, QA_LAST) for m in range(l + 1, len(W))]
                out = fixed_forward(trial, sample) / 1024.0
                return_err = float(np.mean((out - reference) ** 2))
            if best_err is None or return_err < best_err:
                choice, best_err = L, return_err
        layers.append(choice)
    return layers


def _sigmoid_table():
    i = np.arange(8192, dtype=np.float32)
    x = i / np.float32(256.0) - np.float32(16.0)
    s = np.float32(1.0) / (np.float32(1.0) + np.exp(-x, dtype=np.float32))
    return (s * np.float32(1073741824.0)).astype(np.int64)


def _activate(acc, qa, q, T):
    i = wrap32(acc + (1 << (qa + 4))) >> (qa - 8)
    v = np.where(i > 8191, 1 << q, 0)
    mid = (i > 0) & (i <= 8191)
    tv = T[np.clip(i, 0, 8191)].astype(np.float32) * np.float32(1.0 / (1 << (30 - q)))
    v = np.where(mid, np.floor(tv.astype(np.float64) + 0.5).astype(np.int64), v)
    return wrap16(v - (1 << (q - 1)))


def _shift(v, d):
    return v >> d if d > 0 else wrap32(v << (-d))


def fixed_forward(layers, a):
    """The engine's sparse evaluator on integer inputs: Q10 outputs before
    the softmax (no 16-bit wrap modelled in layer 1, whose sums are 32-bit)."""
    T = _sigmoid_table()
    h = a.astype(np.int64)
    for n, L in enumerate(layers):
        raw = h @ L["w"].T
        if n > 0:
            raw = np.clip(raw, -32768, 32767)
        acc = wrap32(_shift(raw, L["qp"] - L["qa"]) + L["b"][None, :])
        if n == len(layers) - 1:
            return acc
        h = _activate(acc, L["qa"], layers[n + 1]["qi"], T)
    return h


def _raw(path, values, fmt):
    with open(path, "wb") as f:
        f.write(np.asarray(values).astype(fmt).tobytes())


def write_sparse_manifest(folder, layers, mean, var, pri):
    """Entries of an "MLP_RES_DNN_SPARSE" body and the manifest naming them."""
    os.makedirs(folder, exist_ok=True)
    lines = ["table MLP_RES_DNN_SPARSE", "param nwinsize %d" % NWIN]
    _raw(os.path.join(folder, "mean"), mean, "<i4")
    _raw(os.path.join(folder, "var"), var, "<i4")
    _raw(os.path.join(folder, "pri"), pri, "<i2")
    lines += ["entry mean int %d 1 0 0 mean" % K, "entry var int %d 1 0 0 var" % K,
              "entry pri short %d 1 0 0 pri" % len(pri)]
    widths = [((IN + 31) // 32) * 32] + [L["w"].shape[0] for L in layers[:-1]]
    for n, L in enumerate(layers):
        a, c = n + 1, n + 2
        idx, ws = sparse_layer(L["w"], widths[n])
        wname, bname, iname = "weights%d%d" % (a, c), "bias%d" % c, "weights%d%d_index" % (a, c)
        _raw(os.path.join(folder, wname), ws, "<i2" if n == 0 else "<i1")
        _raw(os.path.join(folder, bname), L["b"], "<i4")
        _raw(os.path.join(folder, iname), idx, "<u1")
        lines += ["entry %s %s 1 %d %d %d %s" % (wname, "short" if n == 0 else "char", len(ws), L["qw"], L["qi"],
                                                 wname),
                  "entry %s int 1 %d %d %d %s" % (bname, len(L["b"]), L["qa"], L["qp"], bname),
                  "entry %s uchar 1 %d 0 0 %s" % (iname, len(idx), iname)]
    with open(os.path.join(folder, "manifest"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return os.path.join(folder, "manifest")


def write_float_manifest(folder, W, b, mean, var, pri):
    """Entries of an "MLP_RES_DNN_FLOAT" body: the same network unquantised,
    with the input conversion as float offsets and scales of the Q14 values."""
    os.makedirs(folder, exist_ok=True)
    lines = ["table MLP_RES_DNN_FLOAT"]
    scale = var.astype(np.float64) / 2.0 ** (13 + QIN)
    for name, v in (("mean", mean.astype(np.float64)), ("var", scale), ("pri", pri / 1024.0)):
        _raw(os.path.join(folder, name), v, "<f4")
        lines.append("entry %s float %d 1 0 0 %s" % (name, len(v), name))
    for n in range(len(W)):
        wname, bname = "weights%d%d" % (n + 1, n + 2), "bias%d" % (n + 2)
        _raw(os.path.join(folder, wname), W[n], "<f4")
        _raw(os.path.join(folder, bname), b[n], "<f4")
        lines += ["entry %s float %d %d 0 0 %s" % (wname, W[n].shape[0], W[n].shape[1], wname),
                  "entry %s float 1 %d 0 0 %s" % (bname, len(b[n]), bname)]
    with open(os.path.join(folder, "manifest"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return os.path.join(folder, "manifest")
