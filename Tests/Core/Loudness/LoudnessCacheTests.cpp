/*
 * Exercises the store of loudness results, from its keys and JSON file to the arithmetic that
 * turns results into a playback gain. A key is built from a file's path, size and modification
 * time, so the cache tests work on small real files in temporary folders. Results go in through
 * store, reach the disk through save and are read back by constructing a second cache on the same
 * file. The last two tests need no files and check the combining of tracks and the gain limits.
 */
#include "Tests/Support/TestSupport.h"

#include "Source/Core/Loudness/LoudnessCache.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavelin;
using namespace tavelin::test;

namespace
{
// The arguments are integrated loudness, true peak, range and seconds. The result is marked valid,
// so tests that need an invalid one write an empty LoudnessResult instead.
core::LoudnessResult makeResult (double i, double p, double l = 0, double s = 0)
{
    return { i, p, l, s, true };
}

juce::File audioStandIn (const juce::File& folder, const char* name)
{
    auto file = folder.getChildFile (name);
    // This text is 16 bytes long, which is the size expected in the key test.
    file.replaceWithText ("not really audio");
    return file;
}
} // namespace

TEST (LoudnessCache, KeyHoldsPathSizeAndTime)
{
    const auto folder = makeTempFolder();
    const auto file = audioStandIn (folder, "a.wav");
    // the framework sets whole seconds only
    ASSERT_EQ (0, runTool ({ "touch", "-d", "@1700000000.123", file.getFullPathName() }));
    EXPECT_EQ (core::loudnessCacheKey (file.getFullPathName()), file.getFullPathName() + "|16|1700000000123");
    // A missing file still gets a well-formed key, with 0 for size and time.
    EXPECT_EQ (core::loudnessCacheKey ("/no/such/file"), "/no/such/file|0|0");
}

TEST (LoudnessCache, SavesOneLineThatSurvivesReload)
{
    const auto folder = makeTempFolder();
    // The test does not create the data folder, so save has to.
    const auto target = folder.getChildFile ("data/Loudness.json");
    const auto a = audioStandIn (folder, "a.flac").getFullPathName();
    // The name holds the key's own separator and quotes, so it checks both the JSON escaping and
    // that a key survives a "|" in its path.
    const auto b = audioStandIn (folder, "b|odd \"name\".mp3").getFullPathName();
    {
        core::LoudnessCache cache (target);
        cache.store (a, makeResult (-9.25, -0.3, 6.5, 183.4));
        cache.store (b, makeResult (-70, -70));
        cache.store (folder.getChildFile ("c.ogg").getFullPathName(), {}); // invalid: never kept
        ASSERT_TRUE (cache.save());
    }

    const auto text = target.loadFileAsString();
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    const auto json = juce::JSON::parse (text);
    EXPECT_EQ ((int) json["version"], 1);
    EXPECT_TRUE (json["entries"].isObject());

    core::LoudnessCache reloaded (target);
    EXPECT_EQ (reloaded.size(), 2u);
    const auto found = reloaded.lookup (a);
    ASSERT_TRUE (found.has_value());
    EXPECT_TRUE (found->valid);
    // Exact comparison: the numbers must pass through the JSON text without losing precision.
    EXPECT_DOUBLE_EQ (found->integratedLufs, -9.25);
    EXPECT_DOUBLE_EQ (found->truePeakDbtp, -0.3);
    EXPECT_DOUBLE_EQ (found->rangeLu, 6.5);
    EXPECT_DOUBLE_EQ (found->seconds, 183.4);
    EXPECT_TRUE (reloaded.lookup (b).has_value());
}

TEST (LoudnessCache, ChangedFileMissesTheCache)
{
    const auto folder = makeTempFolder();
    const auto file = audioStandIn (folder, "a.wav");
    const auto path = file.getFullPathName();
    core::LoudnessCache cache (folder.getChildFile ("Loudness.json"));
    cache.store (path, makeResult (-12, -1));
    ASSERT_TRUE (cache.lookup (path).has_value());

    // lookup builds the key anew from the file on disk, so the new time no longer matches the
    // stored entry. The step is whole seconds because the framework sets nothing finer.
    ASSERT_TRUE (file.setLastModificationTime (file.getLastModificationTime() + juce::RelativeTime::seconds (5)));
    EXPECT_FALSE (cache.lookup (path).has_value());

    // Storing again under the new time makes the next miss the result of the append alone, which
    // takes the size from 16 to 17 bytes.
    cache.store (path, makeResult (-12, -1));
    file.appendText ("x");
    EXPECT_FALSE (cache.lookup (path).has_value());
}

TEST (LoudnessCache, DamagedFilesLoadWhatIsUsable)
{
    struct Case
    {
        const char* text;
        size_t entries;
    };
    // An entry needs both "i" and "p". In the last row a lacks the peak, b lacks the loudness and
    // c is no object, so only d is loaded. Damage to the JSON itself gives an empty cache.
    const Case cases[] = {
        { "", 0 },
        { "{\"version\":1,\"entries\":{\"k|1|2\":{\"i\":-10", 0 },
        { "[1,2,3]", 0 },
        { "{\"version\":1,\"entries\":[]}", 0 },
        { "{\"version\":1,\"entries\":{\"a|1|2\":{\"i\":-10},\"b|1|2\":{\"p\":-1},\"c|1|2\":5,"
          "\"d|1|2\":{\"i\":-11,\"p\":-2}}}",
          1 },
    };

    const auto folder = makeTempFolder();
    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile ("Loudness.json");
        file.replaceWithText (c.text);
        core::LoudnessCache cache (file);
        EXPECT_EQ (cache.size(), c.entries) << c.text;
    }

    // an entry without range and length loads with 0 for them
    const auto file = folder.getChildFile ("partial.json");
    // The key ends in |0|0 because /x does not exist, and lookup forms the same key for a missing
    // file.
    file.replaceWithText ("{\"version\":1,\"entries\":{\"/x|0|0\":{\"i\":-11,\"p\":-2}}}");
    core::LoudnessCache cache (file);
    const auto found = cache.lookup ("/x");
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->rangeLu, 0.0);
    EXPECT_EQ (found->seconds, 0.0);
    EXPECT_EQ (found->integratedLufs, -11.0);

    // a folder in place of the file is an empty cache
    core::LoudnessCache onFolder (folder);
    EXPECT_EQ (onFolder.size(), 0u);
}

TEST (LoudnessValues, CombineWeightsByLength)
{
    // Loudness is averaged as energy, not in decibels: -10 and -20 become 0.1 and 0.01, so (60 *
    // 0.1 + 180 * 0.01) / 240 = 0.0325, or about -14.88. Peak and range take the highest value,
    // lengths add up, and the invalid result is left out.
    const auto album =
        core::combineLoudness ({ makeResult (-10, -1, 4, 60), makeResult (-20, -3, 7, 180), core::LoudnessResult {} });
    ASSERT_TRUE (album.valid);
    EXPECT_NEAR (album.integratedLufs, 10 * std::log10 ((60 * 0.1 + 180 * 0.01) / 240), 1e-9);
    EXPECT_NEAR (album.integratedLufs, -14.88, 0.005);
    EXPECT_EQ (album.truePeakDbtp, -1.0);
    EXPECT_EQ (album.rangeLu, 7.0);
    EXPECT_EQ (album.seconds, 240.0);

    EXPECT_FALSE (core::combineLoudness ({ core::LoudnessResult {} }).valid);
    EXPECT_FALSE (core::combineLoudness ({}).valid);
}

TEST (LoudnessValues, NormalisationGain)
{
    const auto album = std::optional<core::LoudnessResult> (makeResult (-10, -3));
    struct Case
    {
        int mode;
        core::LoudnessResult track;
        std::optional<core::LoudnessResult> album;
        double target, ceiling;
        float gain;
    };
    // The gain is the smaller of target minus loudness and ceiling minus peak, then kept within
    // -24 to 12. In the second row the target asks for -14 + 20 = 6 but the ceiling leaves -1 + 2
    // = 1, so 1 wins.
    const Case cases[] = {
        { 1, makeResult (-8, -0.5), std::nullopt, -14, -1, -6.0f }, // under the ceiling
        { 1, makeResult (-20, -2), std::nullopt, -14, -1, 1.0f }, // the ceiling limits the lift
        { 0, makeResult (-20, -20), std::nullopt, -14, -1, 0.0f }, // off
        { 1, core::LoudnessResult {}, album, -14, -1, 0.0f }, // nothing valid in track mode
        { 2, makeResult (-20, -20), album, -14, -1, -4.0f }, // album value wins
        { 2, makeResult (-20, -20), core::LoudnessResult {}, -14, -1, 6.0f }, // invalid album: track
        { 1, makeResult (-70, -70), std::nullopt, -14, -1, 12.0f }, // clamped high
        { 1, makeResult (20, -60), std::nullopt, -14, 0, -24.0f }, // clamped low
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (core::normalisationGain (c.mode, c.track, c.album, c.target, c.ceiling), c.gain)
            << "mode " << c.mode << " track " << c.track.integratedLufs;
}
