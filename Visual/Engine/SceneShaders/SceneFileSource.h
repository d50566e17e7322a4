#pragma once

#include "Visual/Contract/ParsedSceneFile.h"

#include <string>
#include <string_view>
#include <vector>

namespace vek::visual::v1
{

/** Added to every compile failure of a scene file's own programs: the #line directive makes the driver count
    lines of the file. */
inline constexpr std::string_view sceneFileLineNote = " (line numbers are lines of the scene file)";

/** The complete fragment text of a scene file's picture program at a detail level (0 light, 1 normal,
    2 cinema): detail defines, the VekScene block, the lux block and the file's kits, the time macros, one macro
    or function block per input, the previous-frame sampler, the file's code under a #line directive and the main
    wrapper with the red rule. The pass and particle builders edit it at its anchors, each of which appears once.
    Equal input gives byte-identical text (the program-binary cache keys on it). Never fails. */
std::string assembleSceneFileSource (const ParsedSceneFile& file, int detailLevel);

/** The sampler, target lookup and shape functions of one input that owns a shape (a logo input, or a text
    input whose targets the code reads). */
std::string buildShapeHelperText (const SceneInput& input);

/** Replaces every occurrence of from, left to right; scanning goes on after each inserted text, so an insertion
    is never searched again. An empty from changes nothing. */
void replaceAll (std::string& text, std::string_view from, std::string_view to);

/** ":light" at level 0 for a file that uses detail, ":cinema" at level 2 or more, else empty. */
std::string sceneDetailSuffix (const ParsedSceneFile& file, int detailLevel);

/** "file:" + key + the detail suffix: the name of the picture program. */
std::string sceneProgramName (const ParsedSceneFile& file, int detailLevel);

/** The samplers of the file's picture, pass and particle programs, in texture-unit order: vek_PrevTex when the
    file reads the previous frame, vek_ShpK and vek_TgtK per input that owns a shape, vek_BufI per buffer of a
    version 2 file (at most eight). Particle programs add vek_PS0 and vek_PS1 themselves. */
std::vector<std::string> sceneSamplerNames (const ParsedSceneFile& file);

} // namespace vek::visual::v1
