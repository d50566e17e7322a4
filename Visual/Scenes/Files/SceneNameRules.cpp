/*
 * Checks strings from scene headers against the rules for numbers, names and engine versions, and
 * converts the numeric ones. The name checks combine length limits, byte ranges and exact,
 * case-sensitive look-ups in fixed word lists. Number text is routed by its prefix: hexadecimal is
 * converted here digit by digit, the rest goes to readWholeCNumber once its suffix letters are
 * gone. Versions take two steps: parseEngineVersion splits the text, then isEngineVersionSupported
 * judges the two integers.
 */
#include "SceneNameRules.h"

#include "Visual/Util/CLocaleNumber.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vek::visual::v1
{

namespace
{
// Plain range comparisons keep the result independent of the locale and refuse bytes from 0x80 up
// whether char is signed or not.
bool isAsciiLetter (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit (char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit (char c)
{
    return isAsciiDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

template <size_t N> bool isOneOf (std::string_view name, const std::array<std::string_view, N>& names)
{
    return std::find (names.begin(), names.end(), name) != names.end();
}

// GLSL has no hexadecimal floats; a hex literal is an integer whose only suffix is u or U.
bool readHexLiteral (std::string_view text, double& value)
{
    while (! text.empty() && (text.back() == 'u' || text.back() == 'U'))
        text.remove_suffix (1);

    bool negative = false;

    if (! text.empty() && (text.front() == '-' || text.front() == '+'))
    {
        negative = text.front() == '-';
        text.remove_prefix (1);
    }

    // Both characters are known to be there: the caller has passed hasHexPrefix, and the x stops
    // the suffix loop above before it reaches them.
    text.remove_prefix (2); // 0x

    if (text.empty() || ! std::all_of (text.begin(), text.end(), isHexDigit))
        return false;

    double result = 0.0;

    // Setting bit 0x20 turns A-F into a-f, so F counts as 15 and 1F gives 1 * 16 + 15 = 31.
    for (const char c : text)
        result = result * 16.0 + (isAsciiDigit (c) ? c - '0' : (c | 0x20) - 'a' + 10);

    // The text has no length limit, so enough digits can push the sum to infinity; value is then
    // left untouched.
    if (! std::isfinite (result))
        return false;

    value = negative ? -result : result;
    return true;
}

bool hasHexPrefix (std::string_view text)
{
    if (! text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix (1);

    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}
} // namespace

bool readNumberLiteral (std::string_view text, double& value)
{
    // Must come before the suffix loop, which would strip the last digit of 0x1F and leave 0x1.
    if (hasHexPrefix (text))
        return readHexLiteral (text, value);

    while (! text.empty())
    {
        const char last = text.back();

        if (last != 'u' && last != 'U' && last != 'f' && last != 'F')
            break;

        text.remove_suffix (1);
    }

    if (text.empty())
        return false;

    // Only a number may start the text: the C conversion would also take "inf", "nan" and white space.
    const char first = text.front();

    if (! isAsciiDigit (first) && first != '.' && first != '-' && first != '+')
        return false;

    return readWholeCNumber (text, value);
}

bool isGlslEsReservedWord (std::string_view name)
{
    // isValidInputName does not consult this list, so the name sample passes there and is
    // recognised only here.
    static constexpr std::array<std::string_view, 8> words {
        "patch", "sample", "coherent", "restrict", "readonly", "writeonly", "resource", "atomic_uint",
    };

    return isOneOf (name, words);
}

bool isValidInputName (std::string_view name)
{
    if (name.empty() || name.size() > 30)
        return false;

    if (! isAsciiLetter (name.front()) && name.front() != '_')
        return false;

    for (const char c : name)
        if (! isAsciiLetter (c) && ! isAsciiDigit (c) && c != '_')
            return false;

    // A name that begins with one of these is refused, the bare prefix included. Case counts:
    // uInput fails on uI, while uinput passes.
    static constexpr std::array<std::string_view, 11> prefixes {
        "gl_", "vek_", "isf_", "lux_", "eq_", "uI", "uE", "uT", "uD0", "uD1", "L_",
    };

    // substr stops at the end of a short name, so the name u is compared whole with uI and passes.
    for (const auto prefix : prefixes)
        if (name.substr (0, prefix.size()) == prefix)
            return false;

    // Built-in ISF names and the words of the language.
    static constexpr std::array<std::string_view, 29> builtIn {
        "TIME",  "TIMEDELTA", "RENDERSIZE", "FRAMEINDEX", "PASSINDEX", "DATE",   "main",  "vUv",      "float",   "int",
        "bool",  "vec2",      "vec3",       "vec4",       "for",       "if",     "else",  "return",   "in",      "out",
        "inout", "const",     "true",       "false",      "void",      "struct", "break", "continue", "discard",
    };

    // GLSL functions and types a name would hide.
    static constexpr std::array<std::string_view, 73> glslNames {
        "length",   "distance",    "dot",   "cross",      "normalize",   "reflect",   "refract", "faceforward",
        "sin",      "cos",         "tan",   "asin",       "acos",        "atan",      "sinh",    "cosh",
        "tanh",     "pow",         "exp",   "log",        "exp2",        "log2",      "sqrt",    "inversesqrt",
        "abs",      "sign",        "floor", "ceil",       "fract",       "mod",       "min",     "max",
        "clamp",    "mix",         "step",  "smoothstep", "round",       "trunc",     "radians", "degrees",
        "fwidth",   "dFdx",        "dFdy",  "any",        "all",         "not",       "equal",   "notEqual",
        "lessThan", "greaterThan", "isnan", "isinf",      "determinant", "transpose", "inverse", "outerProduct",
        "mat2",     "mat3",        "mat4",  "ivec2",      "ivec3",       "ivec4",     "uint",    "bvec2",
        "bvec3",    "bvec4",       "while", "do",         "switch",      "case",      "default", "uniform",
        "layout",
    };

    return ! isOneOf (name, builtIn) && ! isOneOf (name, glslNames);
}

bool isBufferName (std::string_view name)
{
    // The empty test must precede front(). A leading digit or underscore fails here although both
    // may follow later: pass_2 is accepted, 2pass is not.
    if (name.empty() || name.size() > 16 || name.front() < 'a' || name.front() > 'z')
        return false;

    return std::all_of (name.begin(), name.end(),
                        [] (char c) { return (c >= 'a' && c <= 'z') || isAsciiDigit (c) || c == '_'; });
}

bool parseEngineVersion (std::string_view text, int& major, int& minor)
{
    if (text.size() < 3 || text.size() > 9)
        return false;

    const size_t dot = text.find ('.');

    if (dot == std::string_view::npos || dot == 0 || dot == text.size() - 1)
        return false;

    int parts[2] = { 0, 0 };
    int part = 0;

    for (size_t i = 0; i < text.size(); ++i)
    {
        if (i == dot)
        {
            part = 1;
            continue;
        }

        if (! isAsciiDigit (text[i]))
            return false; // also a second "."

        // At most 8 digits in all, so this cannot overflow.
        parts[part] = parts[part] * 10 + (text[i] - '0');
    }

    // Written only after the whole text has passed, so a false result leaves both untouched. The
    // parts are whole numbers, not a decimal fraction: 1.3 gives minor 3, which is below the 29 of
    // 1.29.
    major = parts[0];
    minor = parts[1];
    return true;
}

bool isEngineVersionSupported (int major, int minor)
{
    // Major 0 passes whatever its minor; 1.29 and 2.20 are the last of their lines, so 1.30, 2.21
    // and 3.0 are refused.
    return major <= 0 || (major == 1 && minor < 30) || (major == 2 && minor <= 20);
}

} // namespace vek::visual::v1
