#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vek::visual::v1
{

/** Cells of the flash grid: 8 x 8 in row order. */
constexpr int flashCells = 64;

/** 128 floats per frame: the 64 cell luminances, then the 64 red shares, each 0..1. */
using FlashGrid = std::array<float, 2 * flashCells>;

/** Finds flash transitions (at least 16 of the 64 cells jumping the same way within 0.1 s) in the grids of the
    presented frames and says when they are recent enough to limit the picture. One per drawing path. */
class FlashDetector
{
public:
    /** Clears both histories and the last direction; level 1 (GPU path) needs one recent transition, level 0
        (processor path) two. */
    void reset (int level);
    /** +1 or -1 when this frame is a transition in that direction, else 0. */
    int record (const FlashGrid& grid, double time);
    bool isFlashing (double time) const;
    /** Transitions t with time - window < t <= time, counted from the newest back. */
    int countTransitions (double time, double window) const;

    bool enabled = true;
    bool forced = false;

    int level() const { return detectorLevel; }
    int lastDirection() const { return direction; }

    static constexpr int historySize = 64;

private:
    struct Frame
    {
        double time = 0.0;
        std::array<float, flashCells> luminance {};
    };

    std::array<Frame, historySize> frames {};
    int frameWrite = 0;
    int frameCount = 0;
    std::array<double, historySize> transitions {};
    int transitionWrite = 0;
    int transitionCount = 0;
    int direction = 0;
    int detectorLevel = 0;
};

/** Luminance and red share of one cell from its sums of linear red, green and blue; both 0 without samples. */
void cellStats (double red, double green, double blue, int samples, FlashGrid& grid, int cell);

/** The processor version of the statistics pass: a picture of three linear floats per pixel, top row first. */
void averageGrid (const float* rgb, int width, int height, FlashGrid& grid);

/** Per cell, the share of this frame's change the limiter lets through: 1 when the luminance moves by at most
    0.3 x dt, else 0.3 x dt / change; all 1 when not enabled. */
void limitSteps (std::span<const float, flashCells> previous, std::span<const float, flashCells> current, float dt,
                 bool enabled, std::span<float, flashCells> weights);

} // namespace vek::visual::v1
