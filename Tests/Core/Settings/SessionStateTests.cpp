/*
 * Tests how a SessionState is read from JSON, written as text and kept in a file. A table of small
 * snippets goes through fromVar to pin the fallbacks and limits, and other tests fill the folder
 * list past its cap, give load files it has to refuse and compare the stored text byte for byte.
 * withEveryFieldChanged feeds both the round trip and the exact-text test, so a new value there
 * also needs its expected string changed. Tests that touch the disk work in folders from
 * makeTempFolder.
 */
#include "Source/Core/Settings/SessionState.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using tavelin::core::SessionState;

namespace
{
// Quotes are put on by hand and nothing is escaped, so the paths must stay plain. A count of 2
// gives ["/music/f0","/music/f1"], and 0 gives [].
juce::String folderList (int count)
{
    juce::StringArray items;
    for (int i = 0; i < count; ++i)
        items.add ("\"/music/f" + juce::String (i) + "\"");
    return "[" + items.joinIntoString (",") + "]";
}

std::string sessionOfSize (size_t size)
{
    std::string text = "{\"index\": 3, \"path\": \"";
    const std::string tail = "\"}";
    // The fixed parts take 22 and 2 bytes, so size must be at least 24. A smaller one would wrap
    // the unsigned subtraction to a huge count and append would throw.
    text.append (size - text.size() - tail.size(), 'p');
    return text + tail;
}

SessionState withEveryFieldChanged()
{
    SessionState s;
    s.index = 7;
    // The line break has to be escaped in the file, which is what keeps the stored text on one
    // line.
    s.path = "/music/line\nbreak.flac";
    // 93.25, like the scroll of 0.375 below, is exact in binary, so it can be compared with ==
    // after a trip through decimal text.
    s.position = 93.25;
    s.queueSize = 12;
    // Above the signed 64-bit range on purpose: 2^63 + 5 is written as -9223372036854775803, which
    // is the same bits read as signed.
    s.queueHash = ((uint64_t) 1 << 63) + 5;
    s.shuffleOrder = { 3, 0, 2, 1 };
    s.panel = "library";
    s.miniPlayer = true;
    s.folders = { "/music/a", juce::String::fromUTF8 ("/музыка") };
    s.view = "albums";
    s.artist = "Band";
    s.album = "Record";
    s.albumOpen = true;
    s.scroll = 0.375;
    s.albumView = "large";
    s.artistView = "small";
    return s;
}
} // namespace

TEST (SessionState, ReadingRules)
{
    struct Case
    {
        const char* name;
        juce::String json;
        std::function<void (const SessionState&)> check;
    };

    // Numbers are cut towards zero and then held in range: index 4.8 gives 4, -7 gives -1 and
    // 1e300 gives the largest int. The hash text "  -5" skips its blanks and wraps to 2^64 - 5,
    // which is ~0 - 4.
    const Case cases[] = {
        { "empty object gives defaults", "{}", [] (const SessionState& s) { EXPECT_TRUE (s == SessionState()); } },
        { "shuffle order with a string is dropped whole", "{\"shuffleOrder\": [3, 1, \"x\", 2]}",
          [] (const SessionState& s) { EXPECT_TRUE (s.shuffleOrder.empty()); } },
        { "shuffle order truncates", "{\"shuffleOrder\": [3, 1.9, 2]}",
          [] (const SessionState& s) {
              // 1.9 becomes 1 and is not rounded to 2. A string among the numbers, as in the row
              // above, empties the whole list instead of losing one entry.
              EXPECT_EQ (s.shuffleOrder, (std::vector<int> { 3, 1, 2 }));
          } },
        { "negative index", "{\"index\": -7}", [] (const SessionState& s) { EXPECT_EQ (s.index, -1); } },
        { "fractional index", "{\"index\": 4.8}", [] (const SessionState& s) { EXPECT_EQ (s.index, 4); } },
        { "index of another type", "{\"index\": \"4\"}", [] (const SessionState& s) { EXPECT_EQ (s.index, -1); } },
        { "huge index stays in range", "{\"index\": 1e300}",
          [] (const SessionState& s) { EXPECT_EQ (s.index, std::numeric_limits<int>::max()); } },
        { "negative position", "{\"position\": -3}", [] (const SessionState& s) { EXPECT_EQ (s.position, 0.0); } },
        { "zero position", "{\"position\": 0}", [] (const SessionState& s) { EXPECT_EQ (s.position, 0.0); } },
        { "position", "{\"position\": 12.5}", [] (const SessionState& s) { EXPECT_EQ (s.position, 12.5); } },
        { "queue size below 1", "{\"queueSize\": 0.5}", [] (const SessionState& s) { EXPECT_EQ (s.queueSize, 0); } },
        { "hash with blanks and a minus", "{\"queueHash\": \"  -5\"}",
          [] (const SessionState& s) { EXPECT_EQ (s.queueHash, ~(uint64_t) 0 - 4); } },
        { "hash that is not a number", "{\"queueHash\": \"abc\"}",
          [] (const SessionState& s) { EXPECT_EQ (s.queueHash, 0u); } },
        { "hash given as a number", "{\"queueHash\": 42}",
          [] (const SessionState& s) { EXPECT_EQ (s.queueHash, 42u); } },
        { "40 folders keep the first 32", "{\"folders\": " + folderList (40) + "}",
          [] (const SessionState& s) {
              ASSERT_EQ (s.folders.size(), 32);
              // The last entry kept is f31, so the cut takes the end of the list and the order
              // stays.
              EXPECT_EQ (s.folders[31], "/music/f31");
          } },
        { "folders differing only in case give the first",
          "{\"folders\": [\"/Music/A\", 7, \"\", \"/music/a\", \"/b\"]}",
          [] (const SessionState& s) {
              // Unlike in shuffleOrder, a bad entry costs only itself: 7 and "" are skipped.
              // "/music/a" goes as a repeat of "/Music/A", whose spelling wins because it came
              // first.
              EXPECT_EQ (s.folders, (juce::StringArray { "/Music/A", "/b" }));
          } },
        { "empty panel keeps queue", "{\"panel\": \"\"}",
          [] (const SessionState& s) { EXPECT_EQ (s.panel, "queue"); } },
        { "flags need booleans", "{\"miniPlayer\": 1, \"fullScreen\": true}",
          [] (const SessionState& s) {
              // The number 1 does not count as true, and the refused flag does not stop the next
              // one from being read.
              EXPECT_FALSE (s.miniPlayer);
              EXPECT_TRUE (s.fullScreen);
          } },
        { "library view state",
          "{\"library\": {\"view\": \"albums\", \"albumView\": \"huge\", \"artistView\": \"large\", \"scroll\": 7,"
          " \"artistOpen\": true, \"album\": \"X\"}}",
          [] (const SessionState& s) {
              EXPECT_EQ (s.view, "albums");
              // An unknown size falls back to the default "small", while the valid artistView
              // beside it is still taken.
              EXPECT_EQ (s.albumView, "small");
              EXPECT_EQ (s.artistView, "large");
              // Scroll is held between 0 and 1, so 7 ends at 1 and the -2 in the next row ends at
              // 0.
              EXPECT_EQ (s.scroll, 1.0);
              EXPECT_TRUE (s.artistOpen);
              EXPECT_EQ (s.album, "X");
          } },
        { "negative scroll, empty view", "{\"library\": {\"scroll\": -2, \"view\": \"\"}}",
          [] (const SessionState& s) {
              EXPECT_EQ (s.scroll, 0.0);
              EXPECT_EQ (s.view, "artists");
          } },
        { "library that is not an object", "{\"library\": [\"view\"]}",
          [] (const SessionState& s) { EXPECT_TRUE (s == SessionState()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::var parsed;
        // Parsing is asserted first, so a typing error in a snippet is not mistaken for a fault in
        // fromVar. A failure here ends the test and the later rows do not run.
        ASSERT_TRUE (juce::JSON::parse (c.json, parsed).wasOk()) << c.json;
        c.check (SessionState::fromVar (parsed));
    }
}

TEST (SessionState, FileIsOneLineAndRoundTrips)
{
    const auto s = withEveryFieldChanged();

    const auto file = tavelin::test::makeTempFolder ("session").getChildFile ("Session.json");
    ASSERT_TRUE (s.save (file));
    const auto text = file.loadFileAsString();
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "one line: " << text;
    EXPECT_TRUE (text.startsWith ("{\"version\": 1,")) << text.substring (0, 30);
    EXPECT_TRUE (text.contains ("\"queueHash\": \"-9223372036854775803\"")) << text;

    const auto loaded = SessionState::load (file);
    EXPECT_TRUE (loaded == s);
    // Compared again on its own because EXPECT_EQ prints both values, while the == check above can
    // only report false. The negative text has to come back as the large unsigned number.
    EXPECT_EQ (loaded.queueHash, ((uint64_t) 1 << 63) + 5);
    EXPECT_EQ (loaded.path, s.path);
}

TEST (SessionState, AddFolderKeepsNewestFirst)
{
    SessionState s;
    // Fills the list exactly to its limit of 32, leaving f31 in front and f0 last.
    for (int i = 0; i < 32; ++i)
        s.addFolder ("/f" + juce::String (i));
    ASSERT_EQ (s.folders.size(), 32);
    EXPECT_EQ (s.folders[0], "/f31");

    // Matches "/f10" without regard to case, so the old entry is replaced and nothing falls off
    // the end.
    s.addFolder ("/F10");
    EXPECT_EQ (s.folders.size(), 32);
    EXPECT_EQ (s.folders[0], "/F10") << "moved to the front, as now written";
    // contains is case-sensitive by default, so the "/F10" in front does not satisfy it.
    EXPECT_FALSE (s.folders.contains ("/f10"));

    // A 33rd folder pushes out the last one. That is still f0, since moving f10 to the front only
    // shifted the entries newer than it.
    s.addFolder ("/new");
    EXPECT_EQ (s.folders.size(), 32);
    EXPECT_EQ (s.folders[0], "/new");
    EXPECT_FALSE (s.folders.contains ("/f0")) << "the oldest is dropped";

    // An empty path must leave the list alone and not take the front place.
    s.addFolder ({});
    EXPECT_EQ (s.folders[0], "/new");
}

TEST (SessionState, SizeLimitAndUnusableFiles)
{
    const auto folder = tavelin::test::makeTempFolder ("session");
    const auto exact = folder.getChildFile ("exact.json");
    const auto over = folder.getChildFile ("over.json");
    // Both texts are valid JSON, so the one extra byte alone decides that the second is refused.
    const auto exactText = sessionOfSize ((size_t) SessionState::maxFileBytes);
    const auto overText = sessionOfSize ((size_t) SessionState::maxFileBytes + 1);
    ASSERT_TRUE (tavelin::test::writeBytes (exact, exactText.data(), exactText.size()));
    ASSERT_TRUE (tavelin::test::writeBytes (over, overText.data(), overText.size()));
    // Pins the limit itself at 16 * 1024 * 1024 bytes, because the sizes above follow maxFileBytes
    // wherever it moves.
    ASSERT_EQ (exact.getSize(), 16777216);

    // The default index is -1, so a 3 proves the file was really read.
    EXPECT_EQ (SessionState::load (exact).index, 3);
    EXPECT_TRUE (SessionState::load (over) == SessionState());
    EXPECT_TRUE (folder.getChildFile ("over.json.bad").existsAsFile());

    const auto broken = folder.getChildFile ("Session.json");
    // The closing brace is left out, so parsing fails although the index could be made out.
    const std::string junk = "{\"index\": 3";
    ASSERT_TRUE (tavelin::test::writeBytes (broken, junk.data(), junk.size()));
    EXPECT_TRUE (SessionState::load (broken) == SessionState());
    // The refused content must survive unchanged under the .bad name.
    EXPECT_EQ (folder.getChildFile ("Session.json.bad").loadFileAsString(), juce::String (junk));
    EXPECT_TRUE (SessionState::load (folder) == SessionState()) << "a folder in place of the file";
}

TEST (SessionState, StoredTextStaysByteForByte)
{
    struct Case
    {
        const char* name;
        SessionState session;
        const char* expected;
    };
    const Case cases[] = {
        { "defaults", SessionState(),
          R"golden({"version": 1, "index": -1, "path": "", "position": 0.0, "queueSize": 0, )golden"
          R"golden("queueHash": "0", "shuffleOrder": [], "panel": "queue", "miniPlayer": false, )golden"
          R"golden("fullScreen": false, "folders": [], "library": {"view": "artists", "artist": "", )golden"
          R"golden("album": "", "artistOpen": false, "albumOpen": false, "scroll": 0.0, )golden"
          R"golden("albumView": "small", "artistView": "list"}})golden" },
        { "every key changed", withEveryFieldChanged(),
          R"golden({"version": 1, "index": 7, "path": "/music/line\nbreak.flac", "position": 93.25, )golden"
          R"golden("queueSize": 12, "queueHash": "-9223372036854775803", "shuffleOrder": [3, 0, 2, 1], )golden"
          R"golden("panel": "library", "miniPlayer": true, "fullScreen": false, "folders": ["/music/a", )golden"
          R"golden("/\u043c\u0443\u0437\u044b\u043a\u0430"], "library": {"view": "albums", "artist": "Band", )golden"
          R"golden("album": "Record", "artistOpen": false, "albumOpen": true, "scroll": 0.375, )golden"
          R"golden("albumView": "large", "artistView": "small"}})golden" },
    };
    // Both rows save to the same file, so the second also shows that save replaces the earlier
    // content.
    const auto file = tavelin::test::makeTempFolder ("golden").getChildFile ("Session.json");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.session.toFileText().toStdString(), c.expected);
        ASSERT_TRUE (c.session.save (file));
        // The file must equal toFileText exactly, so save may not add anything such as a final
        // line break.
        EXPECT_EQ (tavelin::test::readBytes (file).toString().toStdString(), c.expected);
    }
}
