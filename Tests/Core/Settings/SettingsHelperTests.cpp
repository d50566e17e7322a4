/*
 * Tests small helpers for hotkeys, version numbers, remote tokens, export choices, line ends and
 * JSON parsing. Each test passes in short texts and compares the results, and no state is carried
 * from one test to the next. Where two functions undo each other, as with printing and parsing a
 * hotkey or a text position, the test runs both ways, so the two must be changed together.
 */
#include "Source/Core/Settings/AppSettings.h"
#include "Source/Core/Export/ExportPresets.h"
#include "Source/Core/Files/JsonDocument.h"
#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Remote/RemoteToken.h"
#include "Source/Core/Runtime/VersionText.h"
#include "Source/Platform/Hotkey.h"

#include <gtest/gtest.h>

using namespace tavelin::core;
using tavelin::platform::Hotkey;

TEST (SettingsHelpers, HotkeyParsingAndText)
{
    struct Case
    {
        const char* text;
        // The braces hold Ctrl, Alt, Shift and the key. Letters and digits use their character
        // code, and function keys count up from 256, so F5 is 261 and F12 is 268.
        Hotkey expected;
        const char* printed;
    };
    // Modifiers may come in any order, case or spacing but print as Ctrl, Alt, Shift. Refused text
    // gives an empty Hotkey, which prints as "". Shift alone is not enough of a modifier, and the
    // very long F number must not overflow into a valid key.
    const Case cases[] = {
        { "Ctrl+Shift+M", { true, false, true, 'M' }, "Ctrl+Shift+M" },
        { " ctrl + shift + m ", { true, false, true, 'M' }, "Ctrl+Shift+M" },
        { "alt+f12", { false, true, false, 268 }, "Alt+F12" },
        { "Shift+Alt+Ctrl+0", { true, true, true, '0' }, "Ctrl+Alt+Shift+0" },
        { "Ctrl+F05", { true, false, false, 261 }, "Ctrl+F5" },
        { "Ctrl+F", { true, false, false, 'F' }, "Ctrl+F" },
        { "Shift+F1", {}, "" },
        { "Control+M", {}, "" },
        { "Win+M", {}, "" },
        { "Ctrl+F13", {}, "" },
        { "Ctrl+F0", {}, "" },
        { "Ctrl+F99999999999999999999", {}, "" },
        { "Ctrl+-", {}, "" },
        { "Ctrl+", {}, "" },
        { "Ctrl++M", {}, "" },
        { "M", {}, "" },
        { "", {}, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto parsed = tavelin::platform::parseHotkey (c.text);
        EXPECT_EQ (parsed, c.expected);
        EXPECT_EQ (tavelin::platform::hotkeyText (parsed), c.printed);
    }

    // every valid combination survives printing and parsing
    for (int key = 0; key < 300; ++key)
    {
        // The three low bits of mods run through all eight modifier sets, and keys up to 299 go
        // well past F12 at 268.
        for (int mods = 0; mods < 8; ++mods)
        {
            const Hotkey h { (mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0, key };
            if (h.isValid())
            {
                EXPECT_EQ (tavelin::platform::parseHotkey (tavelin::platform::hotkeyText (h)), h) << key << " " << mods;
            }
        }
    }
}

TEST (SettingsHelpers, VersionTexts)
{
    struct Validity
    {
        const char* text;
        bool valid;
    };
    // A version has one to four groups of one to six digits with single dots between them, and
    // nothing before or after.
    const Validity validity[] = {
        { "1.5.2", true },
        { "1", true },
        { "999999.0.0.1", true },
        { "", false },
        { "1.5a", false },
        { "1..2", false },
        { ".1", false },
        { "1.", false },
        { "1.2.3.4.5", false },
        { "1.1234567", false },
        { "1.2 ", false },
        { "123456.123456.123456.123456", true }, // 27 characters, the longest
        { "123456.123456.123456.1234567", false },
    };
    for (const auto& v : validity)
        EXPECT_EQ (isValidVersion (v.text), v.valid) << v.text;

    struct Order
    {
        const char* a;
        const char* b;
        int expected;
    };
    // Groups compare as numbers, so 10 beats 9 and 01 equals 1. A missing group counts as 0, which
    // makes 1.5 equal to 1.5.0.
    const Order order[] = {
        { "1.10", "1.9", 1 },   { "1.5", "1.5.0", 0 }, { "01.5", "1.5", 0 },
        { "1.5.2", "1.6", -1 }, { "2", "1.99.99", 1 },
    };
    for (const auto& o : order)
    {
        EXPECT_EQ (compareVersions (o.a, o.b), o.expected) << o.a << " vs " << o.b;
        // Swapping the sides must flip the sign, and equal versions stay at 0.
        EXPECT_EQ (compareVersions (o.b, o.a), -o.expected) << o.b << " vs " << o.a;
    }
    EXPECT_TRUE (isNewerVersion ("1.6", "1.5.2"));
    // A version that is not valid is not newer, even though its leading 1.6 is higher.
    EXPECT_FALSE (isNewerVersion ("1.6x", "1.5.2"));
    EXPECT_FALSE (isNewerVersion ("1.5.2", "1.5.2"));
}

TEST (SettingsHelpers, RemoteTokens)
{
    // 32 lower-case hex digits. The checks below each break one rule: letter case, length either
    // way, or a digit beyond f.
    const juce::String token = "0123456789abcdef0123456789abcdef";
    EXPECT_TRUE (remote::isValidRemoteToken (token));
    EXPECT_FALSE (remote::isValidRemoteToken (token.toUpperCase()));
    EXPECT_FALSE (remote::isValidRemoteToken (token.dropLastCharacters (1)));
    EXPECT_FALSE (remote::isValidRemoteToken (token + "0"));
    EXPECT_FALSE (remote::isValidRemoteToken ("0123456789abcdef0123456789abcdeg"));

    EXPECT_TRUE (remote::tokensMatch (token, token));
    EXPECT_FALSE (remote::tokensMatch (token, token.dropLastCharacters (1)));
    EXPECT_FALSE (remote::tokensMatch (token, token + "x"));
    // Still a valid token of the same length, so only the differing first digit can refuse it.
    EXPECT_FALSE (remote::tokensMatch (token, "1" + token.substring (1)));
    EXPECT_FALSE (remote::tokensMatch (token, {}));
    EXPECT_FALSE (remote::tokensMatch ("short", "short")) << "only a valid token can match";

    // Byte i is i * 17, or 0x11 * i, so byte 10 is 170 and prints as "aa". The first byte shows
    // that a leading zero is kept, and the last reaches 255 without overflowing.
    std::array<uint8_t, 16> bytes {};
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (uint8_t) (i * 17);
    EXPECT_EQ (remote::hexToken (bytes), "00112233445566778899aabbccddeeff");
    EXPECT_TRUE (remote::isValidRemoteToken (remote::hexToken (bytes)));
}

TEST (SettingsHelpers, ExportKeysAndTextPositions)
{
    EXPECT_EQ (exportPresets().size(), 7u);
    EXPECT_EQ (findExportPreset ("shorts").label, "YouTube Shorts 9:16");
    EXPECT_EQ (findExportPreset ("ytshorts").id, "ytshorts");
    // Text that matches no preset gives youtube1080, and so does empty text.
    EXPECT_EQ (findExportPreset ("Square").id, "youtube1080");
    EXPECT_EQ (findExportPreset ("").id, "youtube1080");
    EXPECT_EQ (findExportPreset ("instagram45").height, 1350);

    // The second argument is the fallback: "45" is not on offer and returns 2, while "15" is found
    // and returns 3 despite the fallback of 0.
    EXPECT_EQ (exportLengthKey ("45", 2), 2);
    EXPECT_EQ (exportLengthKey ("15", 0), 3);
    EXPECT_EQ (exportLengthText (7), "whole");
    EXPECT_EQ (exportLengthText (1), "60");
    EXPECT_EQ (exportLengthSeconds (2), 30);
    EXPECT_FALSE (isExportLengthKey ("Whole"));
    EXPECT_EQ (exportStartKey (""), 0);
    EXPECT_EQ (exportStartKey ("current"), 2);
    EXPECT_EQ (exportStartText (0), "best");
    EXPECT_EQ (exportStartText (1), "start");
    // 0 is the fallback in both directions: empty text reads as 0, and an unknown code prints like
    // 0.
    EXPECT_EQ (exportStartText (3), "best");

    // The place in the array is the code, so reordering the names changes what the loop expects.
    const char* names[] = { "bottom_left", "bottom_centre", "top_left", "top_centre", "off" };
    for (int code = 0; code < 5; ++code)
    {
        EXPECT_EQ (textPositionName (code), names[code]);
        EXPECT_EQ (parseTextPosition (names[code]), code);
    }
    EXPECT_EQ (textPositionName (9), "bottom_left");
    // Names are case-sensitive, so this gives the fallback 0 and not the 2 of "top_left".
    EXPECT_EQ (parseTextPosition ("Top_left"), 0);
}

TEST (SettingsHelpers, CrLfAndJsonGuards)
{
    // The \r\n already present must not turn into \r\r\n.
    EXPECT_EQ (withCrLfLineEnds ("a\nb\r\nc\n"), "a\r\nb\r\nc\r\n");
    EXPECT_EQ (withCrLfLineEnds ("\n\n"), "\r\n\r\n");

    juce::var v;
    EXPECT_TRUE (parseJsonDocument ("{\"a\": [[{\"b\": \"[[[[\"}]]}", v));
    EXPECT_TRUE (v.isObject());
    // One level past the limit, with its brackets balanced, so depth is the only reason to refuse
    // it. The next text has exactly maxJsonDepth levels and passes.
    const auto deep =
        juce::String::repeatedString ("[", maxJsonDepth + 1) + juce::String::repeatedString ("]", maxJsonDepth + 1);
    EXPECT_FALSE (parseJsonDocument (deep, v));
    const auto allowed =
        juce::String::repeatedString ("[", maxJsonDepth) + juce::String::repeatedString ("]", maxJsonDepth);
    EXPECT_TRUE (parseJsonDocument (allowed, v));
    EXPECT_TRUE (parseJsonDocument ("{\"s\": \"" + juce::String::repeatedString ("{", 5000) + "\"}", v))
        << "brackets inside strings do not count";
    ASSERT_TRUE (parseJsonDocument ("{\"pair\": \"a\\ud83d\\ude00b\", \"lone\": [\"\\ud83d\"]}", v));
    // The literal is split before the b, which would otherwise be read as another digit of the
    // \x80 escape.
    EXPECT_EQ (v["pair"].toString(),
               juce::String::fromUTF8 ("a\xf0\x9f\x98\x80"
                                       "b"))
        << "the halves are joined";
    // A half without its partner becomes U+FFFD, the replacement character.
    EXPECT_EQ (v["lone"][0].toString(), juce::String::charToString (0xfffd));

    EXPECT_FALSE (parseJsonDocument ("{\"a\": ", v));
    // v still held the object parsed above, so a failed parse has to clear it and not leave the
    // old result behind.
    EXPECT_TRUE (v.isVoid());
}
