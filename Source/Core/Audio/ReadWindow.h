#pragma once
// The first steps of a float reader's readSamples: the asked part of every channel starts as silence and a read
// that begins before the start of the audio moves on to sample 0.
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>

namespace tavelin::core
{
/** Clears `count` floats of each destination at `offset`; moves `offset`, `start` and `count` past what lies
    before sample 0. Answers false when nothing is left to read. */
inline bool clearAndClipRead (int* const* dest, int numDest, int& offset, juce::int64& start, int& count)
{
    for (int c = 0; c < numDest; ++c)
        if (dest[c] != nullptr)
            std::memset (dest[c] + offset, 0, sizeof (float) * (size_t) std::max (count, 0));
    if (count <= 0 || start + count <= 0)
        return false;
    if (start < 0)
    {
        offset += (int) -start;
        count -= (int) -start;
        start = 0;
    }
    return true;
}
} // namespace tavelin::core
