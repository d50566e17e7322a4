/*
 * Checks how TrackReader fits a soundtrack to the length of a video: a shorter track is followed
 * by silence, a longer one is faded out over the last half second. LevelReader supplies a constant
 * level, so any change in the samples read comes from TrackReader. openLevel wraps it into an
 * ExportSource, and readStretch reads from that and checks the returned success flag.
 */
#include "Source/UI/Export/TrackReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace tavelin;

namespace
{
/** A constant float reader: every sample is `level`. */
class LevelReader final : public juce::AudioFormatReader
{
public:
    LevelReader (double rate, juce::int64 length, float level) : juce::AudioFormatReader (nullptr, "level"), level (level)
    {
        // There is no stream with a header to parse, so the format fields are filled in by hand.
        numChannels = 2;
        sampleRate = rate;
        lengthInSamples = length;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    // JUCE passes int pointers even for float data; the flag set above says that the bits are
    // floats, hence the memcpy. The start position is ignored because every sample is equal.
    bool readSamples (int* const* dest, int channels, int offset, juce::int64, int count) override
    {
        // A null entry is a channel the caller does not want.
        for (int c = 0; c < channels; ++c)
            if (dest[c] != nullptr)
                for (int i = 0; i < count; ++i)
                    std::memcpy (dest[c] + offset + i, &level, sizeof level);
        return true;
    }

private:
    float level;
};

bool openLevel (core::ExportSource& source, double seconds, float level = 0.5f)
{
    core::OpenedReader opened;
    opened.reader = std::make_unique<LevelReader> (48000.0, (juce::int64) (seconds * 48000.0), level);
    return core::openExportSource (source, std::move (opened));
}

struct Stereo
{
    std::vector<float> left, right;
};

Stereo readStretch (TrackReader& reader, std::int64_t start, int count, bool expectOk = true)
{
    // A negative count would turn into a huge size_t, so the buffers are made empty for it.
    const auto size = (size_t) std::max (count, 0);
    // The filler -9 is no valid result, so samples that read leaves untouched show up.
    Stereo s { std::vector<float> (size, -9.0f), std::vector<float> (size, -9.0f) };
    float* channels[2] = { s.left.data(), s.right.data() };
    EXPECT_EQ (reader.read (start, count, channels), expectOk) << start << " + " << count;
    return s;
}
} // namespace

TEST (TrackReader, ShapeAndLimits)
{
    core::ExportSource source;
    ASSERT_TRUE (openLevel (source, 1.0));
    TrackReader reader (source, 48000);
    EXPECT_EQ (reader.sampleRate(), 48000.0);
    EXPECT_EQ (reader.numChannels(), 2);
    EXPECT_EQ (reader.lengthInSamples(), 48000);
    EXPECT_FALSE (reader.isLive());
    // Refused are a start before 0, an end past the length (47995 + 10 = 48005) and a negative
    // count.
    readStretch (reader, -1, 10, false);
    readStretch (reader, 47995, 10, false);
    readStretch (reader, 0, -1, false);
    // 47990 + 10 ends exactly at the length, which is allowed. The level stays 0.5: a track as
    // long as the video is not faded.
    const auto s = readStretch (reader, 47990, 10);
    EXPECT_EQ (s.left, std::vector<float> (10, 0.5f));
    EXPECT_EQ (s.right, std::vector<float> (10, 0.5f));
}

TEST (TrackReader, AShortOwnTrackEndsInSilence)
{
    // 10 s of sound under a 60 s video
    core::ExportSource source;
    ASSERT_TRUE (openLevel (source, 10.0));
    TrackReader reader (source, 60 * 48000);
    // The stretch starts at 479000, so the sound's end at 480000 falls after 1000 samples.
    const auto across = readStretch (reader, 480000 - 1000, 3000);
    for (int i = 0; i < 3000; ++i)
    {
        ASSERT_EQ (across.left[(size_t) i], i < 1000 ? 0.5f : 0.0f) << i;
        ASSERT_EQ (across.right[(size_t) i], i < 1000 ? 0.5f : 0.0f) << i;
    }
    const auto end = readStretch (reader, 60 * 48000 - 4096, 4096);
    EXPECT_EQ (end.left, std::vector<float> (4096, 0.0f));
}

TEST (TrackReader, ALongOwnTrackFadesOverTheVideosLastHalfSecond)
{
    // 5 minutes of sound under a 3-minute video
    core::ExportSource source;
    ASSERT_TRUE (openLevel (source, 300.0));
    const std::int64_t frames = 180 * 48000;
    TrackReader reader (source, frames);
    const int fade = 24000;
    const std::int64_t start = frames - fade - 100;
    const auto tail = readStretch (reader, start, fade + 100);
    for (int i = 0; i < fade + 100; ++i)
    {
        const std::int64_t q = start + i;
        // 24000 samples before the end the gain is still 1; one sample later it is 23999 / 24000.
        const float expected = frames - q < fade ? 0.5f * (float) (frames - q) / (float) fade : 0.5f;
        ASSERT_NEAR (tail.left[(size_t) i], expected, 1e-6f) << i;
        ASSERT_NEAR (tail.right[(size_t) i], expected, 1e-6f) << i;
    }
    // The last sample has gain 1 / 24000, not 0.
    EXPECT_NEAR (tail.left.back(), 0.5f / (float) fade, 1e-7f);
}
