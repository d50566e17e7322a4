#pragma once

#include <string_view>

namespace vek::visual::v1
{

/** Name, version and number rules that the scene-file parser applies to header names and values.
    Pure functions, any thread. */

/** Reads one number token's text as a double. Trailing u, U, f and F are dropped; the rest is read in
    the C locale. Hexadecimal literals follow GLSL: "0x" and hex digits with an optional u or U suffix,
    so a trailing F is a digit there. False for an empty rest, a partial read or a value that is not
    finite. */
bool readNumberLiteral (std::string_view text, double& value);

/** True for the eight words that GLSL ES 3.00 reserves and desktop GLSL allows. */
bool isGlslEsReservedWord (std::string_view name);

/** The rule for an input's NAME: 1 to 30 bytes of [A-Za-z0-9_] not starting with a digit, no engine or
    GLSL prefix, and none of the built-in or GLSL names. */
bool isValidInputName (std::string_view name);

/** The rule for engine v2 buffer and pass names: [a-z][a-z0-9_]{0,15}. */
bool isBufferName (std::string_view name);

/** Reads "major.minor" (3 to 9 bytes, digits around one "."). */
bool parseEngineVersion (std::string_view text, int& major, int& minor);

/** Engine versions this engine runs: up to 1.29, and 2.0 to 2.20. */
bool isEngineVersionSupported (int major, int minor);

} // namespace vek::visual::v1
