/*
 * Limits how fast and how often a picture's brightness may jump, by returning a blend weight for
 * each new frame. step() keeps two values per cell: shown, an estimate of what is on screen after
 * blending, and baseline, a slower reference against which large changes are judged. The estimate
 * holds only if the caller blends with the returned weight, once for each step() call.
 */
#include "Source/UI/Scenes/FlashSoftener.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{
namespace
{
float cleanLuminance (float y)
{
    return std::isfinite (y) ? std::clamp (y, 0.0f, 1.0f) : 0.0f;
}
} // namespace

float FlashSoftener::step (const std::vector<float>& luminances, double dt)
{
    const auto n = luminances.size();
    if (n == 0)
        return 1.0f;

    if (shown.size() != n || baseline.size() != n)
    {
        shown.resize (n, 0.0f);
        baseline.resize (n, 0.0f);
    }

    // a NaN step counts as no time at all
    const double d = std::isfinite (dt) ? std::clamp (dt, 0.0, 0.25) : 0.0;
    clock += d;
    // Flashes leave the window one second after they were counted.
    while (! flashTimes.empty() && clock - flashTimes.front() >= 1.0)
        flashTimes.pop_front();

    std::vector<float> y (n);
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        y[i] = cleanLuminance (luminances[i]);
        sum += static_cast<double> (y[i]) - static_cast<double> (shown[i]);
    }
    // At 1/60 s the mean may move 1.5 / 60 = 0.025, so a mean jump of 0.5 gives g = 0.05.
    const double m = sum / static_cast<double> (n);
    const double meanLimit = static_cast<double> (maxMeanRate) * d;
    float g = 1.0f;
    if (std::abs (m) > meanLimit)
        g = static_cast<float> (meanLimit / std::abs (m));

    size_t moved = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const float projected = shown[i] + (y[i] - shown[i]) * g;
        if (std::abs (projected - baseline[i]) >= flashDelta)
            ++moved;
    }

    float amount = g;
    bool counted = false;
    if (static_cast<double> (moved) / static_cast<double> (n) > static_cast<double> (areaShare))
    {
        if (static_cast<int> (flashTimes.size()) < maxFlashes)
        {
            flashTimes.push_back (clock);
            counted = true;
        }
        else
        {
            amount = std::min (g, limitedAmount (y, flashDelta / 2.0f));
        }
    }

    for (size_t i = 0; i < n; ++i)
        shown[i] += (y[i] - shown[i]) * amount;

    if (counted)
    {
        // A counted flash makes the new picture the reference at once, so the next frame is judged
        // from this level.
        baseline = shown;
    }
    else
    {
        const auto k = static_cast<float> (1.0 - std::exp (-d / std::max (static_cast<double> (settleSeconds), 0.01)));
        for (size_t i = 0; i < n; ++i)
            baseline[i] += (shown[i] - baseline[i]) * k;
    }
    return amount;
}

void FlashSoftener::reset()
{
    shown.clear();
    baseline.clear();
    flashTimes.clear();
    clock = 0.0;
}

float FlashSoftener::limitedAmount (const std::vector<float>& luminances, float limit) const
{
    const auto n = std::min ({ luminances.size(), shown.size(), baseline.size() });
    if (n == 0)
        return 1.0f;

    std::vector<float> allowed (n, 1.0f);
    for (size_t i = 0; i < n; ++i)
    {
        const float stepSize = cleanLuminance (luminances[i]) - shown[i];
        const float deviation = shown[i] - baseline[i];
        // Avoids dividing by a step near zero; such a cell keeps its allowance of 1.
        if (std::abs (stepSize) < 0.000001f)
            continue;
        if (std::abs (deviation) >= limit)
            allowed[i] = 0.0f;
        else
            allowed[i] = std::clamp (((stepSize > 0.0f ? limit : -limit) * 0.999f - deviation) / stepSize, 0.0f, 1.0f);
    }
    std::sort (allowed.begin(), allowed.end());
    // With 64 cells the index is 16, so at most 16 cells, no more than areaShare, have a smaller
    // allowance and may pass the limit.
    const auto index = std::min (n - 1, static_cast<size_t> (std::floor (static_cast<double> (n) * areaShare)));
    return allowed[index];
}

} // namespace tavelin
