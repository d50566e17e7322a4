/*
 * Checks the HTML page of the phone remote at two stages: the embedded resource, and the pages
 * built from it with translation tables. The first tests look at the raw text, for its single
 * placeholder, its English texts and the constructs it must not contain. The later ones cut out
 * the JSON that buildRemotePage() puts in the placeholder's position, parse it and compare it with
 * the tables. The remaining tests cover HTML escaping and the refusal page, whose paragraphs go
 * through that escaping.
 */
#include "Source/Core/Remote/RemotePage.h"

#include <TavelinData.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
juce::String pageText()
{
    return juce::String::fromUTF8 (TavelinData::remote_html, TavelinData::remote_htmlSize);
}
} // namespace

TEST (RemotePage, HoldsThePlaceholderAndEveryText)
{
    const auto page = pageText();
    // Both bounds are exclusive: the resource has to lie between 12288 and 20480 bytes. A page
    // that grows past them needs the limits changed here.
    EXPECT_GT (TavelinData::remote_htmlSize, 12 * 1024);
    EXPECT_LT (TavelinData::remote_htmlSize, 20 * 1024);

    const juce::String placeholder = "/*TAVELIN_STRINGS*/null";
    const int at = page.indexOf (placeholder);
    ASSERT_GE (at, 0);
    // Searches from one past the first hit, so a second placeholder anywhere later would be found.
    EXPECT_EQ (page.indexOf (at + 1, placeholder), -1) << "exactly once";

    // These 20 texts have to stay in step with remotePageKeys(), whose size a later test also
    // expects to be 20.
    for (const char* text : { "Phone remote", "LIVE", "Seek", "Previous track", "Play", "Pause", "Next track", "Volume",
                              "Scene", "Previous scene", "Random scene", "Next scene", "Add to the favourites",
                              "Remove from the favourites", "Full screen", "Leave full screen",
                              "Connecting to TAVELIN...", "Nothing is playing",
                              "This code is no longer valid. Scan the new QR code in TAVELIN.",
                              "TAVELIN does not answer. Is it running, with the phone remote on, in this network?" })
    {
        SCOPED_TRACE (text);
        // a key of the script, an attribute, or the status line's first text
        EXPECT_TRUE (page.contains ("'" + juce::String (text) + "'") || page.contains ("\"" + juce::String (text) + "\"")
                     || page.contains (">" + juce::String (text) + "<"));
    }
}

TEST (RemotePage, FetchesNothingAndWritesNoMarkup)
{
    const auto page = pageText();
    EXPECT_TRUE (page.contains ("<meta name=\"referrer\" content=\"no-referrer\">"));
    EXPECT_TRUE (page.contains ("name=\"viewport\""));
    EXPECT_TRUE (page.contains ("max-width: 460px"));
    EXPECT_TRUE (page.contains ("TAV<b>ELIN</b>"));
    // texts from the player's tags go in as text only
    for (const char* markupWriter : { "innerHTML", "outerHTML", "insertAdjacentHTML", "document.write", "eval(",
                                      "new Function", "http:", "https:", "@import", "url(" })
    {
        SCOPED_TRACE (markupWriter);
        // A plain, case-sensitive search of the whole resource, so a word from this list fails the
        // test even inside a comment of the page.
        EXPECT_FALSE (page.contains (markupWriter));
    }
}

namespace
{
using tavelin::TranslationTable;
using namespace tavelin::core::remote;

/** The JSON a built page carries where the marker stood; the text around it must be the page's own. */
juce::String stringsIn (const std::vector<uint8_t>& built)
{
    // Finds the JSON by cutting off what is known on both sides. With a page of 100 characters,
    // the marker of 23 at 40 and a built text of 140, the tail is 37 long and the JSON runs from
    // 40 up to 103.
    const auto page = pageText();
    const auto marker = page.indexOf ("/*TAVELIN_STRINGS*/null");
    const auto text = juce::String::fromUTF8 ((const char*) built.data(), (int) built.size());
    const auto tailLength = page.length() - marker - juce::String ("/*TAVELIN_STRINGS*/null").length();
    // EXPECT is used because the ASSERT macros need a function returning void. After a mismatch
    // the test goes on with whatever the cut yields.
    EXPECT_EQ (text.substring (0, marker), page.substring (0, marker));
    EXPECT_EQ (text.getLastCharacters (tailLength), page.getLastCharacters (tailLength));
    return text.substring (marker, text.length() - tailLength);
}
} // namespace

TEST (RemotePage, CarriesEveryTextOfRussianAndSpanishOnOneLine)
{
    EXPECT_EQ (remotePageKeys().size(), 20);
    const auto json = stringsIn (buildRemotePage());
    // The JSON stands inside a script element, where the HTML parser would take "</script" in a
    // text as the end of the script.
    EXPECT_FALSE (json.containsAnyOf ("\r\n"));
    EXPECT_FALSE (json.contains ("</"));

    const auto parsed = juce::JSON::parse (json);
    auto* root = parsed.getDynamicObject();
    ASSERT_NE (root, nullptr);
    ASSERT_EQ (root->getProperties().size(), 3);
    // The order is checked by index; it matches the tables used further down, where index 1 is
    // Russian and 2 is Spanish.
    EXPECT_EQ (root->getProperties().getName (0).toString(), "en");
    EXPECT_EQ (root->getProperties().getName (1).toString(), "ru");
    EXPECT_EQ (root->getProperties().getName (2).toString(), "es");
    ASSERT_NE (parsed["en"].getDynamicObject(), nullptr);
    // English needs no entries because the keys are the English texts themselves.
    EXPECT_EQ (parsed["en"].getDynamicObject()->getProperties().size(), 0);
    for (const char* code : { "ru", "es" })
    {
        SCOPED_TRACE (code);
        auto* texts = parsed[code].getDynamicObject();
        ASSERT_NE (texts, nullptr);
        ASSERT_EQ (texts->getProperties().size(), 20);
        // Holds the entries to the order of remotePageKeys(), not just to the same set of keys.
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ (texts->getProperties().getName (i).toString(), remotePageKeys()[i]);
    }
    EXPECT_EQ (parsed["ru"]["Volume"].toString(), translateFor ("ru", "Volume"));
    EXPECT_NE (parsed["es"]["Random scene"].toString(), "Random scene") << "the real table's text";
}

TEST (RemotePage, TakesTheEnglishTextWhereATableLacksOneAndKeepsScriptEndsOut)
{
    // Index 0 stays empty, and the other two tables hold one text each, so almost every lookup
    // below has to fall back to English.
    std::array<TranslationTable, 3> tables;
    tables[1]["Volume"] = "</script><script>alert(1)</script>";
    tables[2]["Seek"] = "Buscar";

    const auto json = stringsIn (buildRemotePage (tables));
    // The raw JSON must be free of "</" while the parsed value below still has it. An escape that
    // JSON undoes when read, such as a backslash before the slash, meets both.
    EXPECT_FALSE (json.contains ("</"));
    const auto parsed = juce::JSON::parse (json);
    EXPECT_EQ (parsed["ru"]["Volume"].toString(), "</script><script>alert(1)</script>") << "read back unchanged";
    EXPECT_EQ (parsed["ru"]["Seek"].toString(), "Seek");
    EXPECT_EQ (parsed["es"]["Seek"].toString(), "Buscar");
    EXPECT_EQ (parsed["es"]["Nothing is playing"].toString(), "Nothing is playing");

    // An unknown code and a known code in capitals both give the English text back, as does a
    // known code whose table lacks the entry.
    struct Case
    {
        const char* code;
        const char* english;
        const char* expected;
    } cases[] = {
        { "es", "Seek", "Buscar" },
        { "ru", "Seek", "Seek" },
        { "en", "Volume", "Volume" },
        { "de", "Volume", "Volume" },
        { "RU", "Volume", "Volume" }, // codes are exact
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.code) + " " + c.english);
        EXPECT_EQ (translateFor (tables, c.code, c.english), c.expected);
    }
    // The overload without tables uses the built-in ones and falls back in the same way for an
    // unknown code.
    EXPECT_EQ (translateFor ("xx", "Volume"), "Volume");
}

TEST (RemotePage, EscapesMarkupCharactersInOrder)
{
    // The ampersand has to be replaced first. Done after the others, "<" would become "&lt;" and
    // then "&amp;lt;".
    struct Case
    {
        const char* text;
        const char* expected;
    } cases[] = {
        { "", "" },
        { "plain", "plain" },
        { "a & b", "a &amp; b" },
        { "<b>\"x\"</b>", "&lt;b&gt;&quot;x&quot;&lt;/b&gt;" },
        { "&lt;", "&amp;lt;" }, // a reference already written is escaped again, once
        { "'", "'" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (htmlEscape (c.text), c.expected);
    }
}

TEST (RemotePage, RefusalPageHasOneEscapedParagraphPerLanguage)
{
    std::array<TranslationTable, 3> tables;
    // The key is the complete English sentence; one differing character would make the lookup miss
    // and give the English paragraph instead.
    tables[1]["This code is no longer valid. Scan the new QR code in TAVELIN."] = "<b>\"A & B\"</b>";

    const auto html = buildRefusalPage (tables);
    EXPECT_TRUE (html.contains ("<p lang=\"en\">This code is no longer valid. Scan the new QR code in TAVELIN.</p>"));
    EXPECT_TRUE (html.contains ("<p lang=\"ru\">&lt;b&gt;&quot;A &amp; B&quot;&lt;/b&gt;</p>"));
    EXPECT_TRUE (html.contains ("<p lang=\"es\">This code is no longer valid. Scan the new QR code in TAVELIN.</p>"))
        << "English where the table lacks the text";
    EXPECT_FALSE (html.contains ("<b>"));
    // indexOf() gives -1 for a missing text, which would pass as "earlier"; the paragraph checks
    // above are what prove that the languages are there.
    EXPECT_LT (html.indexOf ("lang=\"en\""), html.indexOf ("lang=\"ru\""));
    EXPECT_LT (html.indexOf ("lang=\"ru\""), html.indexOf ("lang=\"es\""));
    for (const char* outside : { "http:", "https:", "src=", "href=", "url(" })
    {
        SCOPED_TRACE (outside);
        EXPECT_FALSE (html.contains (outside));
    }

    const auto real = buildRefusalPage();
    // Escapes the expected text as well, so the check holds even if the Russian translation
    // contains a markup character.
    EXPECT_TRUE (real.contains (htmlEscape (translateFor ("ru", "This code is no longer valid. Scan the new QR code in TAVELIN."))));
    EXPECT_TRUE (real.contains ("<meta charset=\"utf-8\">"));
    EXPECT_TRUE (real.contains ("width=device-width, initial-scale=1"));
}
