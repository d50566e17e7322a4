/*
 * Checks how text is packed into floats and read back, the glyph table behind it, the UTF-8
 * conversions and SHA-256. Text travels as glyph numbers, three to a float as base-256 digits. A
 * code point without a glyph number becomes an escape: 254 and two digits or 255 and three, in
 * base 165 with 90 added to each digit. Normalizing must give the same text as encoding followed
 * by decoding, so one table serves all three.
 */
#include "Visual/Scenes/Files/SceneText.h"
#include "Visual/Scenes/Shapes/StrokeFont.h"
#include "Visual/Util/Sha256.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>

using namespace vek::visual::v1;

TEST (SceneText, GlyphNumbersFollowTheTableOrder)
{
    struct Case
    {
        char32_t codePoint;
        int number;
    };

    // Numbers start at 1, and 0 means that the table has no such glyph. Cyrillic follows the
    // alphabet rather than the code points: U+0401 has 43, just before U+0416 with 44, so one
    // fixed offset cannot convert the block.
    const Case cases[] = {
        { U'A', 1 },     { U'B', 2 },     { U'Z', 26 },    { U'0', 27 },    { U'8', 35 },  { 0x0410, 37 },
        { 0x0401, 43 },  { 0x0416, 44 },  { 0x042F, 69 },  { U' ', 70 },    { U'!', 71 },  { U'?', 72 },
        { U',', 74 },    { U'%', 89 },    { U'a', 90 },    { U'g', 96 },    { U'i', 98 },  { U'z', 115 },
        { 0x0451, 122 }, { 0x044F, 148 }, { 0x00DF, 177 }, { 0x0142, 182 }, { U'|', 190 }, { U'$', 195 },
        { 0x2665, 221 }, { 0x2605, 222 }, { 0x221E, 229 }, { 0xFFFD, 230 }, { 0x00E9, 0 }, { U'\n', 0 },
        { 0x4E2D, 0 },   { 0x00C1, 0 },   { 0x110000, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (glyphNumber (c.codePoint), c.number) << std::hex << static_cast<unsigned> (c.codePoint);

    std::set<char32_t> seen;

    // The set catches a code point listed twice and the lookup back catches a number that does not
    // return to itself; together they show that the table is one to one.
    for (int n = 1; n <= strokeGlyphCount; ++n)
    {
        const char32_t c = glyphCodePoint (n);
        EXPECT_TRUE (seen.insert (c).second) << n;
        EXPECT_EQ (glyphNumber (c), n);
    }

    EXPECT_EQ (glyphCodePoint (0), 0u);
    EXPECT_EQ (glyphCodePoint (231), 0u);
    EXPECT_EQ (glyphCodePoint (-1), 0u);
}

TEST (SceneText, EncodeTextInput)
{
    struct Case
    {
        const char* name;
        std::u32string text;
        int limit;
        std::vector<float> floats;
        std::u32string decoded;
    };

    // U+00E9 is 233 = 1 * 165 + 68, so its codes are 254, 91 and 158. The limit bounds the
    // characters and also sets the room: limit / 3 floats, rounded up, of three codes each. So
    // this escape fits limit 1, while U+1F600 with its four codes does not. A character without
    // room ends the text even if a shorter one follows, and unused places are zero.
    const Case cases[] = {
        { "A with limit 1", U"A", 1, { 1 }, U"A" },
        { "A with limit 16", U"A", 16, { 1, 0, 0, 0, 0, 0 }, U"A" },
        { "AB with limit 2", U"AB", 2, { 513 }, U"AB" },
        { "e acute is escaped", U"\u00E9", 3, { 254 + 256 * 91 + 65536 * 158 }, U"\u00E9" },
        { "emoji takes four codes", U"\U0001F600", 4, { 255 + 256 * 94 + 65536 * 208, 232 }, U"\U0001F600" },
        { "e acute fits limit 1", U"\u00E9", 1, { 254 + 256 * 91 + 65536 * 158 }, U"\u00E9" },
        { "emoji does not fit limit 1", U"\U0001F600", 1, { 0 }, U"" },
        { "what does not fit ends the text", U"A\u00E9B", 3, { 1 }, U"A" },
        { "control characters do not count",
          std::u32string (U"\nA\u0085B") + char32_t (0xD800) + char32_t (0x110000),
          2,
          { 1 + 256 * 2 },
          U"AB" },
        { "limit below 1 is 1", U"AB", 0, { 1 }, U"A" },
        { "limit above 16 is 16",
          U"ABCDEFGHIJKLMNOPQRST",
          40,
          { 1 + 256 * 2 + 65536 * 3, 4 + 256 * 5 + 65536 * 6, 7 + 256 * 8 + 65536 * 9, 10 + 256 * 11 + 65536 * 12,
            13 + 256 * 14 + 65536 * 15, 16 },
          U"ABCDEFGHIJKLMNOP" },
        { "Cyrillic has rows", U"\u0416\u0451", 2, { 44 + 256 * 122 }, U"\u0416\u0451" },
        { "highest code point",
          U"\U0010FFFF",
          4,
          { 255 + 256 * (40 + 90) + 65536 * (0x10FFFF / 165 % 165 + 90), 0x10FFFF % 165 + 90 },
          U"\U0010FFFF" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto floats = encodeTextInput (c.text, c.limit);
        EXPECT_EQ (floats, c.floats);
        EXPECT_EQ (decodeTextInput (floats.data(), static_cast<int> (floats.size())), c.decoded);
        EXPECT_EQ (normalizeTextInput (c.text, c.limit), c.decoded);
    }
}

TEST (SceneText, DecodeTextInputStopsAtBadValues)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* name;
        std::vector<float> floats;
        std::u32string text;
    };

    // Bad values end the text and keep what came before, but escaped control characters and
    // surrogates are skipped and reading goes on. 16777215 is the largest three-byte value, and a
    // float still holds it exactly. Escape digits start at 90, so 89 ends the text, while 90 and
    // 100 mean 0 * 165 + 10, a line feed, which is skipped before B.
    const Case cases[] = {
        { "negative", { 1, -1, 2 }, U"A" },
        { "infinite", { 1, inf, 2 }, U"A" },
        { "not a number", { 1, nan, 2 }, U"A" },
        { "above three bytes", { 1, 16777216, 2 }, U"A" },
        { "largest value reads", { 16777215 }, U"" }, // three 255s: an escape cut off by the end
        { "zero byte ends the text", { 1 + 65536 * 2, 3 }, U"A" },
        { "rounded to an integer", { 1.4f + 256 * 2 }, U"AB" },
        { "number without a row", { 231 + 256 * 1 }, U"A" },
        { "escape cut off", { 1 + 256 * 254 + 65536 * 91 }, U"A" },
        { "escape digit out of range", { 254 + 256 * 89 + 65536 * 100, 1 }, U"" },
        { "escaped control character is skipped", { 254 + 256 * 90 + 65536 * 100, 2 }, U"B" },
        { "escaped surrogate is skipped",
          { 255 + 256 * 92 + 65536 * 95, 111 + 256 * 2 },
          U"B" }, // 0xD800 = 2, 5, 21 in base 165
        { "escape across floats", { 1 + 256 * 254 + 65536 * 91, 158 }, U"A\u00E9" },
        { "nothing", {}, U"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (decodeTextInput (c.floats.data(), static_cast<int> (c.floats.size())), c.text);
    }

    // A default with a line feed, and one longer than MAX.
    EXPECT_EQ (normalizeTextInput (U"two\nlines", 16), U"twolines");
    EXPECT_EQ (normalizeTextInput (U"abcdefghijklmnopqrst", 16), U"abcdefghijklmnop");
}

TEST (SceneText, Utf8Conversions)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::u32string text;
    };

    // A byte that fits no sequence is dropped and reading resumes at the next, which is how the
    // bracket after C3 survives. The value is not judged here: surrogates and 0x110000 come
    // through, and encodeTextInput leaves them out. Some literals are split before an A because
    // the hex escape would otherwise take it as one more digit.
    const Case decoding[] = {
        { "ASCII", "Ab 1", U"Ab 1" },
        { "broken lead byte is dropped", "\xC3\x28", U"(" },
        { "sequence cut off by the end", "A\xE2\x82", U"A" },
        { "stray continuation bytes",
          "\x80"
          "A\xBF",
          U"A" },
        { "bytes F8 to FF",
          "\xF8\xFF"
          "A",
          U"A" },
        { "three-byte lead with a bad second byte", "\xE2\x28\xA1", U"(" },
        { "two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u00E9\u20AC\U0001F600" },
        { "overlong form passes", "\xC0\xAF", std::u32string (1, 0x2F) },
        { "surrogate passes", "\xED\xA0\x80", std::u32string (1, 0xD800) },
        { "above U+10FFFF passes", "\xF4\x90\x80\x80", std::u32string (1, 0x110000) },
        { "zero byte", std::string ("a\0b", 3), std::u32string (U"a\0b", 3) },
    };

    for (const auto& c : decoding)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (utf8ToUtf32 (c.bytes), c.text);
    }

    const Case encoding[] = {
        { "one byte", "A", U"A" },
        { "two bytes", "\xC3\xA9", U"\u00E9" },
        { "largest two bytes", "\xDF\xBF", U"\u07FF" },
        { "largest three bytes", "\xEF\xBF\xBF", U"\uFFFF" },
        { "four bytes", "\xF0\x9F\x98\x80", U"\U0001F600" },
        { "surrogate unchecked", "\xED\xA0\x80", std::u32string (1, 0xD800) },
    };

    for (const auto& c : encoding)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (utf32ToUtf8 (c.text), c.bytes);
    }
}

TEST (SceneText, Sha256KnownDigests)
{
    EXPECT_EQ (sha256Hex (""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ (sha256Hex ("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length,
    // so the text takes two blocks.
    EXPECT_EQ (sha256Hex ("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// Every length around the block and padding boundaries, and a file made by a Debian tool, against sha256sum.
TEST (SceneText, Sha256MatchesSha256sum)
{
    std::mt19937 random (20);
    std::vector<juce::File> files;
    const auto folder = tavelin::test::makeTempFolder ("sha");

    // 55 is the longest message whose padding fits the same block, 55 + 1 + 8 = 64, and 56 needs
    // another. 119 and 120 repeat this one block later.
    for (const size_t size :
         { 0, 1, 3, 55, 56, 57, 63, 64, 65, 111, 112, 119, 120, 127, 128, 129, 1000, 65536, 1000003 })
    {
        std::vector<uint8_t> bytes (size);

        for (auto& b : bytes)
            b = static_cast<uint8_t> (random());

        const auto file = folder.getChildFile ("bytes" + juce::String (size));
        ASSERT_TRUE (size == 0 ? file.create().wasOk() : tavelin::test::writeBytes (file, bytes));
        files.push_back (file);
    }

    files.push_back (tavelin::test::fixture (
        "scenefiles_tone.wav",
        { "sox", "-n", "-r", "22050", "-c", "1", "-b", "16", "{out}", "synth", "0.3", "sine", "440" }));

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        ASSERT_TRUE (file.existsAsFile());
        juce::String output;
        ASSERT_EQ (tavelin::test::runTool ({ "sha256sum", file.getFullPathName() }, &output), 0);

        const auto bytes = tavelin::test::readBytes (file);
        const std::string_view view (static_cast<const char*> (bytes.getData()), bytes.getSize());
        // sha256sum prints 64 hex digits and then the file name, hence the cut.
        EXPECT_EQ (sha256Hex (view), output.substring (0, 64).toStdString());
    }
}
