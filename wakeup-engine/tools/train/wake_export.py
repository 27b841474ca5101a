"""The trained network in the engine's three forms (sparse fixed point, dense
8-bit, float), numpy models of the engine's evaluators to check them
against, and the entry files that wkx-mkres turns into resources.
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
    """mean and var (Q14 offsets and scales) of the features. Each form gets
    the same mean, so the 8-bit form's 16 bits bound it: beyond them the
    network learns the rest of the offset in its first biases, which then
    fit that form's 16-bit biases (a mean folded in after training can take
    a bias past them)."""
    xr = x.reshape(-1, K).astype(np.float64)
    mu = xr.mean(axis=0)
    sd = np.maximum(xr.std(axis=0), 64.0)
    mean = np.clip(np.round(mu), -32768, 32767).astype(np.int64)
    var = np.maximum(1, np.round(2.0 ** (13 + QIN) / sd)).astype(np.int64)
    # the offset left, in spreads, within the 16-bit inputs' range of 64 with
    # room for the spread of the frames around it
    off = np.abs(mu - mean) / sd
    if off.max() > 48:
        raise ValueError("feature %d lies %.0f spreads off a 16-bit mean" % (int(np.argmax(off)), off.max()))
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


def _level(acc, qa, q, T):
    """The table sigmoid, 0 .. 2^q."""
    i = wrap32(acc + (1 << (qa + 4))) >> (qa - 8)
    v = np.where(i > 8191, 1 << q, 0)
    mid = (i > 0) & (i <= 8191)
    tv = T[np.clip(i, 0, 8191)].astype(np.float32) * np.float32(1.0 / (1 << (30 - q)))
    return np.where(mid, np.floor(tv.astype(np.float64) + 0.5).astype(np.int64), v)


def _activate(acc, qa, q, T):
    return wrap16(_level(acc, qa, q, T) - (1 << (q - 1)))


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
    plain sigmoids, the input conversion of the sparse form in Q14 terms."""
    os.makedirs(folder, exist_ok=True)
    lines = ["table MLP_RES_DNN_FLOAT"]
    mf, vf = float_input(mean, var)
    for name, v in (("mean", mf), ("var", vf), ("pri", float_prior(pri))):
        _raw(os.path.join(folder, name), v, "<f4")
        lines.append("entry %s float %d 1 0 0 %s" % (name, len(v), name))
    bu = uncentred_biases(W, b)
    for n in range(len(W)):
        wname, bname = "weights%d%d" % (n + 1, n + 2), "bias%d" % (n + 2)
        _raw(os.path.join(folder, wname), W[n], "<f4")
        _raw(os.path.join(folder, bname), bu[n], "<f4")
        lines += ["entry %s float %d %d 0 0 %s" % (wname, W[n].shape[0], W[n].shape[1], wname),
                  "entry %s float 1 %d 0 0 %s" % (bname, len(bu[n]), bname)]
    with open(os.path.join(folder, "manifest"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return os.path.join(folder, "manifest")


# The dense forms' hidden units are plain sigmoids (0 .. 1), not centred ones.
def uncentred_biases(W, b):
    """The same network for plain sigmoids: each later layer's bias takes the
    -0.5 that the centred units subtracted from every input."""
    return [b[0]] + [b[l] - 0.5 * W[l].sum(axis=1) for l in range(1, len(W))]


def char_input(mean, var):
    """The 8-bit form's 16-bit mean and var, and per network input the offset
    (in input units) between its input and the sparse form's: large means do
    not fit 16 bits, so the first layer's bias takes the rest."""
    assert var.max() <= 32767 and var.min() >= 1
    mc = np.clip(mean, -32768, 32767)
    c = (mc - mean).astype(np.float64) * var / 2.0 ** (13 + QIN)
    return mc, np.tile(c, NWIN)


def _fit_bias(bl, lo, hi):
    """The largest accumulator bits in lo .. hi whose 16-bit bias holds bl."""
    for qa in range(hi, lo - 1, -1):
        if np.abs(np.round(bl * 2.0 ** qa)).max() <= 32767:
            return qa, np.round(bl * 2.0 ** qa).astype(np.int64)
    raise ValueError("a bias does not fit 16 bits at %d fraction bits" % lo)


def _char_first(W0, b0):
    """Layer 1 of the 8-bit form: 16-bit weights whose row sums no 16-bit
    input can carry past the wrapping 32-bit sum."""
    qa, bq = _fit_bias(b0, 8, QA_HIDDEN)
    for qw in range(25 - QIN, -1, -1):
        wq = np.round(W0 * 2.0 ** qw).astype(np.int64)
        if np.abs(wq).max() <= 32767 and np.abs(wq).sum(axis=1).max() * 32768 <= (1 << 31) - 1:
            return dict(w=wq, b=bq, qw=qw, qi=QIN, qp=qw + QIN, qa=qa)
    raise ValueError("no weight bits fit the first layer")


def _char_hidden(Wl, bl, q, last):
    """A later layer of the 8-bit form: 8-bit weights times activations of q
    fraction bits (0 .. 2^q), the sum never clamped: the finest weight step
    that allows; None when none does."""
    qa, bq = _fit_bias(bl, QA_LAST if last else 8, QA_HIDDEN)
    best = None
    for qw in range(0, 16):
        wq = np.round(Wl * 2.0 ** qw).astype(np.int64)
        pos = np.where(wq > 0, wq, 0).sum(axis=1).max()
        neg = -np.where(wq < 0, wq, 0).sum(axis=1).min()
        if np.abs(wq).max() > 127 or max(pos, neg) * (1 << q) > 32767:
            break
        best = dict(w=wq, b=bq, qw=qw, qi=q, qp=qw + q, qa=qa)
    return best


def quantise_char(W, b, mean, var, sample=None, reference=None):
    """The 8-bit form's layers (sample: raw feature frames; reference: the
    float network's outputs on them). Each later layer's input bits (1 to 7)
    are those whose outputs come closest to the float network's."""
    bu = uncentred_biases(W, b)
    mc, c = char_input(mean, var)
    u = None if sample is None else norm_ints(sample, mc, var)
    layers = [_char_first(W[0], bu[0] + W[0] @ c)]
    for l in range(1, len(W)):
        choice, best_err = None, None
        for q in range(1, 8):
            L = _char_hidden(W[l], bu[l], q, l == len(W) - 1)
            if L is None:
                continue
            if u is None:
                err = -(q + L["qw"])
            else:
                rest = [_char_hidden(W[m], bu[m], q, m == len(W) - 1) or _char_hidden(W[m], bu[m], 1, m == len(W) - 1)
                        for m in range(l + 1, len(W))]
                out = char_forward(layers + [L] + rest, u) / 1024.0
                err = float(np.mean((out - reference) ** 2))
            if best_err is None or err < best_err:
                choice, best_err = L, err
        layers.append(choice)
    return layers, mc


def char_forward(layers, u):
    """The engine's 8-bit evaluator on its 16-bit inputs: Q10 outputs before
    the softmax."""
    T = _sigmoid_table()
    h = u.astype(np.int64)
    for n, L in enumerate(layers):
        raw = h @ L["w"].T
        raw = wrap32(raw) if n == 0 else np.clip(raw, -32768, 32767)
        acc = wrap32(_shift(raw, L["qp"] - L["qa"]) + L["b"][None, :])
        if n == len(layers) - 1:
            return acc >> (L["qa"] - QA_LAST)
        h = _level(acc, L["qa"], layers[n + 1]["qi"], T)
    return h


def float_input(mean, var):
    """The float form's mean and var: it reads frames as Q14 values and
    computes (x / 2^14 - mean) * var, the sparse form's (x - mean) * var / 2^22."""
    return (mean.astype(np.float64) / 2.0 ** 14).astype(np.float32), \
        (var.astype(np.float64) / 2.0 ** (13 + QIN - 14)).astype(np.float32)


def float_prior(pri):
    """The float forms' offset: what the integer forms add, (pri >> 2), in 1/256."""
    return (np.asarray(pri) >> 2) / 256.0


def float_net_input(x, mean, var):
    """The float evaluators' conversion of raw (Q14) spliced frames, in single
    precision."""
    mf, vf = float_input(mean, var)
    return ((x.reshape(len(x), NWIN, K).astype(np.float32) * np.float32(1.0 / 16384.0) - mf) * vf).reshape(len(x), IN)


def float_forward(W, b, mean, var, x):
    """The engine's float evaluator (single precision) on raw feature frames:
    its final values before the softmax."""
    h = float_net_input(x, mean, var)
    bu = uncentred_biases(W, b)
    for n in range(len(W)):
        h = h @ W[n].astype(np.float32).T + bu[n].astype(np.float32)
        if n < len(W) - 1:
            with np.errstate(over="ignore"):  # e^-x beyond float: the unit is 0, as in the engine
                h = np.float32(1.0) / (np.exp(-h) + np.float32(1.0))
    return h


def write_char_manifest(folder, layers, mc, var, pri):
    """Entries of an "MLP_RES_DNN_CHAR" body: dense rows (outputs) of 16-bit
    weights in the first layer, 8-bit ones after it, 16-bit biases."""
    os.makedirs(folder, exist_ok=True)
    lines = ["table MLP_RES_DNN_CHAR"]
    for name, v in (("mean", mc), ("var", var), ("pri", pri)):
        _raw(os.path.join(folder, name), v, "<i2")
        lines.append("entry %s short %d 1 0 0 %s" % (name, len(v), name))
    for n, L in enumerate(layers):
        wname, bname = "weights%d%d" % (n + 1, n + 2), "bias%d" % (n + 2)
        _raw(os.path.join(folder, wname), L["w"], "<i2" if n == 0 else "<i1")
        _raw(os.path.join(folder, bname), L["b"], "<i2")
        lines += ["entry %s %s %d %d %d %d %s" % (wname, "short" if n == 0 else "char", L["w"].shape[0],
                                                 L["w"].shape[1], L["qw"], L["qi"], wname),
                  "entry %s short 1 %d %d %d %s" % (bname, len(L["b"]), L["qa"], L["qp"], bname)]
    with open(os.path.join(folder, "manifest"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return os.path.join(folder, "manifest")
