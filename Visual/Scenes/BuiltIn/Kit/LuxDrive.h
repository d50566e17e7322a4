#pragma once

#include <cstdint>

namespace vek::visual::v1
{

struct FrameContext;

/** Slow, flicker-free music controls for a scene: bass, treble, section, beat and drop envelopes, smoothed
    loudness and a music clock whose speed follows the music. Advances at most once per frame number.
    Used only on the render thread of the scene that owns it.
*/
struct LuxDrive
{
    float bass = 0.0f;
    float treble = 0.0f;
    float section = 0.3f;
    float beat = 0.0f;
    float drop = 0.0f;
    float level = 0.0f;
    float sinceBeat = 10.0f;
    double clock = 0.0;
    float speed = 1.0f;
    std::uint64_t lastFrame = 0;
    std::uint64_t lastBeatIndex = 0;
    std::int32_t lastOnset = 0;
    bool stepped = false;

    /** One step; false, with nothing changed, when this frame number was already stepped.
        amount scales the clock's speed. Missing feature or rhythm blocks read as zeros.
    */
    bool update (const FrameContext& frame, float amount) noexcept;
};

} // namespace vek::visual::v1
