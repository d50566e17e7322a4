#pragma once

#include "SceneJsonValue.h"
#include "SceneParseError.h"

#include <string>
#include <string_view>
#include <vector>

namespace vek::visual::v1
{

/** Reads the JSON header of a scene file, remembering the file line and column of every value.

    Plain JSON without comments; containers nest at most 16 deep. The first fault ends the reading with
    code 3 and a message that begins "header JSON: ", at the position where the reader stood. Numbers
    are read in the C locale whatever the process locale is. Any thread; keeps no state between files.
*/
struct SceneJsonReader
{
    /** Reads text, whose first byte sits at the given 1-based file line and column. */
    SceneJsonReader (std::string_view text, std::int32_t firstLine, std::int32_t firstColumn);

    /** Reads one value at the current position; the root is read at depth 0. */
    bool parseValue (SceneJsonValue& value, SceneParseError& error, int depth);

    /** Skips spaces, tabs, carriage returns and line feeds. */
    void skipSpaces();

    /** Writes code 3, the current position and "header JSON: " + text into error; returns false. */
    bool fail (SceneParseError& error, std::string_view text) const;

    bool atEnd() const { return position >= length; }

    const char* data = nullptr;
    size_t length = 0;
    size_t position = 0;
    std::int32_t line = 1;
    std::int32_t column = 1;

    /** How many containers a value may sit in. */
    static constexpr int maxDepth = 16;

private:
    void advance();
    bool parseString (std::string& out, SceneParseError& error);
    bool parseNumber (SceneJsonValue& value, SceneParseError& error);
    bool matchLiteral (std::string_view word) const;
};

/** An error with the given code and message at the value's line and column. */
SceneParseError errorAt (std::uint8_t code, const SceneJsonValue& value, std::string message);

/** Reads a value into n (1 to 4) of four float slots: a number fills all n, a bool sets slot 0, an
    array of min(n, 2) to 4 numbers fills slots in order. A null pointer leaves the slots as they are
    and succeeds; anything else fails. */
bool readFloats (const SceneJsonValue* value, float* slots, int n);

/** The runs of bytes other than the space, in order; tabs are ordinary bytes. */
std::vector<std::string> splitWords (std::string_view text);

} // namespace vek::visual::v1
