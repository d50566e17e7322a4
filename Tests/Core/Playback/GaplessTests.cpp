// Gapless joins: a sine cut in two and played as two entries must come out as the uncut sine.

#include "HandoverSupport.h"

#include "Source/Core/Loudness/LoudnessMeasurement.h"
#include "Source/Core/Loudness/LoudnessResult.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace tavelin;
using namespace tavelin::test;

namespace
{
constexpr int64_t totalFrames = 132300; // 3 s at 44.1 kHz
constexpr int64_t joinFrame = 66150; // the cut, at 1.5 s
constexpr int64_t tail = 4096; // pulled past the end: must be silent
constexpr int64_t fadeInFrames = 400; // the device start fades in over 8 ms (353 frames at 44.1 kHz)

struct Sine
{
    juce::File whole, first, second;
};

// 997 Hz shares no period with the block sizes or the cut, so a lost or repeated frame shows in the phase
const Sine& sine()
{
    static const Sine s = [] {
        Sine made;
        made.whole = toneWav ("sine997.wav", 3.0, 997.0);
        made.first = cutWav (made.whole, "sine997_a.wav", 0, joinFrame);
        made.second = cutWav (made.whole, "sine997_b.wav", joinFrame, -1);
        return made;
    }();
    return s;
}

int64_t silentFrom (const Frames& x, int64_t from)
{
    for (int64_t i = from; i < x.size(); ++i)
        if (x.left[(size_t) i] != 0.0f || x.right[(size_t) i] != 0.0f)
            return i;
    return -1;
}

double rms (const Frames& x, int64_t from, int n)
{
    double sum = 0.0;
    for (int64_t i = from; i < from + n; ++i)
        sum += (double) x.left[(size_t) i] * x.left[(size_t) i];
    return std::sqrt (sum / n);
}
} // namespace

TEST (Gapless, CutWavEqualsTheUncutFileAt44100)
{
    const auto& s = sine();
    const auto whole = readWav (s.whole);
    ASSERT_EQ (whole.size(), totalFrames);

    const auto single = playQueue (44100.0, { entry (s.whole, 1) }, totalFrames + tail);
    const auto joined = playQueue (44100.0, { entry (s.first, 1), entry (s.second, 2) }, totalFrames + tail);
    ASSERT_EQ (joined.size(), totalFrames + tail);

    // sample for sample, fade-in included
    EXPECT_EQ (maxDifference (joined, single, 0, totalFrames + tail), 0.0f);
    EXPECT_EQ (maxDifference (joined, whole, fadeInFrames, totalFrames), 0.0f);
    EXPECT_EQ (silentFrom (joined, totalFrames), -1) << "frames after the end";
}

TEST (Gapless, CutWavEqualsTheUncutFileConvertedTo48000)
{
    const auto& s = sine();
    constexpr int64_t converted = 144000; // ceil (132300 x 48000 / 44100)
    const auto single = playQueue (48000.0, { entry (s.whole, 1) }, converted + tail);
    const auto joined = playQueue (48000.0, { entry (s.first, 1), entry (s.second, 2) }, converted + tail);

    EXPECT_LE (maxDifference (joined, single, 0, converted + tail), 1.0e-6f);
    EXPECT_GT (rms (joined, converted - 256, 256), 0.3);
    EXPECT_EQ (silentFrom (joined, converted), -1);
}

TEST (Gapless, PositionEntryAndStartedEventsSwitchAtTheJoin)
{
    const auto& s = sine();
    EngineRun run (44100.0, { entry (s.first, 11), entry (s.second, 12) });
    auto& engine = run.engine();

    // blocks of 500: the join falls inside the block [66000, 66500)
    while (run.pulled() < totalFrames)
    {
        run.pull (500);
        const auto end = run.pulled();
        if (end <= joinFrame)
        {
            ASSERT_EQ (engine.currentEntry(), 11) << end;
            ASSERT_DOUBLE_EQ (engine.positionSeconds(), (double) end / 44100.0) << end;
        }
        else if (end <= totalFrames)
        {
            ASSERT_EQ (engine.currentEntry(), 12) << end;
            ASSERT_DOUBLE_EQ (engine.positionSeconds(), (double) (end - joinFrame) / 44100.0) << end;
            ASSERT_DOUBLE_EQ (engine.lengthSeconds(), 1.5);
        }
    }
    for (int i = 0; i < 100 && run.recorder().count (EngineEvent::finished) == 0; ++i)
        run.pull (512);

    EXPECT_EQ (run.startedKeys(), (std::vector<int64_t> { 11, 12 }));
    EXPECT_EQ (run.recorder().count (EngineEvent::finished), 1);
}

// A reader on another thread, as the message thread's timers are, must never see the key of one entry with the
// times of the next (the old key with the new length and place read as the old track restarting).
TEST (Gapless, HeardTrackReadsKeyAndTimesOfOneEntryAcrossJoins)
{
    constexpr int entries = 150;
    const auto& s = sine();
    std::vector<core::TrackRequest> queue;
    std::vector<int64_t> lengths (entries + 1);
    for (int i = 1; i <= entries; ++i)
    {
        lengths[(size_t) i] = 300 + 7 * i; // a length per key, so that a mixed read shows
        queue.push_back (entry (cutWav (s.whole, "join_" + juce::String (i) + ".wav", 0, lengths[(size_t) i]), i));
    }
    int64_t total = 0;
    for (const auto length : lengths)
        total += length;

    EngineRun run (44100.0, queue);
    std::atomic<bool> done { false };
    std::atomic<int> mixed { 0 }, looks { 0 };
    std::thread reader ([&] {
        while (! done.load())
        {
            const auto heard = run.engine().snapshot();
            looks.fetch_add (1);
            if (heard.entryKey == 0)
                continue;
            const auto frames = std::llround (heard.lengthSeconds * 44100.0);
            if (heard.entryKey < 1 || heard.entryKey > entries || frames != lengths[(size_t) heard.entryKey]
                || heard.positionSeconds > heard.lengthSeconds)
                mixed.fetch_add (1);
        }
    });
    // blocks shorter than an entry, so that every join falls inside one
    while (run.pulled() < total)
        run.pull (128);
    done = true;
    reader.join();

    EXPECT_EQ (mixed.load(), 0);
    EXPECT_GT (looks.load(), entries);
    EXPECT_EQ (run.startedKeys().size(), (size_t) entries);
}

TEST (Gapless, LoudnessGainStepsAtTheJoinSample)
{
    // a quiet and a loud file, measured as the player measures them, joined inside a 512-frame block
    auto level = [] (const char* name, const char* volume) {
        return fixture (juce::String ("handover/") + name,
                        juce::StringArray { "sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", "{out}", "synth",
                                            "1.5", "sine", "997", "vol", volume });
    };
    const juce::File files[] = { level ("quiet_m30.wav", "0.0316"), level ("loud_m10.wav", "0.316") };
    const double expectedLufs[] = { -30.0, -10.0 };
    float gains[2] {};
    Frames halves[2];
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (int i = 0; i < 2; ++i)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (files[i]));
        ASSERT_NE (reader, nullptr);
        const auto measured = core::measureLoudness (*reader, nullptr);
        ASSERT_TRUE (measured.valid);
        ASSERT_NEAR (measured.integratedLufs, expectedLufs[i], 0.5);
        gains[i] = core::normalisationGain (1, measured, std::nullopt, -18.0, -1.0);
        halves[i] = readWav (files[i]);
    }
    ASSERT_FLOAT_EQ (gains[0], 12.0f); // clamped
    ASSERT_NEAR (gains[1], -8.0f, 0.5f);

    const auto out = playQueue (44100.0, { entry (files[0], 1, gains[0]), entry (files[1], 2, gains[1]) }, totalFrames);
    // every sample is its file's sample times its own gain: the quiet file up to its last frame, the loud one
    // from its first (the device start's fade-in aside)
    for (int64_t p = fadeInFrames; p < totalFrames; ++p)
    {
        const int i = p < joinFrame ? 0 : 1;
        const float g = (float) std::pow (10.0, gains[i] / 20.0);
        const float x = halves[i].left[(size_t) (p - (i == 0 ? 0 : joinFrame))];
        ASSERT_NEAR (out.left[(size_t) p], x * g, 1.0e-5f) << p;
    }
}

TEST (Gapless, GainChangedWhileTheNextEntryWaitsIsTheOneItStartsWith)
{
    // the second entry is decoded and its record waits in the ring when its gain changes
    const auto& s = sine();
    const auto whole = readWav (s.whole);
    EngineRun run (44100.0, { entry (s.first, 1), entry (s.second, 2) });
    ASSERT_TRUE (run.recorder().pumpUntil ([&] { return run.engine().handoversWaiting() == 1; }, 20000, 1));
    run.engine().setTrackGain (2, -2.0f);
    run.pullTo (totalFrames);
    const auto out = run.output();

    const float after = (float) std::pow (10.0, -2.0 / 20.0);
    EXPECT_EQ (maxDifference (out, whole, fadeInFrames, joinFrame), 0.0f);
    for (int64_t p = joinFrame; p < totalFrames; ++p)
        ASSERT_NEAR (out.left[(size_t) p], whole.left[(size_t) p] * after, 1.0e-6f) << p;
}

//==============================================================================
// Encoded halves: each is trimmed by its own gapless data (LAME header, MP4 edit list). The join is compared with
// the uncut file encoded the same way: any lost or repeated frame shifts the second half against it.

struct EncodedCase
{
    const char* name;
    juce::File (*encode) (const juce::File&, const juce::String&);
    const char* extension;
};

void PrintTo (const EncodedCase& c, std::ostream* out)
{
    *out << c.name;
}

class GaplessEncoded : public ::testing::TestWithParam<EncodedCase>
{};

TEST_P (GaplessEncoded, CutFilesJoinWithoutGapOrRepeat)
{
    const auto& c = GetParam();
    const auto& s = sine();
    const juce::String ext (c.extension);
    const auto whole = c.encode (s.whole, "sine997" + ext);
    const auto first = c.encode (s.first, "sine997_a" + ext);
    const auto second = c.encode (s.second, "sine997_b" + ext);

    const auto reference = playQueue (44100.0, { entry (whole, 1) }, totalFrames + tail);
    const auto joined = playQueue (44100.0, { entry (first, 1), entry (second, 2) }, totalFrames + tail);

    // both trimmed to the real length: sound up to the last frame, nothing after it
    EXPECT_GT (rms (reference, totalFrames - 256, 256), 0.3);
    EXPECT_GT (rms (joined, totalFrames - 256, 256), 0.3);
    EXPECT_EQ (silentFrom (reference, totalFrames), -1);
    EXPECT_EQ (silentFrom (joined, totalFrames), -1);

    // aligned with the reference on both sides of the join
    EXPECT_EQ (bestLag (joined, reference, joinFrame - 8192, joinFrame - 1024, 40), 0);
    EXPECT_EQ (bestLag (joined, reference, joinFrame + 1024, joinFrame + 8192, 40), 0);
    EXPECT_GT (correlation (joined, reference, joinFrame - 2048, joinFrame + 2048), 0.99);

    // no gap: the sine's level holds in every short window around the join
    for (int64_t from = joinFrame - 2048; from < joinFrame + 2048; from += 64)
        ASSERT_GT (rms (joined, from, 128), 0.3) << "at frame " << from;
}

INSTANTIATE_TEST_SUITE_P (Codecs, GaplessEncoded,
                          ::testing::Values (EncodedCase { "Mp3", mp3Of, ".mp3" },
                                             EncodedCase { "Aac", m4aOf, ".m4a" }),
                          [] (const auto& info) { return std::string (info.param.name); });
