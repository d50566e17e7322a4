/*
 * Smooths the frame's features and rhythm into slow envelopes, then drives a wrapped clock from
 * them. A beat restarts a short timer from which the beat envelope is computed afresh, while the
 * drop envelope follows the rhythm's own time since the drop. Section and drop are updated first
 * because the clock's speed is built from them.
 */
#include "LuxDrive.h"

#include "Visual/Contract/FrameContext.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1
{

namespace
{
float approach (float value, float target, float dt, float timeConstant) noexcept
{
    // The exponential makes the result independent of frame rate: two half steps land where one
    // whole step does.
    return value + (target - value) * (1.0f - std::exp (-dt / timeConstant));
}
} // namespace

bool LuxDrive::update (const FrameContext& frame, float amount) noexcept
{
    if (stepped && lastFrame == frame.frameNumber)
        return false;
    stepped = true;
    lastFrame = frame.frameNumber;

    static const SmoothedFeatures noFeatures {};
    static const RhythmState noRhythm {};
    const auto& f = frame.features != nullptr ? *frame.features : noFeatures;
    const auto& r = frame.rhythm != nullptr ? *frame.rhythm : noRhythm;

    const float dt = std::isfinite (frame.dt) ? std::clamp (frame.dt, 0.0f, 0.1f) : 0.0f;

    section = approach (section, f.intensity, dt, 2.0f);
    bass = approach (bass, f.bass, dt, f.bass > bass ? 0.06f : 0.35f);
    treble = approach (treble, f.treble, dt, 0.15f);
    level = approach (level, f.loudness, dt, 0.3f);
    sinceBeat = std::min (10.0f, sinceBeat + dt);

    const bool hasTempo = r.mode != 0 && r.bpm > 40.0f;
    bool beatHappened = false;
    if (hasTempo)
    {
        beatHappened = r.beatIndex != lastBeatIndex;
        lastBeatIndex = r.beatIndex;
        // Noted under a tempo too, so that losing the tempo does not turn old onsets into a beat.
        lastOnset = f.onsetCountSeen;
    }
    else
    {
        beatHappened = f.onsetCountSeen != lastOnset;
        lastOnset = f.onsetCountSeen;
    }

    // beats closer than 0.3 s to the last accepted one would make the envelope flicker
    if (beatHappened && sinceBeat > 0.3f)
    {
        sinceBeat = 0.0f;
        beat = 0.0f;
    }
    else
    {
        // Rises linearly for 0.06 s, then decays: 0.41 s after a beat it is exp(-1), about 0.37.
        beat = sinceBeat < 0.06f ? sinceBeat / 0.06f : std::exp (-(sinceBeat - 0.06f) / 0.35f);
    }

    const float u = r.sinceDrop;
    if (u < 10.0f)
    {
        // Smooth rise over 0.8 s, then a 3 s decay: 0.5 at u = 0.4, about 0.37 at u = 3.8.
        const float a = std::clamp (u / 0.8f, 0.0f, 1.0f);
        drop = std::exp (-std::max (0.0f, u - 0.8f) / 3.0f) * a * a * (3.0f - 2.0f * a);
    }
    else
    {
        drop = 0.0f;
    }

    const float tempo = hasTempo ? std::clamp (r.bpm / 120.0f, 0.7f, 1.4f) : 1.0f;
    speed = approach (speed, (section * 0.6f + 0.7f + drop * 0.8f) * tempo * amount, dt, 1.0f);
    clock = std::fmod (clock + double (speed) * double (dt), 100000.0);
    // fmod keeps the sign, so a clock run backwards by a negative amount is lifted back into
    // range.
    if (clock < 0.0)
        clock += 100000.0;
    return true;
}

} // namespace vek::visual::v1
