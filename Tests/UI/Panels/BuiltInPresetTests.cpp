/*
 * Checks the table of built-in equaliser presets, the search in it by name, and the names shown to
 * the user. The table is a single object handed out by reference, so its rows can be compared by
 * position and its address across threads. The language is shared state: the test of shown names
 * switches it and sets it back to English at its end.
 */
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Panels/BuiltInPresets.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

namespace
{
using namespace tavelin;

TEST (BuiltInPresets, TableHasTheFifteenRowsInOrder)
{
    const auto& table = builtInPresets();
    // Must stop the test on failure: the loop uses the table's size to index `names`, which has 15
    // entries, and row 14 is read below.
    ASSERT_EQ (table.size(), 15u);
    const char* names[] = { "Flat",    "Bass", "Treble",    "Loudness", "Vocal", "Spoken word", "Electronic",    "Rock",
                            "Hip-hop", "Jazz", "Classical", "Acoustic", "Night", "Headphones",  "Small speakers" };
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ (table[i].name, names[i]);
    // spot checks of single cells against the published table
    EXPECT_EQ (table[0].gains, (std::array<float, 10> {}));
    // Row 5 is "Spoken word"; a preset holds ten gains.
    EXPECT_EQ (table[5].gains, (std::array<float, 10> { -6, -4, -1.5f, 0.5f, 2, 3, 3, 1.5f, -1, -3 }));
    EXPECT_EQ (table[14].gains, (std::array<float, 10> { -4, -2, 1.5f, 2.5f, 1.5f, 0.5f, 0.5f, 1, 1.5f, 1 }));
    EXPECT_FLOAT_EQ (table[3].gains[5], -1.0f);
    EXPECT_FLOAT_EQ (table[8].gains[0], 4.5f);
}

TEST (BuiltInPresets, MadeOnceEvenWhenTwoThreadsAskFirst)
{
    // std::launch::async forces a thread of its own for each call. Equal addresses mean that both
    // got the same table.
    auto a = std::async (std::launch::async, [] { return &builtInPresets(); });
    auto b = std::async (std::launch::async, [] { return &builtInPresets(); });
    EXPECT_EQ (a.get(), b.get());
    EXPECT_EQ (&builtInPresets(), &builtInPresets());
}

// Blanks are dropped at the two ends only: "Spoken  word" with two blanks inside finds nothing,
// and neither does the longer "Rocky".
TEST (BuiltInPresets, FindIgnoresCaseAndSurroundingBlanks)
{
    struct Case
    {
        const char* name;
        const char* found; // nullptr: none
    } cases[] = {
        { "Rock", "Rock" },     { "  rock ", "Rock" },       { "SPOKEN WORD", "Spoken word" },
        { "\tbass\n", "Bass" }, { "Custom", nullptr },       { "Rocky", nullptr },
        { "", nullptr },        { "Spoken  word", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto* p = findBuiltInPreset (c.name);
        if (c.found == nullptr)
            EXPECT_EQ (p, nullptr);
        else
        {
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->name, c.found);
        }
    }
}

TEST (BuiltInPresets, DisplayNameTranslatesCustomAndBuiltInNamesOnly)
{
    // Comes before the table of cases, because the translate() calls in it run while the table is
    // filled.
    setLanguage ("ru");
    core::EqPreset p;
    struct Case
    {
        const char* name;
        juce::String shown;
    } cases[] = {
        { "Custom", translate ("Custom") }, { "custom", "custom" }, // no built-in name in lower case
        { "rock", translate ("Rock") },     { " Rock ", translate ("Rock") }, { "My own", "My own" },
    };
    for (const auto& c : cases)
    {
        p.name = c.name;
        EXPECT_EQ (presetDisplayName (p), c.shown) << c.name;
    }
    // Without a Russian text translate() would give the name back, and the rows above would prove
    // nothing.
    EXPECT_NE (translate ("Custom"), "Custom");
    EXPECT_NE (translate ("Rock"), "Rock");
    // In English "rock" still shows as "Rock", in the table's own spelling.
    setLanguage ("en");
    p.name = "rock";
    EXPECT_EQ (presetDisplayName (p), "Rock");
}

} // namespace
