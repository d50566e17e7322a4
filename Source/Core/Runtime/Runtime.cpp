/*
 * Sets up what the process takes from its environment: the character and number locale, the
 * configuration folder and the names threads show to the system.
 */
#include "Runtime.h"

#include <clocale>
#include <cstdlib>
#include <pthread.h>

namespace tavelin::core
{

void applyStartupLocale()
{
    // setlocale returns null when the system lacks a locale of that name, so the other spelling is
    // tried next.
    if (std::setlocale (LC_CTYPE, "C.UTF-8") == nullptr)
        std::setlocale (LC_CTYPE, "C.utf8");
    std::setlocale (LC_NUMERIC, "C");
}

juce::File userConfigFolder()
{
    const char* config = std::getenv ("XDG_CONFIG_HOME");
    if (config != nullptr && juce::File::isAbsolutePath (config))
        return juce::File (config);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
}

juce::String osThreadName (const juce::String& fullName)
{
    // pthread names hold 15 bytes plus the terminator; longer names are refused outright, so cut them
    constexpr size_t maxBytes = 15;
    const char* utf8 = fullName.toRawUTF8();
    const auto total = fullName.getNumBytesAsUTF8();
    if (total <= maxBytes)
        return fullName;
    // Stepping back over continuation bytes avoids half a character: with 14 ASCII letters and a
    // two-byte character, byte 15 is a continuation, so end becomes 14.
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char> (utf8[end]) & 0xC0) == 0x80)
        --end;
    return juce::String::fromUTF8 (utf8, (int) end);
}

void nameCurrentThread (const juce::String& fullName)
{
    ::pthread_setname_np (::pthread_self(), osThreadName (fullName).toRawUTF8());
}

} // namespace tavelin::core
