#!/usr/bin/python3
"""An independent rendering of the soundboard clips, for cross-checks.

Every operation is rounded to 32-bit floating point after it is done in double precision, which is how
single-precision arithmetic behaves for +, -, x and / (and within an ulp for sin).

Usage: soundboard_peer.py KIND INDEX...  ->  one JSON object {"frames": N, "samples": {INDEX: VALUE}}
"""

import json
import math
import struct
import sys

FRAME = 960
RATE = 48000
CLIPS = {1: (45, 900), 2: (55, 1100)}
OTHER = (32, 650)


def f32(value: float) -> float:
    return struct.unpack("<f", struct.pack("<f", value))[0]


def sin32(value: float) -> float:
    return f32(math.sin(value))


def tone(kind: int, t: float) -> float:
    if kind == 1:
        inner = f32(f32(f32(sin32(f32(5 * t)) * 90) + 420) * f32(6.2831855))
        return sin32(f32(inner * t))
    if kind == 2:
        pulse = f32(f32(abs(sin32(f32(12 * t))) * f32(0.65)) + f32(0.35))
        tones = f32(sin32(f32(f32(4398.23) * t)) + sin32(f32(f32(5843.3623) * t)))
        return f32(pulse * tones)
    if math.floor(f32(7 * t)) % 2 == 0:
        return sin32(f32(f32(5529.203125) * t))
    return sin32(f32(f32(4146.90234375) * t))


def sample(kind: int, n: int) -> float:
    frames, milliseconds = CLIPS.get(kind, OTHER)
    t = f32(f32(n) / RATE)
    d = f32(milliseconds / 1000)
    attack = min(f32(18 * t), 1.0)
    release = min(max(f32(f32(d - t) * 7), 0.0), 1.0)
    return f32(f32(f32(attack * release) * tone(kind, t)) * f32(0.24))


def main():
    kind = int(sys.argv[1])
    frames = CLIPS.get(kind, OTHER)[0]
    samples = {index: sample(kind, int(index)) for index in sys.argv[2:]}
    print(json.dumps({"frames": frames, "samples": samples}))


if __name__ == "__main__":
    main()
