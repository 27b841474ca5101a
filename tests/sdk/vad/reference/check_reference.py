#!/usr/bin/env python3
"""Runs the front end (through sarnfront_trace) and the reference model on the
same fixed inputs and fails on the first line where they differ.

check_reference.py TRACE_TOOL WORKDIR
"""
import math
import os
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import trace  # noqa: E402


class Lcg:
    def __init__(self, seed):
        self.seed = seed

    def next(self):
        self.seed = (self.seed * 1103515245 + 12345) & 0x7FFFFFFF
        return self.seed >> 8

    def noise(self, amp):
        return self.next() % (2 * amp + 1) - amp


def clip(v):
    return max(-32768, min(32767, int(v)))


def write(path, samples):
    with open(path, "wb") as f:
        f.write(struct.pack("<%dh" % len(samples), *[clip(s) for s in samples]))


def tone(n, freq, amp, rate=16000, start=0):
    return [amp * math.sin(2 * math.pi * freq * (start + i) / rate) for i in range(n)]


def bursts(rng, layout, rate=16000):
    """layout: list of (ms, loud) spans over a noise floor of amplitude 300."""
    out = []
    for ms, loud in layout:
        n = rate * ms // 1000
        base = len(out)
        for i in range(n):
            v = rng.noise(300)
            if loud:
                v += 9000 * math.sin(2 * math.pi * 310 * (base + i) / rate) + rng.noise(2000)
            out.append(v)
    return out


def speech(workdir, text, rate=16000):
    """espeak-ng speech resampled by sox; None when either tool is missing."""
    if not shutil.which("espeak-ng") or not shutil.which("sox"):
        return None
    wav = os.path.join(workdir, "speech.wav")
    raw = os.path.join(workdir, "espeak.raw")
    subprocess.run(["espeak-ng", "-w", wav, "-s", "150", text], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    subprocess.run(["sox", wav, "-r", str(rate), "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw],
                   check=True)
    data = open(raw, "rb").read()
    return list(struct.unpack("<%dh" % (len(data) // 2), data))


def fixtures(workdir):
    rng = Lcg(7)
    fx = {}
    fx["silence"] = [0] * 16000
    fx["noise"] = [rng.noise(800) for _ in range(24000)]
    fx["tone"] = [rng.noise(200) + t for t in tone(24000, 1000, 6000)]
    fx["tone_in_noise"] = [rng.noise(500) + (t if 9000 <= i < 17000 else 0)
                           for i, t in enumerate(tone(24000, 700, 5000))]
    fx["bursts"] = bursts(rng, [(800, 0), (70, 1), (400, 0), (90, 1), (500, 0), (600, 1), (1500, 0)])
    fx["loud"] = [clip(30000 * math.sin(2 * math.pi * 200 * i / 16000)) for i in range(8000)] + \
        [rng.noise(28000) for _ in range(8000)]
    fx["tone8k"] = [rng.noise(300) + (t if 4000 <= i < 9000 else 0) for i, t in enumerate(tone(14000, 500, 7000, 8000))]
    # The benchmark's input (bench_vad.cpp), so its figures are for bit-exact processing.
    fx["bench"] = bursts(Lcg(21), [(800, 0)] + [(600, 1), (400, 0)] * 9 + [(200, 0)])
    words = speech(workdir, "turn on the light in the kitchen please")
    if words is not None:
        quiet = [rng.noise(150) for _ in range(12000)]
        gap = [rng.noise(150) for _ in range(6400)]
        fx["speech"] = quiet + [w + rng.noise(150) for w in words] + gap + \
            [w + rng.noise(150) for w in words] + [rng.noise(150) for _ in range(24000)]
    return fx


CASES = [
    ("nr", "noise", ["120"]), ("nr", "tone_in_noise", ["140"]), ("nr", "loud", ["90"]), ("nr", "silence", ["60"]),
    ("vad", "silence", ["16000", "-"]), ("vad", "noise", ["16000", "2=0"]), ("vad", "tone", ["16000", "2=1"]),
    ("vad", "bursts", ["16000", "-"]), ("vad", "bursts", ["16000", "6=1"]), ("vad", "bursts", ["16000", "2=0,5=2"]),
    ("vad", "bursts", ["16000", "2=0,6=1,4=0"]), ("vad", "loud", ["16000", "2=0"]), ("vad", "loud", ["16000", "-"]),
    ("vad", "tone8k", ["8000", "-"]),
    ("front", "bursts", ["16000", "-", "1280"]), ("front", "bursts", ["16000", "4=0,8=0", "777"]),
    ("front", "bursts", ["16000", "6=1,4=0", "1"]), ("front", "bursts", ["16000", "1=500,3=1500,2=0", "640"]),
    ("front", "tone_in_noise", ["16000", "2=0,4=0", "4000"]), ("front", "tone8k", ["8000", "-", "333"]),
    ("front", "silence", ["44100", "-", "640"]),
    ("vad", "speech", ["16000", "-"]), ("vad", "speech", ["16000", "6=1"]), ("vad", "speech", ["16000", "2=0"]),
    ("front", "speech", ["16000", "4=0", "1280"]), ("front", "speech", ["16000", "6=1,4=0,2=1", "2000"]),
    ("nr", "speech", ["300"]),
    ("front", "bench", ["16000", "2=2,1=300", "1280"]), ("front", "bench", ["16000", "2=0,1=300", "1280"]),
]


def main():
    tool, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    fx = fixtures(workdir)
    failed = 0
    for mode, name, args in CASES:
        if name not in fx:
            print("skip %s %s: espeak-ng or sox missing" % (mode, name))
            continue
        path = os.path.join(workdir, name + ".raw")
        if not os.path.exists(path):
            write(path, fx[name])
        argv = [mode, path] + args
        got = subprocess.run([tool] + argv, check=True, capture_output=True, text=True).stdout.splitlines()
        want = []
        trace.run(argv, want)
        for i in range(max(len(got), len(want))):
            g = got[i] if i < len(got) else "<none>"
            w = want[i] if i < len(want) else "<none>"
            if g != w:
                print("DIFF %s %s %s line %d\n  c++:       %s\n  reference: %s" % (mode, name, args, i, g[:300], w[:300]))
                failed += 1
                break
        else:
            print("same %s %s %s (%d lines)" % (mode, name, " ".join(args), len(got)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
