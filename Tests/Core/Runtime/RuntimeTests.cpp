#include "Source/Core/Runtime/Runtime.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cwctype>

using namespace tavelin::core;

TEST (Runtime, ThreadNameIsCutToFifteenBytesAtACharacterBoundary)
{
    struct Case
    {
        const char* name;
        juce::String full;
        juce::String os;
    } cases[] = {
        { "fits exactly", "TAVELIN decoder", "TAVELIN decoder" },
        { "longer", "TAVELIN loudness", "TAVELIN loudnes" },
        { "short", "x", "x" },
        { "multi-byte at the cut", juce::String::fromUTF8 ("TAVELIN \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"),
          juce::String::fromUTF8 ("TAVELIN \xc3\xa9\xc3\xa9\xc3\xa9") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (osThreadName (c.full), c.os);
        EXPECT_LE (osThreadName (c.full).getNumBytesAsUTF8(), 15u);
    }
}

TEST (Runtime, LocaleKeepsNumbersInC)
{
    applyStartupLocale();
    EXPECT_EQ (std::strtod ("1.5", nullptr), 1.5);
    EXPECT_TRUE (std::iswalpha (L'\u00e9'));
    EXPECT_EQ (std::towupper (L'\u044f'), L'\u042f');
}
