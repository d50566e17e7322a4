/*
 * Reads JSON text into a tree of SceneJsonValue by recursive descent, and offers helpers that take
 * values out of that tree. parseValue looks at the first byte of a value and either reads it
 * directly or calls itself for nested ones. The methods share one cursor of position, line and
 * column, which starts where the caller says, so faults and values carry places in the whole file.
 * On a fault the cursor stays put and false passes up through every level.
 */
#include "SceneJsonReader.h"

#include "Visual/Util/CLocaleNumber.h"

#include <algorithm>

namespace vek::visual::v1
{

// Searches in file order, so the first of several equal keys wins. A value that is not an object
// has no members to offer, which lets callers look up keys without checking the type. The pointer
// refers into this value and lasts no longer than its member list stays unchanged.
const SceneJsonValue* SceneJsonValue::find (std::string_view key) const
{
    if (type != Type::object)
        return nullptr;

    for (const auto& member : members)
        if (member.key == key)
            return &member.value;

    return nullptr;
}

// An object counts as 0 too, however many members it has.
size_t SceneJsonValue::size() const
{
    return type == Type::array ? items.size() : 0;
}

//==============================================================================
SceneJsonReader::SceneJsonReader (std::string_view text, std::int32_t firstLine, std::int32_t firstColumn)
    : data (text.data()), length (text.size()), line (firstLine), column (firstColumn)
{}

// Needs a byte at position, so callers test atEnd first or already know the byte. Columns count
// bytes, so a two-byte UTF-8 character moves the column by two.
void SceneJsonReader::advance()
{
    if (data[position] == '\n')
    {
        ++line;
        column = 1;
    }
    else
    {
        ++column;
    }

    ++position;
}

void SceneJsonReader::skipSpaces()
{
    while (! atEnd())
    {
        const char c = data[position];

        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            break;

        advance();
    }
}

// Reports the place where the cursor stands now, so a caller must not move past the faulty byte
// before calling it.
bool SceneJsonReader::fail (SceneParseError& error, std::string_view text) const
{
    error.code = 3;
    error.line = line;
    error.column = column;
    error.message = "header JSON: ";
    error.message += text;
    return false;
}

// Compares a prefix and does not look at what follows. In a list, "truex" is read as true, and the
// x then fails as a missing ',' or ']'.
bool SceneJsonReader::matchLiteral (std::string_view word) const
{
    return length - position >= word.size() && std::string_view (data + position, word.size()) == word;
}

// Leaves the cursor just behind the value; spaces or text after it are the caller's concern. depth
// grows by one for each object or array entered.
bool SceneJsonReader::parseValue (SceneJsonValue& value, SceneParseError& error, int depth)
{
    // Bounds the recursion, and with it the stack that deeply nested input can use.
    if (depth > maxDepth)
        return fail (error, "nested too deep");

    skipSpaces();

    if (atEnd())
        return fail (error, "unexpected end");

    // Clears whatever value held before, and marks the first byte of the value as its position,
    // which errorAt reports later.
    value = SceneJsonValue();
    value.line = line;
    value.column = column;

    const char c = data[position];

    if (c == '{')
    {
        value.type = SceneJsonValue::Type::object;
        advance();
        skipSpaces();

        if (! atEnd() && data[position] == '}')
        {
            advance();
            return true;
        }

        // A comma leads back to the key check, so {"a": 1,} fails with "expected a key string".
        // Equal keys are all kept, in file order.
        for (;;)
        {
            skipSpaces();

            if (atEnd() || data[position] != '"')
                return fail (error, "expected a key string");

            SceneJsonMember member;

            if (! parseString (member.key, error))
                return false;

            skipSpaces();

            if (atEnd() || data[position] != ':')
                return fail (error, "expected ':'");

            advance();

            if (! parseValue (member.value, error, depth + 1))
                return false;

            value.members.push_back (std::move (member));
            skipSpaces();

            if (! atEnd() && data[position] == ',')
            {
                advance();
                continue;
            }

            if (! atEnd() && data[position] == '}')
            {
                advance();
                return true;
            }

            return fail (error, "expected ',' or '}'");
        }
    }

    if (c == '[')
    {
        value.type = SceneJsonValue::Type::array;
        advance();
        skipSpaces();

        if (! atEnd() && data[position] == ']')
        {
            advance();
            return true;
        }

        // After a comma parseValue must find a value, so [1,] fails there on the ']'.
        for (;;)
        {
            SceneJsonValue item;

            if (! parseValue (item, error, depth + 1))
                return false;

            value.items.push_back (std::move (item));
            skipSpaces();

            if (! atEnd() && data[position] == ',')
            {
                advance();
                continue;
            }

            if (! atEnd() && data[position] == ']')
            {
                advance();
                return true;
            }

            return fail (error, "expected ',' or ']'");
        }
    }

    if (c == '"')
    {
        value.type = SceneJsonValue::Type::string;
        return parseString (value.text, error);
    }

    if (matchLiteral ("true") || matchLiteral ("false"))
    {
        value.type = SceneJsonValue::Type::boolean;
        value.flag = c == 't';

        for (size_t n = value.flag ? 4 : 5; n > 0; --n)
            advance();

        return true;
    }

    // Nothing is set here: value stays as the reset above left it.
    if (matchLiteral ("null"))
    {
        for (int n = 0; n < 4; ++n)
            advance();

        return true;
    }

    // A leading '+' or '.' is not let through, although parseNumber would take both into its run.
    if (c == '-' || (c >= '0' && c <= '9'))
        return parseNumber (value, error);

    return fail (error, "unexpected character");
}

bool SceneJsonReader::parseNumber (SceneJsonValue& value, SceneParseError& error)
{
    static constexpr std::string_view numberBytes { "+-0123456789.eE" };

    size_t end = position;

    // Takes the longest run of bytes that can occur in a number and leaves the grammar to the
    // conversion, so "1-2" is tried as one piece and not as 1 followed by something else.
    while (end < length && numberBytes.find (data[end]) != std::string_view::npos)
        ++end;

    double number = 0.0;

    // The cursor has not moved yet, so a bad number is reported at its first byte.
    if (! readWholeCNumber (std::string_view (data + position, end - position), number))
        return fail (error, "bad number");

    value.type = SceneJsonValue::Type::number;
    value.number = number;

    // A number holds no line feed, so the column moves by the length of the run.
    column += static_cast<std::int32_t> (end - position);
    position = end;
    return true;
}

namespace
{
int hexDigit (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// unit comes from four hex digits and is at most 0xFFFF, so three bytes are enough. For example,
// 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
void appendUtf8 (std::string& out, unsigned int unit)
{
    // Surrogate halves are not paired on purpose: each becomes its own three bytes.
    if (unit < 0x80)
    {
        out += static_cast<char> (unit);
    }
    else if (unit < 0x800)
    {
        out += static_cast<char> (0xC0 | (unit >> 6));
        out += static_cast<char> (0x80 | (unit & 0x3F));
    }
    else
    {
        out += static_cast<char> (0xE0 | (unit >> 12));
        out += static_cast<char> (0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char> (0x80 | (unit & 0x3F));
    }
}
} // namespace

// Appends to out without clearing it, so callers pass an empty string. The cursor must stand on
// the opening quote and ends up behind the closing one.
bool SceneJsonReader::parseString (std::string& out, SceneParseError& error)
{
    advance(); // the opening quote

    for (;;)
    {
        if (atEnd())
            return fail (error, "string not closed");

        const char c = data[position];

        if (c == '"')
        {
            advance();
            return true;
        }

        if (c == '\n')
            return fail (error, "line break in a string");

        if (c != '\\')
        {
            out += c;
            advance();
            continue;
        }

        advance();

        if (atEnd())
            return fail (error, "string not closed");

        const char escape = data[position];

        switch (escape)
        {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;

            case 'u':
            {
                unsigned int unit = 0;

                for (size_t i = 1; i <= 4; ++i)
                {
                    // The digits are read ahead while the cursor stays on the 'u', so a short or
                    // wrong escape is reported there.
                    const int digit = position + i < length ? hexDigit (data[position + i]) : -1;

                    if (digit < 0)
                        return fail (error, "bad \\u escape");

                    unit = unit * 16 + static_cast<unsigned int> (digit);
                }

                appendUtf8 (out, unit);

                // Ends on the last hex digit; the advance shared by all escapes then steps past
                // it.
                for (int i = 0; i < 4; ++i)
                    advance();

                break;
            }

            default:
                // Unknown escapes stand for the byte itself, as do \" \\ and \/.
                out += escape;
                break;
        }

        advance();
    }
}

//==============================================================================
SceneParseError errorAt (std::uint8_t code, const SceneJsonValue& value, std::string message)
{
    SceneParseError error;
    error.code = code;
    error.line = value.line;
    error.column = value.column;
    error.message = std::move (message);
    return error;
}

// Fills up to four slots. A missing value is valid and leaves them as they are, which is how
// callers keep their presets, while a JSON null is refused.
bool readFloats (const SceneJsonValue* value, float* slots, int n)
{
    if (value == nullptr)
        return true;

    n = std::clamp (n, 1, 4);

    switch (value->type)
    {
        case SceneJsonValue::Type::number:
            // One number fills all n slots: 0.5 for a color sets the fourth component to 0.5 as
            // well.
            for (int i = 0; i < n; ++i)
                slots[i] = narrowToFloat (value->number);
            return true;

        case SceneJsonValue::Type::boolean: slots[0] = value->flag ? 1.0f : 0.0f; return true;

        case SceneJsonValue::Type::array:
        {
            const size_t count = value->items.size();

            // With n of 2 or more a list needs at least two numbers, with n of 1 a single one will
            // do. A list shorter than n leaves the remaining slots unchanged.
            if (count < static_cast<size_t> (std::min (n, 2)) || count > 4)
                return false;

            // All items are checked before the first write, so a refused list changes no slot.
            for (const auto& item : value->items)
                if (! item.isNumber())
                    return false;

            // slots always has room for four; elements beyond n land in the unused ones.
            for (size_t i = 0; i < count; ++i)
                slots[i] = narrowToFloat (value->items[i].number);

            return true;
        }

        case SceneJsonValue::Type::null:
        case SceneJsonValue::Type::string:
        case SceneJsonValue::Type::object: break;
    }

    return false;
}

// Only the space character separates words; a tab stays inside its word. Runs of spaces give no
// empty words, so " a  b " yields "a" and "b".
std::vector<std::string> splitWords (std::string_view text)
{
    std::vector<std::string> words;
    size_t i = 0;

    while (i < text.size())
    {
        while (i < text.size() && text[i] == ' ')
            ++i;

        const size_t start = i;

        while (i < text.size() && text[i] != ' ')
            ++i;

        // Trailing spaces bring the loop here with nothing read, and no word is added then.
        if (i > start)
            words.emplace_back (text.substr (start, i - start));
    }

    return words;
}

} // namespace vek::visual::v1
