#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::core
{

/** Station bytes whose encoding nobody declared, as text: trailing zero bytes are dropped; valid UTF-8 is read as
    UTF-8; otherwise the bytes are ISO 8859-1, unless a third or more of them lie at 0xC0 or above, which reads them
    as the Cyrillic code page 1251 (its letters only). Pure, any thread. */
juce::String decodeStationText (const char* bytes, int count);

} // namespace tavelin::core
