/*
 * Checks that file-backed and memory-backed byte sources obey the same bounds, and that readBlock
 * refuses a bad range or an oversized block. A source that can't be opened or has no memory behind
 * it behaves as empty and doesn't raise an error.
 */
#include "Source/Core/Files/RandomAccessBytes.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tavelin::core;

TEST (RandomAccessBytes, FileThatDoesNotOpen)
{
    FileSource source (juce::File ("/nonexistent/tavelin/file.mp3"));
    EXPECT_EQ (source.size(), 0);
    uint8_t b = 0;
    EXPECT_FALSE (source.readAt (0, &b, 1));
    std::vector<uint8_t> block;
    EXPECT_FALSE (readBlock (source, 0, 1, block));
}

TEST (RandomAccessBytes, ReadsWithinBoundsOnly)
{
    auto file = tavelin::test::makeTempFolder ("bytes").getChildFile ("ten.bin");
    const uint8_t ten[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    ASSERT_TRUE (tavelin::test::writeBytes (file, ten, sizeof (ten)));

    FileSource fileSource (file);
    MemorySource memorySource (ten, sizeof (ten));
    // One set of checks runs over both kinds through the base class, so a difference between them
    // shows as a failure.
    for (RandomAccessBytes* source :
         { static_cast<RandomAccessBytes*> (&fileSource), static_cast<RandomAccessBytes*> (&memorySource) })
    {
        EXPECT_EQ (source->size(), 10);
        uint8_t out[10] = {};
        EXPECT_TRUE (source->readAt (6, out, 4));
        EXPECT_EQ (out[0], 6);
        EXPECT_EQ (out[3], 9);
        // The end itself is a legal offset for a zero-byte read; offset 11 below is refused even
        // for zero bytes.
        EXPECT_TRUE (source->readAt (10, out, 0));
        EXPECT_FALSE (source->readAt (7, out, 4)) << "one byte past the end";
        EXPECT_FALSE (source->readAt (-1, out, 1));
        EXPECT_FALSE (source->readAt (11, out, 0));
        // Adding the count to this offset would overflow a signed 64-bit value, so the bounds
        // check can't rely on that sum.
        EXPECT_FALSE (source->readAt (std::numeric_limits<int64_t>::max(), out, 2)) << "no overflow";
        EXPECT_FALSE (source->readAt (2, out, -1));

        std::vector<uint8_t> block;
        EXPECT_TRUE (readBlock (*source, 0, 10, block));
        EXPECT_EQ (block.size(), 10u);
        EXPECT_FALSE (readBlock (*source, 5, 6, block));
        EXPECT_FALSE (readBlock (*source, -1, 2, block));
    }
}

TEST (RandomAccessBytes, MemorySourceOverNullIsEmpty)
{
    // The stated size of 1000 is dropped when the pointer is null, so no later read can reach
    // through it.
    MemorySource source (nullptr, 1000);
    EXPECT_EQ (source.size(), 0);
    uint8_t b = 0;
    EXPECT_FALSE (source.readAt (0, &b, 1));
}

namespace
{
// a source that claims a large size and counts what is read from it
struct LargeSource final : RandomAccessBytes
{
    // 2^40 bytes is far more than a block may hold, so a refusal in the test below comes from the
    // block limit and not from the end of the source.
    int64_t size() const override { return int64_t (1) << 40; }
    bool readAt (int64_t, void* destination, int64_t count) override
    {
        ++reads;
        // A fixed non-zero fill lets the test tell bytes that were read from the zeros of a
        // freshly sized vector.
        std::memset (destination, 0x5a, (size_t) count);
        return true;
    }
    int reads = 0;
};
} // namespace

TEST (RandomAccessBytes, BlockLimitIsInclusive)
{
    LargeSource source;
    std::vector<uint8_t> block;
    // The counter has to stay 0 here: the size is refused before the source is touched.
    EXPECT_FALSE (readBlock (source, 0, blockLimit + 1, block));
    EXPECT_EQ (source.reads, 0) << "refused without reading";
    EXPECT_TRUE (readBlock (source, 0, blockLimit, block));
    EXPECT_EQ ((int64_t) block.size(), blockLimit);
    EXPECT_EQ (block.back(), 0x5a);
}
