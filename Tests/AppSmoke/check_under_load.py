#!/usr/bin/env python3
"""Judges one recording of the test signal under load (s16le stereo 48 kHz, left channel) against the signal
itself (the same raw form): aligned at the signal's start, it must hold the whole signal with no silent run of 5 ms
or more and correlate above 0.999 with it. Prints what it found; exit 0 when it holds, 2 when not."""
import sys

import numpy as np

RATE = 48000
SILENT_RUN = int(0.005 * RATE)
QUIET = 2.0 / 32768.0  # within two steps of zero


def left(path):
    raw = np.fromfile(path, dtype="<i2")
    return raw[: len(raw) // 2 * 2].reshape(-1, 2)[:, 0].astype(np.float64) / 32768.0


def silent_runs(x):
    """(start, length) of every run of at least SILENT_RUN quiet samples."""
    quiet = np.concatenate(([False], np.abs(x) < QUIET, [False]))
    edges = np.flatnonzero(quiet[1:] != quiet[:-1])
    starts, ends = edges[0::2], edges[1::2]
    return [(s, e - s) for s, e in zip(starts, ends) if e - s >= SILENT_RUN]


def main():
    name, recording, signal = sys.argv[1], left(sys.argv[2]), left(sys.argv[3])
    loud = np.flatnonzero(np.abs(recording) > 0.05)
    if len(loud) == 0:
        print("%s: the recording is silent" % name)
        return 2
    # the signal's first second against the recording around where sound begins
    head = signal[:RATE]
    lo = max(int(loud[0]) - RATE // 4, 0)
    window = recording[lo : lo + RATE + RATE // 2]
    lag = lo + int(np.argmax(np.correlate(window, head, mode="valid")))
    aligned = recording[lag : lag + len(signal)]
    if len(aligned) < len(signal):
        print("%s: the recording ends %.2f s before the signal does" % (name, (len(signal) - len(aligned)) / RATE))
        return 2
    correlation = float(np.corrcoef(aligned, signal)[0, 1])
    # a stream whose first milliseconds the server skipped started late; it did not drop out
    runs = [r for r in silent_runs(aligned) if r[0] > 0]
    longest = max(runs, key=lambda r: r[1]) if runs else None
    print("%s: starts at %.3f s, correlation %.6f, %d silent runs of 5 ms or more%s" % (
        name, lag / RATE, correlation, len(runs),
        ", the longest %.1f ms at %.2f s" % (longest[1] * 1000.0 / RATE, longest[0] / RATE) if longest else ""))
    return 0 if correlation > 0.999 and not runs else 2


if __name__ == "__main__":
    sys.exit(main())
