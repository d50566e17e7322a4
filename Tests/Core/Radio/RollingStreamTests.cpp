/*
 * Checks a rolling stream against a synthetic source whose byte at each offset can be computed, so
 * no reference copy of the data is kept. The source is handed to the stream as a pull callback,
 * and the tests then read, peek and seek, comparing bytes with the formula and looking at the
 * source's counters to see how much was pulled and how often. Together they pin down the seek
 * window behind the read position, how the end is detected, and how much memory is held.
 */
#include "Source/Core/Radio/RollingStream.h"

#include <gtest/gtest.h>

#include <random>

using namespace tavelin::core;

namespace
{
uint8_t byteAt (int64_t offset)
{
    // The product alone repeats every 256 bytes; the shifted term changes every 512, so offset 0
    // gives 0 and offset 512 gives 1. The whole pattern repeats only after 131072 bytes.
    return (uint8_t) ((offset * 131) ^ (offset >> 9));
}

/** A source of `total` bytes (byteAt) that gives at most `piece` bytes per pull and counts its pulls. */
struct CountingSource
{
    int64_t total = 0;
    int piece = 8192;
    int64_t given = 0;
    int pulls = 0;

    RollingStream::Pull pull()
    {
        // Captures this, so the source must outlive the stream and not move; the tests declare it
        // first.
        return [this] (void* buffer, int maxBytes) {
            ++pulls;
            // Becomes 0 once given reaches total, which is how the stream learns of the end.
            const auto n = (int) juce::jmin ((int64_t) juce::jmin (maxBytes, piece), total - given);
            for (int i = 0; i < n; ++i)
                static_cast<uint8_t*> (buffer)[i] = byteAt (given + i);
            given += juce::jmax (0, n);
            return n;
        };
    }
};
} // namespace

TEST (RollingStream, KeepsExactly32KiBBehindAfterALongRead)
{
    CountingSource source { 1 << 20 };
    RollingStream stream (source.pull());
    std::vector<uint8_t> out (200000);
    ASSERT_EQ (stream.read (out.data(), (int) out.size()), 200000);
    for (int64_t i = 0; i < 200000; i += 997)
        ASSERT_EQ (out[(size_t) i], byteAt (i));
    // 200000 - 32768 = 167232 is the oldest offset still held; one byte earlier is refused.
    EXPECT_TRUE (stream.setPosition (167232));
    EXPECT_EQ (stream.getPosition(), 167232);
    EXPECT_FALSE (stream.setPosition (167231));
    EXPECT_EQ (stream.getPosition(), 167232) << "a refused seek leaves the position";
    uint8_t b = 0;
    ASSERT_EQ (stream.read (&b, 1), 1);
    EXPECT_EQ (b, byteAt (167232));
}

TEST (RollingStream, PeekFillsWithoutMoving)
{
    CountingSource source { 100 };
    RollingStream stream (source.pull());
    const auto peeked = stream.peek();
    ASSERT_EQ (peeked.size(), 100u) << "a source that ends after 100 bytes gives those";
    EXPECT_EQ (peeked[99], byteAt (99));
    EXPECT_EQ (stream.getPosition(), 0);

    CountingSource trickle { 1 << 20, 300 };
    RollingStream slow (trickle.pull());
    EXPECT_EQ (slow.peek().size(), 2048u) << "pulls until 2048 bytes are there";
    // Six pulls give 1800 bytes, the seventh 2100, which passes 2048.
    EXPECT_EQ (trickle.pulls, 7);
}

TEST (RollingStream, EndKeepsTheRestReadable)
{
    CountingSource source { 10000 };
    RollingStream stream (source.pull());
    EXPECT_EQ (stream.getTotalLength(), (int64_t) 1 << 40);
    std::vector<uint8_t> out (9000);
    // One pull gives at most 8192 bytes, so a second one fetches the remaining 1808.
    ASSERT_EQ (stream.read (out.data(), 9000), 9000);
    EXPECT_EQ (stream.getTotalLength(), (int64_t) 1 << 40) << "not ended yet: all 10000 bytes pulled, but no pull of 0 yet";
    EXPECT_FALSE (stream.isExhausted());
    EXPECT_FALSE (stream.setPosition (10001)) << "beyond the end; this pull of 0 ends the stream";
    EXPECT_EQ (stream.getPosition(), 9000);
    EXPECT_EQ (stream.getTotalLength(), 10000);
    EXPECT_FALSE (stream.isExhausted()) << "1000 bytes are still to read";
    ASSERT_EQ (stream.read (out.data(), 9000), 1000);
    EXPECT_EQ (out[999], byteAt (9999));
    EXPECT_TRUE (stream.isExhausted());
    EXPECT_EQ (stream.read (out.data(), 10), 0);
    const int pulls = source.pulls;
    EXPECT_EQ (stream.read (out.data(), 10), 0);
    EXPECT_EQ (source.pulls, pulls) << "an ended source is not asked again";
    EXPECT_TRUE (stream.setPosition (0)) << "everything is still within the window";
    EXPECT_EQ (stream.readByte(), (char) byteAt (0));
}

TEST (RollingStream, ForwardSeekPullsEveryByte)
{
    CountingSource source { 4 << 20 };
    RollingStream stream (source.pull());
    EXPECT_TRUE (stream.setPosition (1000000));
    EXPECT_GE (source.given, 1000000);
    uint8_t b = 0;
    ASSERT_EQ (stream.read (&b, 1), 1);
    EXPECT_EQ (b, byteAt (1000000));
    EXPECT_LE (stream.heldBytes(), (size_t) RollingStream::keepBehind + 8192) << "the first read trims";
}

TEST (RollingStream, MemoryStaysBoundedOverManyRandomReads)
{
    constexpr int64_t total = 64 << 20;
    CountingSource source { total };
    RollingStream stream (source.pull());
    std::mt19937 random (76);
    std::uniform_int_distribution<int> size (1, 20000);
    std::vector<uint8_t> out (20000);
    int64_t position = 0;
    int largest = 0;
    size_t most = 0;
    while (! stream.isExhausted())
    {
        const int n = size (random);
        largest = juce::jmax (largest, n);
        const int got = stream.read (out.data(), n);
        // Only the read that reaches the end may come up short.
        ASSERT_EQ (got, (int) juce::jmin ((int64_t) n, total - position));
        ASSERT_EQ (out[0], byteAt (position));
        ASSERT_EQ (out[(size_t) got - 1], byteAt (position + got - 1));
        position += got;
        most = juce::jmax (most, stream.heldBytes());
        // an occasional step back within the window
        if (n % 7 == 0 && position > 1000)
        {
            // 1000 bytes is well inside the 32 KiB window, so this must succeed. After the last
            // bytes it leaves data to read again, and the loop goes on.
            ASSERT_TRUE (stream.setPosition (position - 1000));
            position -= 1000;
        }
    }
    EXPECT_EQ (position, total);
    // With largest at its cap of 20000 this is 98304 + 8192 + 20000 = 126496 bytes, against 64 MiB
    // streamed.
    EXPECT_LE (most, (size_t) (0x18000 + 8192 + largest));
}
