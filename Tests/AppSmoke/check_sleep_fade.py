#!/usr/bin/env python3
"""Judges the sleep-fade recording (s16le stereo 48 kHz): a 440 Hz tone at amplitude 0.5 (of the length in seconds
given after the recording, 45 when none) whose last 30 s fall as (d/30)^2 (d = seconds left), silence from its end
on while the player is paused, then 660 Hz at full level once the play button resumes. Prints the figures it
measured."""
import math
import sys

from recording import RATE, goertzel, left_channel

WINDOW = 2400  # 50 ms: a whole number of cycles of both tones
FADE = 30.0
FULL = 0.5


def db(x):
    return 20.0 * math.log10(max(x, 1e-9))


def has_gap(block):
    # a block the device missed comes out as a run of exact zeros inside the tone
    run = 0
    for v in block:
        run = run + 1 if v == 0 else 0
        if run >= 48:
            return True
    return False


def main():
    left = left_channel(sys.argv[1])
    track = float(sys.argv[2]) if len(sys.argv) > 2 else 45.0
    if track < FADE + 4.0:
        print("a track of %.1f s leaves too little before its last %.0f s" % (track, FADE))
        return 1
    frames = len(left)
    windows = []  # (centre in s, 440 Hz amplitude, 660 Hz amplitude, peak, gap)
    for start in range(0, frames - WINDOW, WINDOW):
        block = [v / 32768.0 for v in left[start : start + WINDOW]]
        peak = max(abs(v) for v in block)
        windows.append(((start + WINDOW / 2) / RATE, goertzel(block, 440), goertzel(block, 660), peak,
                        peak > 0.005 and has_gap(block)))
    print("recorded %.2f s" % (frames / RATE))

    onset = next((w[0] for w in windows if w[1] > 0.1), None)
    if onset is None:
        print("no 440 Hz tone")
        return 1
    onset -= WINDOW / 2 / RATE
    resume = next((w[0] for w in windows if w[0] > onset and w[2] > 0.1), None)
    gaps = sum(1 for w in windows if w[4] and (resume is None or w[0] < resume))
    print("440 Hz from %.2f s; %d windows with dropped blocks (left out)" % (onset, gaps))
    # the full level: the tone's first seconds, before its fade begins
    full_end = min(9.0, track - FADE - 1.0)
    full = sorted(w[1] for w in windows if onset + 1.0 <= w[0] <= onset + full_end and not w[4])
    if not full:
        print("the tone stopped within its first %.0f s" % full_end)
        return 1
    level = full[len(full) // 2]
    print("full level %.4f (the file: %.4f), %.2f dB" % (level, FULL, db(level / FULL)))
    ok = abs(db(level / FULL)) <= 0.5
    if not ok:
        print("the tone is not at the file's level")

    # the deadline as the recording shows it: each window of the fade says how far it is from the end; a dropped
    # block moves the end earlier than the file's 40 s, by at most the time dropped
    ends = []
    for t, a, _, _, gap in windows:
        g = a / level
        if not gap and onset + track - FADE + 1.0 <= t <= onset + track - 6.0 and 0.03 < g < 0.95:
            ends.append(t + FADE * math.sqrt(g))
    if len(ends) < 100:
        print("the level did not fall as a fade: the sleep timer did not take (%d fading windows)" % len(ends))
        return 1
    ends.sort()
    deadline = ends[len(ends) // 2]
    print("deadline at %.3f s, %.3f s after the tone began (the file: %.1f s)" % (deadline, deadline - onset, track))
    if not (-gaps * WINDOW / RATE - 0.25 <= deadline - onset - track <= 0.25):
        print("the fade does not end where the track ends")
        ok = False

    worst = 0.0
    for t, a, _, _, gap in windows:
        d = deadline - t
        if gap or t < onset + 0.5 or d < 2.0:
            continue
        expected = 1.0 if d >= FADE else (d / FADE) ** 2
        error = db(a / level) - db(expected)
        tolerance = 0.5 if d >= FADE + 0.5 else 1.0 if db(expected) > -30.0 else 3.0
        if abs(error) > tolerance and abs(d - FADE) > 0.5:
            print("at %.2f s left: %.2f dB against %.2f dB" % (d, db(a / level), db(expected)))
            ok = False
        if db(expected) > -30.0:
            worst = max(worst, abs(error))
    print("largest error above -30 dB: %.2f dB" % worst)
    for left_s in (35.0, 27.0, 15.0, 5.0):
        near = min(windows, key=lambda w: abs(deadline - w[0] - left_s))
        expected = 1.0 if left_s >= FADE else (left_s / FADE) ** 2
        print("%4.0f s left: gain %.4f (%.2f dB), expected %.4f (%.2f dB)" % (
            left_s, near[1] / level, db(near[1] / level), expected, db(expected)))

    if resume is None:
        print("no 660 Hz after the pause: the play button did not resume")
        return 1
    quiet = [w[3] for w in windows if deadline + 0.1 <= w[0] <= resume - 0.1]
    print("paused %.2f s, loudest %.2f dBFS; resumed 660 Hz at %.2f dB" % (
        resume - deadline, db(max(quiet or [0.0])), db(max(w[2] for w in windows if w[0] > resume) / FULL)))
    if resume - deadline < 1.5:
        print("the pause did not hold")
        ok = False
    if any(p > 0.003 for p in quiet):
        print("sound while paused")
        ok = False
    after = sorted(w[2] for w in windows if resume + 0.3 <= w[0] <= resume + 1.3)
    if not after or abs(db(after[len(after) // 2] / FULL)) > 0.5:
        print("the resumed track is not at full level")
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
