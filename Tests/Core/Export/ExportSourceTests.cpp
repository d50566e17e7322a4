/*
 * Checks the sound that export reads: opening a source, converting its rate, folding its channels
 * and returning frames from a ring by position. Readers that compute their samples allow exact
 * comparisons, while files made with sox and ffmpeg bring in the real decoders; tests that need
 * those tools skip when they are missing. The usual path is openFunction or openExportSource,
 * which fills an ExportSource, then readFrames, whose result is compared with the generating
 * function, a known level or a second reader of the same file. Reads may go backwards, in which
 * case decoding starts again.
 */
#include "Source/Core/Audio/GaplessProbe.h"
#include "Source/Core/Audio/OutputStage.h"
#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Eq/EqPreset.h"
#include "Source/Core/Export/ExportSource.h"
#include "Source/Core/Playback/Downmix.h"
#include "Source/Platform/MediaFoundationAudioFormat.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace tavelin;
using tavelin::test::fixture;

namespace
{
/** A float reader whose sample at frame i of channel c is value (c, i). */
class FunctionReader final : public juce::AudioFormatReader
{
public:
    // There is no stream behind this reader, so the base class gets a null one. In the
    // initialiser, the value outside the parentheses is the member and the one inside is the
    // parameter.
    FunctionReader (int channels, double rate, juce::int64 length, std::function<float (int, juce::int64)> value)
        : juce::AudioFormatReader (nullptr, "function"), value (std::move (value))
    {
        numChannels = (unsigned) channels;
        sampleRate = rate;
        lengthInSamples = length;
        bitsPerSample = 32;
        // JUCE passes sample buffers as int pointers; this flag says that the 32 bits in them are
        // floats. Without it the same bits would be taken for integers.
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* dest, int channels, int offset, juce::int64 start, int count) override
    {
        // A null destination means that the caller does not want that channel, so it is skipped.
        for (int c = 0; c < channels; ++c)
            if (dest[c] != nullptr)
                for (int i = 0; i < count; ++i)
                {
                    // Frames past the end are filled with silence, and value is not called for
                    // them.
                    const float v = start + i < lengthInSamples ? value (c, start + i) : 0.0f;
                    // Copies the float's bits unchanged into the int buffer; an assignment would
                    // convert the number to an integer instead.
                    std::memcpy (dest[c] + offset + i, &v, sizeof v);
                }
        return true;
    }

private:
    std::function<float (int, juce::int64)> value;
};

// Wraps a bare reader in the type that openExportSource takes. The fields not set here keep their
// defaults.
core::OpenedReader openedOf (std::unique_ptr<juce::AudioFormatReader> reader)
{
    core::OpenedReader opened;
    opened.reader = std::move (reader);
    opened.formatName = "function";
    return opened;
}

bool openFunction (core::ExportSource& source, int channels, double rate, juce::int64 length,
                   std::function<float (int, juce::int64)> value)
{
    return core::openExportSource (
        source, openedOf (std::make_unique<FunctionReader> (channels, rate, length, std::move (value))));
}

// every frame its own value, exact in float
float ramp (int channel, juce::int64 i)
{
    // 7919 is odd, so the values repeat only after 65,536 frames and a read at a wrong position
    // shows. A whole number below 65,536 divided by 65,536 is exact in float, which lets the tests
    // compare with == instead of a tolerance. Frame 1 of channel 0 is 7919 / 65536 - 0.5, about
    // -0.379; the step of 31 between channels reveals a swap.
    return (float) ((i * 7919 + channel * 31) % 65536) / 65536.0f - 0.5f;
}

struct Frames
{
    std::vector<float> left, right;
};

// count must not be negative, because it sizes the vectors; the tests of bad ranges call
// readRingFrames directly. Without ok, a refused read fails the running test; with it, the caller
// gets the result to judge.
Frames readFrames (core::ExportSource& source, std::int64_t start, std::int64_t count, bool* ok = nullptr)
{
    Frames f { std::vector<float> ((size_t) count), std::vector<float> ((size_t) count) };
    const bool done = core::readRingFrames (source, start, count, f.left.data(), f.right.data());
    if (ok != nullptr)
        *ok = done;
    else
        EXPECT_TRUE (done) << start << " + " << count;
    return f;
}

// Root mean square of count samples starting at from. The range must lie inside x and must not be
// empty. A sine of peak 0.5 gives 0.5 / sqrt(2), about 0.354.
double rms (const std::vector<float>& x, size_t from, size_t count)
{
    double sum = 0.0;
    for (size_t i = from; i < from + count; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) count);
}

juce::File sineFile (int rate, int channels, const char* seconds, const char* extension = ".wav")
{
    // -D turns dither off and -R keeps random numbers repeatable, so the same command gives the
    // same samples.
    juce::StringArray command { "sox", "-D", "-R", "-n", "-r", juce::String (rate), "-c", juce::String (channels),
                                "-b", "16", "{out}", "synth", seconds };
    // Each channel gets its own pitch, 300 Hz, 500 Hz, 700 Hz and so on, so that channels differ
    // once they are mixed or swapped.
    for (int c = 0; c < channels; ++c)
        command.addArray ({ "sine", juce::String (300 + 200 * c) });
    command.addArray ({ "vol", "0.5" });
    // Rate, channels and length are all part of the name, so different sounds do not share a file.
    return fixture ("export_sound/sine_" + juce::String (rate) + "_" + juce::String (channels) + "_" + seconds
                        + extension,
                    command);
}

struct Formats
{
    juce::AudioFormatManager manager;
    Formats()
    {
        core::registerPlayerFormats (manager);
        platform::addMediaFoundationFormat (manager);
    }
};
} // namespace

TEST (ExportSound, RatesOfTheRing)
{
    // rates that round to 44,100 pass as they are; every other rate becomes 48,000
    struct Case
    {
        double rate;
        double output;
        std::int64_t frames;
    };
    // The row with 44099.6 keeps its 44,100 frames, which shows that the samples are relabelled
    // and not resampled.
    const Case cases[] = { { 44100.0, 44100.0, 44100 }, { 44099.6, 44100.0, 44100 }, { 48000.0, 48000.0, 48000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        core::ExportSource source;
        ASSERT_TRUE (openFunction (source, 2, c.rate, c.frames, ramp));
        EXPECT_EQ (source.sourceRate, c.rate);
        EXPECT_EQ (source.sampleRate, c.output);
        EXPECT_EQ (source.length, c.frames);
        // Starting at frame 1000 checks the position as well as the values. Exact equality also
        // rules out that a filter ran over the sound.
        const auto f = readFrames (source, 1000, 4000);
        for (int i = 0; i < 4000; ++i)
        {
            ASSERT_EQ (f.left[(size_t) i], ramp (0, 1000 + i)) << i;
            ASSERT_EQ (f.right[(size_t) i], ramp (1, 1000 + i)) << i;
        }
    }
}

TEST (ExportSound, OtherRatesAreConvertedTo48k)
{
    if (! test::haveTool ("sox"))
        GTEST_SKIP() << "sox is missing";
    Formats formats;
    for (const int rate : { 22050, 32000, 88200, 96000 })
    {
        SCOPED_TRACE (rate);
        const auto file = sineFile (rate, 2, "0.5");
        core::ExportSource source;
        ASSERT_TRUE (core::openExportSource (source, formats.manager, file));
        EXPECT_EQ (source.sourceRate, (double) rate);
        EXPECT_EQ (source.sampleRate, 48000.0);
        const std::int64_t frames = rate / 2;
        // Adding rate - 1 rounds the division up, so that a last partial frame is kept. For these
        // half-second files it comes out even: 11,025 frames at 22,050 Hz make 24,000.
        EXPECT_EQ (source.length, (frames * 48000 + rate - 1) / rate);
        // the whole length is there, and the sine keeps its level through the converter
        const auto f = readFrames (source, 0, source.length);
        // Leaves out 4000 frames at each end of the 24,000, where the converter's filter meets the
        // edges of the sound.
        EXPECT_NEAR (rms (f.left, 4000, 16000), 0.5 / std::sqrt (2.0), 0.01);
        EXPECT_NEAR (rms (f.right, 4000, 16000), 0.5 / std::sqrt (2.0), 0.01);
        // A read one frame too long is refused as a whole and not shortened.
        EXPECT_FALSE (core::readRingFrames (source, 0, source.length + 1, nullptr, nullptr));
    }
}

TEST (ExportSound, MonoGivesEqualChannels)
{
    core::ExportSource source;
    ASSERT_TRUE (openFunction (source, 1, 48000.0, 20000, ramp));
    const auto f = readFrames (source, 0, 20000);
    EXPECT_EQ (f.left, f.right);
    // The single channel arrives at its full level; folding it to two sides does not lower it.
    EXPECT_EQ (f.left[123], ramp (0, 123));
}

TEST (ExportSound, NonFiniteSamplesBecomeZeroAndLoudOnesAreClamped)
{
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 7.5f, -7.5f, 0.25f };
    core::ExportSource source;
    // 44,100 Hz passes without conversion. A resampling filter would smear the six values into
    // each other and the exact comparison below would fail.
    ASSERT_TRUE (openFunction (source, 2, 44100.0, 6, [&] (int, juce::int64 i) { return values[i]; }));
    const auto f = readFrames (source, 0, 6);
    // Infinity becomes zero like NaN and not the limit of 4, while finite values are held between
    // -4 and 4.
    const std::vector<float> expected { 0.0f, 0.0f, 0.0f, 4.0f, -4.0f, 0.25f };
    EXPECT_EQ (f.left, expected);
    EXPECT_EQ (f.right, expected);

    // the equalizer copy at flat settings leaves 4.0 as it is; the writer's clip then makes it 1.0
    core::OutputStage stage;
    core::EqPreset flat;
    core::prepareExportEqualizer (stage, flat, source.sampleRate);
    juce::AudioBuffer<float> buffer (2, 8192);
    buffer.clear();
    for (int i = 0; i < 8192; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 4.0f);
    stage.process (buffer, 0, 8192);
    // Reads near the end of the block, so that whatever the stage does at its start has had 8000
    // frames to settle.
    const float settled = buffer.getSample (0, 8000);
    EXPECT_NEAR (settled, 4.0f, 0.05f);
    EXPECT_EQ (std::clamp (settled, -1.0f, 1.0f), 1.0f);
}

TEST (ExportSound, ReadLimitsAndRestart)
{
    // Longer than the ring keeps, so that early frames really are lost later in the test.
    const std::int64_t total = 2'100'000;
    core::ExportSource source;
    ASSERT_TRUE (openFunction (source, 2, 44100.0, total, ramp));

    struct Case
    {
        std::int64_t start, count;
        bool accepted;
    };
    // 524,288 frames are the most for one read. An empty read exactly at the end is accepted, and
    // one frame beyond the end is not. Null destinations are allowed, so these cases check just
    // the limits.
    const Case cases[] = { { 0, 524'289, false }, { 0, 524'288, true }, { -1, 10, false }, { 0, -1, false },
                           { total - 10, 11, false }, { total - 10, 10, true }, { total, 0, true } };
    for (const auto& c : cases)
        EXPECT_EQ (core::readRingFrames (source, c.start, c.count, nullptr, nullptr), c.accepted)
            << c.start << " + " << c.count;

    // frames 0..99 are long overwritten once 2,000,000 are read: decoding starts again and still returns them
    const int before = source.restarts;
    const auto late = readFrames (source, 2'000'000, 100);
    EXPECT_EQ (late.left[0], ramp (0, 2'000'000));
    // Proves that frames 0 to 99 have left the ring; otherwise the read below could be served
    // without a restart.
    EXPECT_GT (source.oldest, 100);
    const auto early = readFrames (source, 0, 100);
    // The late read and the early one together cost a single restart.
    EXPECT_EQ (source.restarts, before + 1);

    // A source read from the start for the first time gives the reference: a restart must return
    // the very same samples.
    core::ExportSource fresh;
    ASSERT_TRUE (openFunction (fresh, 2, 44100.0, total, ramp));
    const auto first = readFrames (fresh, 0, 100);
    EXPECT_EQ (early.left, first.left);
    EXPECT_EQ (early.right, first.right);
    EXPECT_EQ (fresh.restarts, 0);

    core::ExportSource closed;
    // A source that was never opened refuses even an empty read at 0.
    EXPECT_FALSE (core::readRingFrames (closed, 0, 0, nullptr, nullptr));
}

TEST (ExportSound, FilesThatDoNotOpen)
{
    Formats formats;
    const auto folder = test::makeTempFolder ("export_sound");
    const auto text = folder.getChildFile ("notes.wav");
    // The extension says WAV and the content does not, so the refusal has to come from reading the
    // file.
    ASSERT_TRUE (text.replaceWithText ("not a sound"));
    core::ExportSource source;
    EXPECT_FALSE (core::openExportSource (source, formats.manager, text));
    EXPECT_FALSE (core::openExportSource (source, formats.manager, folder.getChildFile ("absent.wav")));
    // After a failed open the source holds no decoder.
    EXPECT_EQ (source.decoder, nullptr);
    // A rate of 999 Hz, no channels and no frames are each refused, with the other values valid in
    // each call.
    EXPECT_FALSE (openFunction (source, 2, 999.0, 1000, ramp));
    EXPECT_FALSE (openFunction (source, 0, 48000.0, 1000, ramp));
    EXPECT_FALSE (openFunction (source, 2, 48000.0, 0, ramp));
    // Stepping a source without a decoder returns false instead of using the null pointer.
    EXPECT_FALSE (core::decodeStep (source));
}

TEST (ExportSound, SurroundFlacFoldsAsPlaybackFoldsIt)
{
    if (! test::haveTool ("sox"))
        GTEST_SKIP() << "sox is missing";
    Formats formats;
    const auto file = sineFile (48000, 6, "0.25", ".flac");
    core::ExportSource source;
    ASSERT_TRUE (core::openExportSource (source, formats.manager, file));
    ASSERT_EQ (source.length, 12000);
    const auto f = readFrames (source, 0, source.length);

    // A second reader of the same file supplies the six channels unfolded, and the expected sides
    // are then summed by hand from the weights of makeDownmix.
    auto opened = core::openReader (formats.manager, file);
    ASSERT_NE (opened.reader, nullptr);
    ASSERT_EQ (opened.reader->numChannels, 6u);
    const auto codec = opened.reader->metadataValues.getValue ("codec", {});
    const auto mix = core::makeDownmix (6, core::channelLayoutFamily (opened.formatName, codec));
    // A direct mix would mean that nothing is folded, and the comparison below would prove
    // nothing.
    ASSERT_FALSE (mix.direct);
    juce::AudioBuffer<float> all (6, 12000);
    ASSERT_TRUE (opened.reader->read (&all, 0, 12000, 0, true, true));
    // Every seventh frame is enough and keeps the number of checks near 1,700.
    for (int i = 0; i < 12000; i += 7)
    {
        float l = 0.0f, r = 0.0f;
        for (int c = 0; c < 6; ++c)
        {
            l += mix.left[c] * all.getSample (c, i);
            r += mix.right[c] * all.getSample (c, i);
        }
        ASSERT_NEAR (f.left[(size_t) i], l, 1e-6f) << i;
        ASSERT_NEAR (f.right[(size_t) i], r, 1e-6f) << i;
    }
    // Two silent results would also agree, so the level is checked as well.
    EXPECT_GT (rms (f.left, 0, 12000), 0.05);
}

TEST (ExportSound, AacTakesThePlayersGaplessLength)
{
    if (! test::haveTool ("sox") || ! test::haveTool ("ffmpeg"))
        GTEST_SKIP() << "sox or ffmpeg is missing";
    Formats formats;
    const auto wav = sineFile (48000, 2, "1");
    const auto m4a = fixture ("export_sound/sine_48000_2_1.m4a",
                              { "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav.getFullPathName().toRawUTF8(),
                                "-c:a", "aac", "-b:a", "128k", "{out}" });
    auto opened = core::openReader (formats.manager, m4a);
    ASSERT_NE (opened.reader, nullptr);
    // The span below is computed from the probes' gapless values, so they must be there.
    ASSERT_TRUE (opened.probes.has_value());
    const auto span = core::playableSpan (opened.reader->lengthInSamples, opened.probes->gapless, opened.codec);

    core::ExportSource source;
    ASSERT_TRUE (core::openExportSource (source, formats.manager, m4a));
    EXPECT_EQ (source.length, span.length);
    // AAC codes blocks of 1024 frames, and 48,000 is no multiple of that, so the decoder's raw
    // output is longer than the original second. The exact length shows that the padding was cut.
    EXPECT_EQ (source.length, 48000);
    const auto f = readFrames (source, 0, source.length);
    // The tolerance is twice that of the WAV test because the coding is lossy.
    EXPECT_NEAR (rms (f.left, 8000, 32000), 0.5 / std::sqrt (2.0), 0.02);
}
