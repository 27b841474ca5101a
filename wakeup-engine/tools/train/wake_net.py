"""Frame labels, alignment and training of the acoustic network.

Outputs 0..U-1 are the filler units (the 0-gram decoder reads scores by unit
index), then K keyword states, STATES_PER_SYLLABLE per syllable.
"""
import multiprocessing

import numpy as np
import torch

NWIN, K = 11, 72
IN = NWIN * K
# 192 wakes on more than 128 at the fewest false alarms and keeps the set
# under 1 MB and the real-time bound (the README here)
HIDDEN = 192
SYLLABLES = 4
STATES_PER_SYLLABLE = 6
KW = SYLLABLES * STATES_PER_SYLLABLE
# the speech filler units, made on level-free bands (see the README here)
SPEECH_FILLERS = 12
FILLER_NAMES = ["sil", "nse"] + ["sp%d" % i for i in range(SPEECH_FILLERS)]
U = len(FILLER_NAMES)
OUT = U + KW
MIN_DUR, MAX_DUR = 1, 20
CENTRE = 5 * K  # the centre frame's static bands within a spliced frame
STATIC = 24  # static log bands of a frame, before their deltas


def frame_energy(fea):
    """Mean static log band of the centre frame, per frame (Q14 units)."""
    return fea[:, CENTRE:CENTRE + STATIC].mean(axis=1)


def speech_mask(clean_fea):
    e = frame_energy(clean_fea)
    floor = np.percentile(e, 5)
    return e > floor + 0.25 * (np.max(e) - floor)


def span_frames(mask, span, n):
    """First and last speech frame (inclusive) within a sample span."""
    a = max(0, span[0] // 160 - 3)
    b = min(n, span[1] // 160 + 3)
    idx = np.nonzero(mask[a:b])[0]
    if len(idx) == 0:
        return None
    return a + int(idx[0]), a + int(idx[-1])


def uniform_states(first, last, s0, s1):
    """States s0..s1-1 spread evenly over frames first..last."""
    n = last - first + 1
    return s0 + (np.arange(n) * (s1 - s0) // n)


def forced(logp, s0, s1, tail=None):
    """Best left-to-right path through states s0..s1-1 over all frames of logp
    (frames x outputs), each state held MIN_DUR to MAX_DUR frames; None when
    the frames cannot hold the states. With tail (each frame's log posterior
    of its filler label) the path may end early, the frames after it filler
    (-1 in the path)."""
    T, S = logp.shape[0], s1 - s0
    if T < S * MIN_DUR or (tail is None and T > S * MAX_DUR):
        return None
    sc = logp[:, s0:s1]
    cum = np.vstack([np.zeros((1, S)), np.cumsum(sc, axis=0)])
    NEG = -1e18
    best = np.full((T + 1, S), NEG)
    back = np.zeros((T + 1, S), dtype=np.int64)
    for t in range(1, T + 1):
        # every duration at once; the shortest of equal paths wins
        d = np.arange(MIN_DUR, min(MAX_DUR, t) + 1)
        prev = np.empty((len(d), S))
        prev[:, 0] = np.where(t - d == 0, 0.0, NEG)
        prev[:, 1:] = best[t - d, :-1]
        cand = prev + (cum[t][None, :] - cum[t - d])
        k = np.argmax(cand, axis=0)
        top = cand[k, np.arange(S)]
        better = top > NEG
        best[t][better] = top[better]
        back[t][better] = d[k[better]]
    end = T
    if tail is not None:
        # the path's end plus the filler after it
        after = np.concatenate([np.cumsum(tail[::-1])[::-1], [0.0]])
        end = int(np.argmax(best[:, S - 1] + after))
    if best[end, S - 1] <= NEG / 2:
        return None
    out = np.full(T, -1, dtype=np.int64)
    t, s = end, S - 1
    while s >= 0:
        d = int(back[t, s])
        out[t - d:t] = s0 + s
        t -= d
        s -= 1
    return out


def keyword_segments(pieces):
    """The keyword pieces' frame ranges with the states each covers and
    whether the range's end is only a bound."""
    return [((a, b), U + k * STATES_PER_SYLLABLE, U + (k + n) * STATES_PER_SYLLABLE, free)
            for (a, b), k, n, free in pieces]


def bounded_uniform(first, last, s0, s1, whole):
    """Uniform states for a piece whose end is a bound: the phrase's states
    over the whole range (whole syllables), or over the share of the range
    its syllables take (the rest filler, -1)."""
    if whole:
        return uniform_states(first, last, s0, s1)
    n = last - first + 1
    share = max(s1 - s0, n * (s1 - s0) // (2 * STATES_PER_SYLLABLE))
    out = np.full(n, -1, dtype=np.int64)
    out[:min(n, share)] = uniform_states(first, first + min(n, share) - 1, s0, s1)
    return out


class Net(torch.nn.Module):
    """792 -> hidden -> hidden -> OUT with centred sigmoids (sigmoid - 0.5)."""

    def __init__(self, hidden=HIDDEN):
        super().__init__()
        self.l1 = torch.nn.Linear(IN, hidden)
        self.l2 = torch.nn.Linear(hidden, hidden)
        self.l3 = torch.nn.Linear(hidden, OUT)
        self.masks = None

    def forward(self, x):
        h = torch.sigmoid(self.l1(x)) - 0.5
        h = torch.sigmoid(self.l2(h)) - 0.5
        return self.l3(h)

    def layers(self):
        return [self.l1, self.l2, self.l3]

    def prune_half(self):
        """Keeps the larger half of each layer's weights, by magnitude."""
        self.masks = []
        with torch.no_grad():
            for l in self.layers():
                w = l.weight.abs().flatten()
                k = w.numel() // 2
                thr = torch.kthvalue(w, w.numel() - k).values
                m = (l.weight.abs() > thr).float()
                l.weight.mul_(m)
                self.masks.append(m)

    def apply_masks(self):
        if self.masks:
            with torch.no_grad():
                for l, m in zip(self.layers(), self.masks):
                    l.weight.mul_(m)


def frames_loss(net, loss_fn, x, y, w, idx):
    """The frames' loss of a batch, each frame weighed by w (the weighted mean)."""
    wb = w[idx]
    return (loss_fn(net(x[idx]), y[idx]) * wb).sum() / wb.sum().clamp(min=1e-6)


def minibatches(net, n, batch_loss, epochs, seed, lr, batch, log):
    """Adam over shuffled minibatches of n frames, a fixed order from the
    seed; batch_loss(idx) is a batch's loss."""
    rng = np.random.default_rng(seed)
    opt = torch.optim.Adam(net.parameters(), lr=lr)
    for ep in range(epochs):
        order = torch.from_numpy(rng.permutation(n))
        total = 0.0
        for i in range(0, n, batch):
            idx = order[i:i + batch]
            opt.zero_grad()
            loss = batch_loss(idx)
            loss.backward()
            opt.step()
            net.apply_masks()
            total += float(loss) * len(idx)
        log("  epoch %d loss %.4f" % (ep + 1, total / n))


def train(net, x, y, w, epochs, seed, lr=2e-3, batch=512, log=print):
    """Each frame's loss weighed by w (the batch's weighted mean)."""
    xt, yt, wt = (torch.from_numpy(v) for v in (x, y, w))
    loss_fn = torch.nn.CrossEntropyLoss(reduction="none")
    minibatches(net, len(y), lambda idx: frames_loss(net, loss_fn, xt, yt, wt, idx), epochs, seed, lr, batch, log)


def soft_targets(teacher, x, temp, batch=65536):
    """The teacher's posteriors at temperature temp, float32."""
    out = np.empty((len(x), OUT), dtype=np.float32)
    with torch.no_grad():
        for i in range(0, len(x), batch):
            out[i:i + batch] = torch.softmax(teacher(torch.from_numpy(x[i:i + batch])) / temp, dim=1).numpy()
    return out


def train_kd(net, x, y, w, soft, epochs, seed, alpha, temp, lr=2e-3, batch=512, log=print):
    """train() with each frame's loss alpha times its label's cross entropy
    plus 1 - alpha times temp^2 times the cross entropy against the
    teacher's posteriors at temp (soft)."""
    xt, yt, wt, st = (torch.from_numpy(v) for v in (x, y, w, soft))
    loss_fn = torch.nn.CrossEntropyLoss(reduction="none")

    def batch_loss(idx):
        z = net(xt[idx])
        hard = loss_fn(z, yt[idx])
        kd = -(st[idx] * torch.log_softmax(z / temp, dim=1)).sum(1) * (temp * temp)
        wb = wt[idx]
        return ((alpha * hard + (1 - alpha) * kd) * wb).sum() / wb.sum().clamp(min=1e-6)
    minibatches(net, len(y), batch_loss, epochs, seed, lr, batch, log)


def log_posteriors(net, x):
    with torch.no_grad():
        return torch.log_softmax(net(torch.from_numpy(x)), dim=1).numpy().astype(np.float64)


def line_columns(onset_states, repeat):
    """The output of each state of the phrase's plain line, in order (岚's
    first onset_states states repeat times each, as the lines hold them)."""
    cols = []
    for s in range(SYLLABLES):
        st = [U + s * STATES_PER_SYLLABLE + k for k in range(STATES_PER_SYLLABLE)]
        if s == SYLLABLES - 1:
            st = sum(([v] * repeat for v in st[:onset_states]), []) + st[onset_states:]
        cols += st
    return np.array(cols, dtype=np.int64)


def line_path(lp, ranges, cols):
    """The frames a line's best path holds and the line position of each:
    ranges are (first frame, last frame, first position, end position,
    free end) pieces of lp (frames x outputs); None when a piece cannot hold
    its states."""
    fr, pos = [], []
    for a, b, j0, j1, free in ranges:
        sub = lp[a:b + 1][:, cols[j0:j1]]
        path = forced(sub, 0, j1 - j0, lp[a:b + 1, :U].max(axis=1) if free else None)
        if path is None:
            return None
        keep = path >= 0
        fr.append(np.arange(a, b + 1)[keep])
        pos.append(j0 + path[keep])
    return np.concatenate(fr), np.concatenate(pos)


def line_confidence(logp, cols, pos, owner, n):
    """The decoder's line confidence in nats (the mean over the line's states
    of each state's mean log posterior) of n paths: row r of logp is a frame
    of path owner[r] at line position pos[r]."""
    m = len(cols)
    s = logp[torch.arange(len(pos)), torch.from_numpy(cols[pos])]
    key = torch.from_numpy(owner * m + pos)
    sums = torch.zeros(n * m, dtype=logp.dtype).index_add(0, key, s)
    cnt = torch.zeros(n * m, dtype=logp.dtype).index_add(0, key, torch.ones_like(s))
    return (sums / cnt.clamp(min=1)).view(n, m).mean(dim=1)


def train_lines(net, samples, inputs, frames, cols, rounds, steps, seed, lr=2e-4, batch=32, margin=0.2, scale=0.1,
                hardest=1.0, lowest=1.0, jobs=1, log=print):
    """The line confidence, which the decoder gates, taught directly: each
    round aligns every sample's line on the current network (in jobs
    processes), then each step weighs the frames' loss (a batch of frames:
    x, y, w) with a pairwise logistic loss that keeps every negative's
    confidence margin below every positive's in a batch of each. samples:
    (positive, ranges); inputs(i, frames) gives sample i's network input
    rows."""
    rng = np.random.default_rng(seed)
    opt = torch.optim.Adam(net.parameters(), lr=lr)
    x, y, w = (torch.from_numpy(v) for v in frames)
    loss_fn = torch.nn.CrossEntropyLoss(reduction="none")
    # each sample's input rows from its first frame on, made once
    first = [min(r[0] for r in ranges) for _, ranges in samples]
    rows = [inputs(i, np.arange(a, max(r[1] for r in samples[i][1]) + 1)) for i, a in enumerate(first)]
    local = [[(r[0] - a, r[1] - a) + tuple(r[2:]) for r in ranges] for a, (_, ranges) in zip(first, samples)]
    with multiprocessing.get_context("fork").Pool(jobs) as pool:
        for rnd in range(rounds):
            lps = [log_posteriors(net, r) for r in rows]
            paths = pool.starmap(line_path, [(lp, rg, cols) for lp, rg in zip(lps, local)], chunksize=16)
            pos = [i for i, (good, _) in enumerate(samples) if good and paths[i] is not None]
            neg = [i for i, (good, _) in enumerate(samples) if not good and paths[i] is not None]

            def conf(i):
                fr, ps = paths[i]
                return float(line_confidence(torch.from_numpy(lps[i][fr]), cols, ps,
                                             np.zeros(len(ps), dtype=np.int64), 1)[0])
            # the near misses that score highest on the current network and
            # the positives that score lowest: the pairs that decide
            if hardest < 1.0:
                cms = np.array([conf(i) for i in neg])
                top = np.argsort(-cms, kind="stable")[:max(4 * batch, int(hardest * len(neg)))]
                neg = [neg[k] for k in sorted(top)]
            if lowest < 1.0:
                cps = np.array([conf(i) for i in pos])
                low = np.argsort(cps, kind="stable")[:max(4 * batch, int(lowest * len(pos)))]
                pos = [pos[k] for k in sorted(low)]
            del lps
            total, gap = 0.0, []
            for _ in range(steps):
                pick = list(rng.choice(neg, min(batch, len(neg)), replace=False)) + \
                    list(rng.choice(pos, min(batch, len(pos)), replace=False))
                xs = torch.from_numpy(np.concatenate([rows[i][paths[i][0]] for i in pick]))
                lpos = np.concatenate([paths[i][1] for i in pick])
                owner = np.concatenate([np.full(len(paths[i][1]), k, dtype=np.int64) for k, i in enumerate(pick)])
                idx = torch.from_numpy(rng.integers(0, len(y), 512))
                opt.zero_grad()
                cm = line_confidence(torch.log_softmax(net(xs), dim=1), cols, lpos, owner, len(pick))
                nb = min(batch, len(neg))
                pair = torch.nn.functional.softplus((cm[:nb, None] - cm[None, nb:] + margin) / scale).mean()
                loss = frames_loss(net, loss_fn, x, y, w, idx) + pair
                loss.backward()
                opt.step()
                net.apply_masks()
                total += float(pair)
                gap.append(float(cm[nb:].mean() - cm[:nb].mean()))
            log("  line round %d: %d positives, %d negatives aligned; pair loss %.4f, mean gap %.3f nats" % (
                rnd + 1, len(pos), len(neg), total / steps, float(np.mean(gap))))
