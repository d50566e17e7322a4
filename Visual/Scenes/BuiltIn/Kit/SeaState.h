#pragma once

#include "Visual/Contract/FrameContext.h"

#include <array>
#include <cstdint>

namespace vek::visual::v1::scenes
{

/** One wave train of the sea: wavelength, direction and how the music raises it. */
struct WaveTrain
{
    float wavelength; // scene units
    float theta; // radians; the train runs along (sin theta, cos theta) in the sea plane x, z
    float base; // steepness in silence
    float gain; // steepness per unit of band value
    int band;
};

/** Long swells first: the four longest follow the low bands slowly, the short ripples the high bands. */
inline constexpr std::array<WaveTrain, 16> waveTrains { {
    { 34.0f, 0.1f, 0.0035f, 0.012f, 0 },   { 23.0f, -0.32f, 0.0035f, 0.012f, 0 },
    { 17.0f, 0.45f, 0.0035f, 0.011f, 1 },  { 12.0f, -0.12f, 0.0035f, 0.011f, 1 },
    { 7.5f, 0.7f, 0.006f, 0.012f, 2 },     { 5.3f, -0.55f, 0.006f, 0.012f, 3 },
    { 3.9f, 0.25f, 0.006f, 0.012f, 3 },    { 2.8f, -0.9f, 0.006f, 0.012f, 4 },
    { 1.9f, 1.1f, 0.0065f, 0.015f, 5 },    { 1.45f, -0.35f, 0.0065f, 0.015f, 5 },
    { 1.1f, 0.6f, 0.0065f, 0.015f, 6 },    { 0.85f, -1.2f, 0.0065f, 0.015f, 6 },
    { 0.66f, 0.15f, 0.0065f, 0.015f, 6 },  { 0.5f, -0.8f, 0.0065f, 0.015f, 7 },
    { 0.39f, 1.35f, 0.0065f, 0.015f, 7 },  { 0.3f, -0.05f, 0.0065f, 0.015f, 7 },
} };

/** The moonlit sea driven by the music, shared by every scene that draws it. Its owner sets scale and calls update
    once per frame from each drawing path; every other member is written only by update. */
struct SeaState
{
    std::array<float, 16> amplitude {}; // height of each train, scene units
    float clock = 37.0f; // the sea's own seconds, wraps at 3000
    float section = 0.3f;
    float buildUp = 0.0f;
    float swellPosition = -200.0f; // crest distance of the drop swell along the view; -200 is none
    float swellHeight = 0.0f; // before the owner's drop factor
    float scale = 1.0f; // the owner's height factor
    std::uint64_t lastSerial = 0;
    bool advanced = false;

    /** One step; false without changing anything when this frame serial already stepped. */
    bool update (const FrameContext& frame) noexcept;
};

} // namespace vek::visual::v1::scenes
