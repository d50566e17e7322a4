#pragma once

#include "SceneParseError.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vek::visual::v1
{

/** One token of a scene file's GLSL code. */
struct SceneToken
{
    enum class Kind : std::uint8_t
    {
        identifier,
        number,
        punctuation,
        directive,
        end
    };

    Kind kind = Kind::end;
    std::string text;         // a directive's name without the "#"; empty for the end token
    std::int32_t line = 0;    // 1-based file line
    std::int32_t column = 0;  // 1-based byte column
    bool onDirectiveLine = false; // follows a directive on its line (a macro body, an #if condition)
};

/** Cuts the code that follows a scene file's header into tokens, appending them to tokens and closing
    the list with one end token. firstLine is the file line on which text begins; columns start at 1 at
    its first byte. Fails (code 4) on an unclosed block comment or a carriage return without a line feed,
    and (code 9) on a line continuation, which would let the compiler see other code than the checks. */
bool tokenizeSceneCode (std::string_view text, std::int32_t firstLine, std::vector<SceneToken>& tokens,
                        SceneParseError& error);

/** Checks tokens against the subset of GLSL a scene file may use: the allowed directives, no names the
    engine keeps to itself, no gl_ names but gl_FragCoord and gl_FragColor, counted for loops that run at
    most 1024 times per pixel along every chain of nested loops, and no discard inside a loop. Sets
    hasMain when the code declares "void main(". Stops at the first broken rule (codes 9 to 13). */
bool checkSceneGlsl (const std::vector<SceneToken>& tokens, SceneParseError& error, bool& hasMain);

/** The most times nested loops may run per pixel. */
inline constexpr double maxLoopRunsPerPixel = 1024.0;

} // namespace vek::visual::v1
