/*
 * Checks which start second findBestMoment picks and what analyseForBestMoment leaves in the
 * analysis it is picked from. The first two tests fill a MomentAnalysis by hand and need no audio.
 * The other two analyse a file made with sox and skip without it, though the closed source is
 * checked before that. Rows with moments expect the best score inside the track, the others a
 * window chosen by loudness, or 0.
 */
#include "Source/UI/Export/BestMoment.h"

#include "Source/Core/Audio/ReaderOpener.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tavelin;

namespace
{
/** Loudness bins of 0.5 s over `seconds`, at -60 dB except the loud stretches [from, to) at -10 dB. */
MomentAnalysis quietWith (double seconds, std::vector<std::pair<double, double>> loud = {})
{
    MomentAnalysis a;
    const auto bins = (size_t) std::ceil (seconds / 0.5);
    a.loudness.assign (bins, -60.0f);
    // A stretch is turned into bin numbers, the end not included: [11.5, 12) is bin 23 alone. The
    // test against bins cuts off what lies past the end.
    for (const auto& [from, to] : loud)
        for (size_t i = (size_t) (from / 0.5); i < (size_t) (to / 0.5) && i < bins; ++i)
            a.loudness[i] = -10.0f;
    return a;
}
} // namespace

TEST (BestMoment, ChoiceTable)
{
    struct Case
    {
        const char* name;
        MomentAnalysis analysis;
        double length;
        double expected;
    };
    auto with = [] (MomentAnalysis a, auto change) {
        change (a);
        return a;
    };
    // The rows with starts 0, 12, 44 pin the window edges: bin 23 ends at 12 s and belongs to the
    // first window, bin 24 starts there and belongs to the second. On the plain grid, 40 to 44 s
    // falls into [32, 48), hence 32.
    const Case cases[] = {
        { "equal scores: the earlier", with (quietWith (120), [] (auto& a) { a.moments = { { 95, 0.8f }, { 40, 0.8f } }; }),
          120, 40 },
        { "equal scores in order", with (quietWith (120), [] (auto& a) { a.moments = { { 40, 0.8f }, { 95, 0.8f } }; }),
          120, 40 },
        { "a moment at the length counts, one at -1 s not",
          with (quietWith (100), [] (auto& a) { a.moments = { { -1, 0.9f }, { 100, 0.5f }, { 100.5, 0.95f } }; }), 100,
          100 },
        { "the highest score", with (quietWith (100), [] (auto& a) { a.moments = { { 10, 0.2f }, { 50, 0.7f } }; }),
          100, 50 },
        { "starts 20, 52, 84: the 16 s grid",
          with (quietWith (100, { { 32, 48 } }), [] (auto& a) { a.phraseStarts = { 20, 52, 84 }; }), 100, 32 },
        { "windows [0, 12): the bin before 12 s",
          with (quietWith (60, { { 11.5, 12 } }), [] (auto& a) { a.phraseStarts = { 0, 12, 44 }; }), 60, 0 },
        { "windows [12, 44)", with (quietWith (60, { { 12, 12.5 } }), [] (auto& a) { a.phraseStarts = { 0, 12, 44 }; }),
          60, 12 },
        { "windows [44, 60)", with (quietWith (60, { { 59.5, 60 } }), [] (auto& a) { a.phraseStarts = { 0, 12, 44 }; }),
          60, 44 },
        { "10, 8, 30: 8 is dropped", with (quietWith (60, { { 8, 10 } }), [] (auto& a) { a.phraseStarts = { 10, 8, 30 }; }),
          60, 10 },
        { "no starts: the grid", quietWith (60, { { 40, 44 } }), 60, 32 },
        { "no loudness", MomentAnalysis {}, 60, 0 },
        { "no bin length", with (quietWith (60, { { 40, 44 } }), [] (auto& a) { a.binSeconds = 0.0; }), 60, 0 },
        { "a track of length 0", quietWith (10), 0, 0 },
        { "a negative length", quietWith (10), -5, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (findBestMoment (c.analysis, c.length), c.expected);
    }
}

TEST (BestMoment, NearTiesGoToTheEarlierWindow)
{
    auto a = quietWith (32);
    // the second window's power is a hair above the first's, within the 1.0000001 margin
    const float db = 0.0f;
    // 64 bins, 32 to each window of 16 s. 2e-7 dB more is a factor of about 1.00000005 in power,
    // inside the margin. The level is 0 dB because a float near -10 can't hold so small a step.
    for (size_t i = 0; i < a.loudness.size(); ++i)
        a.loudness[i] = i < 32 ? db : db + 2e-7f;
    EXPECT_EQ (findBestMoment (a, 32), 0.0);
    // 1 dB more in one bin raises the window's mean power by about 0.8 %, far outside the margin.
    a.loudness.back() = db + 1.0f;
    EXPECT_EQ (findBestMoment (a, 32), 16.0);
}

namespace
{
juce::File drumsFile()
{
    using tavelin::test::fixture;
    // quiet noise for two minutes; kicks every half second from 70 to 80 s
    const auto noise = fixture ("best_moment/noise120.wav", { "sox", "-D", "-R", "-n", "-r", "44100", "-c", "2", "-b",
                                                               "16", "{out}", "synth", "120", "pinknoise", "vol", "0.02" });
    // A kick of 0.5 s played 20 times makes 10 s; with 70 s of silence before and 40 s after, the
    // file is as long as the noise.
    const auto kicks = fixture ("best_moment/kicks120.wav",
                                { "sox", "-D", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", "{out}", "synth",
                                  "0.5", "sine", "55", "fade", "q", "0", "0.5", "0.45", "repeat", "19", "pad", "70",
                                  "40" });
    return fixture ("best_moment/drums120.wav",
                    juce::StringArray { "sox", "-D", "-m", noise.getFullPathName(), kicks.getFullPathName(), "{out}" });
}
} // namespace

TEST (BestMoment, LoudDrumsInQuietNoiseAreFound)
{
    if (! test::haveTool ("sox"))
        GTEST_SKIP() << "sox is missing";
    juce::AudioFormatManager formats;
    core::registerPlayerFormats (formats);
    core::ExportSource source;
    ASSERT_TRUE (core::openExportSource (source, formats, drumsFile()));
    ASSERT_EQ (source.length, 120 * 44100);

    MomentAnalysis analysis;
    std::atomic<bool> stop { false };
    ASSERT_TRUE (analyseForBestMoment (source, analysis, stop));
    EXPECT_EQ (analysis.binSeconds, 0.5);
    // 120 s in bins of 0.5 s. Bin 150 starts at 75 s, among the kicks, and bin 40 at 20 s, where
    // there is just noise.
    EXPECT_EQ (analysis.loudness.size(), 240u);
    // the loud bins are where the kicks are
    EXPECT_GT (analysis.loudness[150], analysis.loudness[40] + 10.0f);
    const double best = findBestMoment (analysis, 120.0);
    // The result may come before the first kick, as it can be the start of a window: on the 16 s
    // grid, [64, 80) holds all the kicks.
    EXPECT_GE (best, 60.0);
    EXPECT_LE (best, 80.0);
}

TEST (BestMoment, StopFlagAndUnusableSources)
{
    juce::AudioFormatManager formats;
    core::registerPlayerFormats (formats);
    std::atomic<bool> stop { true };
    MomentAnalysis analysis;
    // Filled beforehand, so that finding it empty shows that a failed call clears old results.
    analysis.loudness = { 1.0f };

    core::ExportSource closed;
    EXPECT_FALSE (analyseForBestMoment (closed, analysis, stop));
    EXPECT_TRUE (analysis.loudness.empty());

    if (! test::haveTool ("sox"))
        GTEST_SKIP() << "sox is missing";
    core::ExportSource source;
    ASSERT_TRUE (core::openExportSource (source, formats, drumsFile()));
    EXPECT_FALSE (analyseForBestMoment (source, analysis, stop));
    EXPECT_TRUE (analysis.loudness.empty());
    EXPECT_EQ (source.written, 0); // nothing was read once the flag was seen
}
