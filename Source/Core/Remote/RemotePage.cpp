/*
 * Builds the two HTML pages a phone can get: the remote itself and the refusal shown for an
 * outdated code. The remote is an embedded template whose placeholder is replaced with a JSON
 * object of translations per language, so the page's script can pick its texts. The refusal page
 * is written out here in each language, and a small script reveals one. Each builder has a form
 * that takes the tables and one that uses the program's own.
 */
#include "RemotePage.h"

#include <TavelinData.h>

namespace tavelin::core::remote
{

namespace
{
const char* const languageCodes[] = { "en", "ru", "es" };
// Serves both as the English text and as the lookup key, in the remote page's list and on the
// refusal page.
const char* const refusalText = "This code is no longer valid. Scan the new QR code in TAVELIN.";
} // namespace

const juce::StringArray& remotePageKeys()
{
    // Built once on the first call. Each entry is the exact key looked up in the tables, so a
    // changed letter or dot here loses its translation and falls back to English.
    static const juce::StringArray keys {
        "Phone remote",
        "LIVE",
        "Seek",
        "Previous track",
        "Play",
        "Pause",
        "Next track",
        "Volume",
        "Scene",
        "Previous scene",
        "Random scene",
        "Next scene",
        "Add to the favourites",
        "Remove from the favourites",
        "Full screen",
        "Leave full screen",
        "Connecting to TAVELIN...",
        "Nothing is playing",
        refusalText,
        "TAVELIN does not answer. Is it running, with the phone remote on, in this network?",
    };
    return keys;
}

juce::String translateFor (const std::array<TranslationTable, 3>& tables, const juce::String& code,
                           const juce::String& english)
{
    // The table order is fixed: index 1 Russian, 2 Spanish, 0 for any other code.
    const auto& table = code == "ru" ? tables[1] : code == "es" ? tables[2] : tables[0];
    if (auto found = table.find (english); found != table.end())
        return found->second;
    return english;
}

juce::String translateFor (const juce::String& code, const juce::String& english)
{
    return translateFor (translationTables(), code, english);
}

juce::String htmlEscape (const juce::String& text)
{
    // "&" first, so the references written after it are not escaped again
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;");
}

std::vector<uint8_t> buildRemotePage (const std::array<TranslationTable, 3>& tables)
{
    // The var takes shared ownership of the object through its reference count, so it must not be
    // deleted by hand; the same holds for the inner objects.
    auto* strings = new juce::DynamicObject();
    const juce::var root (strings);
    for (const char* code : languageCodes)
    {
        auto* texts = new juce::DynamicObject();
        strings->setProperty (code, juce::var (texts));
        // The English entry is already set and stays an empty object, because the keys themselves
        // are the English texts.
        if (juce::String (code) == "en")
            continue;
        for (const auto& key : remotePageKeys())
            texts->setProperty (key, translateFor (tables, code, key));
    }

    // the JSON sits inside the page's script, which a "</" in a text would end
    const auto json = juce::JSON::toString (root, true).replace ("</", "<\\/");
    // The placeholder includes the word null, so the whole expression gives way to the object. The
    // search text must match the template exactly, or the page goes out without translations.
    const auto page = juce::String::fromUTF8 (TavelinData::remote_html, TavelinData::remote_htmlSize)
                          .replace ("/*TAVELIN_STRINGS*/null", json);
    const auto* utf8 = page.toRawUTF8();
    return { utf8, utf8 + page.getNumBytesAsUTF8() };
}

std::vector<uint8_t> buildRemotePage()
{
    return buildRemotePage (translationTables());
}

juce::String buildRefusalPage (const std::array<TranslationTable, 3>& tables)
{
    juce::String html;
    html << "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
         << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         << "<title>TAVELIN</title>\n<style>\n"
         << "html, body { height: 100%; }\n"
         << "body { margin: 0; display: flex; align-items: center; justify-content: center; background: #050a18;"
         << " color: #eef2f8; font: 16px system-ui, -apple-system, 'Segoe UI', Roboto, sans-serif;"
         << " text-align: center; padding: 24px; box-sizing: border-box; }\n"
         << "p { display: none; max-width: 420px; }\n"
         << "p.on { display: block; }\n"
         << "</style>\n</head>\n<body>\n";
    // The paragraphs start hidden by the style sheet; the lang attribute is what the script below
    // selects by.
    for (const char* code : languageCodes)
        html << "<p lang=\"" << code << "\">" << htmlEscape (translateFor (tables, code, refusalText)) << "</p>\n";
    // The first two letters of the browser's language choose the paragraph: "es-MX" gives "es",
    // while "de-DE" finds none and falls back to "en". The English paragraph must therefore exist,
    // or there would be nothing to reveal.
    html << "<script>\n"
         << "var lang = (navigator.language || 'en').slice(0, 2).toLowerCase();\n"
         << "var shown = document.querySelector('p[lang=\"' + lang + '\"]') || document.querySelector('p[lang=\"en\"]');\n"
         << "shown.className = 'on';\n"
         << "</script>\n</body>\n</html>\n";
    return html;
}

juce::String buildRefusalPage()
{
    return buildRefusalPage (translationTables());
}

} // namespace tavelin::core::remote
