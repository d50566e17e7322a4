#pragma once

#include <deque>
#include <vector>

namespace tavelin
{

/** Decides frame by frame how much of a new preset picture is blended into the one on screen: the mean
    brightness may move only so fast, at most two large changes of light pass within a second, and beyond that
    most of the picture is held near where it was. Luminances are relative luminance of linear light, 0..1.
    No threads, no GPU code; the caller serialises access. */
class FlashSoftener
{
public:
    const float maxMeanRate = 1.5f;
    const float flashDelta = 0.1f;
    const float areaShare = 0.25f;
    const int maxFlashes = 2;
    const float settleSeconds = 0.35f;

    /** Returns the weight (0..1) of the new picture given its cell luminances and the frame step in seconds. */
    float step (const std::vector<float>& luminances, double dt);

    /** Forgets the picture: the next frames rise from darkness. */
    void reset();

    /** The amount at which about a quarter of the cells stay within limit of their baseline. */
    float limitedAmount (const std::vector<float>& luminances, float limit) const;

    const std::vector<float>& shownEstimate() const { return shown; }
    const std::vector<float>& baselineEstimate() const { return baseline; }
    const std::deque<double>& countedFlashes() const { return flashTimes; }
    double clockSeconds() const { return clock; }

private:
    std::vector<float> shown;
    std::vector<float> baseline;
    std::deque<double> flashTimes;
    double clock = 0.0;
};

} // namespace tavelin
