/*
 * Pins the rules for export file names, the final move, captions, rates and fades, mostly as
 * tables of inputs with exact results. The name and move tests work on real files in temporary
 * folders, because a free name depends on what exists on disk and a move on what the file system
 * accepts. The path under test runs from a track and a preset to a target name, from there to a
 * temporary name beside it, and finally to a move over the target. The move test replaces the
 * global exportMoveHook and has to clear it before the later moves in the same test.
 */
#include "Source/Core/Export/ExportPresets.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tavelin::core
{
namespace
{
TEST (ExportNames, DefaultAndTemporaryNames)
{
    const auto folder = test::makeTempFolder ("names");
    const auto track = folder.getChildFile ("Song.flac");
    // The name is the track's name without its extension, the preset's label and ".mp4". "Song #1,
    // live.flac" with square loses the # and the comma and becomes "Song 1 live 1x1.mp4". An empty
    // folder puts the video beside the track; any other value replaces the track's folder.
    struct Case
    {
        const char* track;
        const char* preset;
        const char* folder;
        juce::String expected;
    } cases[] = {
        { "Song.flac", "youtube1080", "", folder.getChildFile ("Song 1080p.mp4").getFullPathName() },
        { "Song.flac", "instagram45", "", folder.getChildFile ("Song 4x5.mp4").getFullPathName() },
        { "Song #1, live.flac", "square", "", folder.getChildFile ("Song 1 live 1x1.mp4").getFullPathName() },
        { "Song.flac", "youtube4k", "/tmp/videos", "/tmp/videos/Song 4K.mp4" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.track);
        EXPECT_EQ (defaultExportFile (folder.getChildFile (c.track), findExportPreset (c.preset), c.folder)
                       .getFullPathName(),
                   c.expected);
    }
    // a long name is cut to 128 characters, keeping the extension
    const auto longName = defaultExportFile (folder.getChildFile (juce::String::repeatedString ("a", 200) + ".flac"),
                                             findExportPreset ("youtube1080"), "");
    // The 128 characters include ".mp4", so at most 124 are left for the rest of the name, and the
    // 200 letters of the track must be cut.
    EXPECT_EQ (longName.getFileName().length(), 128);
    EXPECT_TRUE (longName.getFileName().endsWith (".mp4"));

    // The marker goes before the extension and the folder stays the same, so the final move is a
    // rename within one folder. A different extension is replaced: Song.flac gives
    // Song.exporting.mp4.
    EXPECT_EQ (exportTempFile (folder.getChildFile ("Song 1080p.mp4")), folder.getChildFile ("Song 1080p.exporting.mp4"));
    EXPECT_EQ (exportTempFile (track), folder.getChildFile ("Song.exporting.mp4"));
}

TEST (ExportNames, UniqueNameNeverAnExistingFile)
{
    const auto folder = test::makeTempFolder ("unique");
    const auto song = folder.getChildFile ("Song.mp4");
    EXPECT_EQ (uniqueExportFile (song), song); // nothing there yet
    // An empty path has no name to number and comes back as it is.
    EXPECT_EQ (uniqueExportFile (juce::File()), juce::File());

    ASSERT_TRUE (song.create());
    // Numbering starts at 2, since the plain name counts as the first, and the number stands
    // before the extension.
    EXPECT_EQ (uniqueExportFile (song), folder.getChildFile ("Song (2).mp4"));
    ASSERT_TRUE (folder.getChildFile ("Song (2).mp4").create());
    EXPECT_EQ (uniqueExportFile (song), folder.getChildFile ("Song (3).mp4"));

    const auto noDot = folder.getChildFile ("Song");
    ASSERT_TRUE (noDot.createDirectory()); // a folder counts as taken as well
    // Without an extension the number goes at the very end.
    EXPECT_EQ (uniqueExportFile (noDot), folder.getChildFile ("Song (2)"));

    // every name up to (9999) taken: the search goes on instead of handing back the target
    for (int n = 3; n <= 9999; ++n)
        ASSERT_TRUE (folder.getChildFile ("Song (" + juce::String (n) + ").mp4").create());
    // Song.mp4 and numbers 2 to 9999 now exist, so 10000 is the first free number.
    const auto fresh = uniqueExportFile (song);
    EXPECT_EQ (fresh, folder.getChildFile ("Song (10000).mp4"));
    EXPECT_FALSE (fresh.exists());
}

TEST (ExportNames, MoveIntoPlaceKeepsTheOldVideoUntilTheNewOneIsIn)
{
    const auto folder = test::makeTempFolder ("move");
    const auto target = folder.getChildFile ("Song 1080p.mp4");
    const auto temp = exportTempFile (target);
    // The two contents differ in length as well as in bytes, so the comparisons below can tell the
    // old video, the new one and a mixture apart.
    const std::vector<uint8_t> oldBytes { 1, 2, 3, 4, 5 }, newBytes { 9, 8, 7 };
    ASSERT_TRUE (test::writeBytes (target, oldBytes));

    // a temporary file that was never written, an empty path and a folder are no file to move
    EXPECT_FALSE (moveExportIntoPlace (temp, target));
    EXPECT_FALSE (moveExportIntoPlace (juce::File(), target));
    ASSERT_TRUE (folder.getChildFile ("dir.mp4").createDirectory());
    EXPECT_FALSE (moveExportIntoPlace (folder.getChildFile ("dir.mp4"), target));
    // None of the three refusals may have touched the target.
    EXPECT_EQ (test::readBytes (target), juce::MemoryBlock (oldBytes.data(), oldBytes.size()));

    // a rename that fails leaves the old video byte for byte and the new one where it was
    ASSERT_TRUE (test::writeBytes (temp, newBytes));
    int asked = 0;
    // The hook takes the place of the rename. The comma expression counts the call and then
    // returns false, which stands for a failed rename. It holds a reference to the local asked, so
    // it must not outlive this test, and the moves below need the real rename again.
    exportMoveHook = [&] (const juce::File&, const juce::File&) { return ++asked, false; };
    EXPECT_FALSE (moveExportIntoPlace (temp, target));
    exportMoveHook = nullptr;
    // One call means that a failed rename is not tried a second time.
    EXPECT_EQ (asked, 1);
    EXPECT_EQ (test::readBytes (target), juce::MemoryBlock (oldBytes.data(), oldBytes.size()));
    EXPECT_TRUE (temp.existsAsFile());

    // Source and target being equal counts as success, and the file must survive it because the
    // next line moves it.
    EXPECT_TRUE (moveExportIntoPlace (temp, temp)); // the same path: nothing to do
    EXPECT_TRUE (moveExportIntoPlace (temp, target));
    EXPECT_EQ (test::readBytes (target), juce::MemoryBlock (newBytes.data(), newBytes.size()));
    EXPECT_FALSE (temp.exists());

    // a target in a missing folder: the rename fails, the temporary file stays
    ASSERT_TRUE (test::writeBytes (temp, newBytes));
    EXPECT_FALSE (moveExportIntoPlace (temp, folder.getChildFile ("missing/Song.mp4")));
    EXPECT_TRUE (temp.existsAsFile());
}

TEST (ExportNames, Caption)
{
    // Both texts are trimmed, and one that is blank takes its separator with it: "  " with "Band"
    // gives "Band | made with ...". With both blank, the bar before the closing words goes too.
    struct Case
    {
        const char *title, *artist, *expected;
    } cases[] = {
        { "Song", "Band", "Song - Band | made with TAVELIN #TAVELIN #musicvisualizer" },
        { "  ", "Band", "Band | made with TAVELIN #TAVELIN #musicvisualizer" },
        { " Song ", "", "Song | made with TAVELIN #TAVELIN #musicvisualizer" },
        { "", "", "made with TAVELIN #TAVELIN #musicvisualizer" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (exportCaption (c.title, c.artist), c.expected);
}

TEST (ExportRules, RatesSupersamplingAndLengths)
{
    // The rate is rounded before it is compared, so 44099.6 counts as 44100. Higher and lower
    // rates and NaN all end at 48000.
    EXPECT_EQ (exportSoundRate (44100.0), 44100);
    EXPECT_EQ (exportSoundRate (44099.6), 44100);
    EXPECT_EQ (exportSoundRate (48000.0), 48000);
    EXPECT_EQ (exportSoundRate (96000.0), 48000);
    EXPECT_EQ (exportSoundRate (22050.0), 48000);
    EXPECT_EQ (exportSoundRate (std::nan ("")), 48000);

    // 1920 x 1080 x 30 is 62,208,000 pixels a second, and 0.2 bit for each gives 12,441,600. Twice
    // the frame rate costs 1.6 times the bits, not twice: 19,906,560.
    EXPECT_EQ (exportVideoBitRate (1920, 1080, 30), 12441600);
    EXPECT_EQ (exportVideoBitRate (1920, 1080, 60), 19906560);
    // A frame rate of zero counts as one, so the bit rate does not drop to zero.
    EXPECT_EQ (exportVideoBitRate (1920, 1080, 0), exportVideoBitRate (1920, 1080, 1));
    // Four times the pixels at the same frame rate take four times 19,906,560.
    EXPECT_EQ (exportVideoBitRate (3840, 2160, 60), 79626240);

    for (const auto& preset : exportPresets())
    {
        SCOPED_TRACE (preset.id);
        EXPECT_EQ (exportSupersampling (preset.width, preset.height), preset.id == "youtube4k" ? 1 : 2);
    }
    // Of these factors just 2 counts as supersampled; a test for "greater than 1" would wrongly
    // accept 4.
    EXPECT_TRUE (isSupersampled (2));
    EXPECT_FALSE (isSupersampled (1));
    EXPECT_FALSE (isSupersampled (4));

    // For tiktok the boundary lies between 600.5 and 600.6 seconds, while youtube1080 accepts even
    // a million.
    EXPECT_FALSE (exceedsNetworkLength (findExportPreset ("tiktok"), 600.5));
    EXPECT_TRUE (exceedsNetworkLength (findExportPreset ("tiktok"), 600.6));
    EXPECT_FALSE (exceedsNetworkLength (findExportPreset ("youtube1080"), 1.0e6));

    // The second argument selects the limit: with 1 it lies between 60.04 and 60.06 seconds, with
    // 3 it is below 15.1, and with 0 even 600 seconds pass. A third argument of 1 or 2 makes the
    // answer false although 600 seconds are over the limit.
    EXPECT_FALSE (needsBestMoment (60.04, 1, 0));
    EXPECT_TRUE (needsBestMoment (60.06, 1, 0));
    EXPECT_FALSE (needsBestMoment (600.0, 1, 1));
    EXPECT_FALSE (needsBestMoment (600.0, 1, 2));
    EXPECT_FALSE (needsBestMoment (600.0, 0, 0));
    EXPECT_TRUE (needsBestMoment (15.1, 3, 0));
}

TEST (ExportRules, Fades)
{
    // Fading in, the gain is the frame divided by the fade's frames: 24000 / 48000 = 0.5. Frame
    // 48000 is the first at full level.
    EXPECT_FLOAT_EQ (exportFadeGain (0, 480000, 48000.0, 1.0, 0.0), 0.0f);
    EXPECT_FLOAT_EQ (exportFadeGain (24000, 480000, 48000.0, 1.0, 0.0), 0.5f);
    EXPECT_FLOAT_EQ (exportFadeGain (48000, 480000, 48000.0, 1.0, 0.0), 1.0f);
    // Fading out counts the frames that still follow, so the last frame is exactly silent. Frame
    // 456000 has 23,999 after it, which gives 23999 / 48000.
    EXPECT_FLOAT_EQ (exportFadeGain (479999, 480000, 48000.0, 0.0, 1.0), 0.0f);
    EXPECT_FLOAT_EQ (exportFadeGain (480000 - 24000, 480000, 48000.0, 0.0, 1.0), (24000.0f - 1.0f) / 48000.0f);
    EXPECT_FLOAT_EQ (exportFadeGain (5, 0, 48000.0, 1.0, 1.0), 1.0f); // no sound
    EXPECT_FLOAT_EQ (exportFadeGain (0, 100, 0.0, 1.0, 1.0), 1.0f); // no rate

    // ten samples with fades of a second: both are cut to five
    const float expected[10] = { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 0.6f, 0.4f, 0.2f, 0.0f };
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ (exportFadeGain (i, 10, 48000.0, 1.0, 1.0), expected[i]) << i;

    // a block in the middle of the sound, and a call without fades
    std::vector<float> left (10, 1.0f), right (10, -2.0f);
    // The arguments 5, 5, 10 are the block's count, its first frame in the sound and the sound's
    // length. Index 0 of the buffers therefore takes the gain of frame 5, not of frame 0.
    applyExportFades (left.data(), right.data(), 5, 5, 10, 48000.0, 1.0, 1.0);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ (left[(size_t) i], expected[i + 5]);
        EXPECT_FLOAT_EQ (right[(size_t) i], -2.0f * expected[i + 5]);
    }
    EXPECT_FLOAT_EQ (left[5], 1.0f); // beyond the block's count
    std::vector<float> untouched (10, 1.0f);
    // A fade length of zero or below means no fade. Both channels point at the same buffer, and
    // not one sample may change.
    applyExportFades (untouched.data(), untouched.data(), 10, 0, 10, 48000.0, 0.0, -1.0);
    EXPECT_EQ (untouched, std::vector<float> (10, 1.0f));
}

} // namespace
} // namespace tavelin::core
