/*
 * Checks a fixed-capacity table of named floats through its text parser, setter, lookup and clear.
 * Accepted text is merged into what the table already holds: a known name is overwritten in place
 * and a new one is appended, which the tests confirm by reading the entries back in order. Refused
 * text must change nothing, and that is checked by comparing the bytes of the whole table with a
 * copy taken before the call.
 */
#include "Visual/Contract/ParameterValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace vek::visual::v1;

namespace
{
using Entries = std::vector<std::pair<std::string, float>>;

// Reads just the first count entries, in table order, so a comparison also checks the order of
// insertion and ignores unused slots.
Entries entriesOf (const ParameterValues& table)
{
    Entries result;

    for (int i = 0; i < table.count; ++i)
        result.emplace_back (table.entries[i].name, table.entries[i].value);

    return result;
}

std::string repeated (char c, size_t n)
{
    return std::string (n, c);
}

struct ParseCase
{
    const char* label;
    std::string text;
    bool accepted;
    Entries added; // what an accepted text adds after the entry already in the table
};
} // namespace

TEST (ParameterValues, PresetTextGrammar)
{
    // A list of three or four numbers is stored as separate entries with a two-character suffix,
    // which is why its name limit is lower: 29 + 2 = 31 characters pass, 30 + 2 = 32 are refused.
    const ParseCase cases[] = {
        { "three items",
          "arms=5; twist=3.0; speed=1.6",
          true,
          { { "arms", 5.0f }, { "twist", 3.0f }, { "speed", 1.6f } } },
        { "list of three",
          "mono=1; colour=0.04,1,0.1",
          true,
          { { "mono", 1.0f }, { "colour.r", 0.04f }, { "colour.g", 1.0f }, { "colour.b", 0.1f } } },
        { "list of four",
          "tint=0.1, 0.2 ,0.3,0.4",
          true,
          { { "tint.r", 0.1f }, { "tint.g", 0.2f }, { "tint.b", 0.3f }, { "tint.a", 0.4f } } },
        { "list of two", "tint=1,2", false, {} },
        { "list of five", "tint=1,2,3,4,5", false, {} },
        { "empty component", "tint=1,,3", false, {} },
        { "trailing comma", "tint=1,2,3,", false, {} },
        { "spaces and plus", " \t x = +2.5 \r\n", true, { { "x", 2.5f } } },
        { "plus before minus", "x=+-1", true, { { "x", -1.0f } } },
        { "lone plus", "x=+", false, {} },
        { "two plus signs", "x=++1", false, {} },
        { "exponent", "x=1e3; y=2.5E-2; z=-4e+1", true, { { "x", 1000.0f }, { "y", 0.025f }, { "z", -40.0f } } },
        { "bare fraction and bare point", "x=.5; y=5.", true, { { "x", 0.5f }, { "y", 5.0f } } },
        { "beyond the float range", "x=1e39", false, {} },
        { "nan", "x=nan", false, {} },
        { "inf", "x=inf", false, {} },
        { "hexadecimal", "x=0x10", false, {} },
        { "exponent without digits", "x=1e", false, {} },
        { "point alone", "x=.", false, {} },
        { "empty value", "x=", false, {} },
        { "two numbers", "x=1 2", false, {} },
        { "vertical tab is no space", "x=\v1", false, {} },
        { "empty text", "", true, {} },
        { "separators only", " ; ;\n;", true, {} },
        { "trailing separator", "a=1;", true, { { "a", 1.0f } } },
        { "item without equals after a good one", "a=1; b", false, {} },
        { "name of 31", repeated ('n', 31) + "=1", true, { { repeated ('n', 31), 1.0f } } },
        { "name of 32", repeated ('n', 32) + "=1", false, {} },
        { "list name of 29",
          repeated ('n', 29) + "=1,2,3",
          true,
          { { repeated ('n', 29) + ".r", 1.0f },
            { repeated ('n', 29) + ".g", 2.0f },
            { repeated ('n', 29) + ".b", 3.0f } } },
        { "list name of 30", repeated ('n', 30) + "=1,2,3", false, {} },
        { "hyphen in name", "a-b=1", false, {} },
        { "space in name", "a b=1", false, {} },
        { "empty name", "=1", false, {} },
        { "dotted name", "c.r=0.5; Up_9=2", true, { { "c.r", 0.5f }, { "Up_9", 2.0f } } },
        { "same name twice", "a=1; b=2; a=3", true, { { "a", 3.0f }, { "b", 2.0f } } },
        { "single and list differ",
          "colour=0.5; colour=1,2,3",
          true,
          { { "colour", 0.5f }, { "colour.r", 1.0f }, { "colour.g", 2.0f }, { "colour.b", 3.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        // Each case starts with one entry in place, so an accepted text is seen to add to the
        // table and a refused one has something to damage.
        ParameterValues table;
        ASSERT_TRUE (table.set ("keep", 7.0f));
        // The byte comparison also covers slots beyond count, so a parser that wrote entries first
        // and merely put count back after a fault would be caught.
        const ParameterValues before = table;

        EXPECT_EQ (table.parse (c.text), c.accepted);

        if (! c.accepted)
        {
            // A refused text leaves the table byte for byte as it was, including items read before the fault.
            EXPECT_EQ (std::memcmp (&table, &before, sizeof (table)), 0);
            continue;
        }

        // Order counts here: after "a=1; b=2; a=3" the rows are keep, a = 3, b = 2, because the
        // second a reuses the slot of the first.
        Entries expected { { "keep", 7.0f } };
        expected.insert (expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ (entriesOf (table), expected);
    }
}

TEST (ParameterValues, LookupIsExactAndFallsBack)
{
    ParameterValues table;
    ASSERT_TRUE (table.parse ("arms=5; twist=3.0; speed=1.6"));

    EXPECT_FLOAT_EQ (table.get ("twist", 0.0f), 3.0f);
    EXPECT_EQ (table.get ("TWIST", -1.0f), -1.0f);
    EXPECT_EQ (table.get ("twis", -1.0f), -1.0f);
    EXPECT_EQ (table.get ("", -1.0f), -1.0f);

    table.count = -3; // a damaged count reads as an empty table
    EXPECT_EQ (table.get ("twist", -1.0f), -1.0f);
}

TEST (ParameterValues, FullTableTakesNoNewNames)
{
    ParameterValues table;

    // Each value equals its index, so p5 starts at 5 and reading 50 later proves the overwrite.
    for (int i = 0; i < ParameterValues::capacity; ++i)
        ASSERT_TRUE (table.set ("p" + std::to_string (i), static_cast<float> (i)));

    EXPECT_EQ (table.count, 128);
    // A name already in a full table needs no new slot, so setting it still works.
    EXPECT_TRUE (table.set ("p5", 50.0f));
    EXPECT_FLOAT_EQ (table.get ("p5", 0.0f), 50.0f);
    EXPECT_FALSE (table.set ("fresh", 1.0f));

    const ParameterValues before = table;
    // p1 could be stored by itself, but fresh finds no slot, so the whole text is refused and p1
    // keeps its 1.
    EXPECT_FALSE (table.parse ("p1=10; fresh=1"));
    EXPECT_EQ (std::memcmp (&table, &before, sizeof (table)), 0);
}

TEST (ParameterValues, SetRefusesBadNamesAndValues)
{
    ParameterValues table;

    EXPECT_FALSE (table.set ("", 1.0f));
    EXPECT_FALSE (table.set (repeated ('x', 32), 1.0f));
    EXPECT_FALSE (table.set ("a=b", 1.0f));
    // The explicit length keeps the zero byte inside the view; without it the view would end after
    // "a", which is a valid name.
    EXPECT_FALSE (table.set (std::string_view ("a\0b", 3), 1.0f));
    EXPECT_FALSE (table.set ("x", std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE (table.set ("x", std::numeric_limits<float>::infinity()));
    EXPECT_EQ (table.count, 0);
}

TEST (ParameterValues, ParseAddsToWhatIsThereAndClearEmpties)
{
    ParameterValues table;
    ASSERT_TRUE (table.parse ("a=1; b=2"));
    // b keeps its second place and takes the new value, while c goes to the end.
    ASSERT_TRUE (table.parse ("b=5; c=3"));
    EXPECT_EQ (entriesOf (table), (Entries { { "a", 1.0f }, { "b", 5.0f }, { "c", 3.0f } }));

    table.clear();
    const ParameterValues empty;
    // Setting count to 0 is not enough to pass: the old names and values must be wiped until the
    // bytes match a newly made table.
    EXPECT_EQ (std::memcmp (&table, &empty, sizeof (table)), 0);
}
