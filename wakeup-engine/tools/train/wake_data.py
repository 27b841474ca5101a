"""Synthetic training data: utterance plans drawn from a seeded generator,
rendered with espeak-ng and sox into 16 kHz mono 16-bit audio with the
phrase's spans in samples.

The sets are split by voice variant, speed and pitch range and noise kind,
so that the test set's voices, speeds, pitches and noises are never trained on.
"""
import os
import subprocess
import wave

import numpy as np

RATE = 16000
VOICE = "cmn-latn-pinyin"
PHRASE = "你好小岚"
HALVES = ("你好", "小岚")

# Split by voice variant, by speed and pitch range and by noise kind; the
# held-out ranges lie between trained ones. Ranges are lists of [lo, hi].
SPLITS = {
    "train": dict(variants=["m1", "m2", "m3", "m5", "m6", "f1", "f2", "f4", "Andy", "Annie", "Alex", "max",
                            "linda", "robert", "steph", "iven", "klatt", "zac", "victor", "belinda", "ed", "Lee",
                            "michel", "quincy"], speed=[(125, 150), (165, 195)],
                  pitch=[(25, 45), (60, 80)], noises=["whitenoise", "brownnoise"]),
    "dev": dict(variants=["m4", "f3", "john", "travis"], speed=[(150, 157)], pitch=[(45, 52)], noises=["tpdfnoise"]),
    "test": dict(variants=["m7", "m8", "f5"], speed=[(157, 165)], pitch=[(52, 60)], noises=["pinknoise"]),
}


def draw(rng, ranges):
    lo, hi = ranges[int(rng.integers(len(ranges)))]
    return int(rng.integers(lo, hi + 1))


COMMANDS = ["打开浏览器", "今天天气怎么样", "播放音乐", "关闭窗口", "设置闹钟", "打开文件管理器",
            "现在几点了", "切换工作区", "截个图", "锁屏"]
# "你好" with other names; never a homophone of 岚 (兰 蓝 澜 ...).
OTHER_NAMES = ["小明", "小红", "小李", "小王", "小美", "小张", "小雨", "小林", "小刚", "小芳", "小强", "小海",
               "小东", "小丽"]
# The phrase's syllables in negatives are spoken piece by piece, so that
# they are labelled with the keyword states they sound like: (text, first
# syllable) pieces.
ALONE = [[("小岚", 2)], [("你好", 0)]]
REORDERED = [[("小岚", 2), ("你好", 0)], [("好", 1), ("你", 0), ("小岚", 2)],
             [("你", 0), ("小", 2), ("好", 1), ("岚", 3)], [("岚", 3), ("小", 2), ("好", 1), ("你", 0)]]
ENGLISH = ["hello there", "open the browser", "what time is it", "good morning", "play some music",
           "turn off the lights", "how is the weather today", "hey computer", "nice to meet you", "see you later"]


def gb2312_level1(rng, n):
    """n random characters of GB2312 level 1 (rows 16 to 55)."""
    out = []
    while len(out) < n:
        row = int(rng.integers(0xB0, 0xD8))
        cell = int(rng.integers(0xA1, 0xFF))
        if row == 0xD7 and cell > 0xF9:
            continue
        ch = bytes([row, cell]).decode("gb2312")
        if ch in "岚":
            continue
        out.append(ch)
    return "".join(out)


def plan(split, n_pos, n_neg, rng):
    """The utterances of one split: dicts of voice, speed, pitch, parts, noise."""
    s = SPLITS[split]
    items = []

    def voice():
        return dict(variant=s["variants"][int(rng.integers(len(s["variants"])))],
                    speed=draw(rng, s["speed"]), pitch=draw(rng, s["pitch"]))

    def noise():
        # a third clean, the rest at 20, 10 or (training only) 5 dB of one
        # of the split's noises
        k = int(rng.integers(3))
        snr = [None, 20, 10][k]
        if snr == 20 and split == "train" and rng.integers(2):
            snr = 5
        return dict(noise=s["noises"][int(rng.integers(len(s["noises"])))] if snr else None, snr=snr)

    for i in range(n_pos):
        form = ["plain", "comma", "command"][i % 3]
        parts = [("kw", PHRASE, 0)] if form != "comma" else [("kw", HALVES[0], 0), ("pause", None, 0),
                                                           ("kw", HALVES[1], 2)]
        if form == "command":
            parts += [("gap", None, 0), ("other", COMMANDS[int(rng.integers(len(COMMANDS)))], 0)]
        items.append(dict(kind="pos", form=form, parts=parts, **voice(), **noise()))
    for i in range(n_neg):
        form = ["mandarin", "near", "alone", "reordered", "english", "noise", "silence", "mandarin"][i % 8]
        if form == "mandarin":
            parts = [("other", gb2312_level1(rng, int(rng.integers(3, 9))), 0)]
        elif form == "near":
            parts = [("kw", "你好", 0), ("other", OTHER_NAMES[int(rng.integers(len(OTHER_NAMES)))], 0)]
        elif form in ("alone", "reordered"):
            pieces = (ALONE if form == "alone" else REORDERED)
            parts = [("kw", t, k) for t, k in pieces[int(rng.integers(len(pieces)))]]
        elif form == "english":
            parts = [("other", ENGLISH[int(rng.integers(len(ENGLISH)))], 0)]
        else:
            parts = [("gap", None, 0)]
        n = noise()
        if form == "noise" and n["noise"] is None:
            n = dict(noise=s["noises"][0], snr=10)
        if form == "silence":
            n = dict(noise=None, snr=None)
        items.append(dict(kind="neg", form=form, parts=parts, **voice(), **n))
    return items


def read_wav(path):
    with wave.open(path, "rb") as w:
        assert w.getframerate() == RATE and w.getnchannels() == 1 and w.getsampwidth() == 2
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(np.clip(np.round(samples), -32768, 32767).astype("<i2").tobytes())


def speak(text, variant, speed, pitch, tmp):
    """espeak-ng's rendering of the text, at 16 kHz, its silent ends cut."""
    raw = os.path.join(tmp, "speak.wav")
    out = os.path.join(tmp, "speak16.wav")
    subprocess.run(["espeak-ng", "-v", VOICE + "+" + variant, "-s", str(speed), "-p", str(pitch), "-w", raw,
                    text], check=True)
    subprocess.run(["sox", "-R", "-G", raw, "-r", str(RATE), "-c", "1", "-b", "16", out], check=True)
    x = read_wav(out)
    loud = np.nonzero(np.abs(x) > 300)[0]
    return x[loud[0]:loud[-1] + 1] if len(loud) else x[:0]


def noise_bank(tmp, kinds, seconds=60):
    """One minute of each sox noise kind, sox repeatable."""
    bank = {}
    for k in kinds:
        path = os.path.join(tmp, "noise-%s.wav" % k)
        subprocess.run(["sox", "-R", "-n", "-r", str(RATE), "-c", "1", "-b", "16", path, "synth", str(seconds), k,
                        "vol", "0.5"], check=True)
        bank[k] = read_wav(path)
    return bank


def render(item, rng, bank, tmp):
    """Samples and the keyword pieces: (begin, end) in samples, the first
    syllable and the syllable count of each."""
    chunks = [np.zeros(int(rng.integers(RATE // 5, RATE * 6 // 10)))]
    spans = []
    pos = len(chunks[0])
    for name, text, syllable in item["parts"]:
        if name == "pause":
            x = np.zeros(int(rng.integers(RATE // 10, RATE * 3 // 10)))
        elif name == "gap":
            x = np.zeros(int(rng.integers(0, RATE * 3 // 20)) + (RATE if item["kind"] == "neg" else 0))
        else:
            x = speak(text, item["variant"], item["speed"], item["pitch"], tmp)
            x = x * float(rng.uniform(0.3, 1.0))
            if name == "kw":
                spans.append((pos, pos + len(x), syllable, len(text)))
            elif len(item["parts"]) > 1:
                # pieces said one after another, with a short breath between
                x = np.concatenate([np.zeros(int(rng.integers(0, RATE // 10))), x])
        chunks.append(x)
        pos += len(x)
    chunks.append(np.zeros(int(rng.integers(RATE // 5, RATE * 6 // 10))))
    clean = np.concatenate(chunks)
    noisy = clean.copy()
    if item["noise"]:
        src = bank[item["noise"]]
        start = int(rng.integers(0, len(src) - len(clean)))
        n = src[start:start + len(clean)]
        p_sig = np.mean(clean[clean != 0] ** 2) if np.any(clean != 0) else 1e6
        gain = np.sqrt(p_sig / (np.mean(n ** 2) * 10 ** (item["snr"] / 10)))
        noisy = clean + gain * n
    # a faint floor so that silence is never digital zero
    noisy = noisy + rng.normal(0, 2.0, len(noisy))
    return clean, noisy, spans
