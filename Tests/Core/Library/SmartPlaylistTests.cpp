/*
 * Checks how smart playlists are read from JSON, kept in a list and saved to disk. Reading is
 * forgiving: a wrong type, an unknown name or a number out of range falls back to a default, is
 * clamped or drops the rule, and the rest of the playlist survives. The list keeps names clean,
 * unique and limited in number, both when playlists are put in and when a file is read. Saving and
 * loading must give back equal playlists, and a file that cannot be read is set aside under a
 * ".bad" name before a later save can replace it.
 */
#include "LibraryTestSupport.h"

#include "Source/Core/Library/Favourites.h"
#include "Source/Core/Library/SmartPlaylist.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tavelin;
using core::SmartPlaylist;
using core::SmartPlaylists;
namespace Field = core::SmartField;
namespace Op = core::SmartOperator;
namespace Order = core::SmartOrder;

namespace
{
// Reads without going through the list, so the name is not cleaned and no uniqueness rule applies.
SmartPlaylist readOne (const juce::String& json)
{
    return SmartPlaylist::fromVar (juce::JSON::parse (json));
}

// One string shows the number, order and content of the rules, with fields and operators by name,
// for example "year is '' 1990".
juce::String rulesOf (const SmartPlaylist& p)
{
    juce::StringArray parts;
    for (const auto& r : p.rules)
        parts.add (juce::String (core::fieldName (r.field)) + " " + core::operatorName (r.op) + " '" + r.text + "' "
                   + juce::String (r.number));
    return parts.joinIntoString ("; ");
}

SmartPlaylist named (const juce::String& name, int limit = 0)
{
    SmartPlaylist p;
    p.name = name;
    p.limit = limit;
    return p;
}

// Gives a path without creating the file. The name matters, because the checks look for
// "SmartPlaylists.json.bad" beside it.
juce::File dataFile (const char* prefix)
{
    return test::makeTempFolder (prefix).getChildFile ("SmartPlaylists.json");
}
} // namespace

TEST (SmartPlaylistFile, PlaylistObjectsAreReadByTheTables)
{
    // "all" accepts a boolean or a number, and other types leave it true. A limit is cut to a
    // whole number and clamped to 0 to 20000; 1e300 must be clamped before it becomes an int,
    // which cannot hold it. Names match exactly, so "Random" and "random " give order 0. A rule
    // with an unknown or missing field is dropped, but a missing or unsuitable operator is
    // replaced by one the field allows, as "contains" on a year becomes "is".
    const struct
    {
        const char* json;
        bool all;
        int limit;
        int order;
        const char* rules;
    } cases[] = {
        { R"({"name":"x","all":"no"})", true, 0, 0, "" },
        { R"({"name":"x","all":0})", false, 0, 0, "" },
        { R"({"name":"x","all":2.5})", true, 0, 0, "" },
        { R"({"name":"x","all":false})", false, 0, 0, "" },
        { R"({"name":"x","limit":25000})", true, 20000, 0, "" },
        { R"({"name":"x","limit":-3})", true, 0, 0, "" },
        { R"({"name":"x","limit":12.9})", true, 12, 0, "" },
        { R"({"name":"x","limit":"12"})", true, 0, 0, "" },
        { R"({"name":"x","limit":1e300})", true, 20000, 0, "" },
        { R"({"name":"x","order":"random"})", true, 0, 10, "" },
        { R"({"name":"x","order":"Random"})", true, 0, 0, "" },
        { R"({"name":"x","order":"random "})", true, 0, 0, "" },
        { R"({"name":"x","order":4})", true, 0, 0, "" },
        { R"({"name":"x","rules":[{"f":"year","o":"contains","n":1990}]})", true, 0, 0, "year is '' 1990" },
        { R"({"name":"x","rules":[{"f":"length"}]})", true, 0, 0, "length greater '' 0" },
        { R"({"name":"x","rules":[{"f":"Year","o":"is","n":1}]})", true, 0, 0, "" },
        { R"({"name":"x","rules":[{"f":"title","o":"isNot","t":"Live","n":"3"}, 7, {"o":"is"}]})", true, 0, 0,
          "title isNot 'Live' 0" },
        { R"({"name":"x","rules":[{"f":"favourite","o":"yes"},{"f":"fileDate","o":"no","n":7.5}]})", true, 0, 0,
          "favourite yes '' 0; fileDate newerThanDays '' 7.5" },
    };
    for (const auto& c : cases)
    {
        const auto p = readOne (c.json);
        EXPECT_EQ (p.name, "x") << c.json;
        EXPECT_EQ (p.all, c.all) << c.json;
        EXPECT_EQ (p.limit, c.limit) << c.json;
        EXPECT_EQ (p.order, c.order) << c.json;
        EXPECT_EQ (rulesOf (p), c.rules) << c.json;
    }

    // ten rules, the second unknown: eight kept, the tenth ignored
    juce::StringArray rules;
    // The maximum of eight counts the rules kept, not those read. The unknown second rule takes no
    // place, so r1 and r3 to r9 fill the eight.
    for (int i = 0; i < 10; ++i)
        rules.add (i == 1 ? R"({"f":"mood","t":"x"})" : "{\"f\":\"title\",\"t\":\"r" + juce::String (i + 1) + "\"}");
    const auto many = readOne ("{\"name\":\"m\",\"rules\":[" + rules.joinIntoString (",") + "]}");
    ASSERT_EQ (many.rules.size(), 8u);
    EXPECT_EQ (many.rules.front().text, "r1");
    EXPECT_EQ (many.rules[1].text, "r3");
    EXPECT_EQ (many.rules.back().text, "r9");

    // JSON that is not an object gives a playlist with default values.
    EXPECT_EQ (readOne ("[1]").name, "");
    EXPECT_TRUE (readOne ("[1]").all);
}

TEST (SmartPlaylistFile, TableNamesAndOperators)
{
    // -1 marks the number as not set, so a lookup that fails can be seen to leave it alone.
    int n = -1;
    EXPECT_TRUE (core::fieldFromName ("fileDate", n));
    EXPECT_EQ (n, Field::fileDate);
    n = -1;
    EXPECT_FALSE (core::operatorFromName ("IS", n));
    EXPECT_EQ (n, -1) << "untouched";
    EXPECT_TRUE (core::orderFromName ("yearOldest", n));
    EXPECT_EQ (n, Order::yearOldest);
    EXPECT_STREQ (core::fieldName (9), "artist");
    // A number outside the table still gives a usable name and not a null pointer. The same holds
    // for order 11, one past random.
    EXPECT_STREQ (core::operatorName (-1), "contains");
    EXPECT_STREQ (core::orderName (11), "library");
    EXPECT_STREQ (core::orderName (Order::random), "random");
    // The sequence matters as well as the content: a year rule with an unsuitable operator is read
    // with the first one listed here, is.
    EXPECT_EQ (core::allowedOperators (Field::year), (std::vector<int> { Op::is, Op::greater, Op::less }));
    EXPECT_EQ (core::allowedOperators (Field::favourite), (std::vector<int> { Op::yes, Op::no }));
    EXPECT_EQ (core::allowedOperators (42), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_TRUE (core::isNumber (juce::var (2.5)));
    EXPECT_TRUE (core::isNumber (juce::var ((juce::int64) 3)));
    // Digits in a string and booleans are not numbers, which is why a limit of "12" in quotes is
    // read as 0 above.
    EXPECT_FALSE (core::isNumber (juce::var ("3")));
    EXPECT_FALSE (core::isNumber (juce::var (true)));
}

TEST (SmartPlaylistFile, ListKeepsNamesUniqueAndBounded)
{
    SmartPlaylists list;
    // "ROCK" equals "Rock" when case is ignored, so the later entry replaces the earlier one,
    // spelling and rules included, and keeps its place at the front. Entries whose name is missing
    // or cleans to nothing are left out.
    list.fromVar (juce::JSON::parse (R"({"playlists":[
        {"name":"Rock","rules":[{"f":"genre","t":"rock"}]},
        {"name":"Jazz"},
        {"name":"ROCK","rules":[{"f":"genre","t":"hard"}]},
        {"name":""},
        {"name":"???"},
        {"all":false}]})"));
    ASSERT_EQ (list.playlists().size(), 2u);
    EXPECT_EQ (list.playlists()[0].name, "ROCK");
    EXPECT_EQ (rulesOf (list.playlists()[0]), "genre contains 'hard' 0");
    EXPECT_EQ (list.playlists()[1].name, "Jazz");

    ASSERT_NE (list.find ("jazz"), nullptr);
    // find ignores case but does not clean the name it is given, while put does, so callers should
    // look up a cleaned name.
    EXPECT_EQ (list.find (" jazz"), nullptr) << "compared as given";
    EXPECT_TRUE (list.remove ("rock"));
    EXPECT_FALSE (list.remove ("rock"));
    ASSERT_EQ (list.playlists().size(), 1u);

    EXPECT_TRUE (list.put (named ("  a/b: c  ")));
    EXPECT_EQ (list.playlists().back().name, "a-b- c");
    EXPECT_FALSE (list.put (named ("   ")));

    SmartPlaylists full;
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE (full.put (named ("P" + juce::String (i))));
    // A full list refuses a new name but still accepts a replacement: "p7" takes the place of "P7"
    // at index 7 and the size stays 200.
    EXPECT_FALSE (full.put (named ("New")));
    EXPECT_EQ (full.playlists().size(), 200u);
    EXPECT_TRUE (full.put (named ("p7", 5)));
    EXPECT_EQ (full.playlists()[7].name, "p7");
    EXPECT_EQ (full.playlists()[7].limit, 5);
    EXPECT_EQ (full.playlists().size(), 200u);

    // a file of more than 200 distinct names keeps the first 200
    juce::StringArray items;
    for (int i = 0; i < 205; ++i)
        items.add ("{\"name\":\"N" + juce::String (i) + "\"}");
    SmartPlaylists read;
    // The names run from N0 to N204, so the last one kept is N199.
    read.fromVar (juce::JSON::parse ("{\"playlists\":[" + items.joinIntoString (",") + "]}"));
    ASSERT_EQ (read.playlists().size(), 200u);
    EXPECT_EQ (read.playlists().back().name, "N199");
}

TEST (SmartPlaylistFile, SaveAndLoadRoundTrip)
{
    SmartPlaylists list;
    // The settings differ from the defaults, so a field lost in saving would show up in the
    // comparison below.
    auto a = named ("Eighties", 25);
    a.all = false;
    a.order = Order::yearOldest;
    // The quotes and the non-ASCII letter have to survive JSON escaping and UTF-8, and 3.25 is
    // exact in binary, so comparing with == is reliable.
    a.rules = { { Field::year, Op::greater, "", 1979 },
                { Field::title, Op::notContains, juce::String::fromUTF8 ("Live \"\xc3\x9f\""), 0.0 },
                { Field::length, Op::less, "", 3.25 } };
    ASSERT_TRUE (list.put (a));
    ASSERT_TRUE (list.put (named ("Empty")));

    const auto file = dataFile ("smart");
    ASSERT_TRUE (list.save (file));
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // Once the CR LF pairs are removed, a line feed that remains must have stood alone.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";
    EXPECT_TRUE (text.trimStart().startsWith ("{\r\n")) << "multi-line";
    const auto parsed = juce::JSON::parse (text);
    EXPECT_EQ ((int) parsed["version"], 1);
    // The second playlist has no rules, and its file entry still carries an empty array.
    EXPECT_TRUE (parsed["playlists"][1]["rules"].isArray()) << "written when empty";

    SmartPlaylists back;
    back.load (file);
    ASSERT_EQ (back.playlists().size(), 2u);
    EXPECT_TRUE (back.playlists()[0] == list.playlists()[0]);
    EXPECT_TRUE (back.playlists()[1] == list.playlists()[1]);

    // An empty list is written as a complete file with a version and an empty array, not as an
    // empty file.
    SmartPlaylists none;
    const auto emptyFile = dataFile ("smart");
    ASSERT_TRUE (none.save (emptyFile));
    const auto empty = juce::JSON::parse (emptyFile);
    EXPECT_EQ ((int) empty["version"], 1);
    EXPECT_EQ (empty["playlists"].size(), 0);
    EXPECT_TRUE (empty["playlists"].isArray());
}

TEST (SmartPlaylistFile, SizeLimitAndUnreadableFilesAreKept)
{
    // Blanks after the JSON change the size but not the meaning. The head is plain ASCII, so its
    // length in characters equals its length in bytes and the file gets exactly the size asked
    // for.
    const auto padded = [] (int64_t bytes) {
        const juce::String head (R"({"version":1,"playlists":[{"name":"Kept"}]})");
        return head + juce::String::repeatedString (" ", (int) (bytes - head.length()));
    };
    // 4 MiB is 4 * 1024 * 1024 = 4194304 bytes, and a file must be smaller than that to be read.
    const struct
    {
        const char* what;
        int64_t bytes;
        size_t playlists;
        bool bad;
    } cases[] = {
        { "4 MiB less one byte is read", 4194303, 1, false },
        { "exactly 4 MiB is not", 4194304, 0, true },
    };
    for (const auto& c : cases)
    {
        const auto file = dataFile ("smart");
        test::writeText (file, padded (c.bytes));
        ASSERT_EQ (file.getSize(), c.bytes);
        SmartPlaylists list;
        list.load (file);
        EXPECT_EQ (list.playlists().size(), c.playlists) << c.what;
        // No save has happened yet, so the copy with the ".bad" name is already made while
        // loading.
        EXPECT_EQ (file.getSiblingFile ("SmartPlaylists.json.bad").existsAsFile(), c.bad) << c.what;
    }

    // malformed: the list is empty, and the user's text survives the next save beside it
    const auto file = dataFile ("smart");
    // The closing brackets are missing, so parsing fails although the playlist's name is still
    // readable.
    test::writeText (file, R"({"version":1,"playlists":[{"name":"Mine"})");
    SmartPlaylists list;
    list.load (file);
    EXPECT_TRUE (list.playlists().empty());
    ASSERT_TRUE (list.put (named ("New")));
    // This save writes to the path the damaged file had, so the user's text survives only if it
    // was set aside first.
    ASSERT_TRUE (list.save (file));
    EXPECT_EQ (file.getSiblingFile ("SmartPlaylists.json.bad").loadFileAsString(),
               R"({"version":1,"playlists":[{"name":"Mine"})");

    const struct
    {
        const char* what;
        const char* text;
    } empties[] = { { "no playlists key", R"({"version":1})" }, { "empty array", R"({"playlists":[]})" } };
    for (const auto& c : empties)
    {
        const auto f = dataFile ("smart");
        test::writeText (f, c.text);
        SmartPlaylists l;
        // "Old" is there beforehand to show that loading replaces the list and does not add to it.
        ASSERT_TRUE (l.put (named ("Old")));
        l.load (f);
        EXPECT_TRUE (l.playlists().empty()) << c.what;
        // A file that parses but holds no playlists is valid, so it is not set aside.
        EXPECT_FALSE (f.getSiblingFile ("SmartPlaylists.json.bad").exists()) << c.what;
    }
    SmartPlaylists missing;
    // A file that does not exist loads as an empty list, as on a first start.
    missing.load (test::makeTempFolder ("smart").getChildFile ("none.json"));
    EXPECT_TRUE (missing.playlists().empty());
}
