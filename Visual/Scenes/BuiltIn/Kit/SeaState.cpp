/*
 * Moves the sea one frame on: section and build-up ease after the music and set the clock's pace,
 * and with the frame's bands they set the height each wave train drifts towards. The drop swell is
 * worked out afresh from the time since the drop, so it keeps nothing between frames. The owner's
 * scale multiplies both kinds of height.
 */
#include "SeaState.h"

#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1::scenes
{

bool SeaState::update (const FrameContext& frame) noexcept
{
    // The flag lets a first frame numbered 0 step, since lastSerial also starts at 0.
    if (advanced && lastSerial == frame.frameNumber)
        return false;
    advanced = true;
    lastSerial = frame.frameNumber;

    const auto& f = featuresOf (frame);
    const float rhythmBuildUp = frame.rhythm != nullptr ? frame.rhythm->buildUp : 0.0f;
    const float dropAge = frame.rhythm != nullptr ? frame.rhythm->sinceDrop : 1000000.0f;

    const float dt = sceneStep (frame.dt);
    const float e = 1.0f - std::exp (-dt / 0.6f);
    const float g = 1.0f - std::exp (-4.0f * dt);
    section += (1.0f - std::exp (-0.5f * dt)) * (f.intensity - section);
    buildUp += e * (rhythmBuildUp - buildUp);
    clock += (0.35f * buildUp + 0.75f + 0.12f * section) * dt;
    if (clock > 3000.0f)
        clock -= 3000.0f;

    const float m = (0.5f * section + 0.75f) * scale;
    for (size_t i = 0; i < waveTrains.size(); ++i)
    {
        const auto& w = waveTrains[i];
        float v = f.bands[(size_t) w.band];
        if (i >= 8)
            v = 0.6f * v + 0.7f * buildUp;
        // Steepness times wavelength gives height: in silence, with section 0.3 and scale 1, the
        // 34-unit train aims for 0.0035 * 34 * 0.9, about 0.107.
        const float target = (std::min (1.5f, v) * w.gain + w.base) * w.wavelength * m;
        amplitude[i] += (i < 4 ? e : g) * (target - amplitude[i]);
    }

    if (dropAge < 8.0f)
    {
        // The crest starts at -110 and passes 0 after about 4.6 s; the height is back at 0 by 7.5
        // s, so the jump to -200 at 8 s does not show.
        swellPosition = 24.0f * dropAge - 110.0f;
        swellHeight = scale * 1.3f * std::clamp (dropAge / 0.6f, 0.0f, 1.0f)
                      * (1.0f - std::clamp ((dropAge - 4.5f) / 3.0f, 0.0f, 1.0f));
    }
    else
    {
        swellPosition = -200.0f;
        swellHeight = 0.0f;
    }
    return true;
}

} // namespace vek::visual::v1::scenes
