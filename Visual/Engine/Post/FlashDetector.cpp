/*
 * Reduces pictures to 8 x 8 grids and watches them for rapid light and dark jumps. averageGrid
 * fills a grid through cellStats, record compares it with recent frames and logs a transition, and
 * isFlashing counts the logged ones. Frames must be recorded in time order, because both history
 * walks stop at the first entry that is too old. limitSteps uses none of the detector's state.
 */
#include "FlashDetector.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1
{

// Old ring entries stay in memory but are not read, since the counts bound every walk. The enabled
// and forced switches keep their values.
void FlashDetector::reset (int level)
{
    frameWrite = frameCount = 0;
    transitionWrite = transitionCount = 0;
    direction = 0;
    detectorLevel = std::clamp (level, 0, 1);
}

int FlashDetector::record (const FlashGrid& grid, double time)
{
    const int current = frameWrite;
    auto& slot = frames[static_cast<size_t> (current)];
    slot.time = time;
    std::copy_n (grid.begin(), flashCells, slot.luminance.begin());
    frameWrite = (frameWrite + 1) % historySize;
    frameCount = std::min (historySize, frameCount + 1);

    int rises = 0, falls = 0;
    for (int cell = 0; cell < flashCells; ++cell)
    {
        const float y = grid[static_cast<size_t> (cell)];
        const float red = grid[static_cast<size_t> (flashCells + cell)];
        float lowest = y, highest = y;
        for (int back = 1; back < frameCount; ++back)
        {
            // Adding historySize keeps the index from going negative: slot 2 going back 5 gives
            // 61.
            const auto& f = frames[static_cast<size_t> ((current - back + historySize) % historySize)];
            if (time - f.time > 0.100000001)
                break;
            lowest = std::min (lowest, f.luminance[static_cast<size_t> (cell)]);
            highest = std::max (highest, f.luminance[static_cast<size_t> (cell)]);
        }
        // saturated red flashes count at half the step
        const float step = red >= 0.8f ? 0.05f : 0.1f;
        // The darker end of a jump must lie below 0.8, so 0.85 to 1.0 does not count. One cell can
        // count both ways: after 0.5 and 0.2, a value of 0.35 is a rise and a fall.
        if (y - lowest >= step && lowest < 0.8f)
            ++rises;
        if (highest - y >= step && y < 0.8f)
            ++falls;
    }

    // After more than 0.5 s without a transition, the next one may go either way; before that it
    // must oppose the last.
    if (transitionCount > 0)
    {
        const double newest = transitions[static_cast<size_t> ((transitionWrite - 1 + historySize) % historySize)];
        if (time - newest > 0.5)
            direction = 0;
    }

    int found = 0;
    // The larger side is tried first and a tie goes to the rise. The last branch catches a rise
    // outnumbered by falls that cannot repeat: 20 rises and 30 falls after a fall give 1.
    if (rises >= 16 && rises >= falls && direction != 1)
        found = 1;
    else if (falls >= 16 && direction != -1)
        found = -1;
    else if (rises >= 16 && direction != 1)
        found = 1;
    if (found == 0)
        return 0;

    direction = found;
    transitions[static_cast<size_t> (transitionWrite)] = time;
    transitionWrite = (transitionWrite + 1) % historySize;
    transitionCount = std::min (historySize, transitionCount + 1);
    // the same jump is not counted again
    frameCount = 1;
    return found;
}

int FlashDetector::countTransitions (double time, double window) const
{
    int count = 0;
    for (int back = 1; back <= transitionCount; ++back)
    {
        const double t = transitions[static_cast<size_t> ((transitionWrite - back + historySize) % historySize)];
        // Entries later than the asked time are passed over, not treated as the end, because older
        // ones may still fall in the window.
        if (t > time + 0.000000001)
            continue;
        if (! (t > time - window))
            break;
        ++count;
    }
    return count;
}

bool FlashDetector::isFlashing (double time) const
{
    if (! enabled)
        return false;
    // forced overrides the count but not a cleared enabled.
    if (forced)
        return true;
    // Level 1 needs one transition and level 0 two; the clamp in reset keeps the threshold at 1 or
    // 2.
    return countTransitions (time, 1.05) >= 2 - detectorLevel;
}

void cellStats (double red, double green, double blue, int samples, FlashGrid& grid, int cell)
{
    float luminance = 0.0f, redShare = 0.0f;
    if (samples > 0)
    {
        const double r = red / samples, g = green / samples, b = blue / samples;
        luminance = static_cast<float> (std::clamp (0.2126 * r + 0.7152 * g + 0.0722 * b, 0.0, 1.0));
        const double sum = r + g + b;
        // The floor avoids dividing by zero in black cells; a grey cell gives 1/3 and pure red 1.
        redShare = sum <= 0.0001 ? 0.0f : static_cast<float> (r / sum);
    }
    grid[static_cast<size_t> (cell)] = luminance;
    grid[static_cast<size_t> (flashCells + cell)] = redShare;
}

void averageGrid (const float* rgb, int width, int height, FlashGrid& grid)
{
    for (int row = 0; row < 8; ++row)
    {
        // Multiplying before dividing makes neighbouring cells share their edges without gaps: 100
        // rows give 0 to 12, then 12 to 25. Below 8 rows some cells are empty and get zeros.
        const int y0 = row * height / 8, y1 = (row + 1) * height / 8;
        const int sy = std::max (1, (y1 - y0) / 16);
        for (int col = 0; col < 8; ++col)
        {
            const int x0 = col * width / 8, x1 = (col + 1) * width / 8;
            const int sx = std::max (1, (x1 - x0) / 16);
            double r = 0.0, g = 0.0, b = 0.0;
            int samples = 0;
            if (rgb != nullptr)
                for (int y = y0 + sy / 2; y < y1; y += sy)
                    for (int x = x0 + sx / 2; x < x1; x += sx)
                    {
                        const float* p =
                            rgb + (static_cast<size_t> (y) * static_cast<size_t> (width) + static_cast<size_t> (x)) * 3;
                        r += p[0];
                        g += p[1];
                        b += p[2];
                        ++samples;
                    }
            cellStats (r, g, b, samples, grid, row * 8 + col);
        }
    }
}

void limitSteps (std::span<const float, flashCells> previous, std::span<const float, flashCells> current, float dt,
                 bool enabled, std::span<float, flashCells> weights)
{
    // A negative dt counts as 0. The comparison below runs before the division, so d is above 0
    // there: dt 0.1 allows 0.03, and a change of 0.12 gets weight 0.25.
    const float rate = 0.3f * std::max (dt, 0.0f);
    for (size_t i = 0; i < weights.size(); ++i)
    {
        const float d = std::abs (current[i] - previous[i]);
        weights[i] = ! enabled || rate >= d ? 1.0f : rate / d;
    }
}

} // namespace vek::visual::v1
