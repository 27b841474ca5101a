#!/usr/bin/env python3
"""Writes the seeds of fuzz_naxo_vadunit beside this script (fixed seeds: same bytes each run).

An input: a flags byte (engine, VAD on or off, time-outs, rate, work and
interact mode), then operations; a block operation is one byte (status << 5 |
encoding << 3 | 4..7), a 2-byte big-endian length and that many bytes of PCM.
"""
import math
import os
import random
import struct

here = os.path.dirname(os.path.abspath(__file__))


def block(status, enc, pcm):
    return bytes([(status << 5) | (enc << 3) | 4]) + struct.pack('>H', len(pcm)) + pcm


def tone(samples, amp, seed):
    r = random.Random(seed)
    return b''.join(struct.pack('<h', int(amp * math.sin(i * 0.12)) + r.randint(-50, 50)) for i in range(samples))


START, STOP, RESET_REWAKE, PARAMS = bytes([0]), bytes([1]), bytes([2 | 8]), bytes([3])
seeds = {
    'meta_speech_then_pause': bytes([1 | 8]) + START
    + b''.join(block(1, 0, tone(640, 0, i)) for i in range(2))
    + b''.join(block(1, 0, tone(640, 9000, i)) for i in range(6))
    + b''.join(block(1, 0, tone(640, 0, i)) for i in range(3)) + STOP,
    'fixfront_odd_chunks_end': bytes([2]) + START
    + b''.join(block(1, 1, tone(n, 6000, n)) for n in (500, 300, 480, 700)) + block(2, 1, b'') + STOP,
    'vad_off_before_start_reset': bytes([1 | 4]) + block(1, 2, tone(500, 4000, 3)) + START
    + block(1, 2, tone(640, 4000, 4)) + RESET_REWAKE + block(3, 5, tone(100, 100, 5)) + PARAMS + STOP,
}
for name, data in seeds.items():
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)
