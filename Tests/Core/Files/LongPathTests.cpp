/*
 * Checks the text rules for the Windows long-path prefix, the file and folder existence tests, and
 * a strict UTF-8 check. The prefix rules are tested on plain strings, so Windows paths can be
 * covered on Linux, while the functions that take a juce::File have to leave Linux paths as they
 * are. The existence tests use real folders, including one nested beyond 260 characters.
 */
#include "Source/Core/Files/LongPath.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tavelin::core;

namespace
{
juce::String repeated (const juce::String& unit, int count)
{
    juce::String s;
    for (int i = 0; i < count; ++i)
        s << unit;
    return s;
}
} // namespace

TEST (LongPathText, PrefixRules)
{
    // The drive part is three characters long, so 236 more give 239 and 237 more reach 240, the
    // first length that gets the prefix. The count is in characters: é takes two bytes in UTF-8,
    // so 200 of them are 400 bytes and still stay unchanged. For a share, the two leading
    // backslashes give way to \\?\UNC\.
    const auto drive = juce::String ("C:\\");
    struct Case
    {
        const char* name;
        juce::String path;
        juce::String expected;
    } cases[] = {
        { "239 characters unchanged", drive + repeated ("a", 236), drive + repeated ("a", 236) },
        { "240 characters prefixed", drive + repeated ("a", 237), "\\\\?\\" + drive + repeated ("a", 237) },
        { "240 non-ASCII characters counted as characters", drive + repeated (juce::String::fromUTF8 ("\xc3\xa9"), 237),
          "\\\\?\\" + drive + repeated (juce::String::fromUTF8 ("\xc3\xa9"), 237) },
        { "200 non-ASCII characters over 240 bytes unchanged", repeated (juce::String::fromUTF8 ("\xc3\xa9"), 200),
          repeated (juce::String::fromUTF8 ("\xc3\xa9"), 200) },
        { "network share", "\\\\server\\share\\" + repeated ("b", 240),
          "\\\\?\\UNC\\server\\share\\" + repeated ("b", 240) },
        { "already prefixed", "\\\\?\\" + drive + repeated ("a", 260), "\\\\?\\" + drive + repeated ("a", 260) },
        { "empty", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (addLongPathPrefix (c.path), c.expected);
    }
}

TEST (LongPathText, RemovingGivesTheShortFormBack)
{
    // 15 characters of share and 240 of name make 255. The local path below has 253. Both are past
    // the limit, so a prefix really is added; with shorter paths the round trip would prove
    // nothing.
    const auto share = "\\\\server\\share\\" + repeated ("b", 240);
    EXPECT_EQ (removeLongPathPrefix (addLongPathPrefix (share)), share);
    const auto local = "C:\\" + repeated ("c", 250);
    EXPECT_EQ (removeLongPathPrefix (addLongPathPrefix (local)), local);
    EXPECT_EQ (removeLongPathPrefix ("/music/a.flac"), "/music/a.flac");
    // Adding the prefix twice equals adding it once, so a caller needn't know whether a path
    // already has it.
    EXPECT_EQ (addLongPathPrefix (addLongPathPrefix (local)), addLongPathPrefix (local));
}

TEST (LongPath, LinuxPathsPassThrough)
{
    // The path has 312 characters, well over the limit for the text functions, so its length can't
    // be the reason it stays unchanged.
    const juce::File f ("/music/" + repeated ("x", 300) + ".flac");
    EXPECT_EQ (withLongPathPrefix (f), f);
    EXPECT_EQ (withoutLongPathPrefix (f), f);
}

TEST (LongPath, ExistenceTests)
{
    auto folder = tavelin::test::makeTempFolder ("exist");
    auto file = folder.getChildFile ("a.wav");
    ASSERT_TRUE (file.replaceWithText ("x"));

    EXPECT_TRUE (isExistingFile (file));
    EXPECT_FALSE (isExistingFolder (file));
    EXPECT_TRUE (isExistingFolder (folder));
    EXPECT_FALSE (isExistingFile (folder));
    EXPECT_FALSE (isExistingFile (folder.getChildFile ("missing")));
    EXPECT_FALSE (isExistingFolder (folder.getChildFile ("missing")));
    // An empty path is neither a file nor a folder.
    EXPECT_FALSE (isExistingFile (juce::File()));
    EXPECT_FALSE (isExistingFolder (juce::File()));

    // nested deeper than 260 characters
    auto deep = folder;
    // Grows the path in steps of 40 characters, because one 300-character name would break the
    // 255-byte limit that common Linux file systems set for a single name.
    while (deep.getFullPathName().length() < 300)
        deep = deep.getChildFile (repeated ("d", 40));
    ASSERT_TRUE (deep.createDirectory());
    auto deepFile = deep.getChildFile ("t.flac");
    ASSERT_TRUE (deepFile.replaceWithText ("x"));
    EXPECT_GT (deepFile.getFullPathName().length(), 260);
    EXPECT_TRUE (isExistingFile (deepFile));
    EXPECT_TRUE (isExistingFolder (deep));
}

// The table sits close to the borders: ED 9F BF is U+D7FF, the last character before the
// surrogates, and F4 8F BF BF is U+10FFFF, the last of all. Their neighbours ED A0 80 and F4 90 80
// 80 have to fail. The row a, 00, FF passes because the check ends at the zero byte and doesn't
// reach FF.
TEST (Utf8, StrictValidity)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        bool valid;
    } cases[] = {
        { "ASCII", { 'a', 'b', 'c' }, true },
        { "empty", {}, true },
        { "two-byte e acute", { 0xC3, 0xA9 }, true },
        { "overlong NUL C0 80", { 0xC0, 0x80 }, false },
        { "overlong C1 BF", { 0xC1, 0xBF }, false },
        { "overlong E0 80 80", { 0xE0, 0x80, 0x80 }, false },
        { "surrogate ED A0 80", { 0xED, 0xA0, 0x80 }, false },
        { "last before surrogates ED 9F BF", { 0xED, 0x9F, 0xBF }, true },
        { "above U+10FFFF F4 90 80 80", { 0xF4, 0x90, 0x80, 0x80 }, false },
        { "U+10FFFF F4 8F BF BF", { 0xF4, 0x8F, 0xBF, 0xBF }, true },
        { "emoji F0 9F 98 80", { 0xF0, 0x9F, 0x98, 0x80 }, true },
        { "lead F5", { 0xF5, 0x80, 0x80, 0x80 }, false },
        { "lone continuation", { 0x80 }, false },
        { "truncated sequence", { 'a', 0xE2, 0x82 }, false },
        { "bad continuation", { 0xE2, 0x28, 0xA1 }, false },
        { "stops at zero byte", { 'a', 0x00, 0xFF }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // For the empty row data() may be null, so a null pointer with length 0 has to count as
        // valid.
        EXPECT_EQ (isValidUtf8 (reinterpret_cast<const char*> (c.bytes.data()), (int) c.bytes.size()), c.valid);
    }
    // the length bounds the check: a sequence cut by it is not valid
    const unsigned char euro[] = { 0xE2, 0x82, 0xAC };
    EXPECT_TRUE (isValidUtf8 (reinterpret_cast<const char*> (euro), 3));
    EXPECT_FALSE (isValidUtf8 (reinterpret_cast<const char*> (euro), 2));
}
