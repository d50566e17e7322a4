/*
 * Converts text between UTF-8, UTF-32 and a packed row of floats, three bytes to a float. Encoding
 * turns each printable character into a glyph number or a longer escape and packs those bytes;
 * decoding unpacks the floats and reads the characters back. Both directions share the constants
 * below, so a change to one must suit both. normalizeTextInput runs them in turn to find what
 * survives the limit and the room.
 */
#include "SceneText.h"

#include "Visual/Scenes/Shapes/StrokeFont.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vek::visual::v1
{

namespace
{
// Escapes write a code point as base-165 digits offset by 90, so that no digit is ever 0 (the end
// mark) and digits never collide with the glyph numbers below them.
constexpr int digitBase = 165;
// A digit is stored as 90 to 254, a range that also holds glyph numbers and shortEscape itself, so
// the decoder knows digits by their place after an escape.
constexpr int digitOffset = 90;
constexpr std::uint8_t shortEscape = 254; // two digits: up to 165 * 165 - 1
constexpr std::uint8_t longEscape = 255; // three digits
constexpr char32_t shortEscapeMax = 27224;
constexpr double largestPacked = 16777215.0; // three bytes, exact in single precision

int clampLimit (int limit)
{
    return std::clamp (limit, 1, 16);
}
int floatsFor (int limit)
{
    // Rounds up: a limit of 16 gives 18 / 3 = 6 floats, or 18 bytes.
    return (clampLimit (limit) + 2) / 3;
}
} // namespace

std::u32string utf8ToUtf32 (std::string_view bytes)
{
    std::u32string out;
    size_t i = 0;

    while (i < bytes.size())
    {
        // char may be signed; without the cast, 0xC3 could be negative and pass the ASCII test
        // below.
        const auto lead = static_cast<unsigned char> (bytes[i]);

        if (lead < 0x80)
        {
            out += static_cast<char32_t> (lead);
            ++i;
            continue;
        }

        size_t extra = 0;
        char32_t value = 0;

        if ((lead & 0xE0) == 0xC0)
        {
            extra = 1;
            value = lead & 0x1F;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            extra = 2;
            value = lead & 0x0F;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            extra = 3;
            value = lead & 0x07;
        }
        else
        {
            ++i; // a stray continuation byte, or 0xF8..0xFF
            continue;
        }

        if (i + extra >= bytes.size())
            break; // cut off by the end

        bool valid = true;

        for (size_t k = 1; k <= extra; ++k)
        {
            const auto next = static_cast<unsigned char> (bytes[i + k]);

            if ((next & 0xC0) != 0x80)
            {
                valid = false;
                break;
            }

            // Each continuation byte adds six bits: C3 A9 starts with 3 and gives 3 * 64 + 0x29 =
            // 0xE9.
            value = (value << 6) | (next & 0x3F);
        }

        if (! valid)
        {
            ++i; // drop the lead byte, resume right after it
            continue;
        }

        out += value;
        i += extra + 1;
    }

    return out;
}

std::string utf32ToUtf8 (std::u32string_view text)
{
    std::string out;
    out.reserve (text.size());

    for (const char32_t c : text)
    {
        if (c < 0x80)
        {
            out += static_cast<char> (c);
        }
        else if (c < 0x800)
        {
            out += static_cast<char> (0xC0 | (c >> 6));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
        else if (c <= 0xFFFF)
        {
            out += static_cast<char> (0xE0 | (c >> 12));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
        else
        {
            out += static_cast<char> ((0xF0 | (c >> 18)) & 0xFF);
            out += static_cast<char> (0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
    }

    return out;
}

bool isPrintableCodePoint (char32_t c)
{
    return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0x10FFFF);
}

std::vector<float> encodeTextInput (std::u32string_view text, int limit)
{
    limit = clampLimit (limit);
    const int floatCount = floatsFor (limit);
    const size_t room = static_cast<size_t> (floatCount) * 3;

    std::vector<std::uint8_t> codes;
    codes.reserve (room);
    int taken = 0;

    for (const char32_t c : text)
    {
        if (taken >= limit)
            break;

        // Skipped characters do not count towards limit.
        if (! isPrintableCodePoint (c))
            continue;

        std::uint8_t character[4] {};
        size_t size = 0;

        // Glyph numbers end at 230, so one byte holds them and none equals an escape mark.
        if (const int number = glyphNumber (c); number > 0)
        {
            character[size++] = static_cast<std::uint8_t> (number);
        }
        else if (c <= shortEscapeMax)
        {
            character[size++] = shortEscape;
            // Code point 20013, if it has no glyph number, splits into 121 and 48 and is stored as
            // 254, 211, 138.
            character[size++] = static_cast<std::uint8_t> (c / digitBase + digitOffset);
            character[size++] = static_cast<std::uint8_t> (c % digitBase + digitOffset);
        }
        else
        {
            character[size++] = longEscape;
            // Likewise 128512 splits into 4, 118 and 142, stored as 255, 94, 208, 232. Three
            // digits reach 4492124, well beyond 0x10FFFF.
            character[size++] = static_cast<std::uint8_t> (c / (digitBase * digitBase) + digitOffset);
            character[size++] = static_cast<std::uint8_t> ((c / digitBase) % digitBase + digitOffset);
            character[size++] = static_cast<std::uint8_t> (c % digitBase + digitOffset);
        }

        // Testing before the insert keeps an escape whole. With limit 2 the room is 3 bytes, so
        // one glyph number leaves too little for a short escape.
        if (codes.size() + size > room)
            break; // this character and everything after it are dropped

        codes.insert (codes.end(), character, character + size);
        ++taken;
    }

    // Zeros mark the end of a text shorter than the room; a full row has no mark and ends with its
    // last float.
    codes.resize (room, 0);
    std::vector<float> floats (static_cast<size_t> (floatCount));

    // The first byte is the lowest, and the sum stays below 2^24, so a float holds it exactly: 1,
    // 2, 3 give 1 + 512 + 196608 = 197121.
    for (size_t k = 0; k < floats.size(); ++k)
        floats[k] = static_cast<float> (codes[3 * k] + 256 * codes[3 * k + 1] + 65536 * codes[3 * k + 2]);

    return floats;
}

std::u32string decodeTextInput (const float* floats, int count)
{
    std::vector<int> codes;

    for (int k = 0; k < count; ++k)
    {
        const double value = floats[k];

        // A value outside the packed range ends the text and keeps the characters before it; the
        // test also keeps llround within range.
        if (! std::isfinite (value) || value < 0.0 || value > largestPacked)
            break;

        const auto packed = static_cast<std::uint32_t> (std::llround (value));
        bool ended = false;

        for (int b = 0; b < 3; ++b)
        {
            const int code = static_cast<int> ((packed >> (8 * b)) & 0xFF);

            if (code == 0)
            {
                ended = true;
                break;
            }

            codes.push_back (code);
        }

        if (ended)
            break;
    }

    std::u32string out;

    for (size_t i = 0; i < codes.size();)
    {
        const int code = codes[i++];

        if (code == shortEscape || code == longEscape)
        {
            const size_t digits = code == shortEscape ? 2 : 3;

            if (i + digits > codes.size())
                break;

            std::uint32_t value = 0;
            bool valid = true;

            for (size_t d = 0; d < digits; ++d)
            {
                const int digit = codes[i + d];

                if (digit < digitOffset || digit > digitOffset + digitBase - 1)
                {
                    valid = false;
                    break;
                }

                value = value * digitBase + static_cast<std::uint32_t> (digit - digitOffset);
            }

            // After a bad digit the place where the next character starts is uncertain, so
            // decoding stops and keeps what it has.
            if (! valid)
                break;

            i += digits;

            // Three digits can exceed 0x10FFFF, and floats from elsewhere can spell a control
            // character; such a value is dropped and decoding goes on.
            if (isPrintableCodePoint (value))
                out += static_cast<char32_t> (value);

            continue;
        }

        // Codes 231 to 253 belong to no glyph and are skipped.
        if (const char32_t c = glyphCodePoint (code); c != 0)
            out += c;
    }

    return out;
}

std::u32string normalizeTextInput (std::u32string_view text, int limit)
{
    // Using the real packing keeps this in step with the encoder: with limit 1, a first character
    // that needs a long escape does not fit into 3 bytes, and the result is empty.
    const auto floats = encodeTextInput (text, limit);
    return decodeTextInput (floats.data(), static_cast<int> (floats.size()));
}

} // namespace vek::visual::v1
