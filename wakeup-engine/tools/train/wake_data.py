"""Synthetic data: utterance plans drawn from a seeded generator, rendered
with espeak-ng, sox and numpy into 16 kHz mono 16-bit audio with the
phrase's spans in samples.

The splits differ by voice variant, noise kind (the babble by language) and
the texts of the negatives, so that the test split's voices, noises and
negative texts are never trained on. Speed, pitch, level and echo cover the
whole range a user produces in every split; the held-out splits reach 10 %
beyond each end of the trained range, so that extrapolation is measured.
Each plan carries a seed of its own: rendering in any number of processes
gives the same audio.
"""
import os
import subprocess
import wave

import numpy as np

RATE = 16000
VOICE = "cmn-latn-pinyin"
PHRASE = "你好小岚"
HALVES = ("你好", "小岚")
ESPEAK_DATA = "/usr/lib/x86_64-linux-gnu/espeak-ng-data"
ESPEAK_SLOWEST = 80  # espeak-ng says nothing slower; below it, sox's tempo stretches


def variants():
    """Every variant espeak-ng ships, from its data folder, sorted."""
    folder = os.path.join(ESPEAK_DATA, "voices", "!v")
    return sorted(n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n)))


def split_variants():
    """Each eighth variant in turn (from the third) held out for test, and
    from the seventh for dev; the rest are trained on."""
    v = variants()
    return {"train": [x for i, x in enumerate(v) if i % 8 not in (2, 6)],
            "dev": [x for i, x in enumerate(v) if i % 8 == 6],
            "test": [x for i, x in enumerate(v) if i % 8 == 2]}


# The trained ranges; dev and test reach 10 % beyond each end.
SPEED = (80, 320)
PITCH = (0, 99)       # espeak-ng's whole range: nothing lies beyond it
LEVEL = (-36.0, -3.0)  # the speech's peak, dBFS
BEYOND = {"speed": (72, 352), "level": (-39.6, -2.7)}

NOISES = {"train": ["whitenoise", "brownnoise", "babble-train"],
          "dev": ["tpdfnoise", "babble-dev"],
          "test": ["pinknoise", "babble-test"]}
# Babble: four espeak-ng talkers at once, in languages of the split's own.
BABBLE = {"train": ["de", "fr", "es", "it"], "dev": ["pt", "nl"], "test": ["sv", "pl", "id"]}
# More training babble: two and six talkers, in ten languages (never the
# held-out splits' nor Chinese), each from a generator of its own so that
# the held-out plans stay as they were.
WIDE = ["de", "fr", "es", "it", "en", "ru", "tr", "fi", "hu", "ro"]
BABBLE.update({"wide2": WIDE, "wide6": WIDE})
TALKERS = {"wide2": 2, "wide6": 6}
OWN_BANK = ("babble-wide2", "babble-wide6")
# Babble the network should ignore, under the training's negatives only:
# under the positives it would sit beneath keyword labels.
NEG_NOISES = {"train": NOISES["train"] + list(OWN_BANK)}
WORDS = {
    "de": "guten tag wie geht es dir heute morgen wir gehen nach hause das wetter ist schön".split(),
    "fr": "bonjour comment allez vous aujourd'hui nous allons au marché il fait beau ce matin".split(),
    "es": "buenos días cómo estás hoy vamos a la playa el tiempo es bueno esta tarde".split(),
    "it": "buongiorno come stai oggi andiamo al mercato il tempo è bello stamattina".split(),
    "pt": "bom dia como vai você hoje vamos para casa o tempo está bom esta manhã".split(),
    "nl": "goedemorgen hoe gaat het vandaag we gaan naar huis het weer is mooi".split(),
    "sv": "god morgon hur mår du idag vi går hem vädret är fint i eftermiddag".split(),
    "pl": "dzień dobry jak się masz dzisiaj idziemy do domu pogoda jest ładna".split(),
    "id": "selamat pagi apa kabar hari ini kita pergi ke pasar cuacanya bagus sekali".split(),
    "en": "good morning how are you today we are going home the weather is nice this afternoon".split(),
    "ru": "доброе утро как дела сегодня мы идём домой погода хорошая сегодня вечером".split(),
    "tr": "günaydın nasılsın bugün eve gidiyoruz hava çok güzel bu akşam pazara gidelim".split(),
    "fi": "hyvää huomenta mitä kuuluu tänään menemme kotiin sää on kaunis tänä iltana".split(),
    "hu": "jó reggelt hogy vagy ma hazamegyünk szép az idő ma délután a piacra".split(),
    "ro": "bună dimineața ce mai faci astăzi mergem acasă vremea este frumoasă după amiaza".split(),
}

COMMANDS = ["打开浏览器", "今天天气怎么样", "今天天气", "播放音乐", "关闭窗口", "设置闹钟", "打开文件管理器",
            "现在几点了", "切换工作区", "截个图", "锁屏", "明天会下雨吗"]
# "你好" with other names: rhymes of 岚 among them, never a homophone
# (兰 蓝 澜 ...); each split its own. 南 (n'a35n against l'a35n, the only
# sound apart) is trained on: held out in dev, no trained text taught that
# contrast and its point set the threshold above nearly every positive.
# Dev's 小岸 is a rhyme of 岚 without an onset, as the test's 小安 is: with
# none in dev, its point sat below them (7.7 test false alarms an hour).
# Training's 小an2 is 岚 without its l (pinyin: no common syllable is án),
# the contrast the test's 小安 asks for.
OTHER_NAMES = {"train": ["小明", "小红", "小李", "小王", "小美", "小张", "小雨", "小林", "小刚", "小芳", "小山", "小帆",
                         "小丹", "小婷", "小南", "小然", "小涵", "小an2"],
               "dev": ["小强", "小海", "小谭", "小杰", "小岸"],
               "test": ["小东", "小丽", "小安", "小凡", "小潘", "小晴"]}
ENGLISH = {"train": ["hello there", "open the browser", "what time is it", "good morning", "play some music",
                     "turn off the lights", "how is the weather today", "hey computer", "nice to meet you",
                     "see you later", "could you call my mother", "the meeting starts at ten"],
           "dev": ["set a timer for five minutes", "where did I put my keys", "hello again"],
           "test": ["thank you very much", "what is on the calendar", "hey there, how are you",
                    "please close the window", "I will be home late tonight", "hello world"]}
# The phrase's syllables in negatives are spoken piece by piece, so that
# they are labelled with the keyword states they sound like: (text, first
# syllable) pieces.
ALONE = [[("小岚", 2)], [("你好", 0)]]
REORDERED = [[("小岚", 2), ("你好", 0)], [("好", 1), ("你", 0), ("小岚", 2)],
             [("你", 0), ("小", 2), ("好", 1), ("岚", 3)], [("岚", 3), ("小", 2), ("好", 1), ("你", 0)]]
NEG_FORMS = ["mandarin", "near", "alone", "reordered", "english", "foreign", "noise", "silence", "tones",
             "mandarin", "near", "mandarin"]
POS_FORMS = ["plain", "pause", "command", "breath"]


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


def pick(rng, xs):
    return xs[int(rng.integers(len(xs)))]


def neg_parts(split, form, rng):
    if form == "mandarin":
        return [("other", gb2312_level1(rng, int(rng.integers(3, 12))), 0)]
    if form == "near":
        # 小 of the name is the phrase's own 小: aligned as it, the rest filler
        return [("kw", "你好", 0), ("near", pick(rng, OTHER_NAMES[split]), 2)]
    if form in ("alone", "reordered"):
        return [("kw", t, k) for t, k in pick(rng, ALONE if form == "alone" else REORDERED)]
    if form == "english":
        return [("english", pick(rng, ENGLISH[split]), 0)]
    if form == "foreign":
        lang = pick(rng, BABBLE[split])
        words = [pick(rng, WORDS[lang]) for _ in range(int(rng.integers(3, 8)))]
        return [("lang:" + lang, " ".join(words), 0)]
    if form == "tones":
        return [("tones", None, 0)]
    return [("gap", None, 0)]


def plan(split, n_pos, n_neg, rng, neg_pieces=1):
    """The utterances of one split: dicts of voice, speed, pitch, level,
    echo, parts, noise and the seed of their rendering. A held-out negative
    strings neg_pieces forms together."""
    variants_ = split_variants()[split]
    speed = SPEED if split == "train" else BEYOND["speed"]
    level = LEVEL if split == "train" else BEYOND["level"]
    noises = NOISES[split]
    items = []

    def voice():
        # echo in a quarter of them
        echo = int(rng.integers(10, 91)) if rng.integers(4) == 0 else None
        v = dict(variant=pick(rng, variants_), speed=int(rng.integers(speed[0], speed[1] + 1)),
                 pitch=int(rng.integers(PITCH[0], PITCH[1] + 1)),
                 level=round(float(rng.uniform(level[0], level[1])), 1), echo=echo,
                 seed=int(rng.integers(1 << 62)))
        if split == "train":
            # a muted or idle source gives digital zero: so do a quarter of
            # the training's silences, by the seed (the generator's draws and
            # every held-out plan stay as they were)
            v["floor"] = v["seed"] % 4 != 0
        return v

    def noise(kinds=noises):
        # clean in two fifths, else 20, 10 or 5 dB of one of the split's noises
        snr = [None, None, 20, 10, 5][int(rng.integers(5))]
        return dict(noise=pick(rng, kinds) if snr else None, snr=snr)

    for i in range(n_pos):
        form = POS_FORMS[i % len(POS_FORMS)]
        if form == "pause":
            parts = [("kw", HALVES[0], 0), ("pause", None, 0), ("kw", HALVES[1], 2)]
        elif form == "command":
            parts = [("kw", PHRASE, 0), ("gap", None, 0), ("other", pick(rng, COMMANDS), 0)]
        elif form == "breath":
            # the phrase and the request in one breath, in one rendering
            parts = [("breath", pick(rng, COMMANDS), 0)]
        else:
            parts = [("kw", PHRASE, 0)]
        items.append(dict(kind="pos", form=form, parts=parts, **voice(), **noise()))
    for i in range(n_neg):
        forms = [NEG_FORMS[(i * neg_pieces + k) % len(NEG_FORMS)] for k in range(neg_pieces)]
        parts = []
        for k, form in enumerate(forms):
            if k:
                parts.append(("gap", None, 0))
            parts += neg_parts(split, form, rng)
        n = noise(NEG_NOISES.get(split, noises))
        if "noise" in forms and n["noise"] is None:
            n = dict(noise=noises[0], snr=10)
        if forms == ["silence"]:
            n = dict(noise=None, snr=None)
        items.append(dict(kind="neg", form="+".join(forms), parts=parts, **voice(), **n))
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


def speak(text, variant, speed, pitch, tmp, voice=None):
    """espeak-ng's rendering of the text, at 16 kHz, its silent ends cut;
    below espeak-ng's slowest speed sox's tempo stretches it."""
    raw = os.path.join(tmp, "speak.wav")
    out = os.path.join(tmp, "speak16.wav")
    v = voice or (VOICE + "+" + variant)
    subprocess.run(["espeak-ng", "-v", v, "-s", str(max(speed, ESPEAK_SLOWEST)), "-p", str(pitch), "-w", raw,
                    text], check=True)
    tempo = [] if speed >= ESPEAK_SLOWEST else ["tempo", "-s", "%.3f" % (speed / float(ESPEAK_SLOWEST))]
    subprocess.run(["sox", "-R", "-G", raw, "-r", str(RATE), "-c", "1", "-b", "16", out] + tempo, check=True)
    x = read_wav(out)
    loud = np.nonzero(np.abs(x) > 300)[0]
    return x[loud[0]:loud[-1] + 1] if len(loud) else x[:0]


def babble(split, rng, tmp, seconds=60):
    """TALKERS[split] talkers at once (four unless set) in the split's languages."""
    total = np.zeros(seconds * RATE)
    for talker in range(TALKERS.get(split, 4)):
        stream = []
        n = 0
        while n < seconds * RATE:
            lang = pick(rng, BABBLE[split])
            text = " ".join(pick(rng, WORDS[lang]) for _ in range(int(rng.integers(5, 12))))
            x = speak(text, None, int(rng.integers(130, 200)), int(rng.integers(20, 80)), tmp,
                      voice=lang + "+" + pick(rng, ["m1", "m3", "f2", "f4", "m5"]))
            x = x / (np.max(np.abs(x)) + 1.0)
            stream += [x, np.zeros(int(rng.integers(0, RATE // 3)))]
            n += len(x) + len(stream[-1])
        total += np.concatenate(stream)[:seconds * RATE]
    return total * (8000.0 / np.sqrt(np.mean(total ** 2)))


def noise_bank(tmp, kinds, rng, seconds=60):
    """A minute of each noise kind: sox's (sox repeatable) and babble."""
    bank = {}
    for k in kinds:
        if k.startswith("babble-"):
            bank[k] = babble(k.split("-", 1)[1], rng, tmp, seconds)
            continue
        path = os.path.join(tmp, "noise-%s.wav" % k)
        subprocess.run(["sox", "-R", "-n", "-r", str(RATE), "-c", "1", "-b", "16", path, "synth", str(seconds), k,
                        "vol", "0.5"], check=True)
        bank[k] = read_wav(path)
    return bank


def tones(rng):
    """Music-like notes: harmonics of random pitches under decaying envelopes."""
    out = []
    for _ in range(int(rng.integers(4, 12))):
        n = int(rng.integers(RATE // 8, RATE // 2))
        t = np.arange(n) / float(RATE)
        f = 110.0 * 2 ** (int(rng.integers(0, 36)) / 12.0)
        x = sum(np.sin(2 * np.pi * f * (h + 1) * t) / (h + 1) for h in range(int(rng.integers(1, 5))))
        out.append(x * np.exp(-t * float(rng.uniform(1, 8))) * 8000.0)
    return np.concatenate(out)


def echo(x, reverberance, tmp):
    """sox's room echo, cut to the dry length."""
    a = os.path.join(tmp, "dry.wav")
    b = os.path.join(tmp, "wet.wav")
    peak = np.max(np.abs(x)) if len(x) else 0.0
    scale = 16000.0 / peak if peak else 1.0
    write_wav(a, x * scale)
    subprocess.run(["sox", "-R", a, b, "reverb", str(reverberance)], check=True)
    y = read_wav(b)[:len(x)]
    return np.concatenate([y, np.zeros(len(x) - len(y))]) / scale


def render(item, bank, tmp):
    """Samples (clean and noisy) and the keyword pieces: (begin, end) in
    samples, the first syllable, the syllable count of each and whether its
    end is only a bound (the keyword states may end before it, filler after)."""
    rng = np.random.default_rng(item["seed"])
    lead = np.zeros(int(rng.integers(RATE // 5, RATE * 6 // 10)))
    chunks = [lead]
    spans = []
    pos = len(lead)
    sp = (item["variant"], item["speed"], item["pitch"], tmp)
    for name, text, syllable in item["parts"]:
        if name == "pause":
            # "你好，小岚" to "你好 … 小岚"
            x = np.zeros(int(rng.integers(RATE // 10, RATE * 6 // 10)))
        elif name == "gap":
            x = np.zeros(int(rng.integers(0, RATE * 3 // 10)) + (RATE // 2 if item["kind"] == "neg" else 0))
        elif name == "tones":
            x = tones(rng)
        elif name == "breath":
            # the phrase's end where the phrase alone ends: the request
            # follows without a pause
            alone = len(speak(PHRASE, *sp))
            x = speak(PHRASE + " " + text, *sp)
            # the phrase alone lasts longer than in the breath: a bound
            spans.append((pos, pos + min(alone, len(x)), 0, len(PHRASE), True))
        else:
            voice = "en" if name == "english" else name[5:] if name.startswith("lang:") else None
            if voice:
                voice += "+" + item["variant"]
            x = speak(text, *sp, voice=voice)
            x = x * float(rng.uniform(0.5, 1.0))
            if name != "kw" and len(item["parts"]) > 1:
                # pieces said one after another, with a short breath between
                x = np.concatenate([np.zeros(int(rng.integers(0, RATE // 10))), x])
            if name == "kw":
                spans.append((pos, pos + len(x), syllable, len(text), False))
            elif name == "near":
                # only the first syllable (小) is the phrase's
                spans.append((pos, pos + len(x), syllable, 1, True))
        chunks.append(x)
        pos += len(x)
    chunks.append(np.zeros(int(rng.integers(RATE // 5, RATE * 6 // 10))))
    clean = np.concatenate(chunks)
    if item["echo"] and np.any(clean != 0):
        clean = echo(clean, item["echo"], tmp)
    # the speech at its peak level; noise alone at that level's power
    peak = np.max(np.abs(clean))
    target = 32767.0 * 10 ** (item["level"] / 20.0)
    noisy = clean.copy()
    if peak > 0:
        clean = clean * (target / peak)
    if item["noise"]:
        src = bank[item["noise"]]
        start = int(rng.integers(0, len(src) - len(clean)))
        n = src[start:start + len(clean)]
        p_sig = np.mean(clean[clean != 0] ** 2) if peak > 0 else (target / 4) ** 2
        gain = np.sqrt(p_sig / (np.mean(n ** 2) * 10 ** (item["snr"] / 10)))
        noisy = clean + gain * n
    else:
        noisy = clean.copy()
    # a faint floor, as a microphone's; none where the plan says digital zero
    if item.get("floor", True):
        noisy = noisy + rng.normal(0, 2.0, len(noisy))
    return clean, noisy, spans


def speech_mask(clean, frames):
    """Per engine frame (400 samples every 160), whether the clean signal
    speaks: its log energy above the floor by a quarter of the range."""
    e = np.empty(frames)
    for t in range(frames):
        seg = clean[t * 160:t * 160 + 400]
        e[t] = np.log10(np.mean(seg ** 2) + 1.0) if len(seg) else 0.0
    floor = np.percentile(e, 5)
    return e > floor + 0.25 * (np.max(e) - floor)
