/*
 * Keeps the interface language as one atomic index and answers text lookups with it. The index
 * selects the entry in languages(), the table in translationTables() and the case in manualText(),
 * so these three must keep the same order. Tables are parsed from embedded text on first use, with
 * parseTranslations calling readQuotedText twice per line, for key and value.
 */
#include "Translation.h"

#include <TavelinData.h>

#include <atomic>
#include <cstdlib>

namespace tavelin
{

namespace
{
// read by every lookup; written only by setLanguage on the message thread
std::atomic<int> currentIndex { 0 };

// Index 0, English, doubles as the answer for an unknown code, so the result is a valid index into
// the list.
int indexOfCode (const juce::String& code)
{
    const auto& list = languages();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].code == code)
            return (int) i;
    return 0;
}
} // namespace

const std::vector<Language>& languages()
{
    static const std::vector<Language> list {
        { "en", "English" },
        { "ru", juce::String::fromUTF8 ("Русский") },
        { "es", juce::String::fromUTF8 ("Español") },
    };
    return list;
}

void setLanguage (const juce::String& code)
{
    // Relaxed order is enough because no other data is published with the index; the lists it
    // selects from are function-local statics, whose initialisation is already synchronised.
    currentIndex.store (indexOfCode (code), std::memory_order_relaxed);
}

juce::String currentLanguageCode()
{
    return languages()[(size_t) currentIndex.load (std::memory_order_relaxed)].code;
}

juce::String languageCodeFromLocale (const juce::String& localeName)
{
    // LANGUAGE holds a priority list such as "ru:en"
    const auto name = localeName.upToFirstOccurrenceOf (":", false, false).trim();
    if (name == "C" || name == "POSIX")
        return "en";
    // Counts leading ASCII letters: "ru_RU.UTF-8" has two and gives "ru", while "C.UTF-8" has one
    // and gives "en". The result may be a code without a table, such as "de", which setLanguage
    // turns into English.
    int letters = 0;
    for (auto c : name)
    {
        if (! ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            break;
        ++letters;
    }
    return letters >= 2 ? name.substring (0, 2).toLowerCase() : juce::String ("en");
}

juce::String systemLanguageCode()
{
    // the framework gives a language name ("Russian") on Linux, so the locale variables are read directly, in
    // the order the C library gives them precedence for messages
    for (const char* variable : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const char* value = std::getenv (variable);
        // A variable set to empty text counts as unset, and the search moves on to the next.
        if (value != nullptr && *value != 0)
            return languageCodeFromLocale (juce::String::fromUTF8 (value));
    }
    return "en";
}

const std::array<TranslationTable, 3>& translationTables()
{
    // The English table stays empty on purpose: each lookup in it misses, and translateText then
    // returns the key, which is the English text.
    static const std::array<TranslationTable, 3> tables {
        TranslationTable {},
        parseTranslations (TavelinData::ru_txt, TavelinData::ru_txtSize),
        parseTranslations (TavelinData::es_txt, TavelinData::es_txtSize),
    };
    return tables;
}

const TranslationTable& translationTableFor (const juce::String& code)
{
    const auto& tables = translationTables();
    if (code == "ru")
        return tables[1];
    if (code == "es")
        return tables[2];
    return tables[0];
}

const TranslationTable& currentTranslationTable()
{
    return translationTables()[(size_t) currentIndex.load (std::memory_order_relaxed)];
}

juce::String translateText (const juce::String& key)
{
    const auto& table = currentTranslationTable();
    // Uses find because the table is shared and constant; the index operator would insert missing
    // keys.
    const auto found = table.find (key);
    return found != table.end() ? found->second : key;
}

juce::String translateWith (const juce::String& key, const std::vector<std::pair<juce::String, juce::String>>& pairs)
{
    auto text = translate (key);
    // Each pass works on the result of the one before, so a value that itself contains a later
    // pair's "{name}" has that part replaced too.
    for (const auto& [name, value] : pairs)
        text = text.replace ("{" + name + "}", value);
    return text;
}

juce::String manualText()
{
    switch (currentIndex.load (std::memory_order_relaxed))
    {
        case 1: return juce::String::fromUTF8 (TavelinData::manual_ru_txt, TavelinData::manual_ru_txtSize);
        case 2: return juce::String::fromUTF8 (TavelinData::manual_es_txt, TavelinData::manual_es_txtSize);
        default: return juce::String::fromUTF8 (TavelinData::manual_en_txt, TavelinData::manual_en_txtSize);
    }
}

juce::String readQuotedText (const juce::String& line, int& position)
{
    // random access by character index; the line is short
    std::vector<juce::juce_wchar> chars;
    chars.reserve ((size_t) line.length());
    for (auto c : line)
        chars.push_back (c);
    // The increment below steps over the opening quote; a negative position is raised to -1 so
    // that reading then starts at character 0.
    if (position < 0)
        position = -1;
    const auto length = (int) chars.size();
    juce::String text;
    ++position;
    while (position < length)
    {
        const auto c = chars[(size_t) position];
        if (c == '"')
        {
            ++position;
            return text;
        }
        // Needs a following character, so a lone backslash at the end falls through and is copied.
        // An escaped quote is consumed here as a pair and does not end the text.
        if (c == '\\' && position + 1 < length)
        {
            const auto next = chars[(size_t) position + 1];
            text += juce::String::charToString (next == 'n' ? (juce::juce_wchar) '\n' : next);
            position += 2;
            continue;
        }
        text += juce::String::charToString (c);
        ++position;
    }
    return text;
}

TranslationTable parseTranslations (const char* data, int length)
{
    TranslationTable table;
    if (data == nullptr || length == 0)
        return table;

    const auto text = length < 0 ? juce::String::fromUTF8 (data) : juce::String::fromUTF8 (data, length);
    juce::StringArray lines;
    lines.addLines (text);

    for (const auto& line : lines)
    {
        const auto firstQuote = line.indexOfChar ('"');
        if (firstQuote < 0 || line.trimStart().startsWithChar ('#'))
            continue;

        // For "Play" = "X" the key starts at quote 0 and leaves the position at 6, just past its
        // closing quote; the search from there finds the value's quote at 9.
        int position = firstQuote;
        const auto key = readQuotedText (line, position);
        const auto valueQuote = line.indexOfChar (position, '"');
        if (valueQuote < 0)
            continue;
        position = valueQuote;
        const auto value = readQuotedText (line, position);

        // An untranslated entry with an empty value is left out, so the lookup falls back to the
        // English key instead of showing blank text.
        if (key.isNotEmpty() && value.isNotEmpty())
            table[key] = value;
    }
    return table;
}

} // namespace tavelin
