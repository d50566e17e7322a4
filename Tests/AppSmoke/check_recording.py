#!/usr/bin/env python3
"""Judges the main road's recording (s16le stereo 48 kHz): 1 kHz at its level, then 440 Hz without a gap, then
660 Hz, then silence after the pause. Prints the segments it found."""
import math
import sys

from recording import RATE, goertzel, left_channel

WINDOW = 960  # 20 ms


def main():
    left = left_channel(sys.argv[1])
    frames = len(left)
    windows = []
    for start in range(0, frames - WINDOW, WINDOW):
        block = [v / 32768.0 for v in left[start : start + WINDOW]]
        rms = math.sqrt(sum(v * v for v in block) / WINDOW)
        tones = {f: goertzel(block, f) for f in (1000, 440, 660)}
        best = max(tones, key=tones.get)
        windows.append((rms, best if rms > 0.05 else 0))
    # runs of the same label
    runs = []
    for rms, label in windows:
        if runs and runs[-1][0] == label:
            runs[-1][1] += 1
            runs[-1][2].append(rms)
        else:
            runs.append([label, 1, [rms]])
    described = ["%s:%.2fs" % (r[0] or "silence", r[1] * WINDOW / RATE) for r in runs]
    print("recording:", " ".join(described))
    # the level every half second (dBFS RMS of the left channel): tells a quiet output from a missing one
    half = int(0.5 * RATE / WINDOW)
    levels = []
    for i in range(0, len(windows) - half + 1, half):
        power = sum(rms * rms for rms, _ in windows[i : i + half]) / half
        levels.append("%.1f" % (10 * math.log10(power)) if power > 1e-12 else "-inf")
    print("levels every 0.5 s:", " ".join(levels))
    # a loaded machine running a sanitizer build drops a block now and then (short silences inside a tone): the
    # tones are judged by where their windows begin and end
    labels = [label for _, label in windows]
    seconds = lambda n: n * WINDOW / RATE
    ok = True
    if 1000 not in labels:
        print("no 1 kHz tone")
        return 1
    a0 = labels.index(1000)
    later = [i for i in range(a0, len(labels)) if labels[i] == 440]
    if not later:
        print("no 440 Hz tone after 1 kHz")
        return 1
    b0 = later[0]
    a1 = max(i for i in range(a0, b0) if labels[i] == 1000)
    print("1 kHz %.2f s from %.2f s, 440 Hz %.2f s after its end" % (seconds(a1 + 1 - a0), seconds(a0),
                                                                      seconds(b0 - a1 - 1)))
    # a block the device missed is lost, not delayed (the driver recovers by dropping it): with dropouts the tone
    # may come out shorter, by at most a tenth
    dropouts = sum(1 for i in range(a0, a1 + 1) if labels[i] != 1000)
    print("%d dropped windows inside the 1 kHz tone" % dropouts)
    if not (4.5 <= seconds(a1 + 1 - a0) <= 5.15) or (dropouts == 0 and abs(seconds(a1 + 1 - a0) - 5.0) > 0.1):
        print("1 kHz did not last 5 s")
        ok = False
    if seconds(b0 - a1 - 1) > 0.1:
        print("a gap between the two entries")
        ok = False
    levels = sorted(rms for rms, label in windows[a0 : a1 + 1] if label == 1000)
    level = levels[len(levels) * 3 // 4]
    expected = 0.5 / math.sqrt(2.0)
    print("1 kHz at %.4f RMS (the file: %.4f)" % (level, expected))
    if abs(20 * math.log10(level / expected)) > 0.5:
        ok = False
    if 660 not in labels[b0:]:
        print("no 660 Hz tone after the second start")
        ok = False
    tail = windows[-int(1.0 * RATE / WINDOW) :]
    if any(rms > 0.01 for rms, _ in tail):
        print("the last second of the recording is not silent: the pause did not silence it")
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
