/*
 * Measures generated audio and compares the loudness, peak, range and length with known values and
 * with ffmpeg. The fixture helpers describe sounds made by sox or ffmpeg, measureFile opens one
 * with the player's own formats and runs the measurement, and ffmpegReference gets a second set of
 * figures for the same file. FakeReader stands in where a test needs a shape or a read failure
 * that is hard to get from a real file.
 */
#include "Tests/Support/TestSupport.h"

#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Loudness/LoudnessMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace tavelin;
using namespace tavelin::test;

namespace
{
core::LoudnessResult measureFile (const juce::File& file, const std::atomic<bool>* cancel = nullptr)
{
    juce::AudioFormatManager formats;
    core::registerPlayerFormats (formats);
    auto opened = core::openReader (formats, file);
    if (opened.reader == nullptr)
    {
        // An empty result looks just like a refused measurement, so a file that cannot be opened
        // is recorded as a failure here. Otherwise the tests that expect an invalid result would
        // pass for the wrong reason.
        ADD_FAILURE() << "cannot open " << file.getFullPathName();
        return {};
    }
    return core::measureLoudness (*opened.reader, cancel);
}

struct Reference
{
    double integrated = 0, range = 0, peak = 0;
};

/** The summary of ffmpeg's own R128 filter, as a second opinion. */
Reference ffmpegReference (const juce::File& file)
{
    juce::String output;
    EXPECT_EQ (0,
               runTool ({ "ffmpeg", "-nostats", "-hide_banner", "-i", file.getFullPathName(), "-af",
                          "ebur128=peak=true", "-f", "null", "-" },
                        &output));
    // The filter also logs running values with the same labels, so only the text after the last
    // "Summary:" is searched. The match is case-sensitive, which keeps "Peak:" from stopping at
    // the heading "True peak:". getDoubleValue reads the number and ignores the unit after it.
    const auto summary = output.fromLastOccurrenceOf ("Summary:", false, false);
    auto valueAfter = [&] (const char* label) {
        return summary.fromFirstOccurrenceOf (label, false, false).trimStart().getDoubleValue();
    };
    return { valueAfter ("I:"), valueAfter ("LRA:"), valueAfter ("Peak:") };
}

juce::File sineStereo()
{
    // A sine's mean power is 3 dB below its peak, and two equal channels add 3 dB back, so a 1 kHz
    // tone at -23 dB in both channels reads about -23 LUFS.
    return fixture (
        "loudness/sine23.wav",
        { "sox", "-n", "-r", "48000", "-c", "2", "-b", "24", "{out}", "synth", "20", "sine", "1000", "vol", "-23dB" });
}

juce::File sineMono()
{
    return fixture (
        "loudness/sine23m.wav",
        { "sox", "-n", "-r", "48000", "-c", "1", "-b", "24", "{out}", "synth", "20", "sine", "1000", "vol", "-23dB" });
}

/** Pink noise in three steps of level, so the loudness range is well away from 0. */
juce::File pinkSteps()
{
    // The steps last ten seconds each, and eval=frame makes ffmpeg work out the volume again as
    // time passes. The fixed seed keeps the noise the same from run to run.
    return fixture ("loudness/pinksteps.wav",
                    { "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                      "anoisesrc=d=30:c=pink:r=48000:a=0.5:s=7", "-af",
                      "volume='if(lt(t,10),0.05,if(lt(t,20),0.5,0.15))':eval=frame", "-ac", "2", "-c:a", "pcm_s24le",
                      "-y", "{out}" });
}
/** A reader with a chosen shape whose reads can fail after a number of blocks. */
class FakeReader final : public juce::AudioFormatReader
{
public:
    // There is no stream behind this reader. The base class fields are set directly, including
    // values that a real format would not report, such as a negative length.
    FakeReader (int channels, double rate, juce::int64 length, int goodReads)
        : juce::AudioFormatReader (nullptr, "fake"), readsLeft (goodReads)
    {
        numChannels = (unsigned) channels;
        sampleRate = rate;
        lengthInSamples = length;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* dest, int channels, int offset, juce::int64, int count) override
    {
        for (int c = 0; c < channels; ++c)
            if (dest[c] != nullptr)
                for (int i = 0; i < count; ++i)
                {
                    // The buffers are typed int but hold floats, as usesFloatingPointData
                    // announces, so the bits are copied and not converted.
                    const float v = 0.1f * (float) std::sin (0.06 * i);
                    std::memcpy (dest[c] + offset + i, &v, sizeof v);
                }
        // With goodReads at 2 the first two calls succeed and the third fails.
        return readsLeft-- > 0;
    }

private:
    int readsLeft;
};
} // namespace

TEST (LoudnessMeasurement, ReaderShapesAndFailures)
{
    struct Case
    {
        const char* name;
        int channels;
        double rate;
        juce::int64 length;
        int goodReads;
        bool valid;
    };
    // The 7999 and 8000 rows enclose the lowest accepted rate. A length of 0 is valid while -1 is
    // not, and the extra 17 samples make sure that a partial block counts towards the length.
    const Case cases[] = {
        { "no channels", 0, 48000, 48000, 100, false },  { "rate too low", 2, 7999, 48000, 100, false },
        { "negative length", 2, 48000, -1, 100, false }, { "read fails in the middle", 2, 48000, 48000 * 5, 2, false },
        { "empty file", 2, 48000, 0, 100, true },        { "short last block", 1, 8000, 8000 * 3 + 17, 100, true },
    };

    for (const auto& c : cases)
    {
        // A new reader for each row, since reading uses up its count of good reads.
        FakeReader reader (c.channels, c.rate, c.length, c.goodReads);
        const auto result = core::measureLoudness (reader, nullptr);
        EXPECT_EQ (result.valid, c.valid) << c.name;
        if (c.valid)
        {
            EXPECT_NEAR (result.seconds, (double) c.length / c.rate, 1e-12) << c.name;
        }
    }
}

TEST (LoudnessMeasurement, SineMatchesTargetAndFfmpeg)
{
    const auto file = sineStereo();
    const auto result = measureFile (file);
    ASSERT_TRUE (result.valid);
    EXPECT_NEAR (result.integratedLufs, -23.0, 0.1);
    EXPECT_NEAR (result.seconds, 20.0, 1e-9);
    // ffmpeg prints one decimal, so the tolerance has to cover its rounding too.
    EXPECT_NEAR (result.integratedLufs, ffmpegReference (file).integrated, 0.1);
}

TEST (LoudnessMeasurement, MonoCountsAsDualMono)
{
    const auto mono = measureFile (sineMono());
    ASSERT_TRUE (mono.valid);
    // A single channel counted once would read about 3 dB lower, near -26.
    EXPECT_NEAR (mono.integratedLufs, -23.0, 0.1);
}

TEST (LoudnessMeasurement, PeakAndRangeAgreeWithFfmpeg)
{
    const auto file = pinkSteps();
    const auto result = measureFile (file);
    const auto reference = ffmpegReference (file);
    ASSERT_TRUE (result.valid);
    // Guards the fixture: with a range near 0 the comparison with ffmpeg below would prove little.
    EXPECT_GT (result.rangeLu, 3.0);
    EXPECT_NEAR (result.integratedLufs, reference.integrated, 0.1);
    EXPECT_NEAR (result.truePeakDbtp, reference.peak, 0.2);
    EXPECT_NEAR (result.rangeLu, reference.range, 0.5);
}

TEST (LoudnessMeasurement, SilenceIsValidAtTheFloor)
{
    const auto result = measureFile (
        fixture ("loudness/silence.wav", { "sox", "-n", "-r", "48000", "-c", "2", "{out}", "trim", "0", "5" }));
    // The levels equal those of an empty result, so the valid flag alone tells measured silence
    // from a failed measurement.
    ASSERT_TRUE (result.valid);
    EXPECT_EQ (result.integratedLufs, -70.0);
    EXPECT_EQ (result.truePeakDbtp, -70.0);
    EXPECT_EQ (result.rangeLu, 0.0);
}

TEST (LoudnessMeasurement, UnusableInputGivesTheEmptyResult)
{
    // below the lowest rate the measurement accepts
    const auto low = measureFile (
        fixture ("loudness/low6k.wav", { "sox", "-n", "-r", "6000", "-c", "1", "{out}", "synth", "2", "sine", "440" }));
    EXPECT_FALSE (low.valid);
    EXPECT_EQ (low.integratedLufs, -70.0);

    // a set cancel flag stops before the first block
    std::atomic<bool> cancel { true };
    // The same file measures as valid in the sine test, so only the flag can cause this result.
    EXPECT_FALSE (measureFile (sineStereo(), &cancel).valid);
}
