#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <map>
#include <utility>
#include <vector>

namespace tavelin
{

/** One interface language: its code and its own name. */
struct Language
{
    juce::String code;
    juce::String name;
};

/** English text -> translation. */
using TranslationTable = std::map<juce::String, juce::String>;

/** Interface languages and the translation lookup.

    Every text the interface shows is English in the code and passes through translate (or translateWith when it
    has placeholders): the English text is the key, and a key missing from the current table shows in English.
    The tables are built once on first use and only read afterwards; the current language is chosen with
    setLanguage on the message thread, where all lookups happen. None of these functions can fail. */

/** "en" English, "ru" Русский, "es" Español, in that order. */
const std::vector<Language>& languages();

/** Selects the language whose code equals `code` exactly (case-sensitive); any other code selects English. */
void setLanguage (const juce::String& code);
juce::String currentLanguageCode();

/** The two-letter code of the user's locale: from LANGUAGE (its first entry), LC_ALL, LC_MESSAGES or LANG, the
    first one that is set; "en" when none is, or for the C and POSIX locales. */
juce::String systemLanguageCode();

/** The lower-case first two letters of a locale name such as "ru_RU.UTF-8"; "en" for "C", "POSIX" and names
    without two leading letters. */
juce::String languageCodeFromLocale (const juce::String& localeName);

/** The English (empty), Russian and Spanish tables, in that order, parsed from the texts held in the program. */
const std::array<TranslationTable, 3>& translationTables();
const TranslationTable& translationTableFor (const juce::String& code);
const TranslationTable& currentTranslationTable();

/** The current language's text for `key`, or `key` itself. */
juce::String translateText (const juce::String& key);

/** translate (key) is translateText (key). It is a function object rather than a function because the framework
    declares its own juce::translate, which argument-dependent lookup would find for every juce::String argument
    and make the call ambiguous; a name that finds an object is not looked up that way. */
struct TranslateFunction
{
    juce::String operator() (const juce::String& key) const { return translateText (key); }
};
inline constexpr TranslateFunction translate {};

/** translate (key), then every "{name}" replaced by its value, pair by pair in list order (case-sensitive).
    Placeholders are filled after translating, so a translation may move them. */
juce::String translateWith (const juce::String& key, const std::vector<std::pair<juce::String, juce::String>>& pairs);

/** The help manual of the current language (English unless Russian or Spanish is current). */
juce::String manualText();

/** Parses a table text: UTF-8 lines of the form "English" = "Translation"; lines whose first non-blank character
    is '#' and lines without both quoted texts are skipped, and a later line replaces an earlier one with the same
    key. A null pointer or a zero length gives an empty table; a negative length reads up to the first zero byte. */
TranslationTable parseTranslations (const char* data, int length);

/** Reads the quoted text whose opening quote is at `position` and leaves `position` just after its closing quote
    (or at the end of the line when there is none). A backslash makes the next character literal, "\n" gives a
    line feed, and a backslash at the very end of the line is kept. */
juce::String readQuotedText (const juce::String& line, int& position);

} // namespace tavelin
