/*
 * Tests the path from a command line to a delivered batch of files: splitting into tokens, reading
 * options and links, then collecting existing files until a wait of 350 ms runs out. The batch
 * tests use real files in a temporary folder, let time pass with pumpFor, and compare the names
 * recorded by the onFiles callback. Their pauses are chosen around that wait, so changing it means
 * changing them too.
 */
#include "Source/App/TavelinApplication.h"
#include "Tests/Support/MessagePump.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using tavelin::TavelinApplication;
using tavelin::test::pumpFor;

TEST (CommandLine, Tokens)
{
    // Mixes double spaces, a tab and a line break as separators. The quoted name stays one token
    // despite its space and keeps its quotes, which the caller strips with unquoted().
    const auto tokens = TavelinApplication::commandLineTokens ("a  \"/music/My Song.mp3\"\t--wallpaper\r\nz");
    ASSERT_EQ (tokens.size(), 4);
    EXPECT_EQ (tokens[1], "\"/music/My Song.mp3\"");
    EXPECT_EQ (tokens[1].unquoted(), "/music/My Song.mp3");

    EXPECT_TRUE (TavelinApplication::hasWallpaperOption ("/a.mp3 --wallpaper"));
    EXPECT_FALSE (TavelinApplication::hasWallpaperOption ("--Wallpaper"));
    EXPECT_FALSE (TavelinApplication::hasWallpaperOption ("--wallpapers"));
    EXPECT_EQ (TavelinApplication::withWallpaperOption ("x"), "x --wallpaper");

    // A drive letter counts as absolute alone or before a separator, so "C:" and "c:\x" pass while
    // "C:x", relative to that drive's current folder, does not.
    struct Case
    {
        const char* text;
        bool absolute;
    } cases[] = { { "/music", true }, { "\\\\server\\share", true }, { "C:", true }, { "c:\\x", true },
                  { "C:x", false },   { "music/a.mp3", false },      { "", false },  { "1:/x", false } };
    for (const auto& c : cases)
        EXPECT_EQ (TavelinApplication::isAbsolutePathText (c.text), c.absolute) << c.text;
}

// An empty expected path means the link is refused: another host, no slash after the scheme, an
// encoded null character, or no file link at all. A broken escape such as %zz stays as written, a
// plus is not a space, and the query is cut off while an encoded # or ? remains part of the name.
TEST (CommandLine, FileLinks)
{
    const struct
    {
        const char* text;
        const char* path;
    } cases[] = {
        { "file:///music/My%20Song.flac", "/music/My Song.flac" },
        { "file://localhost/music/a.flac", "/music/a.flac" },
        { "FILE:/music/a.flac", "/music/a.flac" },
        { "file:///music/%D0%9F%D0%B5%D1%81%D0%BD%D1%8F.flac", "/music/\xd0\x9f\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f.flac" },
        { "file:///music/a+b%2Bc%25.flac", "/music/a+b+c%.flac" },
        { "file:///music/100%zz.flac", "/music/100%zz.flac" },
        { "file:///music/%23%3F.flac?x=1#part", "/music/#?.flac" },
        { "file:///music/a%00.flac", "" },
        { "file://server/music/a.flac", "" },
        { "file:music/a.flac", "" },
        { "file://", "" },
        { "/music/a.flac", "" },
        { "https://example.invalid/a.flac", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (TavelinApplication::pathOfFileLink (c.text), juce::String::fromUTF8 (c.path)) << c.text;
}

namespace
{
// Each delivery becomes one string of names joined by spaces, so the size of deliveries counts
// batches, and the string shows their order.
struct BatchFixture : ::testing::Test
{
    void SetUp() override
    {
        folder = tavelin::test::makeTempFolder ("batch");
        for (auto* name : { "b10.wav", "b2.wav", "B3.wav", "b1.wav", "b20.wav", "a.mp3", "b.mp3", "My Song.mp3" })
            folder.getChildFile (name).replaceWithText ("x");
        app.fileBatch.onFiles = [this] (const juce::Array<juce::File>& files) {
            juce::StringArray names;
            for (const auto& f : files)
                names.add (f.getFileName());
            deliveries.add (names.joinIntoString (" "));
        };
    }

    // Quoted, so a path with spaces stays one token.
    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName().quoted(); }

    juce::File folder;
    TavelinApplication app;
    juce::StringArray deliveries;
};
} // namespace

// The fifth start comes about 400 ms after the first, later than one wait. A single delivery
// therefore shows that each start began the wait anew. The expected order ignores case and
// compares numbers by value: b2, B3, b10.
TEST_F (BatchFixture, SeveralStartsGiveOneNaturallySortedBatch)
{
    for (auto* name : { "b10.wav", "b2.wav", "B3.wav", "b1.wav", "b20.wav" })
    {
        app.handleCommandLineFiles (path (name));
        pumpFor (100);
    }
    pumpFor (600);
    ASSERT_EQ (deliveries.size(), 1);
    EXPECT_EQ (deliveries[0], "b1.wav b2.wav B3.wav b10.wav b20.wav");
}

// Files named in one command line are not sorted: b.mp3 stays ahead of a.mp3. The missing file and
// the relative path are dropped without stopping the rest.
TEST_F (BatchFixture, OneCommandLineKeepsItsOrder)
{
    app.handleCommandLineFiles (path ("b.mp3") + " " + path ("missing.mp3") + " relative.mp3 " + path ("a.mp3") + " "
                                + path ("My Song.mp3"));
    // 200 ms is short of the 350 ms wait, and the 400 ms pumped below take the total well past it.
    pumpFor (200);
    EXPECT_TRUE (deliveries.isEmpty()) << "delivered 350 ms after the start";
    pumpFor (400);
    ASSERT_EQ (deliveries.size(), 1);
    EXPECT_EQ (deliveries[0], "b.mp3 a.mp3 My Song.mp3");
}

TEST_F (BatchFixture, FileLinksOpenAsPathsDo)
{
    // as the desktop entry's %U hands them over: escaped, one link per file
    const auto link = [this] (const char* name) { return juce::URL (folder.getChildFile (name)).toString (false); };
    // Makes sure the link really is escaped; otherwise the test would pass without any decoding.
    ASSERT_TRUE (link ("My Song.mp3").contains ("%20"));
    app.handleCommandLineFiles (link ("My Song.mp3") + " " + link ("missing.mp3") + " " + link ("a.mp3"));
    ASSERT_TRUE (tavelin::test::pumpUntil ([this] { return ! deliveries.isEmpty(); }, 3000));
    EXPECT_EQ (deliveries[0], "My Song.mp3 a.mp3");
}

TEST_F (BatchFixture, LateStartsJoinWithoutRestartingTheTimer)
{
    app.handleCommandLineFiles (path ("b1.wav"));
    pumpFor (150);
    // as if the batch had begun more than a second ago: the next start joins but does not restart the wait
    app.fileBatch.startedMs -= 2000;
    app.handleCommandLineFiles (path ("b1.wav"));
    // The first start's wait ends about 200 ms into this pause, and the one delivery must already
    // hold both names.
    pumpFor (350);
    ASSERT_EQ (deliveries.size(), 1) << "delivered 350 ms after the first start, not 350 ms after the second";
    EXPECT_EQ (deliveries[0], "b1.wav b1.wav") << "duplicates are kept";

    app.handleCommandLineFiles ("relative.mp3 " + path ("missing.wav"));
    // Longer than the wait, so an empty batch would have shown up as a second delivery by now.
    pumpFor (500);
    EXPECT_EQ (deliveries.size(), 1) << "nothing existing named: no batch";
}
