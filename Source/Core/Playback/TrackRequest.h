#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>

namespace tavelin::core
{

/** What the owner asks the engine to play: a local file, an internet station (stationUrl) or a remote file
    (webUrl), named by its queue entry's key. A plain copyable value. */
struct TrackRequest
{
    juce::File file; // opened through the file opener when both links are empty
    int64_t entryKey = 0; // the queue entry's unique id; 0 means no entry
    float gainDb = 0.0f; // loudness normalisation of this entry
    juce::String stationUrl; // not empty: an internet station
    bool allowCrossfade = true; // false: always joined gaplessly
    juce::String webUrl; // not empty (and no station): a remote audio file
};

/** The crossfade length a setting stands for: 0 (off) below half a second or when not a number, otherwise
    1 to 12 seconds. */
inline double crossfadeSecondsClamped (double seconds)
{
    if (! (seconds >= 0.5))
        return 0.0;
    return std::fmin (std::fmax (seconds, 1.0), 12.0);
}

} // namespace tavelin::core
