"""What the recording checks share: parec's s16le stereo 48 kHz recording read as its left channel, and the level
of one tone in a block."""
import math
import struct

RATE = 48000


def left_channel(path):
    """The left channel of the recording, as integers."""
    raw = open(path, "rb").read()
    frames = len(raw) // 4
    return struct.unpack("<%dh" % (frames * 2), raw[: frames * 4])[0::2]


def goertzel(samples, freq):
    """The amplitude of the tone `freq` in the block."""
    k = 2.0 * math.cos(2.0 * math.pi * freq / RATE)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - k * s1 * s2
    return math.sqrt(max(power, 0.0)) * 2.0 / len(samples)
