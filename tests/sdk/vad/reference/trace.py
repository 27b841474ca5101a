#!/usr/bin/env python3
"""The reference model's side of sarnfront_trace: same modes, same lines."""
import sys

import sarnfront as sf


def checksum(samples):
    h = 2166136261
    for s in samples or []:
        for b in (s & 0xFF, (s >> 8) & 0xFF):
            h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def parse_params(text):
    if text == "-":
        return []
    return [tuple(int(v) for v in item.split("=")) for item in text.split(",")]


def sample(pcm, i):
    return sf.w16(pcm[2 * i] | (pcm[2 * i + 1] << 8))


def run(argv, out):
    mode, pcm = argv[0], open(argv[1], "rb").read()
    if mode == "nr":
        nr = sf.NoiseReducer()
        w = 0
        while w < int(argv[2]) and (w * 160 + 256) * 2 <= len(pcm):
            x = [sample(pcm, w * 160 + i) for i in range(256)]
            rc, e, q, snr = nr.process(x)
            out.append("w %d rc %d e %d %d snr %d" % (w, rc, e, q, snr))
            out.append("g " + " ".join(str(g) for g in nr.gain))
            out.append("y " + " ".join(str(y) for y in nr.out))
            w += 1
        return
    rate, params = int(argv[2]), parse_params(argv[3])
    try:
        fe = sf.FrontEnd(rate)
    except ValueError:
        out.append("create 1")
        return
    out.append("create 0")
    for pid, val in params:
        out.append("param %d %d -> %d" % (pid, val, fe.set_param(pid, val)))
    fe.reset()
    for pid, val in params:
        if pid in (4, 5):
            fe.set_param(pid, val)
    if mode == "vad":
        v = fe.vad
        hop = fe.hop
        f = 0
        while (f * hop + 256) * 2 <= len(pcm):
            r, b, e, snr = v.process(pcm[2 * f * hop:2 * f * hop + 512])
            t = v.tracker()
            ring = v.ring[(v.n - 1) % v.CAP] if v.n > 50 else 0
            out.append("f %d r %d ring %d b %d e %d T %d %d %d %d s %d code %d ss %d sil %d es %d %d" % (
                f, r, ring, v.rbegin, v.rend, t.T[0], t.T[1], t.T[2], t.T[3], v.s, t.code, t.state_frames,
                v.silence, v.end_state, v.end_count))
            f += 1
        r, b, e = v.flush()
        out.append("flush %d %d %d" % (r, b, e))
        return
    chunk = int(argv[4]) if len(argv) > 4 else 1280
    off = call = 0
    while off < len(pcm):
        data = pcm[off:off + chunk]
        off += len(data)
        ra = fe.append(data)
        rg, samples, info = fe.get_speech()
        out.append("c %d a %d g %d n %d h %08x short %d es %d tail %d bm %d wait %d begin %d end %d" % (
            call, ra, rg, 2 * len(samples or []), checksum(samples), info["short"], info["end_state"], info["tail"],
            info["begin_mode"], info["wait"], fe.begin, fe.end))
        call += 1


if __name__ == "__main__":
    lines = []
    run(sys.argv[1:], lines)
    print("\n".join(lines))
