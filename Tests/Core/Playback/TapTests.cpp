/*
 * Drives MeterTap, MonoTap and PlayedDelay with made-up sample ramps and compares what comes out
 * with what went in. A tap has two outlets to check: its ring, emptied through read, and the next
 * sink in the chain, which must get the audio unchanged. PlayedDelay has only the sink, handed
 * over with each push. Pushes and reads run on one thread, so the ring's contents are exactly
 * known after every step.
 */
#include "Source/Core/Playback/MeterTap.h"
#include "Source/Core/Playback/MonoTap.h"
#include "Source/Core/Playback/PlayedDelay.h"
#include "Tests/Core/Playback/RecordingSink.h"
#include "Tests/Support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

namespace tavelin::core
{
namespace
{

using test::RecordingSink;

// Sample i is start + step * i, so a lost, repeated or shifted frame shows up as a wrong value.
std::vector<float> ramp (int n, float start, float step = 1.0f)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = start + step * (float) i;
    return v;
}

struct MeterTapTest : ::testing::Test
{
    // Declared before tap because tap's initializer takes a reference to it; members are built in
    // this order and destroyed in reverse, so the sink outlives the tap.
    RecordingSink inner;
    // the rings make the tap 256 KB: keep it off the stack
    std::unique_ptr<MeterTap> tap = std::make_unique<MeterTap> (inner);

    // No ramp here produces -99, so a slot that still holds it was not written by read.
    std::vector<float> outLeft = std::vector<float> (MeterTap::capacity, -99.0f);
    std::vector<float> outRight = std::vector<float> (MeterTap::capacity, -99.0f);

    // Asks for a full capacity, which empties the ring, so each call also resets it for the next
    // step of a test.
    int readAll() { return tap->read (outLeft.data(), outRight.data(), MeterTap::capacity); }
};

TEST_F (MeterTapTest, DisabledLeavesRingsAloneAndPassesEverythingOn)
{
    EXPECT_FALSE (tap->enabled.load());
    const auto left = ramp (300, 0.25f, 0.001f);
    const auto right = ramp (300, -0.25f, 0.001f);

    tap->pushPlayed (left.data(), right.data(), 300, 1200, true, 42);
    tap->pushPlayed (left.data(), nullptr, 300, 1500, false, 42);
    tap->pushLive (left.data(), right.data(), 300, 9000, 44100.0);

    EXPECT_EQ (readAll(), 0);
    EXPECT_EQ (outLeft[0], -99.0f);

    ASSERT_EQ (inner.played.size(), 2u);
    EXPECT_EQ (inner.played[0].leftPointer, left.data());
    EXPECT_EQ (inner.played[0].rightPointer, right.data());
    EXPECT_EQ (inner.played[0].frames, 300);
    EXPECT_EQ (inner.played[0].position, 1200);
    EXPECT_TRUE (inner.played[0].playing);
    EXPECT_EQ (inner.played[0].tag, 42);
    EXPECT_EQ (inner.played[1].rightPointer, nullptr);
    EXPECT_FALSE (inner.played[1].playing);
    ASSERT_EQ (inner.live.size(), 1u);
    EXPECT_EQ (inner.live[0].leftPointer, left.data());
    EXPECT_EQ (inner.live[0].position, 9000);
    EXPECT_EQ (inner.live[0].sampleRate, 44100.0);

    // enabling later shows only what came after
    tap->enabled.exchange (true);
    // The sides are swapped on purpose: the first left sample is now -0.25 rather than 0.25, so
    // frames stored while the tap was disabled could not pass for these.
    tap->pushPlayed (right.data(), left.data(), 10, 1800, true, 42);
    ASSERT_EQ (readAll(), 10);
    EXPECT_EQ (outLeft[0], right[0]);
    EXPECT_EQ (outRight[9], left[9]);
}

TEST_F (MeterTapTest, StoresWhatIsPlayed)
{
    tap->enabled.exchange (true);
    const auto left = ramp (100, 0.1f, 0.001f);
    const auto right = ramp (100, -0.1f, -0.001f);

    struct Case
    {
        const char* name;
        const float* right;
        bool playing;
        float leftAt5, rightAt5;
    };
    // Frame 5 holds about 0.105 on the left and -0.105 on the right, so the sides cannot be
    // mistaken for each other, nor either of them for the zeros of a pause.
    const Case cases[] = {
        { "stereo", right.data(), true, left[5], right[5] },
        { "right null stores left twice", nullptr, true, left[5], left[5] },
        { "paused enters as silence", right.data(), false, 0.0f, 0.0f },
        { "paused mono", nullptr, false, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Leaves only this case's call to count below; readAll does the same for the ring, so the
        // cases do not depend on their order.
        inner.played.clear();
        tap->pushPlayed (left.data(), c.right, 100, 0, c.playing, 7);
        ASSERT_EQ (readAll(), 100);
        EXPECT_EQ (outLeft[5], c.leftAt5);
        EXPECT_EQ (outRight[5], c.rightAt5);
        EXPECT_EQ (outLeft[99], c.playing ? left[99] : 0.0f);
        // the next sink always gets the audio as it came
        ASSERT_EQ (inner.played.size(), 1u);
        // Holds for the paused cases too: the ring gets zeros, but the next sink gets the real
        // samples together with playing = false.
        EXPECT_EQ (inner.played[0].left, left);
        EXPECT_EQ (inner.played[0].playing, c.playing);
    }
}

TEST_F (MeterTapTest, NothingStoredWithoutFramesOrLeft)
{
    tap->enabled.exchange (true);
    const auto left = ramp (10, 1.0f);
    // A null left side, no frames and a negative count each store nothing, yet each call is still
    // passed on, which makes three.
    tap->pushPlayed (nullptr, left.data(), 10, 0, true, 1);
    tap->pushPlayed (left.data(), left.data(), 0, 0, true, 1);
    tap->pushPlayed (left.data(), left.data(), -5, 0, true, 1);
    EXPECT_EQ (readAll(), 0);
    EXPECT_EQ (inner.played.size(), 3u);
}

TEST_F (MeterTapTest, FullRingDropsNewestAndWrapsAfterReading)
{
    tap->enabled.exchange (true);
    const auto big = ramp (40000, 0.0f);
    // The first push alone overfills the ring, so its tail is cut off; the second finds no room
    // and adds nothing. Dropping the newest means the write never touches samples the reader has
    // yet to take.
    tap->pushPlayed (big.data(), nullptr, 40000, 0, true, 1);
    tap->pushPlayed (big.data(), nullptr, 100, 40000, true, 1);

    // one slot stays empty
    ASSERT_EQ (readAll(), MeterTap::capacity - 1);
    EXPECT_EQ (outLeft[0], 0.0f);
    // The ramp starts at 0 with step 1, so a value equals its index: capacity - 1 samples end at
    // capacity - 2. Floats hold these whole numbers exactly, which allows comparing with ==.
    EXPECT_EQ (outLeft[(size_t) MeterTap::capacity - 2], (float) (MeterTap::capacity - 2));
    EXPECT_EQ (inner.played.size(), 2u);
    EXPECT_EQ (inner.played[0].frames, 40000);

    // the write index now sits near the end: the next write wraps around
    const auto next = ramp (5000, 100000.0f);
    tap->pushPlayed (next.data(), nullptr, 5000, 0, true, 1);
    // A null right output is accepted, and the 3 frames count as read all the same: the next read
    // starts at frame 3 and finds 5000 - 3 = 4997.
    EXPECT_EQ (tap->read (outLeft.data(), nullptr, 3), 3);
    EXPECT_EQ (outLeft[2], 100002.0f);
    ASSERT_EQ (readAll(), 4997);
    for (int i = 0; i < 4997; ++i)
        ASSERT_EQ (outLeft[(size_t) i], next[(size_t) i + 3]) << i;
}

TEST_F (MeterTapTest, PrepareKeepsAUsableRateAndPassesOn)
{
    tap->prepare (44100.0);
    EXPECT_EQ (tap->sampleRate.load(), 44100.0);
    // A rate of 0 falls back to 48000 for the tap's own readers, while the next sink still gets
    // the 0.0 as it was passed.
    tap->prepare (0.0);
    EXPECT_EQ (tap->sampleRate.load(), 48000.0);
    EXPECT_EQ (inner.prepared, (std::vector<double> { 44100.0, 0.0 }));
}

struct MonoTapTest : ::testing::Test
{
    RecordingSink inner;
    std::unique_ptr<MonoTap> tap = std::make_unique<MonoTap> (inner);
    std::vector<float> out = std::vector<float> (MonoTap::capacity, -99.0f);
};

TEST_F (MonoTapTest, KeepsTheMidSignalAndPassesOn)
{
    const float left[] = { 1.0f, 0.5f, -1.0f, 0.25f };
    const float right[] = { 0.0f, 0.5f, 1.0f, -0.75f };
    // Each stored sample is half the sum of both sides: (1 + 0) / 2 = 0.5, (0.5 + 0.5) / 2 = 0.5,
    // (-1 + 1) / 2 = 0 and (0.25 - 0.75) / 2 = -0.25. With a null right side the left goes in at
    // full level, not halved. All values are exact in binary, so == holds.
    tap->pushPlayed (left, right, 4, 10, true, 3);
    tap->pushPlayed (left, nullptr, 4, 14, true, 3);
    tap->pushLive (left, right, 4, 99, 48000.0);

    // 4 + 4 frames come from the two played blocks; the live block adds nothing to the ring.
    ASSERT_EQ (tap->read (out.data(), 100), 8);
    const std::vector<float> expected { 0.5f, 0.5f, 0.0f, -0.25f, 1.0f, 0.5f, -1.0f, 0.25f };
    EXPECT_EQ (std::vector<float> (out.begin(), out.begin() + 8), expected);

    ASSERT_EQ (inner.played.size(), 2u);
    EXPECT_EQ (inner.played[0].leftPointer, left);
    EXPECT_EQ (inner.played[0].rightPointer, right);
    EXPECT_EQ (inner.played[1].position, 14);
    ASSERT_EQ (inner.live.size(), 1u);
    EXPECT_EQ (inner.live[0].position, 99);

    tap->prepare (22050.0);
    EXPECT_EQ (tap->sampleRate.load(), 22050.0);
    EXPECT_EQ (inner.prepared, (std::vector<double> { 22050.0 }));
}

TEST_F (MonoTapTest, StoppedReaderFillsUpThenDropsWithoutAffectingTheCapture)
{
    const auto block = ramp (1024, 0.0f);
    std::vector<float> shifted (block.size());
    for (int b = 0; b < 40; ++b)
    {
        // Block b carries the values 1024 * b to 1024 * b + 1023, so over all 40 blocks a sample's
        // value is its place in the stream, from 0 to 40959.
        std::transform (block.begin(), block.end(), shifted.begin(), [b] (float v) { return v + 1024.0f * (float) b; });
        tap->pushPlayed (shifted.data(), nullptr, 1024, 1024 * b, true, 5);
    }

    // every block still reached the next sink in full
    ASSERT_EQ (inner.played.size(), 40u);
    for (int b = 0; b < 40; ++b)
    {
        EXPECT_EQ (inner.played[(size_t) b].frames, 1024);
        EXPECT_EQ (inner.played[(size_t) b].left[1023], 1024.0f * (float) b + 1023.0f);
    }

    // the ring kept the oldest samples and dropped the rest
    ASSERT_EQ (tap->read (out.data(), MonoTap::capacity), MonoTap::capacity - 1);
    for (int i = 0; i < MonoTap::capacity - 1; ++i)
        ASSERT_EQ (out[(size_t) i], (float) i) << i;
    // The samples dropped while the ring was full are gone for good; reading makes room but does
    // not bring them back.
    EXPECT_EQ (tap->read (out.data(), 10), 0);

    // once read, it takes samples again
    tap->pushPlayed (block.data(), nullptr, 10, 0, true, 5);
    EXPECT_EQ (tap->read (out.data(), 100), 10);
}

//==============================================================================
/** Joins what a delay passes on into one stream, with each frame's position, tag and playing flag, in storage
    reserved up front (the pushes are counted for allocations). */
struct StitchSink : AnalysisSink
{
    std::vector<float> left, right;
    std::vector<int64_t> positions, tags;
    std::vector<char> playing;
    int calls = 0;

    // room must cover every frame passed on: past it push_back would reallocate, and the test
    // would count that against the delay.
    explicit StitchSink (size_t room)
    {
        for (auto* v : { &left, &right })
            v->reserve (room);
        positions.reserve (room);
        tags.reserve (room);
        playing.reserve (room);
    }
    void prepare (double) override {}
    void pushLive (const float*, const float*, int, int64_t, double) override {}
    void pushPlayed (const float* l, const float* r, int frames, int64_t position, bool isPlaying, int64_t tag) override
    {
        // Counts calls apart from frames, as a delay may pass one pushed block on in several
        // pieces.
        ++calls;
        for (int i = 0; i < frames; ++i)
        {
            left.push_back (l[i]);
            right.push_back (r[i]);
            positions.push_back (position + i);
            tags.push_back (tag);
            playing.push_back (isPlaying ? 1 : 0);
        }
    }
};

TEST (PlayedDelay, PassesThePlayedStreamOnLaterWithEachFramesPositionAndTag)
{
    struct Case
    {
        const char* name;
        int delay;
        std::vector<int> blocks; // repeated until `total` frames went in
    } cases[] = {
        { "no delay passes every call through", 0, { 512 } },
        { "one device latency, device blocks", 7680, { 2560 } },
        { "stretches cut at joins, some of one frame", 3000, { 1, 511, 7, 100, 2048, 1 } },
        { "blocks longer than the delay", 300, { 4096, 333 } },
        { "the longest delay", PlayedDelay::capacity / 2, { 5120 } },
    };
    // Whole numbers up to 119,999 are exact in a float, so each sample names the frame it came
    // from.
    constexpr int total = 120000;
    std::vector<float> in ((size_t) total);
    for (int i = 0; i < total; ++i)
        in[(size_t) i] = (float) i;
    auto delay = std::make_unique<PlayedDelay>();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StitchSink sink ((size_t) total);
        delay->setDelay (c.delay);
        // One object serves all cases, and setDelay keeps the frames it holds; without this call
        // they would come out first and shift every index below.
        delay->clear(); // the previous case's frames are not this stream's
        std::vector<int64_t> tags ((size_t) total);
        std::vector<char> playing ((size_t) total);
        int pushed = 0, calls = 0;
        // Starts after the vectors and the sink have their storage, so the loop below is what gets
        // counted.
        test::AllocationCount allocations;
        for (size_t b = 0; pushed < total; ++b, ++calls)
        {
            // Trims the last block so that exactly total frames go in: 2560 divides 120,000 into
            // 46 blocks and a rest of 2240.
            const int n = std::min (c.blocks[b % c.blocks.size()], total - pushed);
            // the position runs on from 1,000,000; the entry changes after 60,000 frames, the pause after 100,000
            const int64_t tag = pushed < 60000 ? 1 : 2;
            const bool isPlaying = pushed < 100000;
            // The tag and the flag are chosen once per block from its first frame, so a change
            // lands on the next block start: with blocks of 2560 the tag turns to 2 at frame
            // 61,440, not 60,000. Noting them per frame gives the values to expect however the
            // delay cuts the stream.
            std::fill_n (tags.begin() + pushed, n, tag);
            std::fill_n (playing.begin() + pushed, n, isPlaying ? 1 : 0);
            delay->push (sink, in.data() + pushed, in.data() + pushed, n, 1000000 + pushed, isPlaying, tag);
            pushed += n;
        }
        EXPECT_EQ (allocations(), 0);
        // The last c.delay frames are still held when the pushes end: a delay of 7680 passes on
        // 112,320 of the 120,000.
        ASSERT_EQ ((int) sink.left.size(), total - c.delay);
        for (size_t i = 0; i < sink.left.size(); ++i)
        {
            ASSERT_EQ (sink.left[i], (float) i) << i;
            ASSERT_EQ (sink.right[i], (float) i) << i;
            ASSERT_EQ (sink.positions[i], 1000000 + (int64_t) i) << i;
            ASSERT_EQ (sink.tags[i], tags[i]) << i;
            ASSERT_EQ (sink.playing[i], playing[i]) << i;
        }
        if (c.delay == 0)
        {
            // Without a delay a block may be neither split nor joined, so the call counts must
            // match as well as the frames.
            EXPECT_EQ (sink.calls, calls);
        }
    }
}

TEST (PlayedDelay, ANewDelayKeepsWhatIsHeldAndEmptyBlocksPassWhenNothingIsHeld)
{
    auto delay = std::make_unique<PlayedDelay>();
    RecordingSink sink;
    const auto samples = ramp (1000, 0.0f);
    delay->push (sink, nullptr, nullptr, 0, 5, false, 3);
    ASSERT_EQ (sink.played.size(), 1u) << "nothing held: a block without frames passes at once";
    delay->setDelay (600);
    // 1000 frames go in and 600 stay held, so frames 0 to 399 pass at once.
    delay->push (sink, samples.data(), nullptr, 1000, 0, true, 1);
    ASSERT_EQ (sink.played.size(), 2u);
    EXPECT_EQ (sink.played[1].frames, 400);
    EXPECT_EQ (sink.played[1].right, sink.played[1].left) << "a missing right side repeats the left";
    delay->push (sink, nullptr, nullptr, 0, 1000, false, 1);
    EXPECT_EQ (sink.played.size(), 2u) << "frames are held: a block without frames is dropped";

    // a shorter delay passes the 600 frames held for the old one and all but 100 of the next block, in order
    delay->setDelay (100);
    // 600 held plus 1000 new leaves 100 to keep and 1500 to pass. They come as two calls, 600 from
    // position 400 and 900 from 2000, because one call carries a single start position and 999
    // does not lead on to 2000.
    delay->push (sink, samples.data(), samples.data(), 1000, 2000, true, 1);
    ASSERT_EQ (sink.played.size(), 4u);
    EXPECT_EQ (sink.played[2].position, 400);
    EXPECT_EQ (sink.played[2].frames, 600);
    EXPECT_EQ (sink.played[2].left.front(), samples[400]);
    EXPECT_EQ (sink.played[3].position, 2000);
    EXPECT_EQ (sink.played[3].frames, 900);
    EXPECT_EQ (delay->getDelay(), 100);
    // a longer one holds the next block back until the hold has grown to it, then passes frame for frame
    delay->setDelay (1100);
    // 100 held plus 1000 new is just the 1100 wanted, so nothing passes. The following push lets
    // 1000 go: the 100 left at 2900, then 900 from 3000.
    delay->push (sink, samples.data(), samples.data(), 1000, 3000, true, 1);
    EXPECT_EQ (sink.played.size(), 4u);
    delay->push (sink, samples.data(), samples.data(), 1000, 4000, true, 1);
    ASSERT_EQ (sink.played.size(), 6u);
    EXPECT_EQ (sink.played[4].position, 2900);
    EXPECT_EQ (sink.played[4].frames, 100);
    EXPECT_EQ (sink.played[5].position, 3000);
    EXPECT_EQ (sink.played[5].frames, 900);
    // Out-of-range delays are clamped rather than refused: -5 becomes 0, and 1048576 becomes half
    // the capacity.
    delay->setDelay (-5);
    EXPECT_EQ (delay->getDelay(), 0);
    delay->setDelay (1 << 20);
    EXPECT_EQ (delay->getDelay(), PlayedDelay::capacity / 2);
}

} // namespace
} // namespace tavelin::core
