"""The two halves of the beat-on-screen measurement (beat_on_screen.sh runs them).

  record RAW STAMPS      reads parec's raw s16le stereo from stdin into RAW and writes STAMPS: one line per read,
                         the monotonic time it returned and the bytes read so far
  analyse RAW STAMPS TRACE PERIOD [--csv FILE] [--sink-block SECONDS]
                         the heard beats from the recording, the shown beats from poll_region's TRACE, and the
                         offset shown - heard of every beat; prints one summary line

The recording's clock: the null sink hands each block to its monitor when it starts playing it, and parec passes
it on then or later, never earlier; so the earliest (arrival time - frames up to it / rate) over the reads near a
beat is when the recording's first frame was heard less one block of the sink, the block whose end that read
brought. The sink's block is its configured latency (5 ms, the least latency asked: ours), which the script
passes as --sink-block; without it every heard beat came one block early and every offset one block late.
(Counting the frames before each read instead would need every read to begin a block; the pipe splits some.)
pactl's "Latency" of the sink, printed by the script, is how far it plays ahead. The picture's clock is the
same monotonic clock (poll_region).
"""
import os
import sys
import time

RATE = 48000


def record(raw_path, stamps_path):
    total = 0
    stamps = []
    with open(raw_path, "wb") as raw:
        while True:
            data = os.read(0, 1 << 16)
            now = time.monotonic()
            if not data:
                break
            raw.write(data)
            total += len(data)
            stamps.append((now, total))
    with open(stamps_path, "w") as out:
        for now, total in stamps:
            out.write(f"{now:.6f} {total}\n")


def heard_beats(raw_path, stamps_path, sink_block=0.0):
    import numpy as np

    samples = np.fromfile(raw_path, dtype="<i2")
    samples = samples[: len(samples) // 2 * 2].reshape(-1, 2).astype(np.float64) / 32768.0
    stamps = np.loadtxt(stamps_path, ndmin=2)
    # frames up to the end of each read; the first reads of a stream may hold what the server kept back
    frames = stamps[:, 1] / 4.0
    starts = stamps[:, 0] - frames / RATE
    level = np.max(np.abs(samples), axis=1)
    loud = np.flatnonzero(level > 0.1)
    onsets = []
    quiet = int(0.3 * RATE)
    last = -quiet
    for i in loud:
        if i - last >= quiet:
            onsets.append(int(i))
        last = i
    # the same earliest bound just before and just after each beat: the sink plays ahead while it is idle and
    # takes that back when a stream starts (a jump of the clock), and a lost capture moves the beats after it;
    # a beat whose two bounds disagree is left out
    heard, jumps = [], 0
    for i in onsets:
        left = starts[(frames >= i - RATE) & (frames <= i)]
        right = starts[(frames > i) & (frames <= i + RATE)]
        if len(left) == 0 or len(right) == 0 or abs(float(np.min(left)) - float(np.min(right))) > 0.002:
            jumps += 1
            continue
        heard.append(float(np.min(right)) + i / RATE + sink_block)
    return heard, len(onsets), jumps


def shown_trace(trace_path):
    import numpy as np

    trace = np.loadtxt(trace_path, ndmin=2)
    # a change lies between the poll before and the poll that saw it
    return (trace[:, 0] + trace[:, 1]) / 2.0, trace[:, 1] - trace[:, 0], trace[:, 2]


def shown_beat(times, widths, values, heard, period):
    """The first frame on screen a quarter of the way or more from the quiet picture to the flash around a heard beat:
    (time, its uncertainty, contrast), or None when nothing flashes there."""
    import numpy as np

    half = 0.45 * period
    window = (times >= heard - half) & (times <= heard + half)
    if np.count_nonzero(window) < 3:
        return None
    idx = np.flatnonzero(window)
    # the picture before the window opened: the value shown at its start
    before = np.flatnonzero(times < heard - half)
    base_values = [values[before[-1]]] if len(before) else []
    quiet_part = idx[times[idx] < heard - half + 0.1 * period]
    base = float(np.median(np.concatenate([base_values, values[quiet_part]]))) if (
        len(base_values) or len(quiet_part)) else float(values[idx[0]])
    peak_at = idx[int(np.argmax(values[idx]))]
    peak = float(values[peak_at])
    contrast = peak - base
    if contrast < 2.0:
        return None
    rising = [i for i in idx if i <= peak_at and values[i] >= base + 0.25 * contrast]
    first = rising[0]
    return float(times[first]), float(widths[first]), contrast


def analyse(raw_path, stamps_path, trace_path, period, csv_path=None, sink_block=0.0):
    import numpy as np

    heard, onsets, jumps = heard_beats(raw_path, stamps_path, sink_block)
    times, widths, values = shown_trace(trace_path)
    offsets, rows, unsure = [], [], 0
    for h in heard:
        if h - 0.5 * period < times[0] or h + 0.5 * period > times[-1]:
            continue
        found = shown_beat(times, widths, values, h, period)
        if found is None:
            rows.append((h, None, None, None))
            continue
        s, width, contrast = found
        # a poll held up by the busy machine leaves the moment of the change unknown: not counted
        if width > 0.008:
            unsure += 1
            rows.append((h, s, width, contrast))
            continue
        offsets.append(s - h)
        rows.append((h, s, width, contrast))
    if csv_path:
        with open(csv_path, "w") as out:
            out.write("heard,shown,poll_gap,contrast\n")
            for h, s, w, c in rows:
                out.write(f"{h:.6f},{'' if s is None else f'{s:.6f}'},{'' if w is None else f'{w:.4f}'},"
                          f"{'' if c is None else f'{c:.1f}'}\n")
    missing = sum(1 for r in rows if r[1] is None)
    if not offsets:
        print(f"heard {onsets} beats, no flash matched ({missing} without a flash, clock jump {jumps})")
        return 1
    ms = np.array(offsets) * 1000.0
    print(f"beats {len(ms)} of {onsets} heard (clock jump {jumps}, no flash {missing}, poll held up {unsure}): "
          f"shown - heard mean {ms.mean():+.1f} ms, sd {ms.std(ddof=1) if len(ms) > 1 else 0.0:.1f}, "
          f"median {np.median(ms):+.1f}, min {ms.min():+.1f}, max {ms.max():+.1f}; "
          f"a new picture every {1000.0 * float(np.median(np.diff(times))):.1f} ms (median)")
    return 0


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "record":
        record(sys.argv[2], sys.argv[3])
        return 0
    if len(sys.argv) >= 6 and sys.argv[1] == "analyse":
        options = dict(zip(sys.argv[6::2], sys.argv[7::2]))
        return analyse(sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5]), options.get("--csv"),
                       float(options.get("--sink-block", "0")))
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
