/*
 * Merges track measurements into an album value and turns a measurement into a playback gain, with
 * both functions working only on their arguments.
 */
#include "Source/Core/Loudness/LoudnessResult.h"

#include <algorithm>
#include <cmath>

namespace tavelin::core
{

LoudnessResult combineLoudness (const std::vector<LoudnessResult>& results)
{
    double energy = 0.0, weight = 0.0;
    double peak = -70.0, range = 0.0;
    bool any = false;

    for (const auto& r : results)
    {
        if (! r.valid)
            continue;

        // The minimum keeps the total weight above 0 for the division below, even when lengths are
        // 0.
        const auto w = std::max (r.seconds, 0.001);
        // Decibels cannot be averaged directly: -10 for 100 s and -20 for 300 s give (10 + 3) /
        // 400 = 0.0325, about -14.9.
        energy += std::pow (10.0, r.integratedLufs / 10.0) * w;
        weight += w;
        peak = any ? std::max (peak, r.truePeakDbtp) : r.truePeakDbtp;
        range = std::max (range, r.rangeLu);
        any = true;
    }

    if (! any)
        return {};

    LoudnessResult album;
    album.integratedLufs = energy > 0.0 ? std::max (10.0 * std::log10 (energy / weight), -70.0) : -70.0;
    album.truePeakDbtp = peak;
    album.rangeLu = range;
    album.seconds = weight;
    album.valid = true;
    return album;
}

float normalisationGain (int mode, const LoudnessResult& track, const std::optional<LoudnessResult>& album,
                         double targetLufs, double ceilingDbtp)
{
    if (mode == 0)
        return 0.0f;

    const LoudnessResult* source = nullptr;

    if (mode == 2 && album.has_value() && album->valid)
        source = &*album;
    else if (track.valid)
        source = &track;

    if (source == nullptr)
        return 0.0f;

    auto gain = targetLufs - source->integratedLufs;

    // Target -14, loudness -20 and peak -3 ask for +6; a ceiling of -1 reduces that to +2.
    if (source->truePeakDbtp + gain > ceilingDbtp)
        gain = ceilingDbtp - source->truePeakDbtp;

    return (float) std::clamp (gain, -24.0, 12.0);
}

} // namespace tavelin::core
