/*
 * Turns a frame's music features and rhythm into eased envelopes, a forward position and a short
 * history of pulse ages. The envelopes are eased before the speed target because it reads buildUp
 * and drop, and position then integrates the eased speed. Beats make the pulses while a tempo is
 * known and onsets make them otherwise, with both paths feeding the same pulse list and beat
 * clock.
 */
#include "FlightState.h"

#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1::scenes
{

float FlightState::tempoFactor (const RhythmState* rhythm) noexcept
{
    // The negated comparison also sends a NaN BPM to 0.
    if (rhythm == nullptr || rhythm->mode == 0 || ! (rhythm->bpm > 40.0f))
        return 0.0f;
    return std::clamp (rhythm->bpm / 120.0f, 0.75f, 1.35f);
}

bool FlightState::update (const FrameContext& frame, float speedScale, float surge, double period) noexcept
{
    if (started && frame.frameNumber == lastFrame)
        return false;
    started = true;
    lastFrame = frame.frameNumber;

    const auto& f = featuresOf (frame);
    const float dt = sceneStep (frame.dt);

    intensity = easeToward (intensity, f.intensity, 2.0f, dt);
    buildUp = easeToward (buildUp, frame.rhythm != nullptr ? frame.rhythm->buildUp : 0.0f, 0.5f, dt);
    drop = easeAttackRelease (drop, std::clamp (frame.dropPulse, 0.0f, 1.0f), 0.35f, 0.12f, dt);
    bass = easeAttackRelease (bass, f.bass, 0.08f, 0.35f, dt);
    level = easeToward (level, f.level, 0.12f, dt);

    const float known = tempoFactor (frame.rhythm);
    const bool tempo = known > 0.0f;
    const float factor = tempo ? known : 1.0f;
    const float target =
        (0.55f + 0.55f * f.loudness + 0.25f * f.bass + 0.3f * buildUp) * factor * speedScale * (1.0f + drop * surge);
    speed = easeToward (speed, target, 0.5f, dt);

    position += (double) speed * (double) dt;
    if (period > 0.0)
        position = std::fmod (position, period);

    clock = std::fmod (clock + dt, 3600.0f);
    // Ages grow before the pulse test, so a new pulse reads 0 in its own frame.
    for (auto& age : pulseAges)
        age = std::min (age + dt, 100.0f);
    sinceEvent = std::min (sinceEvent + dt, 100.0f);

    bool pulse = false;
    if (tempo)
    {
        const std::uint64_t beat = frame.rhythm->beatIndex;
        // After a stretch without tempo lastBeat is stale, so the first beat is only noted.
        if (! beatSeen)
            beatSeen = true;
        else
            pulse = beat != lastBeat;
        lastBeat = beat;
        beatClock = (float) (beat % 256u) + std::clamp (frame.rhythm->beatPhase, 0.0f, 1.0f);
    }
    else
    {
        beatSeen = false;
        // An onset within 0.28 s of the last pulse is dropped, not delayed, since its count is
        // noted below anyway.
        pulse = f.onsetCountSeen != lastOnsetCount && sinceEvent > 0.28f;
        beatClock = std::fmod (beatClock + (0.6f + 0.8f * level) * 2.0f * dt, 256.0f);
    }
    lastOnsetCount = f.onsetCountSeen;

    if (pulse)
    {
        for (size_t i = pulseAges.size() - 1; i > 0; --i)
            pulseAges[i] = pulseAges[i - 1];
        pulseAges[0] = 0.0f;
        ++pulseCount;
        sinceEvent = 0.0f;
    }
    return true;
}

} // namespace vek::visual::v1::scenes
