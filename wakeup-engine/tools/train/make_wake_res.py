"""Makes the wake-up resource set for "你好小岚": data, features, alignment,
training, the network and nets written by wkx-mkres, the configuration, the
bundle and the MANIFEST. Same seed and machine, same bytes.

    make_wake_res.py --bin BUILD/wakeup-engine/tools --run BUILD/platform/zsr/wkx-run --out wakeup-engine/res
                     [--seed N] [--work DIR] [--jobs N] [--scale F]
"""
import argparse
import hashlib
import json
import multiprocessing
import os
import pickle
import platform
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
import torch

import wake_data as D
import wake_export as E
import wake_net as N

# (positives, negatives, forms strung together in a negative) per split;
# the test's negatives are over three hours.
SIZES = {"train": (2400, 1600, 1), "dev": (400, 500, 3), "test": (1200, 1900, 3)}
# The training split is TRAIN_BLOCKS blocks of that size: the first from
# the seed's generator, as before, each other from a generator of its own,
# so that the dev and test plans stay as they were. Three blocks separated
# better than one at equal false alarms (the README here).
TRAIN_BLOCKS = 3
# dev's negatives in eight blocks (7 h in a whole run), the first as before
# and each other from a generator of its own: the dev point then rests on
# the fourth highest of them. Its near misses' highest scores move a lot from
# block to block: four more blocks held two negatives above any of the first
# four's (the README here).
DEV_BLOCKS = 8
EPOCHS = (8, 10, 10, 8)
# A wider network is trained first, on the same frames, and the shipped one
# learns its posteriors (KD_ALPHA of each frame's loss is the label's, the
# rest the teacher's): it woke on more at the fewest false alarms (the
# README here). The teacher trains on two threads, which give the same
# sums every run on one machine and take half the time of one.
TEACHER_HIDDEN, TEACHER_EPOCHS, TEACHER_THREADS = 512, (4, 5, 5, 4), 2
KD_ALPHA, KD_TEMP = 0.1, 1.0
# Plain log bands, the speaker's level left to the training's levels: see
# LEVEL_NOTE for the measurements that chose them.
FRONT_END = "wfea_param_feaType = 1\nwfea_param_isNoCMN = true\n"
LEVEL_NOTE = (
    "level: plain log bands (no normalisation in the front end), the training's peak levels over the whole range "
    "(-36 to -3 dBFS).\n"
    "  Measured on the phrase (3 voices) at -36, -21 and -6 dBFS peak, the mean of the static bands over the speech "
    "moves by 6.2\n"
    "  (1.8 of their spread) with plain log bands, by 2.5 (0.8) with the running mean normalisation and by 0.13 (0.14) "
    "with the\n"
    "  per-channel normalisation (PCEN). A whole run of this script with PCEN (seed 20261217, the same training audio, 28 epochs) woke on "
    "38.3 % of the\n"
    "  clean test positives and 7.6 % at 10 dB (type 3; dev frame accuracy 0.708): PCEN's square root flattens the "
    "bands, speech\n"
    "  lies a quarter of a spread above silence, and each band fades to its own running mean within 0.4 s. So the "
    "level is\n"
    "  learnt from the data, as the figures by level band below show; the mean the network sees moves with the "
    "level. The gain\n"
    "  switch is no choice: the engine has no gain control (with the switch set the audio only enters the digest).\n")


def log(*a):
    print(time.strftime("%H:%M:%S"), *a, flush=True)


def features(binary, cfg, wav, out):
    """The engine's frames of the audio; the centre frame's 72 values of each
    (the spliced frame is the 11 around it, clamped at the ends)."""
    subprocess.run([binary, "-t", "1", "-c", cfg, wav, out], check=True, stderr=subprocess.DEVNULL)
    v = np.fromfile(out, dtype="<i4")
    return np.ascontiguousarray(v.reshape(-1, N.IN)[:, N.CENTRE:N.CENTRE + N.K])


def spliced(c, rows=None):
    n = len(c)
    rows = np.arange(n) if rows is None else rows
    idx = np.clip(rows[:, None] + np.arange(-(N.NWIN // 2), N.NWIN // 2 + 1)[None, :], 0, n - 1)
    return c[idx].reshape(len(rows), N.IN)


_W = {}


def _worker_init(bank, tmp, fea_bin, cfg):
    work = os.path.join(tmp, "w%d" % os.getpid())
    os.makedirs(work, exist_ok=True)
    _W.update(bank=bank, tmp=tmp, work=work, fea=fea_bin, cfg=cfg)


def _render_one(job):
    """One utterance: the held-out ones' audio kept for the engine; the
    features, clean speech mask and phrase frame spans of the others."""
    split, n, item = job
    clean, noisy, spans = D.render(item, _W["bank"], _W["work"])
    seconds = len(noisy) / float(D.RATE)
    wav = os.path.join(_W["tmp"], split, "%04d.wav" % n) if split != "train" else os.path.join(_W["work"], "n.wav")
    D.write_wav(wav, noisy)
    if split == "test":
        pieces = [((s[0] // 160, s[1] // 160), s[2], s[3], s[4]) for s in spans]
        return dict(item=item, pieces=pieces, wav=wav, seconds=seconds)
    fn = features(_W["fea"], _W["cfg"], wav, os.path.join(_W["work"], "n.fea"))
    mask = D.speech_mask(clean, len(fn)) if np.any(clean != 0) else np.zeros(len(fn), dtype=bool)
    frames = [N.span_frames(mask, (s[0], s[1]), len(fn)) for s in spans]
    if None in frames or (item["kind"] == "pos" and not frames):
        return None
    pieces = [(f, s[2], s[3], s[4]) for f, s in zip(frames, spans)]
    return dict(item=item, fea=fn, mask=mask, pieces=pieces, wav=wav if split != "train" else None,
                seconds=seconds)


def render_split(split, items, pool):
    os.makedirs(os.path.join(_W["tmp"], split), exist_ok=True)
    out = []
    for n, u in enumerate(pool.imap(_render_one, [(split, n, it) for n, it in enumerate(items)], chunksize=4)):
        if u is not None:
            out.append(u)
        if (n + 1) % 500 == 0:
            log("  %s: %d/%d rendered" % (split, n + 1, len(items)))
    return out


def level_free(fea):
    """Centre frames with each one's mean static band taken out: a gain moves
    every static band alike and no delta, so units made on these split
    speech by sound, not by the speaker's level (the README here)."""
    x = fea.astype(np.float64)
    x[:, :N.STATIC] -= x[:, :N.STATIC].mean(axis=1, keepdims=True)
    return x


def filler_centroids(utts, rng):
    """k-means (fixed start, fixed rounds) of negative speech frames' level-free
    centre bands into the speech filler units."""
    x = np.concatenate([level_free(u["fea"][u["mask"]]) for u in utts if u["item"]["kind"] == "neg"
                        and u["mask"].any()])
    c = x[rng.choice(len(x), N.SPEECH_FILLERS, replace=False)]
    for _ in range(20):
        lab = np.argmin(((x[:, None, :] - c[None, :, :]) ** 2).sum(axis=2), axis=1)
        for k in range(N.SPEECH_FILLERS):
            if np.any(lab == k):
                c[k] = x[lab == k].mean(axis=0)
    return c


def base_labels(u, cent):
    """Filler labels: sil where there is nothing, nse where only noise, a
    speech filler by nearest centroid where there is speech."""
    n = len(u["fea"])
    lab = np.zeros(n, dtype=np.int64)
    if u["item"]["noise"]:
        lab[:] = 1
    sp = np.nonzero(u["mask"])[0]
    if len(sp):
        x = level_free(u["fea"][sp])
        lab[sp] = 2 + np.argmin(((x[:, None, :] - cent[None, :, :]) ** 2).sum(axis=2), axis=1)
    return lab


def align(utts, cent, logp_fn=None):
    """Frame labels: fillers, and the keyword pieces' states uniformly (no
    scorer) or by forced alignment over the scorer's log posteriors."""
    labels, failed = [], 0
    for u in utts:
        lab = base_labels(u, cent)
        if u["pieces"]:
            lp = logp_fn(u) if logp_fn else None
            for (a, b), s0, s1, free in N.keyword_segments(u["pieces"]):
                filler = lab[a:b + 1].copy()
                tail = lp[np.arange(a, b + 1), filler] if lp is not None and free else None
                path = N.forced(lp[a:b + 1], s0, s1, tail) if lp is not None else None
                if path is None:
                    failed += lp is not None
                    path = (N.bounded_uniform(a, b, s0, s1, s1 - s0 == N.KW) if free
                            else N.uniform_states(a, b, s0, s1))
                lab[a:b + 1] = np.where(path < 0, filler, path)
        labels.append(lab)
    return labels, failed


# A rhyme of 岚 after 你好小 (你好小安, 你好小潘 ...) differs from the phrase
# in its onset only, and the near misses' names are a sliver of the training's
# frames: their filler frames weigh NEAR_WEIGHT in the loss (chosen at equal
# false alarms: the README here).
NEAR_WEIGHT = 12
# 好 said alone, before a pause, is long and fades: its states scored far
# under 好 before 小 and the paused phrase woke half as often as the plain
# one; its frames in the paused positives weigh PAUSE_WEIGHT (the README here).
PAUSE_WEIGHT = 4


def frame_weights(utts, labels):
    """Each frame's weight in the loss: NEAR_WEIGHT on the speech filler
    frames of a negative's near-miss name, PAUSE_WEIGHT on 好's states in a
    paused positive, 1 elsewhere."""
    ws = []
    for u, lab in zip(utts, labels):
        w = np.ones(len(lab), dtype=np.float32)
        if u["item"]["kind"] == "neg":
            # a negative's pieces are its kw and near parts, in order
            named = [p[0] for p in u["item"]["parts"] if p[0] in ("kw", "near")]
            for name, ((a, b), _, _, _) in zip(named, u["pieces"]):
                if name == "near":
                    seg = lab[a:b + 1]
                    w[a:b + 1][(seg >= 2) & (seg < N.U)] = NEAR_WEIGHT
        elif u["item"]["form"] == "pause":
            # the first piece is 你好
            (a, b) = u["pieces"][0][0]
            seg = lab[a:b + 1]
            w[a:b + 1][(seg >= N.U + N.STATES_PER_SYLLABLE) & (seg < N.U + 2 * N.STATES_PER_SYLLABLE)] = PAUSE_WEIGHT
        ws.append(w)
    return ws


# The line stage: rounds of alignment, steps in each (N.train_lines); 32
# rounds separated better than 8 at equal false alarms; 48 wake on more than
# 40 and 56 at the dev point (the README here).
LINE_ROUNDS, LINE_STEPS = 48, 200
# Its Adam's rate, the same in every round: 3e-4 woke more of dev than 2e-4,
# and a rate falling over the rounds woke less (the README here).
LINE_LR = 3e-4
# Each round's pairs: the share of the near misses that score highest on the
# current network and the share of the positives that score lowest (the
# README here).
LINE_HARDEST, LINE_LOWEST = 0.25, 0.5


def line_samples(utts):
    """The line stage's samples: each positive's pieces at their own states,
    each near miss (你好 before another name) with its name held by 小岚's
    states, and each "好 你 小岚" with the whole line from 你 on: in each case
    where the decoder finds it."""
    st = [s * N.STATES_PER_SYLLABLE for s in range(N.SYLLABLES)] + [LINE_KW]
    out = []
    for i, u in enumerate(utts):
        if u["item"]["kind"] == "pos":
            out.append((i, (True, [(a, b, st[k], st[k + n], free) for (a, b), k, n, free in u["pieces"]])))
        elif u["item"]["form"] == "near" and len(u["pieces"]) == 2:
            (a0, b0), (a1, b1) = u["pieces"][0][0], u["pieces"][1][0]
            out.append((i, (False, [(a0, b0, st[0], st[2], False), (a1, b1, st[2], st[4], False)])))
        elif u["item"]["form"] == "reordered" and len(u["pieces"]) == 3 and \
                [t for _, t, _ in u["item"]["parts"]] == ["好", "你", "小岚"]:
            # Its false wake-ups span 你 to 小岚's end, 好 left out: laid over
            # 好 and 你 as two pieces, the line misses them.
            (a1, _), (_, b2) = u["pieces"][1][0], u["pieces"][2][0]
            out.append((i, (False, [(a1, b2, st[0], st[4], False)])))
    return out


# Bands masked in training: in half the training utterances of each round,
# 1 to 4 neighbouring static bands and their deltas are held at the
# training's mean, so that the network cannot lean on a few bands; voices
# whose formants lie elsewhere or whose voicing is gone (whisper) then still
# wake, and the phrase parts from its near misses better at equal false
# alarms (the README here).
MASK_SHARE, MASK_WIDEST = 0.5, 4


def masked(fea, mean, rng):
    """The utterance's centre frames, one band of them (its static, delta
    and acceleration values) held at the mean in MASK_SHARE of the draws."""
    if rng.random() >= MASK_SHARE:
        return fea
    w = int(rng.integers(1, MASK_WIDEST + 1))
    b0 = int(rng.integers(0, N.STATIC - w + 1))
    out = fea.copy()
    for blk in range(N.K // N.STATIC):
        cols = np.arange(b0, b0 + w) + blk * N.STATIC
        out[:, cols] = mean[cols]
    return out


def stack(utts, labels, mean, var, rng, step=2):
    """The frames of a training round, each utterance masked by rng's draws."""
    # filled in place: a list of the utterances' rows and its concatenation
    # would hold the training's largest array twice
    ys = [l[::step] for l in labels]
    x = np.empty((sum(len(y) for y in ys), N.IN), dtype=np.float32)
    at = 0
    for u, y in zip(utts, ys):
        fea = masked(u["fea"], mean, rng)
        x[at:at + len(y)] = E.net_input(spliced(fea, np.arange(0, len(fea), step)), mean, var)
        at += len(y)
    ws = [w[::step] for w in frame_weights(utts, labels)]
    return x, np.concatenate(ys), np.concatenate(ws)


def md5(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def version(cmd):
    try:
        return subprocess.run(cmd, capture_output=True, text=True).stdout.strip().splitlines()[0]
    except (OSError, IndexError):
        return "unknown"


def keyword_offset(p):
    """The prior offset of every keyword state, and of sil and nse, which hold
    the pause lines' pause: without it those three states score far under
    the keyword's, and under the application's one gate (every line at 2000)
    a paused phrase could hardly wake."""
    pri = np.zeros(N.OUT, dtype=np.int64)
    pri[N.U:] = p
    pri[:2] = p
    return pri


# The network's three forms: type, evaluator's name, model file, engine
# configuration and bundle; the first is the default.
FORMS = [(3, "sparse 8-bit", "acoustic.bin", "wkx_g.cfg", "wakeupresource.jet"),
         (2, "8-bit", "acoustic_char.bin", "wkx_g_char.cfg", "wakeupresource_char.jet"),
         (0, "float", "acoustic_float.bin", "wkx_g_float.cfg", "wakeupresource_float.jet")]


def config_text(mlp_type):
    others = "; ".join("%d: %s with %s" % (t, m, c) for t, _, m, c, _ in FORMS if t != mlp_type)
    return ("# The wake-up engine's configuration for this resource set.\n"
            "[fea]\n# plain log bands: the training covers the speaker's levels\n%s"
            "[mlp]\n# the network type names the model file the bundle adds; the same\n"
            "# network as type %s\n"
            "wmlp_param_mlp_type = %d\nwmlp_param_do_softmax = true\n"
            "[dec]\n# the session threshold (1450) lies below the gate (2000): an early\n"
            "# crossing must not reset the decoder before the phrase has ended\n"
            "wdec_param_nContinueFrame = 15\n" % (FRONT_END, others, mlp_type))


# The pause lines' states: a state holds at most 20 frames, and 好's end
# and 小's start take some, so three sil states lost most pauses of 0.4 s
# and more; eight hold them. In noise the pause is nse, and more nse
# states let noisy negatives through (the README here), so that line keeps
# three.
PAUSE_SIL, PAUSE_NSE = 8, 3
# 岚's first two states (its l) stand three times each in the lines: the
# rhymes of 岚 (你好小安) fit its vowel as well as 岚 does and differ only
# there, so the line's mean weighs the onset three times.
ONSET_STATES, ONSET_REPEAT = 2, 3
LINE_KW = N.KW + ONSET_STATES * (ONSET_REPEAT - 1)


def lowering(score):
    """How far (ncm) a false alarm's score must fall to stay under the gate;
    never less than 1, so that the offset only goes down."""
    return max(1, score + 1 - 2000)


def point_above(highest, allowed):
    """The confidence above all but allowed of the negatives' highest ones
    (each negative's highest); 2000 when no more than allowed reach it."""
    neg = sorted(highest)
    return neg[-1 - allowed] + 1 if len(neg) > allowed else 2000


# The phrase said in one breath with a request: the request's first
# syllable takes 岚's last states, so a fourth line ends the phrase two
# states early. Three or more states early, 你好小拉 passes too.
BREATH_DROP = 2


def keyword_lines(check=None):
    """The phrase's lines, each gated at 2000: said in one go, with a pause
    after 你好 held by sil or nse states (which take the keyword offset), and
    said at once without 岚's last BREATH_DROP states; with check, each line
    also asks 岚's own states for that mean."""
    def syl(s):
        st = [str(N.U + s * N.STATES_PER_SYLLABLE + k) for k in range(N.STATES_PER_SYLLABLE)]
        if s == N.SYLLABLES - 1:
            st = sum(([v] * ONSET_REPEAT for v in st[:ONSET_STATES]), []) + st[ONSET_STATES:]
        return ["-1"] + st
    plain = sum((syl(s) for s in range(N.SYLLABLES)), [])
    # the pause in quiet (sil) and in noise (nse)
    paused = [syl(0) + syl(1) + [str(unit)] * n + syl(2) + syl(3) for unit, n in ((0, PAUSE_SIL), (1, PAUSE_NSE))]
    sub = ",\"subCM\":%d %d" % (N.SYLLABLES - 1, check) if check is not None else ""
    return "".join("%s,\"CM\":2000%s,\"Keyword\":%s,\"ID\":1,\"bAbsord\":0\n" % (" ".join(st), sub, D.PHRASE)
                   for st in [plain] + paused + [plain[:-BREATH_DROP]])


def write_set(out, tmp, mkres, layers, char, char_mean, W, b, mean, var, pri):
    """The resource files, every one written by wkx-mkres, and the bundles;
    pri: each network type's offsets."""
    os.makedirs(out, exist_ok=True)
    sp = E.write_sparse_manifest(os.path.join(tmp, "sparse"), layers, mean, var, pri[3])
    ch = E.write_char_manifest(os.path.join(tmp, "char"), char, char_mean, var, pri[2])
    fl = E.write_float_manifest(os.path.join(tmp, "float"), W, b, mean, var, pri[0])
    subprocess.run([mkres, "model", sp, os.path.join(out, "acoustic.bin")], check=True)
    subprocess.run([mkres, "model", ch, os.path.join(out, "acoustic_char.bin")], check=True)
    subprocess.run([mkres, "model", fl, os.path.join(out, "acoustic_float.bin")], check=True)
    with open(os.path.join(tmp, "filler.txt"), "w") as f:
        for i, name in enumerate(N.FILLER_NAMES):
            f.write("%d,%d,%s\n" % (i, -200 if i == 0 else 0, name))
    with open(os.path.join(tmp, "keyword.txt"), "w", encoding="utf-8") as f:
        f.write(keyword_lines())
    subprocess.run([mkres, "filler", os.path.join(tmp, "filler.txt"), os.path.join(out, "filler.bin")], check=True)
    subprocess.run([mkres, "keyword", os.path.join(tmp, "keyword.txt"), os.path.join(out, "keyword.bin")],
                   check=True)
    for t, name, model, cfg, bundle in FORMS:
        with open(os.path.join(out, cfg), "w") as f:
            f.write(config_text(t))
        with open(os.path.join(out, bundle), "w") as f:
            f.write("# Wake-up resource bundle: the configuration, then \"category id file\" lines.\n"
                    "# Network type %d (%s); the other types: %s.\n"
                    "%s\n"
                    "WKX_FILLER 1 filler.bin\n"
                    "WKX_KEYWORD 1 keyword.bin\n"
                    "WKX_MLP 1 %s\n" % (t, name, ", ".join("%d %s" % (u, c) for u, _, _, _, c in FORMS if u != t),
                                         cfg, model))


def run_engine(runner, bundle, utts, threshold):
    """wkx-run over the utterances' audio: per utterance its wake-ups'
    scores and spans (ms)."""
    # the summary's real-time factor is this machine's, not the set's: not kept
    cmd = [runner, "--summary"] + (["--threshold", threshold] if threshold else []) + [bundle, "-"]
    res = subprocess.run(cmd, input="\n".join(u["wav"] for u in utts) + "\n", capture_output=True, text=True,
                         check=True)
    runs = []
    lines = res.stdout.splitlines()
    for line in lines[:-1]:
        parts = line.split(" ")
        infos = [json.loads(p.rsplit("@", 1)[0]) for p in parts[3:]]
        at = [int(p.rsplit("@", 1)[1]) for p in parts[3:]]
        runs.append(dict(scores=[i["score"] for i in infos], spans=[(i["bos"], i["eos"]) for i in infos],
                         keywords=[i["keyword"] for i in infos], at=at))
    assert len(runs) == len(utts)
    return runs


def woken(u, r):
    """Woken exactly once, with the keyword, the span overlapping the phrase."""
    a = u["pieces"][0][0][0] * 10
    e = u["pieces"][-1][0][1] * 10
    return len(r["scores"]) == 1 and r["keywords"][0] == D.PHRASE and r["spans"][0][0] < e and r["spans"][0][1] > a


def bands(lo, hi, width, first, last):
    """Bands of width from lo to hi, with what lies beyond each end."""
    out = [("%g to %g" % (first, lo), first, lo)] if first < lo else []
    out += [("%g to %g" % (x, x + width), x, x + width) for x in np.arange(lo, hi, width)]
    return out + ([("%g to %g" % (hi, last), hi, last)] if last > hi else [])


def band_table(pos, runs):
    """Clean and all positives woken, per band of each setting."""
    snr = lambda u: u["item"]["snr"] is None
    tables = [
        ("speed (espeak-ng words a minute)", [(n, lambda u, a=a, b=b: a <= u["item"]["speed"] < b + (b == 352))
                                              for n, a, b in bands(80, 320, 40, 72, 352)]),
        ("peak level (dBFS)", [(n, lambda u, a=a, b=b: a <= u["item"]["level"] < b + 0.01 * (b > -3))
                               for n, a, b in bands(-36, -6, 6, -39.6, -2.7)]),
        ("pitch", [("%d to %d" % (p, p + 19), lambda u, p=p: p <= u["item"]["pitch"] < p + 20)
                   for p in range(0, 100, 20)]),
        ("noise (all of each kind, at 20, 10 and 5 dB)",
         [(k, lambda u, k=k: u["item"]["noise"] == k) for k in sorted({u["item"]["noise"] or "" for u, _ in pos})
          if k] + [("%d dB" % d, lambda u, d=d: u["item"]["snr"] == d) for d in (20, 10, 5)]),
        ("echo (sox reverb)", [("none", lambda u: not u["item"]["echo"]), ("reverb", lambda u: bool(u["item"]["echo"]))]),
        ("form", [(f, lambda u, f=f: u["item"]["form"] == f) for f in D.POS_FORMS]),
        ("variant", [(v, lambda u, v=v: u["item"]["variant"] == v)
                     for v in sorted({u["item"]["variant"] for u, _ in pos})]),
    ]
    lines = []
    for title, rows in tables:
        lines.append("by %s: band, clean woken, all woken" % title)
        for name, sel in rows:
            c = [woken(u, r) for u, r in pos if sel(u) and snr(u)]
            al = [woken(u, r) for u, r in pos if sel(u)]
            if not al:
                continue
            lines.append("  %-18s %s  %s" % (name, ("%d/%d %5.1f %%" % (sum(c), len(c), 100.0 * sum(c) / len(c)))
                                             if c else "-", "%d/%d %5.1f %%" % (sum(al), len(al),
                                                                                100.0 * sum(al) / len(al))))
    return lines


def figure_lines(name, utts, runs, by_band=False):
    """Detection of the positives (clean, at 10 dB and all), the callback's
    latency after the phrase and false alarms an hour of the negatives; the
    positives by band on request."""
    lines = []
    latency = []
    pos = [(u, r) for u, r in zip(utts, runs) if u["item"]["kind"] == "pos"]
    for label, sel in (("clean", lambda u: u["item"]["snr"] is None), ("10 dB", lambda u: u["item"]["snr"] == 10),
                       ("all", lambda u: True)):
        sub = [(u, r) for u, r in pos if sel(u)]
        ok = [woken(u, r) for u, r in sub]
        if sub:
            lines.append("%s positives %s: %d of %d woken once inside the phrase (%.1f %%)" %
                         (name, label, sum(ok), len(sub), 100.0 * sum(ok) / len(sub)))
    for u, r in pos:
        if woken(u, r):
            latency.append(r["at"][0] - u["pieces"][-1][0][1] * 10)
    if latency:
        lines.append("%s phrase end to the callback: 95th percentile %d ms of audio" %
                     (name, int(np.percentile(latency, 95, method="higher"))))
    neg = [(u, r) for u, r in zip(utts, runs) if u["item"]["kind"] == "neg"]
    hours = sum(u["seconds"] for u, _ in neg) / 3600.0
    alarms = sum(len(r["scores"]) for _, r in neg)
    lines.append("%s negatives: %d false alarms in %.2f h (%.2f an hour)" % (name, alarms, hours,
                                                                           alarms / hours if hours else 0.0))
    if alarms:
        by = {}
        for u, r in neg:
            if r["scores"]:
                by[u["item"]["form"]] = by.get(u["item"]["form"], 0) + len(r["scores"])
        lines.append("%s false alarms by the negative's forms: %s" % (
            name, ", ".join("%s %d" % kv for kv in sorted(by.items()))))
    if by_band:
        lines += ["%s %s" % (name, l) if not l.startswith(" ") else "    " + l for l in band_table(pos, runs)]
    return lines


def split_variants_lines():
    """The MANIFEST's lines on what each split holds."""
    sv = D.split_variants()
    out = []
    for s in ("train", "dev", "test"):
        sp = D.SPEED if s == "train" else D.BEYOND["speed"]
        lv = D.LEVEL if s == "train" else D.BEYOND["level"]
        out.append((s, "split %s: voices %s; speed %d-%d, pitch %d-%d, peak level %g to %g dBFS, sox reverb 10-90 "
                       "in a quarter; noise %s at 20, 10 and 5 dB (babble of espeak-ng talkers in %s); "
                       "names after 你好 %s" % (s, "+".join(sv[s]), sp[0], sp[1], D.PITCH[0], D.PITCH[1], lv[0], lv[1],
                                             "+".join(D.NOISES[s]), "+".join(D.BABBLE[s]),
                                             "+".join(D.OTHER_NAMES[s]))))
        if s in D.NEG_NOISES:
            extra = [k for k in D.NEG_NOISES[s] if k not in D.NOISES[s]]
            out.append((s, "split %s: under its negatives also %s (babble of %s espeak-ng talkers in %s)" % (
                s, "+".join(extra), " and ".join(str(D.TALKERS[k.split("-", 1)[1]]) for k in extra),
                "+".join(D.WIDE))))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--run", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, default=20261217)
    ap.add_argument("--work")
    ap.add_argument("--jobs", type=int, default=4)
    # a smaller run (a fraction of each split) to try the pipeline
    ap.add_argument("--scale", type=float, default=1.0)
    args = ap.parse_args()

    torch.set_num_threads(1)
    torch.manual_seed(args.seed)
    torch.use_deterministic_algorithms(True)
    rng = np.random.default_rng(args.seed)
    fea_bin = os.path.join(args.bin, "wkx-fea")
    mkres = os.path.join(args.bin, "wkx-mkres")
    tmp = args.work or tempfile.mkdtemp(prefix="wake-res-")
    os.makedirs(tmp, exist_ok=True)

    kinds = sorted({k for ks in D.NOISES.values() for k in ks} - set(D.OWN_BANK))
    bank = D.noise_bank(tmp, kinds, rng)
    # its own generator, so that the held-out splits' noise stays as it was
    bank.update(D.noise_bank(tmp, D.OWN_BANK, np.random.default_rng([args.seed, 400])))
    cfg = os.path.join(tmp, "front.cfg")
    with open(cfg, "w") as f:
        f.write("[fea]\n" + FRONT_END)
    plans = {split: D.plan(split, int(npos * args.scale), int(nneg * args.scale), rng, pieces)
             for split, (npos, nneg, pieces) in SIZES.items()}
    npos, nneg, pieces = SIZES["train"]
    for k in range(1, TRAIN_BLOCKS):
        plans["train"] += D.plan("train", int(npos * args.scale), int(nneg * args.scale),
                                 np.random.default_rng([args.seed, k]), pieces)
    _, nneg, pieces = SIZES["dev"]
    plans["devmore"] = sum((D.plan("dev", 0, int(nneg * args.scale), np.random.default_rng([args.seed, 100 + k]), pieces)
                            for k in range(1, DEV_BLOCKS)), [])
    data = {}
    # a kept work folder of the same seed and scale keeps its rendering: the
    # plans must match, so that only the training after it can differ
    rendered = os.path.join(tmp, "rendered.pkl")
    if os.path.exists(rendered):
        with open(rendered, "rb") as f:
            kept_plans, data = pickle.load(f)
        if kept_plans != plans:
            raise SystemExit("%s was rendered from other plans (seed or scale)" % rendered)
        log("rendering of %s reused" % tmp)
    else:
        # each utterance from its own seed: the same audio with any number of
        # processes
        with multiprocessing.get_context("fork").Pool(args.jobs, _worker_init, (bank, tmp, fea_bin, cfg)) as pool:
            _worker_init(bank, tmp, fea_bin, cfg)
            for split in plans:
                data[split] = render_split(split, plans[split], pool)
                log("%s: %d utterances" % (split, len(data[split])))
        if args.work:
            with open(rendered, "wb") as f:
                pickle.dump((plans, data), f, protocol=4)

    # the later dev blocks only move the point: the frames below come from the
    # first, as before
    dev_first = len(data["dev"])
    data["dev"] = data["dev"] + data.pop("devmore")
    train = data["train"]
    cent = filler_centroids(train, rng)
    mean, var = E.input_stats(np.concatenate([u["fea"][::4] for u in train]))

    net = N.Net()

    def scorer(u):
        return N.log_posteriors(net, E.net_input(spliced(u["fea"]), mean, var))

    # each round's masks from a generator of its own
    masks = lambda k: np.random.default_rng([args.seed, 900 + k])
    teacher = N.Net(TEACHER_HIDDEN)

    def tscorer(u):
        return N.log_posteriors(teacher, E.net_input(spliced(u["fea"]), mean, var))

    # The teacher: the alignments and epochs of the frames' training, every
    # weight kept. Its last alignment labels the shipped network's frames.
    torch.set_num_threads(TEACHER_THREADS)
    labels, _ = align(train, cent)
    log("uniform alignment")
    N.train(teacher, *stack(train, labels, mean, var, masks(1)), epochs=TEACHER_EPOCHS[0], seed=args.seed, log=log)
    for rnd in (1, 2):
        labels, failed = align(train, cent, tscorer)
        log("teacher's forced alignment %d (%d segments kept uniform)" % (rnd, failed))
        N.train(teacher, *stack(train, labels, mean, var, masks(1 + rnd)), epochs=TEACHER_EPOCHS[rnd],
                seed=args.seed + rnd, lr=1e-3, log=log)
    N.train(teacher, *stack(train, labels, mean, var, masks(4)), epochs=TEACHER_EPOCHS[3], seed=args.seed + 3,
            lr=5e-4, log=log)
    torch.set_num_threads(1)
    log("teacher trained")

    def taught(k, epochs, seed, lr):
        x, y, w = stack(train, labels, mean, var, masks(k))
        soft = N.soft_targets(teacher, x, KD_TEMP)
        N.train_kd(net, x, y, w, soft, epochs=epochs, seed=seed, alpha=KD_ALPHA, temp=KD_TEMP, lr=lr, log=log)
        return x, y, w

    taught(1, EPOCHS[0], args.seed, 2e-3)
    for rnd in (1, 2):
        taught(1 + rnd, EPOCHS[rnd], args.seed + rnd, 1e-3)
    net.prune_half()
    log("half the weights kept")
    frames = taught(4, EPOCHS[3], args.seed + 3, 5e-4)
    del teacher
    # The frames' loss does not weigh what the decoder gates: a state's mean
    # counts alike however few frames it holds (岚's onset in a near miss).
    chosen = line_samples(train)
    samples = [smp for _, smp in chosen]
    N.train_lines(net, samples, lambda k, rows: E.net_input(spliced(train[chosen[k][0]]["fea"], rows), mean, var),
                  frames, N.line_columns(ONSET_STATES, ONSET_REPEAT), LINE_ROUNDS, LINE_STEPS, seed=args.seed + 4,
                  hardest=LINE_HARDEST, lowest=LINE_LOWEST, lr=LINE_LR, jobs=args.jobs, log=log)
    del frames
    log("line stage")

    # Longest keyword state of the slowest trained positives, in frames.
    slowest = min(u["item"]["speed"] for u in train if u["item"]["kind"] == "pos")
    longest = 0
    for u, lab in zip(train, labels):
        if u["item"]["kind"] == "pos" and u["item"]["speed"] == slowest:
            run, prev = 0, -1
            for v in lab:
                run = run + 1 if v == prev else 1
                prev = v
                if v >= N.U:
                    longest = max(longest, run)

    if args.work:
        # the trained state, for looking at posteriors and labels afterwards
        with open(os.path.join(tmp, "trained.pkl"), "wb") as f:
            pickle.dump(dict(net={k: v.numpy() for k, v in net.state_dict().items()}, mean=mean, var=var, cent=cent,
                             labels=labels, data=data), f, protocol=4)
    W = [l.weight.detach().numpy().astype(np.float64) for l in net.layers()]
    b = [l.bias.detach().numpy().astype(np.float64) for l in net.layers()]

    # The fixed-point model against the float one on dev frames; the input
    # bits of the later layers chosen on a sample of them.
    dev = data["dev"]
    # the positives and a part of the negatives: enough frames, in memory
    dev_frames = [u for i, u in enumerate(dev[:dev_first]) if u["item"]["kind"] == "pos" or i % 4 == 0]
    dl, _ = align(dev_frames, cent, scorer)
    xdev = np.concatenate([spliced(u["fea"])[::2] for u in dev_frames])
    a = E.norm_ints(xdev, mean, var)
    y = np.concatenate([l[::2] for l in dl])
    with torch.no_grad():
        zt = net(torch.from_numpy((a / float(1 << E.QIN)).astype(np.float32))).numpy()
    pick = np.arange(0, len(a), 7)
    layers = E.quantise(W, b, a[pick], zt[pick])
    zf = E.fixed_forward(layers, a) / 1024.0
    char, char_mean = E.quantise_char(W, b, mean, var, xdev[pick], zt[pick])
    zc = E.char_forward(char, E.norm_ints(xdev, char_mean, var)) / 1024.0
    zd = E.float_forward(W, b, mean, var, xdev)
    acc_float = float(np.mean(np.argmax(zt, 1) == y))
    # per form: frame accuracy and agreement with the trained network
    forms = {t: (float(np.mean(np.argmax(z, 1) == y)), float(np.mean(np.argmax(z, 1) == np.argmax(zt, 1))))
             for t, z in ((3, zf), (2, zc), (0, zd))}
    log("dev frames: trained %.3f; %s" % (acc_float, ", ".join("type %d %.3f (agreement %.3f)" % (t, *forms[t])
                                                                  for t in (3, 2, 0))))

    out = args.out
    os.makedirs(out, exist_ok=True)
    mkset = lambda folder, pri: write_set(folder, tmp, mkres, layers, char, char_mean, W, b, mean, var, pri)

    # Calibration on dev, each network type on its own (their softmaxes
    # differ a little: the integer forms add by table): a probe offset lifts
    # every keyword state so that the keyword path passes the filler path
    # wherever it could, and the confidence of every dev hit is seen; the dev
    # negatives' highest one is the point (no false alarm there), which the
    # final offset moves to 2000.
    probe = 12000
    types = [form[0] for form in FORMS]
    mkset(os.path.join(tmp, "probe"), {t: keyword_offset(probe) for t in types})
    runner = args.run
    neg_dev = [u for u in dev if u["item"]["kind"] == "neg"]
    allowed = int(0.5 * sum(u["seconds"] for u in neg_dev) / 3600.0)
    # the threshold of the keyword's text reaches each of its lines
    every = "0:1"

    def dev_point(jet):
        """The dev point at the probe offset."""
        runs = run_engine(runner, jet, dev, every)
        return point_above([max(r["scores"]) for u, r in zip(dev, runs) if u["item"]["kind"] == "neg" and r["scores"]],
                     allowed)

    # No check of 岚's own states: one chosen on dev's few positives capped
    # half the sets tried, and none raised one (the README here).
    offsets = {}
    for t, _, _, _, jet in FORMS:
        point = dev_point(os.path.join(tmp, "probe", jet))
        offset = int(np.clip(probe + 4 * (2000 - point), 0, 32000))
        log("type %d: dev point %d at the probe offset %d: keyword offset %d" % (t, point, probe, offset))
        # A decoder that no longer resets at the probe's low threshold may
        # reach a higher confidence later in a negative: lowered again until
        # the dev negatives keep to 0.5 false alarms an hour.
        for _ in range(8):
            offsets[t] = offset
            mkset(out, {u: keyword_offset(offsets.get(u, offset)) for u in types})
            alarms = sorted(sc for r in run_engine(runner, os.path.join(out, jet), neg_dev, None) for sc in r["scores"])
            if len(alarms) <= allowed:
                break
            offset = int(np.clip(offset - 4 * lowering(alarms[len(alarms) - 1 - allowed]), 0, 32000))
            log("  %d dev false alarms: keyword offset %d" % (len(alarms), offset))
        offsets[t] = offset
    mkset(out, {t: keyword_offset(offsets[t]) for t in types})

    figures = []
    for t, _, _, _, jet in FORMS:
        lines = []
        for name, split in (("dev", dev), ("test", data["test"])):
            runs = run_engine(runner, os.path.join(out, jet), split, None)
            lines += figure_lines(name, split, runs, by_band=name == "test")
        figures.append((t, lines))
    files = ["filler.bin", "keyword.bin"] + [f for form in FORMS for f in form[2:]]
    with open(os.path.join(out, "MANIFEST"), "w") as f:
        f.write("Wake-up resources for \"%s\", made by scripts/make-wake-resources.\n\n" % D.PHRASE)
        f.write("seed %d\n" % args.seed)
        f.write("espeak-ng %s\n" % version(["espeak-ng", "--version"]))
        f.write("sox %s\n" % version(["sox", "--version"]))
        f.write("python %s, numpy %s, torch %s, %s\n" % (platform.python_version(), np.__version__,
                                                         torch.__version__, platform.machine()))
        f.write("\nnetwork %d -> %d -> %d -> %d (%d filler units, %d keyword states), centred sigmoids, "
                "half the weights kept\n" % (N.IN, N.HIDDEN, N.HIDDEN, N.OUT, N.U, N.KW))
        f.write("taught by a network %d -> %d -> %d -> %d (every weight kept, %s epochs, %d threads, its own forced "
                "alignments, whose last labels the frames): each frame's loss %.2f of its label's cross entropy and "
                "%.2f of the cross entropy against the teacher's posteriors at temperature %g\n"
                % (N.IN, TEACHER_HIDDEN, TEACHER_HIDDEN, N.OUT, " + ".join(map(str, TEACHER_EPOCHS)), TEACHER_THREADS,
                   KD_ALPHA, 1 - KD_ALPHA, KD_TEMP))
        f.write("line rounds: %d of %d steps, each step's pairs from the share %.2f of the near misses that score "
                "highest on the network and the share %.2f of the positives that score lowest; the reordered 好 你 小岚 "
                "among them with the whole line from 你 on, where the decoder finds it\n"
                % (LINE_ROUNDS, LINE_STEPS, LINE_HARDEST, LINE_LOWEST))
        f.write(LEVEL_NOTE)
        f.write("negatives: the phrase's syllables inside them (你好 before another name, the halves alone and "
                "reordered) are spoken piece by piece and labelled with the keyword states they sound like;\n"
                "  in 你好 before another name, that name's 小 is aligned as the phrase's 小 and the rest is filler "
                "(before, the whole name was filler: 小 was keyword in the positives and filler there).\n"
                "  Labelling them all as filler was not tried: the decoder keeps them apart by order, and filler labels "
                "would teach the keyword outputs to stay low on the phrase's own syllables\n"
                "near misses: the speech filler frames of the name after its 小 weigh %d in the loss (1 elsewhere)\n"
                "the phrase and a request in one breath: the phrase alone's length bounds its states, the alignment "
                "ends them where the scores say (before, the request's first syllable took the last states)\n"
                "the phrase with a pause: 好's states weigh %d in the loss (said alone, 好 fades and the speech filler "
                "units took its last states)\n"
                "silence: a quarter of the training utterances has no faint floor, so their silence is digital zero, as "
                "a muted source gives\n" % (NEAR_WEIGHT, PAUSE_WEIGHT))
        for t, qs in ((3, layers), (2, char)):
            f.write("type %d fraction bits: input %d; layers %s\n" % (
                t, E.QIN, "; ".join("w %d in %d acc %d" % (L["qw"], L["qi"], L["qa"]) for L in qs)))
        f.write("forms: %s\n" % "; ".join("type %d %s, %s with %s" % (t, name, model, jet)
                                           for t, name, model, _, jet in FORMS))
        f.write("longest keyword state at the slowest trained speed (%d): %d frames\n" %
                (slowest, longest))
        f.write("data (utterances kept): %s\n" % ", ".join("%s %d" % (s, len(v)) for s, v in data.items()))
        hours = {s: sum(u["seconds"] for u in v if u["item"]["kind"] == "neg") / 3600.0 for s, v in data.items()}
        f.write("negatives: %s\n" % ", ".join("%s %.2f h" % kv for kv in hours.items()))
        for _, v in split_variants_lines():
            f.write(v + "\n")
        f.write("dev frame accuracy: trained network %.3f; %s\n" % (
            acc_float, "; ".join("type %d %.3f, agreement %.3f" % (t, *forms[t]) for t in (3, 2, 0))))
        f.write("keyword states' prior offset, sil's and nse's too, %s (each type's dev point at 0.5 false alarms "
                "an hour moved to ncm 2000), \"CM\" 2000\n" % ", ".join("type %d %d" % (t, offsets[t]) for t in types))
        f.write("keyword lines, each at \"CM\" 2000: the phrase said at once, with a pause after 你好 held by %d "
                "sil or %d nse states (a keyword state holds at most 20 frames), and said at once without 岚's last %d "
                "states (in one breath with a request); 岚's first %d states %d times each; no word check\n"
                % (PAUSE_SIL, PAUSE_NSE, BREATH_DROP, ONSET_STATES, ONSET_REPEAT))
        f.write("figures (wkx-run, Release tree, the keyword's own threshold):\n")
        for t, lines in figures:
            f.write("  network type %d\n" % t)
            for line in lines:
                f.write("    %s\n" % line)
        f.write("set size %d bytes\n" % sum(os.path.getsize(os.path.join(out, n)) for n in files))
        f.write("\nThe figures hold for espeak-ng 1.51's synthetic Mandarin only, never for human voices, real\n"
                "microphones and rooms, or real-world false alarms.\n\nMD5\n")
        for name in files:
            f.write("%s  %s\n" % (md5(os.path.join(out, name)), name))
    if not args.work:
        shutil.rmtree(tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
