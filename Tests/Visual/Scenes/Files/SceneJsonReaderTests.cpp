/*
 * Checks the JSON reader used for scene headers by giving it short texts and comparing the value
 * tree or the fault that comes back. Most tests go through one helper that builds a reader with a
 * start position and reads a single value at depth 0. Tables of cases cover faults, string escapes
 * and the conversion to floats, while separate tests follow positions across lines and look up
 * members. Positions matter throughout, since the reader must report places in the scene file and
 * not in the header text alone.
 */
#include "Visual/Scenes/Files/SceneJsonReader.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vek::visual::v1;

namespace
{
// Outcome of one read. The value is meaningful when ok is true, the error when it is false.
struct Parsed
{
    bool ok = false;
    SceneJsonValue value;
    SceneParseError error;
};

// Reads one value and does not look at text left behind it. The line and column say where the text
// stands in its file and default to the very start.
Parsed parse (std::string_view text, int line = 1, int column = 1)
{
    Parsed result;
    SceneJsonReader reader (text, line, column);
    result.ok = reader.parseValue (result.value, result.error, 0);
    return result;
}

// Wraps the inner text in brackets: two levels around "1" give [[1]]. An empty inner text leaves
// the innermost array empty.
std::string nested (int levels, std::string_view inner)
{
    return std::string (static_cast<size_t> (levels), '[') + std::string (inner)
        + std::string (static_cast<size_t> (levels), ']');
}
} // namespace

TEST (SceneJsonReader, FaultsCarryTheirMessageAndPosition)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* message; // nullptr: reads
        int line, column;
    };

    // Faults point at different places by kind. A bad number is reported where it starts, so [0,
    // --1] gives column 5; a line break in a string is reported at the break; an unclosed string
    // just past the last character. For depth, a value inside 16 arrays still reads and one inside
    // 17 does not. The seventeenth array itself may exist as long as it is empty, because the
    // fault lies with the value in it: 17 brackets put the 1 at column 18.
    const Case cases[] = {
        { "empty object with spaces", "{ \r\n\t }", nullptr, 0, 0 },
        { "empty array with spaces", "[ \n ]", nullptr, 0, 0 },
        { "trailing comma in object", "{\"a\":1,}", "expected a key string", 1, 8 },
        { "trailing comma in array", "[1,]", "unexpected character", 1, 4 },
        { "number in 16 arrays", nested (16, "1"), nullptr, 0, 0 },
        { "number in 17 arrays", nested (17, "1"), "nested too deep", 1, 18 },
        { "empty array as 17th level", nested (17, ""), nullptr, 0, 0 },
        { "object member too deep", nested (16, "{\"a\":1}"), "nested too deep", 1, 22 },
        { "leading zeros", "007", nullptr, 0, 0 },
        { "exponent with sign, trailing dot", "[1e+5, 1.5E-3, 2., -0]", nullptr, 0, 0 },
        { "two signs", "[0, --1]", "bad number", 1, 5 },
        { "exponent out of range", "[1e999]", "bad number", 1, 2 },
        { "lone minus", "-", "bad number", 1, 1 },
        { "exponent without digits", "1e", "bad number", 1, 1 },
        { "leading plus", "+1", "unexpected character", 1, 1 },
        { "leading dot", ".5", "unexpected character", 1, 1 },
        { "raw tab in string", "\"a\tb\"", nullptr, 0, 0 },
        { "raw carriage return in string", "\"a\rb\"", nullptr, 0, 0 },
        { "raw line feed in string", "{\n \"k\": \"a\nb\"}", "line break in a string", 2, 9 },
        { "bad hex digit", "\"\\u00G0\"", "bad \\u escape", 1, 3 },
        { "escape cut off", "\"\\u00e", "bad \\u escape", 1, 3 },
        { "backslash at the end", "\"abc\\", "string not closed", 1, 6 },
        { "string not closed", "\"abc", "string not closed", 1, 5 },
        { "true followed by a letter", "{\"a\":truex}", "expected ',' or '}'", 1, 10 },
        { "nothing", "", "unexpected end", 1, 1 },
        { "only spaces", "  \n ", "unexpected end", 2, 2 },
        { "key without colon", "{\"a\"", "expected ':'", 1, 5 },
        { "member without value", "{\"a\":", "unexpected end", 1, 6 },
        { "missing comma in array", "[1 2]", "expected ',' or ']'", 1, 4 },
        { "missing comma in object", "{\"a\":1 \"b\":2}", "expected ',' or '}'", 1, 8 },
        { "array not closed", "[1", "expected ',' or ']'", 1, 3 },
        { "number key", "{1:2}", "expected a key string", 1, 2 },
        { "short literal", "nul", "unexpected character", 1, 1 },
        { "comment", "/* x */ 1", "unexpected character", 1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = parse (c.text);

        // Rows without a message must parse, and their line and column of 0 are not used.
        if (c.message == nullptr)
        {
            EXPECT_TRUE (result.ok) << result.error.message;
            continue;
        }

        ASSERT_FALSE (result.ok);
        EXPECT_EQ (result.error.code, 3);
        // The table leaves out the prefix that the reader puts before each of its messages.
        EXPECT_EQ (result.error.message, std::string ("header JSON: ") + c.message);
        EXPECT_EQ (result.error.line, c.line);
        EXPECT_EQ (result.error.column, c.column);
    }
}

TEST (SceneJsonReader, PositionsStartWhereTheHeaderStarts)
{
    const auto result = parse ("{ \"a\": [1,\n  \"x\", ?] }", 3, 5);
    ASSERT_FALSE (result.ok);
    EXPECT_EQ (result.error.line, 4);
    EXPECT_EQ (result.error.column, 8);

    const auto ok = parse ("{\"a\": 1,\n\t\"b\" :\r\n  [true, null],\n\"c\":{}}", 3, 5);
    ASSERT_TRUE (ok.ok);
    EXPECT_EQ (ok.value.line, 3);
    EXPECT_EQ (ok.value.column, 5);

    const auto* a = ok.value.find ("a");
    const auto* b = ok.value.find ("b");
    const auto* c = ok.value.find ("c");
    ASSERT_TRUE (a != nullptr && b != nullptr && c != nullptr);
    // A member's position is that of its value, not of its key: the text starts at column 5, the
    // key fills 6 to 8, and the 1 follows the colon and a space at column 11.
    EXPECT_EQ (std::make_pair (a->line, a->column), std::make_pair (3, 11));
    EXPECT_EQ (std::make_pair (b->line, b->column), std::make_pair (5, 3));
    EXPECT_EQ (std::make_pair (b->items[1].line, b->items[1].column), std::make_pair (5, 10));
    EXPECT_EQ (std::make_pair (c->line, c->column), std::make_pair (6, 5));
}

TEST (SceneJsonReader, StringsResolveEscapesToBytes)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string bytes;
    };

    const Case cases[] = {
        { "two-byte code unit", "\"\\u00E9\"", "\xC3\xA9" },
        { "lower-case hex", "\"\\u00e9\"", "\xC3\xA9" },
        { "one-byte code unit", "\"\\u0041\"", "A" },
        { "three-byte code unit", "\"\\u20AC\"", "\xE2\x82\xAC" },
        { "surrogate pair stays two halves", "\"\\uD83D\\uDE00\"", "\xED\xA0\xBD\xED\xB8\x80" },
        { "zero code unit", "\"a\\u0000b\"", std::string ("a\0b", 3) },
        { "named escapes", "\"\\b\\f\\n\\r\\t\"", "\b\f\n\r\t" },
        { "quote, backslash, slash", "\"\\\"\\\\\\/\"", "\"\\/" },
        { "unknown escape is the letter", "\"\\q\\x\"", "qx" },
        { "UTF-8 passes unchanged", "\"\xD0\x96\xFF\"", "\xD0\x96\xFF" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = parse (c.text);
        ASSERT_TRUE (result.ok) << result.error.message;
        EXPECT_EQ (result.value.type, SceneJsonValue::Type::string);
        EXPECT_EQ (result.value.text, c.bytes);
    }
}

TEST (SceneJsonReader, ValuesAndLookups)
{
    // Combines leading zeros, a fraction and an exponent in one number, 7.5 times 10, and repeats
    // the key "k" with different values.
    const auto result =
        parse ("{\"n\": 007.5e1, \"k\": false, \"k\": true, \"list\": [1, \"2\", null], \"o\": {\"x\": -2}}");
    ASSERT_TRUE (result.ok) << result.error.message;
    const auto& root = result.value;

    ASSERT_EQ (root.members.size(), 5u);
    EXPECT_EQ (root.find ("n")->number, 75.0);

    // A key given twice keeps both members; lookups take the first.
    EXPECT_EQ (root.members[1].key, "k");
    EXPECT_EQ (root.members[2].key, "k");
    EXPECT_FALSE (root.find ("k")->flag);
    EXPECT_TRUE (root.members[2].value.flag);

    const auto* list = root.find ("list");
    EXPECT_EQ (list->size(), 3u);
    EXPECT_EQ (list->items[2].type, SceneJsonValue::Type::null);
    // Looking up a key in something that is not an object gives null and no fault, so lookups can
    // be tried on any value.
    EXPECT_EQ (list->find ("n"), nullptr);
    // size counts array items only; an object reports 0 however many members it has.
    EXPECT_EQ (root.size(), 0u);
    // Keys are compared with their case.
    EXPECT_EQ (root.find ("N"), nullptr);
    EXPECT_EQ (root.find ("o")->find ("x")->number, -2.0);
    EXPECT_EQ (root.find ("o")->find ("x")->find ("x"), nullptr);

    const auto error = errorAt (4, *root.find ("o"), "bad o");
    EXPECT_EQ (error.code, 4);
    EXPECT_EQ (error.message, "bad o");
    EXPECT_EQ (error.line, 1);
    // Column 68 is the opening brace of the object, the place where the value begins, while its
    // key starts at column 63.
    EXPECT_EQ (error.column, 68);
}

TEST (SceneJsonReader, ReadFloats)
{
    struct Case
    {
        const char* name;
        const char* json; // nullptr: no value
        // The number of floats asked for. It does not bound what is written: an array of three for
        // n = 1 fills three slots, so a caller must provide room for four whatever n is.
        int n;
        bool ok;
        std::array<float, 4> slots;
    };

    // Slots start as 9, 9, 9, 9 so that untouched ones show.
    const Case cases[] = {
        { "no value keeps the slots", nullptr, 4, true, { 9, 9, 9, 9 } },
        { "number fills n slots", "0.5", 3, true, { 0.5f, 0.5f, 0.5f, 9 } },
        { "bool sets slot 0", "true", 4, true, { 1, 9, 9, 9 } },
        { "false is 0", "false", 2, true, { 0, 9, 9, 9 } },
        { "three numbers for four", "[1, 2, 3]", 4, true, { 1, 2, 3, 9 } },
        { "longer array lands in unused slots", "[1, 2, 3]", 1, true, { 1, 2, 3, 9 } },
        { "two for two", "[1, 2]", 2, true, { 1, 2, 9, 9 } },
        { "empty array for one", "[]", 1, false, { 9, 9, 9, 9 } },
        { "one element for two", "[1]", 2, false, { 9, 9, 9, 9 } },
        { "one element for one", "[7]", 1, true, { 7, 9, 9, 9 } },
        { "five elements", "[1, 2, 3, 4, 5]", 4, false, { 9, 9, 9, 9 } },
        { "element not a number", "[1, \"2\"]", 2, false, { 9, 9, 9, 9 } },
        { "string", "\"1\"", 1, false, { 9, 9, 9, 9 } },
        { "null", "null", 1, false, { 9, 9, 9, 9 } },
        { "object", "{}", 1, false, { 9, 9, 9, 9 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts each case from nines, so a slot that still holds 9 was not written.
        std::array<float, 4> slots { 9, 9, 9, 9 };
        Parsed parsed;

        if (c.json != nullptr)
        {
            parsed = parse (c.json);
            ASSERT_TRUE (parsed.ok);
        }

        // A missing value is passed as a null pointer. That counts as success and keeps the slots,
        // which lets callers put their defaults there first.
        EXPECT_EQ (readFloats (c.json != nullptr ? &parsed.value : nullptr, slots.data(), c.n), c.ok);

        // After a failed read the slots are not compared; the nines in those rows only fill the
        // column.
        if (c.ok)
        {
            EXPECT_EQ (slots, c.slots);
        }
    }
}

TEST (SceneJsonReader, SplitWords)
{
    // Runs of spaces count as one separator, and spaces at either end give no empty words.
    EXPECT_EQ (splitWords ("  scale 2   clamp 0 1 "), (std::vector<std::string> { "scale", "2", "clamp", "0", "1" }));
    // Only the space separates words; a tab stays inside the word.
    EXPECT_EQ (splitWords ("a\tb c"), (std::vector<std::string> { "a\tb", "c" }));
    EXPECT_TRUE (splitWords ("").empty());
    EXPECT_TRUE (splitWords ("    ").empty());
}
