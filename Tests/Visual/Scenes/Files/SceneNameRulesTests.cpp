/*
 * Judges text from scene files by fixed rules: number literals, input and buffer names, reserved
 * words and engine versions. Lists of inputs go through plain functions and the answers are
 * compared, so a new rule is usually a new row. The locale test differs: it changes process-wide
 * state, runs both number readers under it, and puts the state back before it looks at their
 * results.
 */
#include "Visual/Scenes/Files/SceneJsonReader.h"
#include "Visual/Scenes/Files/SceneNameRules.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

using namespace vek::visual::v1;

TEST (SceneNameRules, ReadNumberLiteral)
{
    struct Case
    {
        const char* text;
        bool ok;
        double value;
    };

    // Several refused rows are ones strtod alone would accept: leading white space, inf, nan and
    // hex floats such as 0x1p3. 1e999 is refused because it overflows a double. The suffixes u and
    // f may follow a decimal number, also together, but in 0x1F the F is a digit: 1 * 16 + 15 =
    // 31.
    const Case cases[] = {
        { "1.5f", true, 1.5 },      { "2u", true, 2.0 },      { "2uF", true, 2.0 },   { "1e3", true, 1000.0 },
        { "1.5e-3", true, 0.0015 }, { "1e+2f", true, 100.0 }, { ".5", true, 0.5 },    { "5.", true, 5.0 },
        { "-2", true, -2.0 },       { "007", true, 7.0 },     { "0x1F", true, 31.0 }, { "0XffU", true, 255.0 },
        { "0x10", true, 16.0 },     { "-0x10", true, -16.0 }, { "", false, 0 },       { "f", false, 0 },
        { "uu", false, 0 },         { "1.0abc", false, 0 },   { "1e999", false, 0 },  { "1e", false, 0 },
        { "0x", false, 0 },         { "0x1p3", false, 0 },    { "0x1.8", false, 0 },  { "inf", false, 0 },
        { "nan", false, 0 },        { "\t5", false, 0 },      { "1,5", false, 0 },    { "1.0.0", false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        double value = -99.0;
        EXPECT_EQ (readNumberLiteral (c.text, value), c.ok);

        if (c.ok)
        {
            EXPECT_DOUBLE_EQ (value, c.value);
        }
    }
}

// A process whose locale writes decimals with a comma must still read "1.5" as one and a half.
TEST (SceneNameRules, NumbersIgnoreTheProcessLocale)
{
    // localedef writes the locale into this folder and LOCPATH later names the parent, so
    // setlocale must be given exactly this folder's name.
    const auto folder = tavelin::test::makeTempFolder ("locale").getChildFile ("decimal_comma.UTF-8");

    if (tavelin::test::runTool ({ "localedef", "-i", "de_DE", "-f", "UTF-8", folder.getFullPathName() }) != 0
        || ! folder.isDirectory())
        GTEST_SKIP() << "localedef could not make a locale";

    // Copied into a string because a later setlocale may overwrite the text behind the returned
    // pointer.
    const std::string previous = std::setlocale (LC_ALL, nullptr);
    setenv ("LOCPATH", folder.getParentDirectory().getFullPathName().toRawUTF8(), 1);

    if (std::setlocale (LC_ALL, "decimal_comma.UTF-8") == nullptr)
    {
        unsetenv ("LOCPATH");
        GTEST_SKIP() << "the generated locale does not load";
    }

    EXPECT_EQ (std::strtod ("1.5", nullptr), 1.0) << "the locale should break the plain C conversion";

    double literal = 0.0;
    const bool literalOk = readNumberLiteral ("1.5f", literal);
    SceneJsonValue value;
    SceneParseError error;
    SceneJsonReader reader ("[2.25, 1e-1]", 1, 1);
    const bool jsonOk = reader.parseValue (value, error, 0);

    // Restored before the checks: the ASSERT below leaves the test on failure, and the comma
    // locale would then stay on for the tests that follow.
    std::setlocale (LC_ALL, previous.c_str());
    unsetenv ("LOCPATH");

    EXPECT_TRUE (literalOk);
    EXPECT_EQ (literal, 1.5);
    ASSERT_TRUE (jsonOk) << error.message;
    EXPECT_EQ (value.items[0].number, 2.25);
    EXPECT_EQ (value.items[1].number, 0.1);
}

TEST (SceneNameRules, InputNames)
{
    struct Case
    {
        std::string name;
        bool valid;
    };

    // Names hold up to 30 ASCII letters, digits and underscores, with no digit first. The other
    // refusals are taken words and prefixes, matched by case: mix is refused while MIX passes, and
    // gl_x is refused while glfoo passes.
    const Case cases[] = {
        { "speed", true },
        { "_glow", true },
        { "Speed2", true },
        { "time", true }, // listed names are case-sensitive
        { "MIX", true },
        { "glfoo", true },
        { std::string (30, 'a'), true },
        { std::string (31, 'a'), false },
        { "", false },
        { "2fast", false },
        { "a-b", false },
        { "a b", false },
        { "\xC3\xA9t\xC3\xA9", false },
        { "TIME", false },
        { "RENDERSIZE", false },
        { "mix", false },
        { "main", false },
        { "vUv", false },
        { "discard", false },
        { "smoothstep", false },
        { "layout", false },
        { "gl_x", false },
        { "vek_time", false },
        { "isf_a", false },
        { "lux_a", false },
        { "eq_a", false },
        { "uIntensity", false },
        { "uEx", false },
        { "uT", false },
        { "uD0", false },
        { "uD1x", false },
        { "uD2", true },
        { "L_a", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isValidInputName (c.name), c.valid) << c.name;
}

TEST (SceneNameRules, ReservedWordsAndBufferNames)
{
    for (const char* word :
         { "patch", "sample", "coherent", "restrict", "readonly", "writeonly", "resource", "atomic_uint" })
        EXPECT_TRUE (isGlslEsReservedWord (word)) << word;

    for (const char* word : { "Sample", "samples", "texture", "" })
        EXPECT_FALSE (isGlslEsReservedWord (word)) << word;

    // A buffer name has 1 to 16 characters: a lower-case letter, then lower-case letters, digits
    // or underscores.
    for (const char* name : { "a", "trail", "b2_x", "abcdefghijklmnop" })
        EXPECT_TRUE (isBufferName (name)) << name;

    for (const char* name : { "", "abcdefghijklmnopq", "Trail", "2a", "_a", "a-b", "aB" })
        EXPECT_FALSE (isBufferName (name)) << name;
}

TEST (SceneNameRules, EngineVersions)
{
    struct Case
    {
        const char* text;
        bool parses;
        int major, minor;
        bool supported;
    };

    // Both parts are whole numbers, not decimals: 1.5 has minor 5 and lies below 1.29, and leading
    // zeros drop out. The last supported minor depends on the major: 29 for 1, 20 for 2.
    const Case cases[] = {
        { "1.5", true, 1, 5, true },
        { "2.20", true, 2, 20, true },
        { "1.30", true, 1, 30, false },
        { "2.21", true, 2, 21, false },
        { "0.99", true, 0, 99, true },
        { "1.29", true, 1, 29, true },
        { "3.0", true, 3, 0, false },
        { "002.020", true, 2, 20, true },
        { "1234.5678", true, 1234, 5678, false },
        { "1.", false, 0, 0, false },
        { ".5", false, 0, 0, false },
        { "1.2.3", false, 0, 0, false },
        { "12345.6789", false, 0, 0, false },
        { "15", false, 0, 0, false },
        { "1.a", false, 0, 0, false },
        { "-1.5", false, 0, 0, false },
        { "", false, 0, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        int major = -7, minor = -7;
        ASSERT_EQ (parseEngineVersion (c.text, major, minor), c.parses);

        if (c.parses)
        {
            EXPECT_EQ (major, c.major);
            EXPECT_EQ (minor, c.minor);
            EXPECT_EQ (isEngineVersionSupported (major, minor), c.supported);
        }
    }

    // The parser refuses a minus sign, so a negative major has to be tried directly. It passes
    // even with a minor of 500, far above the limit for major 1.
    EXPECT_TRUE (isEngineVersionSupported (-1, 500));
}
