#pragma once
// The first and last steps of a float reader's readSamples: what lies before sample 0 reads as silence, and so
// does whatever part of the asked span the reader could not fill. Only those parts are cleared: the samples a
// reader writes are written once.
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavelin::core
{
/** Clears `count` floats of every destination channel from `offset` (nothing for a `count` of 0 or less). */
inline void clearRead (int* const* dest, int numDest, int offset, int count)
{
    if (count <= 0)
        return;
    for (int c = 0; c < numDest; ++c)
        if (dest[c] != nullptr)
            std::memset (dest[c] + offset, 0, sizeof (float) * (size_t) count);
}

/** Clears what lies before sample 0 and moves `offset`, `start` and `count` past it. Answers false when nothing
    is left to read. */
inline bool clipRead (int* const* dest, int numDest, int& offset, juce::int64& start, int& count)
{
    if (count <= 0)
        return false;
    if (start + count <= 0)
    {
        clearRead (dest, numDest, offset, count);
        return false;
    }
    if (start < 0)
    {
        clearRead (dest, numDest, offset, (int) -start);
        offset += (int) -start;
        count -= (int) -start;
        start = 0;
    }
    return true;
}

/** Decoded samples that a read has not taken yet, one plane per channel; they run up to where the decoder
    stands. The planes keep their size from read to read, so filling them allocates nothing once warm. */
struct ReadCarry
{
    std::vector<std::vector<float>> planes;
    size_t begin = 0, end = 0;
    int64_t first = 0; // the reader's index of planes[c][begin]

    int64_t frames() const { return (int64_t) (end - begin); }
    int64_t last() const { return first + frames(); }

    void reset (int64_t at)
    {
        begin = end = 0;
        first = at;
    }

    /** Copies frames `from` to `to` (inside the carry) of the first `channels` planes to `dest` (null entries are
        passed over). */
    void copyTo (float* const* dest, int channels, int64_t from, int64_t to) const
    {
        for (int c = 0; c < channels; ++c)
            if (dest[c] != nullptr && to > from)
                std::memcpy (dest[c], planes[(size_t) c].data() + begin + (from - first),
                             sizeof (float) * (size_t) (to - from));
    }

    void dropBefore (int64_t index)
    {
        const auto n = (size_t) std::clamp<int64_t> (index - first, 0, frames());
        begin += n;
        first += (int64_t) n;
        if (begin == end)
            begin = end = 0;
    }

    /** Room for `n` more frames at the end of every plane; the pointers go to `out`. */
    void grow (int channels, int n, float** out)
    {
        planes.resize ((size_t) channels);
        for (auto& p : planes)
        {
            if (begin > 0)
                std::memmove (p.data(), p.data() + begin, sizeof (float) * (end - begin));
            if (p.size() < end - begin + (size_t) n)
                p.resize (end - begin + (size_t) n);
        }
        end -= begin;
        begin = 0;
        for (int c = 0; c < channels; ++c)
            out[c] = planes[(size_t) c].data() + end;
        end += (size_t) n;
    }
};
} // namespace tavelin::core
