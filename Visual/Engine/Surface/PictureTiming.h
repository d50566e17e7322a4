#pragma once

#include <array>

namespace vek::visual::v1
{

/** How long a picture takes from taking its analysis frame to being seen, measured from the times frames are taken.

    The host finishes and presents a frame before it asks for the next (a software rasterizer draws inside that
    time), so a frame is on screen by the time the next one is taken: its render and presentation time is at
    most one interval. A frame that becomes available waits half an interval on average until the next frame
    takes it. The figure is one and a half times the median interval of the last frames; it moves only by more
    than `step`, since every move restarts the audio feed's delay. Intervals of 0.5 s or more (a hidden or
    stalled picture) are not counted. Render thread only; never allocates. */
class PictureTiming
{
public:
    static constexpr int window = 31;
    static constexpr float step = 0.008f;
    static constexpr float longestInterval = 0.5f;

    /** A frame taken at `seconds` on a steady clock; returns the figure, 0 until enough frames were seen. */
    float frameTaken (double seconds) noexcept;
    float seconds() const noexcept { return figure; }

private:
    std::array<float, window> intervals {};
    int count = 0, next = 0, sinceUpdate = 0;
    double last = -1.0;
    float figure = 0.0f;
};

} // namespace vek::visual::v1
