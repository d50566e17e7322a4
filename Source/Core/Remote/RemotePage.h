#pragma once

#include "Source/Core/Settings/Translation.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tavelin::core::remote
{

/** The phone page and the refusal page with their texts in the interface languages. Pure functions of the
    translation tables and the page held in the program; any thread. */

/** The 20 English texts the phone page shows, in the page's order. */
const juce::StringArray& remotePageKeys();

/** The page held in the program with its table of texts by language ("en" empty, then "ru" and "es" with every
    key of remotePageKeys) written as one line of JSON in place of its marker; the UTF-8 bytes. */
std::vector<uint8_t> buildRemotePage();
std::vector<uint8_t> buildRemotePage (const std::array<TranslationTable, 3>& tables);

/** The small page that tells a phone with an old or wrong link to scan the new code: one paragraph per language,
    the browser's language shown, English when the browser's is none of them. */
juce::String buildRefusalPage();
juce::String buildRefusalPage (const std::array<TranslationTable, 3>& tables);

/** The text of `english` in the language `code`: the Russian table for "ru", the Spanish one for "es", none for
    any other code; the English text itself when the table lacks it. The tables are English, Russian, Spanish. */
juce::String translateFor (const juce::String& code, const juce::String& english);
juce::String translateFor (const std::array<TranslationTable, 3>& tables, const juce::String& code,
                           const juce::String& english);

/** The text with "&", "<", ">" and the double quote written as HTML character references. */
juce::String htmlEscape (const juce::String& text);

} // namespace tavelin::core::remote
