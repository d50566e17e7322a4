/*
 * Checks process-level helpers: the shortened thread name, the startup locale and the per-user
 * config folder. The last two depend on state of the whole process, the C locale and environment
 * variables, so their tests set that state first and then look at the results.
 */
#include "Source/Core/Runtime/Runtime.h"
#include "Tests/Support/TestSupport.h"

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
    // "TAVELIN " takes 8 bytes and each accented letter 2, so four letters need 16. A cut at 15
    // would split the fourth, so the name ends at 14 bytes.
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
    // Under a locale with a decimal comma strtod would stop at the point and return 1.
    EXPECT_EQ (std::strtod ("1.5", nullptr), 1.5);
    EXPECT_TRUE (std::iswalpha (L'\u00e9'));
    EXPECT_EQ (std::towupper (L'\u044f'), L'\u042f');
}

TEST (Runtime, ConfigFolderFollowsXdgRules)
{
    const tavelin::test::ScopedTempHome home;
    const auto other = home.home().getChildFile ("elsewhere");
    // Kept in a variable because the first case stores a raw pointer into this string.
    const auto otherText = other.getFullPathName();
    struct Case
    {
        const char* name;
        const char* config; // nullptr: unset
        juce::File expected;
    } cases[] = {
        { "absolute XDG_CONFIG_HOME apart from HOME", otherText.toRawUTF8(), other },
        { "unset", nullptr, home.home().getChildFile (".config") },
        { "empty", "", home.home().getChildFile (".config") },
        { "relative, which the rules ignore", "relative/config", home.home().getChildFile (".config") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.config != nullptr)
            ::setenv ("XDG_CONFIG_HOME", c.config, 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");
        EXPECT_EQ (userConfigFolder().getFullPathName(), c.expected.getFullPathName());
    }
}
