/*
 * Turns preset text into named floats in a fixed table and reads them back by name. parse splits
 * the text at semicolons and gives each trimmed item to parseItem, which reads one number or a
 * comma list through readNumber and stores the results with set. Since set checks the name and the
 * value itself, direct callers and parsed text obey the same rules. Lookups scan the used entries
 * from the front.
 */
#include "ParameterValues.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vek::visual::v1
{
namespace
{
// Only these four count as spaces in preset text; anything else is part of a token.
bool isPresetSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trim (std::string_view s) noexcept
{
    while (! s.empty() && isPresetSpace (s.front()))
        s.remove_prefix (1);

    while (! s.empty() && isPresetSpace (s.back()))
        s.remove_suffix (1);

    return s;
}

bool isDigit (char c) noexcept
{
    // A plain range test does not depend on the locale and accepts negative char values, for which
    // std::isdigit is undefined.
    return c >= '0' && c <= '9';
}

bool isNameByte (char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit (c) || c == '_' || c == '.';
}

bool isValidName (std::string_view name) noexcept
{
    // The limit of 31 leaves the last of the 32 name bytes free for the terminating NUL.
    if (name.empty() || name.size() > static_cast<size_t> (ParameterValue::maxNameLength))
        return false;

    for (char c : name)
        if (! isNameByte (c))
            return false;

    return true;
}

// The grammar is checked by hand because std::from_chars also takes "inf", "nan" and forms we refuse.
bool isDecimalNumber (std::string_view s) noexcept
{
    size_t i = 0;

    if (i < s.size() && s[i] == '-')
        ++i;

    // Digits before and after the point share one count, so "5." and ".5" pass while "." and "-"
    // fail.
    int digits = 0;

    while (i < s.size() && isDigit (s[i]))
        ++i, ++digits;

    if (i < s.size() && s[i] == '.')
    {
        ++i;

        while (i < s.size() && isDigit (s[i]))
            ++i, ++digits;
    }

    if (digits == 0)
        return false;

    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        ++i;

        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;

        int exponentDigits = 0;

        while (i < s.size() && isDigit (s[i]))
            ++i, ++exponentDigits;

        if (exponentDigits == 0)
            return false;
    }

    // Leftover text fails the whole number, such as the "f" of "1.5f" or the second point of
    // "1.2.3".
    return i == s.size();
}

bool readNumber (std::string_view text, float& out) noexcept
{
    text = trim (text);

    // std::from_chars takes no leading plus, so one is dropped first; "++5" still fails the
    // grammar check.
    if (! text.empty() && text.front() == '+')
        text.remove_prefix (1);

    if (! isDecimalNumber (text))
        return false;

    float value = 0.0f;
    const auto result = std::from_chars (text.data(), text.data() + text.size(), value);

    // from_chars reports values beyond the float range (either way) as result_out_of_range.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || ! std::isfinite (value))
        return false;

    out = value;
    return true;
}

std::string_view nameOf (const ParameterValue& entry) noexcept
{
    // The bounded length keeps the read inside the array even if no NUL is present.
    return std::string_view (entry.name, strnlen (entry.name, sizeof (entry.name)));
}

bool parseItem (ParameterValues& table, std::string_view item) noexcept
{
    const auto equals = item.find ('=');

    if (equals == std::string_view::npos)
        return false;

    const auto name = trim (item.substr (0, equals));
    const auto value = item.substr (equals + 1);

    if (! isValidName (name))
        return false;

    if (value.find (',') == std::string_view::npos)
    {
        float number = 0.0f;
        return readNumber (value, number) && table.set (name, number);
    }

    // Room for the ".r" .. ".a" suffix within the 31-byte name limit.
    if (name.size() > static_cast<size_t> (ParameterValue::maxNameLength - 2))
        return false;

    static constexpr char componentLetters[] = "rgba";
    char componentName[ParameterValue::maxNameLength + 1] = {};
    std::memcpy (componentName, name.data(), name.size());
    componentName[name.size()] = '.';

    int components = 0;
    std::string_view rest = value;

    for (;;)
    {
        const auto comma = rest.find (',');
        const auto component = trim (rest.substr (0, comma));

        // Rejects a fifth number before componentLetters is indexed past "a", and also the empty
        // piece in "1,,2" or after a trailing comma.
        if (components >= 4 || component.empty())
            return false;

        float number = 0.0f;

        if (! readNumber (component, number))
            return false;

        // For "colour=0.04,1,0.1" the rounds store colour.r = 0.04, colour.g = 1 and colour.b =
        // 0.1.
        componentName[name.size() + 1] = componentLetters[components];

        if (! table.set (std::string_view (componentName, name.size() + 2), number))
            return false;

        ++components;

        if (comma == std::string_view::npos)
            break;

        rest.remove_prefix (comma + 1);
    }

    // A list of two fails only here, after both were stored; parse passes its working copy, so its
    // own table stays unchanged.
    return components >= 3;
}
} // namespace

float ParameterValues::get (std::string_view name, float fallback) const noexcept
{
    // count is a public field, so the second bound keeps the scan inside the array whatever it
    // holds.
    for (int i = 0; i < count && i < capacity; ++i)
        if (name == nameOf (entries[i]))
            return entries[i].value;

    return fallback;
}

bool ParameterValues::set (std::string_view name, float value) noexcept
{
    if (! isValidName (name) || ! std::isfinite (value))
        return false;

    // Existing names are searched before the capacity check, so a full table still takes updates,
    // and "a=1; a=2" leaves one entry holding 2.
    for (int i = 0; i < count && i < capacity; ++i)
    {
        if (name == nameOf (entries[i]))
        {
            entries[i].value = value;
            return true;
        }
    }

    if (count < 0 || count >= capacity)
        return false;

    auto& entry = entries[count];
    std::memset (entry.name, 0, sizeof (entry.name));
    std::memcpy (entry.name, name.data(), name.size());
    entry.value = value;
    ++count;
    return true;
}

bool ParameterValues::parse (std::string_view text) noexcept
{
    // Work on a copy so that a fault anywhere leaves the table untouched.
    ParameterValues work = *this;

    while (! text.empty())
    {
        const auto semicolon = text.find (';');
        const auto item = trim (text.substr (0, semicolon));
        text = semicolon == std::string_view::npos ? std::string_view() : text.substr (semicolon + 1);

        // Empty items are no fault, so "arms=5;" and doubled semicolons parse.
        if (item.empty())
            continue;

        if (! parseItem (work, item))
            return false;
    }

    *this = work;
    return true;
}

void ParameterValues::clear() noexcept
{
    std::memset (static_cast<void*> (this), 0, sizeof (*this));
}

} // namespace vek::visual::v1
