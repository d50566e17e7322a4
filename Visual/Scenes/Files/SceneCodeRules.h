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
    std::string text; // a directive's name without the "#"; empty for the end token
    std::int32_t line = 0; // 1-based file line
    std::int32_t column = 0; // 1-based byte column
    bool onDirectiveLine = false; // follows a directive on its line (a macro body, an #if condition)
    std::uint8_t fault = 0; // not 0: a fault the check reports here, in file order (codes 4 and 9)
};

/** Cuts the code that follows a scene file's header into tokens, appending them to tokens and closing
    the list with one end token. firstLine is the file line on which text begins; columns start at 1 at
    its first byte. An unclosed block comment fails (code 4) after the tokens before it are listed, with a
    fault token in its place. A carriage return without a line feed and a line continuation (which would let
    the compiler see other lines than the checks) become fault tokens that checkSceneGlsl reports, so that
    the first fault in the file is the one reported. */
bool tokenizeSceneCode (std::string_view text, std::int32_t firstLine, std::vector<SceneToken>& tokens,
                        SceneParseError& error);

/** Checks tokens against the subset of GLSL a scene file may use: the allowed directives, no names the
    engine keeps to itself, no gl_ names but gl_FragCoord and gl_FragColor, counted for loops that run at
    most 1024 times per pixel along every chain of nested loops, and no discard inside a loop. Macros may
    not hold for, while, do or discard; the brackets they hold are counted where they are used, and every
    #if branch that may be compiled is counted from the state before the #if. Sets hasMain when the code
    declares "void main(". Stops at the first fault in file order (codes 4 and 9 to 13). */
bool checkSceneGlsl (const std::vector<SceneToken>& tokens, SceneParseError& error, bool& hasMain);

/** The most times nested loops may run per pixel. */
inline constexpr double maxLoopRunsPerPixel = 1024.0;

} // namespace vek::visual::v1
