#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vek::visual::v1
{

/** Text forms of scene files: UTF-8 in files, UTF-32 per character, and the float form in which a text
    input's value travels through parameter values and the scene block. Pure functions, any thread. */

/** Lenient UTF-8 decoding: stray bytes and broken lead bytes are skipped, a sequence cut off by the
    end stops the decoding; overlong forms and surrogates pass unchanged. */
std::u32string utf8ToUtf32 (std::string_view bytes);

/** UTF-8 encoding without checks (values above 0x10FFFF still take four bytes). */
std::string utf32ToUtf8 (std::u32string_view text);

/** True for 0x20..0x7E, 0xA0..0xD7FF and 0xE000..0x10FFFF. */
bool isPrintableCodePoint (char32_t c);

/** Packs up to limit (clamped to 1..16) printable characters into ceil(limit / 3) floats. */
std::vector<float> encodeTextInput (std::u32string_view text, int limit);

/** Reads the float form back into characters. */
std::u32string decodeTextInput (const float* floats, int count);

/** The text exactly as a scene sees it after the float form: decode (encode (text, limit)). */
std::u32string normalizeTextInput (std::u32string_view text, int limit);

} // namespace vek::visual::v1
