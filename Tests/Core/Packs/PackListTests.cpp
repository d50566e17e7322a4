// The signed pack list: its signature, its format and the rules of each entry.
#include "Source/Core/Packs/PackList.h"
#include "Source/Core/Packs/SignedText.h"
#include "Tests/Support/PackFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavelin::core
{
namespace
{
using test::TestSigner;

// Builds signed pack lists in memory and checks how parsePackList reads them, then how one
// AvailablePack compares with file bytes and with the installed packs. A valid entry from entry()
// goes through listText() into JSON text, and parse() signs that exact text before parsing it, so
// a refusal there comes from the content and not from the signature. The status keeps the two
// apart: 1 when the signature does not fit, 2 when signed text has the wrong shape, 0 when the
// list is read. A bad entry is dropped by itself and the rest of the list stays valid.
juce::var entry (const juce::String& id)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("name", "Pack " + id);
    o->setProperty ("version", "1.0");
    o->setProperty ("engine", "1.0");
    o->setProperty ("file", id + ".vekpack");
    o->setProperty ("sha256", juce::String::repeatedString ("ab", 32));
    o->setProperty ("scenes", 4);
    o->setProperty ("size", 1000);
    auto* about = new juce::DynamicObject();
    about->setProperty ("en", "English");
    about->setProperty ("es", juce::String::fromUTF8 ("Español"));
    o->setProperty ("about", juce::var (about));
    return juce::var (o);
}

// The closing newline is part of the signed text. Without it, the trimEnd() case of
// SignatureAndFormat would equal the signed text and be accepted.
juce::String listText (const juce::Array<juce::var>& packs, juce::var format = 1)
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("format", format);
    root->setProperty ("updated", "2026-12-01");
    root->setProperty ("packs", packs);
    return juce::JSON::toString (juce::var (root)) + "\n";
}

PackList parse (const juce::String& text, int& status)
{
    return parsePackList (text, TestSigner::build().sign (packListPrefix, text), signingKeyText(), &status);
}

TEST (PackList, SignatureAndFormat)
{
    const auto text = listText ({ entry ("one") });
    const auto signature = TestSigner::build().sign (packListPrefix, text);
    int status = -1;
    // Blanks and line breaks around the signature are ignored, while the list text itself counts
    // to the last character, as the loop below shows.
    auto list = parsePackList (text, "\r\n  " + signature + " \n", signingKeyText(), &status);
    EXPECT_EQ (status, 0);
    ASSERT_TRUE (list.ok);
    EXPECT_EQ (list.updated, "2026-12-01");
    ASSERT_EQ (list.packs.size(), 1u);
    const auto& pack = list.packs[0];
    EXPECT_EQ (pack.id, "one");
    EXPECT_EQ (pack.scenes, 4);
    EXPECT_EQ (pack.size, 1000);
    EXPECT_EQ (pack.aboutEn, "English");
    EXPECT_EQ (pack.aboutRu, "");
    EXPECT_EQ (pack.aboutEs, juce::String::fromUTF8 ("Español"));
    EXPECT_EQ (pack.downloadUrl().toString (false), packsBaseAddress() + "one.vekpack");
    EXPECT_TRUE (packsBaseAddress().endsWith ("/packs/"));

    // One newline more, one newline less and one letter changed: each breaks the signature, and
    // the refused list comes back without packs.
    for (const auto& changed : { text + "\n", text.trimEnd(), text.replace ("one", "onf") })
    {
        list = parsePackList (changed, signature, signingKeyText(), &status);
        EXPECT_EQ (status, 1);
        EXPECT_FALSE (list.ok);
        EXPECT_TRUE (list.packs.empty());
    }
    EXPECT_EQ (parsePackList (text, signature, "no comma", nullptr).ok, false);
    // signed as an update list
    EXPECT_FALSE (parsePackList (text, TestSigner::build().sign (updateListPrefix, text), signingKeyText()).ok);

    // From here each text is correctly signed, so only its shape can fail: format 2, packs as an
    // object and a root that is an array all give status 2.
    EXPECT_FALSE (parse (listText ({ entry ("one") }, 2), status).ok);
    EXPECT_EQ (status, 2);
    const juce::String objectPacks = "{\"format\":1,\"packs\":{}}";
    EXPECT_FALSE (parse (objectPacks, status).ok);
    EXPECT_EQ (status, 2);
    EXPECT_FALSE (parse ("[1]", status).ok);
    EXPECT_EQ (status, 2);
    const auto empty = parse (listText ({}), status);
    EXPECT_TRUE (empty.ok);
    EXPECT_EQ (status, 0);
    EXPECT_TRUE (empty.packs.empty());
}

TEST (PackList, EntryTable)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::DynamicObject&)> change;
        bool kept;
    };
    const auto set = [] (const char* key, juce::var value) {
        return [key, value] (juce::DynamicObject& o) { o.setProperty (key, value); };
    };
    // 134217728 bytes is 128 MiB and passes, one byte more fails. The long file name is 93 letters
    // plus the 8 characters of .vekpack, 101 in all.
    const Case cases[] = {
        { "as it is", {}, true },
        { "sha256 in upper case", set ("sha256", juce::String::repeatedString ("AB", 32)), true },
        { "sha256 of 63", set ("sha256", juce::String::repeatedString ("a", 63)), false },
        { "sha256 not hexadecimal", set ("sha256", juce::String::repeatedString ("g", 64)), false },
        { "size 0", set ("size", 0), false },
        { "size 134217729", set ("size", (juce::int64) 134217729), false },
        { "size 134217728", set ("size", (juce::int64) 134217728), true },
        { "file with ..", set ("file", "a..b.vekpack"), false },
        { "file beginning with .", set ("file", ".a.vekpack"), false },
        { "file with a capital", set ("file", "A.vekpack"), false },
        { "file of another kind", set ("file", "a.zip"), false },
        { "file of 101", set ("file", juce::String::repeatedString ("a", 93) + ".vekpack"), false },
        { "file of every allowed character", set ("file", "az09_-.x.vekpack"), true },
        { "id of 33", set ("id", juce::String::repeatedString ("a", 33)), false },
        { "id with a capital", set ("id", "One"), false },
        { "no name", set ("name", ""), false },
        { "no version", set ("version", ""), false },
        { "not an object", {}, false },
    };
    juce::Array<juce::var> packs;
    for (const auto& c : cases)
    {
        // The id is the position in the table: the first case is p0, the size of exactly 128 MiB
        // is p6. The expected ids are built from the same positions, so each case must add exactly
        // one element, even the one that is not an object.
        auto e = entry ("p" + juce::String (packs.size()));
        if (c.change)
            c.change (*e.getDynamicObject());
        packs.add (juce::String (c.name) == "not an object" ? juce::var ("text") : e);
    }
    auto named = entry ("named");
    named.getDynamicObject()->setProperty ("name", juce::String::repeatedString ("n", 100));
    named.getDynamicObject()->getProperty ("about").getDynamicObject()->setProperty ("ru", juce::String::repeatedString ("r", 700));
    packs.add (named);

    int status = -1;
    const auto list = parse (listText (packs), status);
    ASSERT_TRUE (list.ok);
    juce::StringArray kept;
    for (const auto& p : list.packs)
        kept.add (p.id);
    juce::StringArray expected;
    for (size_t i = 0; i < std::size (cases); ++i)
        if (cases[i].kept)
            expected.add ("p" + juce::String ((int) i));
    expected.add ("named");
    EXPECT_EQ (kept, expected);
    EXPECT_EQ (list.packs[1].sha256, juce::String::repeatedString ("ab", 32)) << "stored in lower case";
    // Long texts are cut and the entry is kept: a name of 100 characters to 80, a Russian text of
    // 700 to 600.
    EXPECT_EQ (list.packs.back().name.length(), 80);
    EXPECT_EQ (list.packs.back().aboutRu.length(), 600);
}

TEST (PackList, MatchesAndInstallState)
{
    AvailablePack pack;
    pack.id = "demo";
    pack.version = "1.10";
    const juce::MemoryBlock bytes ("abc", 3);
    pack.size = 3;
    pack.sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_TRUE (pack.matches (bytes));
    EXPECT_FALSE (pack.matches (juce::MemoryBlock ("abd", 3)));
    EXPECT_FALSE (pack.matches (juce::MemoryBlock ("ab", 2)));
    EXPECT_FALSE (pack.matches ({}));
    // matches() does not change the case of the hash, so it relies on the parser storing it in
    // lower case.
    auto upper = pack;
    upper.sha256 = pack.sha256.toUpperCase();
    EXPECT_FALSE (upper.matches (bytes)) << "compared exactly";

    const auto installed = [] (const char* id, const char* version) {
        InstalledPack p;
        p.id = id;
        p.version = version;
        return std::vector<InstalledPack> { p };
    };
    struct Case
    {
        const char* installedVersion;
        const char* listedVersion;
        const char* engine;
        int state;
    };
    // State 0 is not installed, 1 an installed version older than the listed one, 2 the same or a
    // newer one, 4 an engine that is not supported. 1.2 is older than 1.10 because the parts
    // compare as numbers. The engine is decisive: 1.0 installed and 2.0 listed would give 1, but
    // engine 2.20 makes it 4.
    for (const auto& c : { Case { nullptr, "1.0", "", 0 }, Case { "1.2", "1.10", "", 1 }, Case { "2.0", "2", "", 2 },
                           Case { "2.1", "2", "", 2 }, Case { "1.0", "2.0", "2.20", 4 }, Case { nullptr, "1.0", "1.29", 4 } })
    {
        pack.version = c.listedVersion;
        pack.engine = c.engine;
        // When the pack is not installed, the list still holds another one, so the lookup has to
        // go by id.
        const auto list = c.installedVersion != nullptr ? installed ("demo", c.installedVersion) : installed ("other", "9");
        EXPECT_EQ (pack.installState (list), c.state) << c.listedVersion << " " << c.engine;
    }
}

} // namespace
} // namespace tavelin::core
