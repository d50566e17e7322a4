/*
 * Serves a pull function's bytes as a seekable stream through a sliding window. `buffer[0]` holds
 * the byte at stream offset `base`, so every access subtracts `base` from `position`. read, peek
 * and setPosition first call fillTo, which appends chunks and sets `ended` for good at the first
 * empty pull; only read drops old bytes.
 */
#include "RollingStream.h"

#include <cstring>

namespace tavelin::core
{

RollingStream::RollingStream (Pull p)
    : pull (std::move (p))
{
}

juce::int64 RollingStream::getTotalLength()
{
    return ended ? bufferEnd() : openLength;
}

bool RollingStream::isExhausted()
{
    return ended && position >= bufferEnd();
}

bool RollingStream::fillTo (int64_t target)
{
    uint8_t chunk[pullChunk];
    while (! ended && bufferEnd() < target)
    {
        const int got = pull ? pull (chunk, pullChunk) : 0;
        if (got < 1)
        {
            ended = true;
            break;
        }
        buffer.insert (buffer.end(), chunk, chunk + juce::jmin (got, pullChunk));
    }
    return bufferEnd() >= target;
}

int RollingStream::read (void* destination, int n)
{
    if (n <= 0 || destination == nullptr)
        return 0;
    fillTo (position + n);
    const auto count = (int) juce::jmin ((int64_t) n, juce::jmax ((int64_t) 0, bufferEnd() - position));
    if (count > 0)
        std::memcpy (destination, buffer.data() + (position - base), (size_t) count);
    position += count;

    // once per 64 KiB consumed, not on every read
    if (position - base > trimAbove)
    {
        // With `base` 0 and `position` 100000, above 98304, this drops 67232 bytes and leaves
        // 32768 behind the position. `base` must grow by the same amount, or later offsets would
        // point at the wrong bytes.
        const auto drop = position - base - keepBehind;
        buffer.erase (buffer.begin(), buffer.begin() + (std::ptrdiff_t) drop);
        base += drop;
    }
    return count;
}

bool RollingStream::setPosition (juce::int64 target)
{
    if (target < base || ! fillTo (target))
        return false;
    position = target;
    return true;
}

std::vector<uint8_t> RollingStream::peek()
{
    fillTo (position + peekSize);
    const auto count = juce::jmin ((int64_t) peekSize, juce::jmax ((int64_t) 0, bufferEnd() - position));
    if (count <= 0)
        return {};
    const auto* from = buffer.data() + (position - base);
    return { from, from + count };
}

} // namespace tavelin::core
