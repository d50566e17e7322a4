#pragma once

#include "Visual/Contract/FrameContext.h"

#include <array>
#include <cstdint>

namespace vek::visual::v1::scenes
{

/** The travel clock of the scenes that fly forward through a space: a music-driven position, eased envelopes, a
    beat clock and the ages of the last four pulses (beats with a tempo, onsets without). Owners read the members. */
struct FlightState
{
    double position = 0.0; // wrapped to the owner's period
    float speed = 1.0f;
    float intensity = 0.3f;
    float drop = 0.0f;
    float buildUp = 0.0f;
    float bass = 0.0f;
    float level = 0.0f;
    float beatClock = 0.0f; // beats modulo 256 with the fraction of the current one
    float clock = 0.0f; // seconds, wraps at 3600
    std::array<float, 4> pulseAges { 100.0f, 100.0f, 100.0f, 100.0f }; // newest first, at most 100
    int pulseCount = 0;
    std::uint64_t lastFrame = 0;
    std::uint64_t lastBeat = 0;
    std::int32_t lastOnsetCount = 0;
    float sinceEvent = 100.0f;
    bool started = false;
    bool beatSeen = false; // lastBeat is a beat of the current stretch with a tempo

    /** One step at speedScale x the music's speed, surged by a drop; false without changing anything when this
        frame serial already stepped. */
    bool update (const FrameContext& frame, float speedScale, float surge, double period) noexcept;

    /** The tempo factor of a rhythm: BPM / 120 within 0.75 .. 1.35 when a tempo above 40 BPM is known, else 0. */
    static float tempoFactor (const RhythmState* rhythm) noexcept;
};

} // namespace vek::visual::v1::scenes
