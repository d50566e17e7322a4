/*
 * Steers a render scale from GPU frame times. Each call of update blends the time into averageMs,
 * waits out a running hold, then lowers the scale above budgetMs or raises it below half of that.
 * The dead zone between those limits and the long hold after a rise keep the scale from swinging
 * back and forth.
 */
#include "RenderScaleControl.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1
{

namespace
{
constexpr float scaleStep = 0.125f;
constexpr std::int32_t holdAfterDrop = 30;
constexpr std::int32_t holdAfterFastDrop = 2;
constexpr std::int32_t holdAfterRise = 120;
} // namespace

float RenderScaleControl::setRange (float newMinScale, float newMaxScale) noexcept
{
    minScale = std::clamp (newMinScale, 0.1f, 1.0f);
    maxScale = std::clamp (newMaxScale, minScale, 1.0f);
    scale = std::clamp (scale, minScale, maxScale);
    return scale;
}

float RenderScaleControl::update (float measuredMs) noexcept
{
    float x = measuredMs;

    if (averageMs > 0.0f)
    {
        const float average = averageMs + 0.1f * (x - averageMs);

        // In fast mode a running hold still looks at the raw time, so a spike is not smoothed away.
        if (! (fast && hold > 0))
            x = average;
    }

    averageMs = x;

    if (hold > 0)
    {
        --hold;
        return scale;
    }

    if (x > budgetMs && scale > minScale)
    {
        if (fast)
        {
            // Takes the larger cut: a 16 ms budget and 64 ms at scale 1 give sqrt(0.25) = 0.5,
            // below the 0.875 of one step.
            scale = std::max (minScale, std::min (scale - scaleStep, scale * std::sqrt (budgetMs / x)));
            hold = holdAfterFastDrop;
        }
        else
        {
            scale = std::max (scale - scaleStep, minScale);
            hold = holdAfterDrop;
        }
    }
    else if (x < budgetMs / 2.0f && scale < maxScale)
    {
        scale = std::min (scale + scaleStep, maxScale);
        hold = holdAfterRise;
    }

    return scale;
}

} // namespace vek::visual::v1
