/*
 * Checks a scene's shader code and rewrites it so that it can stand inside the engine's program.
 * The code is tokenized once, and the later steps work on those tokens: they note which engine
 * features and shapes the code uses, hand out shape indices and slots, refuse declarations that
 * clash with inputs or engine names, and replace some identifiers. The inputs, passes, buffers and
 * slot count in out must be complete before the call, since the steps build on them. out.code is
 * set only when all checks pass, but flags and shape numbers may have changed before a failure.
 */
#include "SceneFileParser.h"

#include "SceneCodeRules.h"
#include "SceneNameRules.h"

#include <algorithm>
#include <array>

namespace vek::visual::v1
{

namespace
{
// The error text for too many shapes repeats this number.
constexpr int maxShapes = 4;
constexpr int maxSlots = 64;
constexpr int maxTextureUnits = 16;

// No ending here is the tail of another, so a name can match one at most; the search in
// parseSceneCode stops at its first match because of that.
constexpr std::array<std::string_view, 5> shapeEndings { "_target", "_point", "_shape", "_hasShape", "_shapeWidth" };

// An identifier directly after one of these words is treated as being declared, function names and
// parameters included.
constexpr std::array<std::string_view, 21> typeWords {
    "float", "int",   "uint", "bool", "vec2", "vec3", "vec4", "ivec2", "ivec3", "ivec4", "bvec2",
    "bvec3", "bvec4", "mat2", "mat3", "mat4", "void", "in",   "out",   "inout", "const",
};

bool isIdentifier (const SceneToken& token)
{
    return token.kind == SceneToken::Kind::identifier;
}

// Names the program around the scene code already defines (its macros, its vertex input, its uniforms),
// so that declaring one again only fails later, in the driver, with a message about the expanded text.
constexpr std::array<std::string_view, 19> engineNames {
    "TIME",       "TIMEDELTA",         "FRAMEINDEX",       "PASSINDEX", "RENDERSIZE", "DATE",
    "VEK_DETAIL", "VEK_CINEMA",        "VEK_PASS",         "VEK_DT",    "VEK_STEP",   "VEK_SIMTIME",
    "VEK_REPEAT", "isf_FragNormCoord", "vv_FragNormCoord", "vUv",       "uI",         "uT",
    "uE",
};

// Tells whether scene code may not declare this name. The answer depends on the file too:
// "PASS_blur" is taken only when the file has a pass called blur.
bool isEngineName (std::string_view name, const ParsedSceneFile& file)
{
    if (std::find (engineNames.begin(), engineNames.end(), name) != engineNames.end() || name == "uD0" || name == "uD1")
        return true;

    if (name.starts_with ("vek_") || name.starts_with ("VEK_"))
        return true;

    if (name.starts_with ("PASS_"))
        for (const auto& pass : file.passes)
            if (name.substr (5) == pass.name)
                return true;

    return false;
}

// "float name (vec3 p)": a hook the engine's kits call when the scene defines it.
bool definesHook (const std::vector<SceneToken>& tokens, size_t i)
{
    // The bounds test comes first because the pattern looks one token back and four ahead. A call
    // such as "sdf_map (p)" does not match, as no "float" stands before it.
    return i > 0 && i + 4 < tokens.size() && tokens[i - 1].text == "float" && tokens[i + 1].text == "("
        && tokens[i + 2].text == "vec3" && isIdentifier (tokens[i + 3]) && tokens[i + 4].text == ")";
}

SceneParseError codeError (std::uint8_t code, std::int32_t line, std::int32_t column, std::string message)
{
    SceneParseError error;
    error.code = code;
    error.line = line;
    error.column = column;
    error.message = std::move (message);
    return error;
}

// Gives the new name for an identifier, or an empty view when it stays as it is. For reserved
// words the view points into scratch, so it holds only until the next call with the same scratch.
std::string_view replacementFor (std::string_view name, std::string& scratch)
{
    if (name == "gl_FragColor" || name == "vek_FragColor")
        return "vek_scene_out";

    if (name == "main")
        return "vek_scene_main";

    if (isGlslEsReservedWord (name))
    {
        scratch = "vek_kw_" + std::string (name);
        return scratch;
    }

    return {};
}
} // namespace

bool parseSceneCode (std::string_view code, std::int32_t firstLine, ParsedSceneFile& out, SceneParseError& error,
                     std::vector<SceneParseError>* warnings)
{
    // Kept so that positions in the code can be related to lines of the whole scene file.
    out.codeFirstLine = firstLine;

    std::vector<SceneToken> tokens;
    bool hasMain = false;

    // The check also reports the tokenizer's fault, after any earlier one in the file.
    const bool tokenized = tokenizeSceneCode (code, firstLine, tokens, error);

    if (! checkSceneGlsl (tokens, error, hasMain) || ! tokenized)
        return false;

    if (! hasMain)
    {
        error = codeError (14, firstLine, 1, "the shader needs void main()");
        return false;
    }

    // Runs parallel to out.inputs and is only collected in the token loop; numbers are handed out
    // afterwards, so they follow the order of the inputs and not that of their use in the code.
    std::vector<bool> needsShape (out.inputs.size(), false);

    for (size_t i = 0; i < tokens.size(); ++i)
    {
        const auto& token = tokens[i];

        if (! isIdentifier (token))
            continue;

        const auto& name = token.text;

        if (name == "VEK_DETAIL" || name == "vek_Detail")
            out.usesDetail = true;
        else if (name == "vek_ray")
            out.usesRay = true;
        else if (name == "sdf_map" && definesHook (tokens, i))
            out.definesSdfMap = true;
        else if (name == "lt_map" && definesHook (tokens, i))
            out.definesLtMap = true;
        else if (name == "fog_density" && definesHook (tokens, i))
            out.definesFogDensity = true;

        for (const auto ending : shapeEndings)
        {
            // The name must be longer than the ending, so that something is left to look up as an
            // input.
            if (name.size() <= ending.size() || name.compare (name.size() - ending.size(), ending.size(), ending) != 0)
                continue;

            // "title_point" looks up the input "title". Names whose front part is no input are
            // ordinary identifiers and are ignored.
            const int input = out.findInput (std::string_view (name).substr (0, name.size() - ending.size()));

            if (input >= 0 && out.inputs[static_cast<size_t> (input)].type == 6
                && out.inputs[static_cast<size_t> (input)].shapeSlot == -1)
                needsShape[static_cast<size_t> (input)] = true;

            break;
        }

        // A warning has code 0 and does not stop the parse; the word itself is renamed by
        // replacementFor further down. Each use of the word adds its own warning.
        if (warnings != nullptr && isGlslEsReservedWord (name))
            warnings->push_back (codeError (0, token.line, token.column,
                                            "'" + name
                                                + "' is reserved in GLSL ES 3.00 (phones refuse it, desktops do not): "
                                                  "renamed, better choose another name"));
    }

    for (size_t i = 0; i < out.inputs.size(); ++i)
    {
        auto& input = out.inputs[i];

        // Type 9 takes a shape whether or not the code mentions it; other inputs only when the
        // token loop marked them.
        if (input.type != 9 && ! needsShape[i])
            continue;

        if (out.shapeCount >= maxShapes)
        {
            error = codeError (8, firstLine, 1, "at most 4 shapes (logo inputs, text and image inputs with targets)");
            return false;
        }

        input.shapeIndex = out.shapeCount++;

        if (input.type != 9)
        {
            // Takes two neighbouring slots: with slotCount at 10 the shape gets 10 and 11, and the
            // next one starts at 12.
            input.shapeSlot = out.slotCount;
            out.slotCount += 2;
        }
    }

    // Without a shape this pass has added neither slots nor textures, so there is nothing new to
    // check against the limits.
    if (out.shapeCount >= 1)
    {
        if (out.slotCount > maxSlots)
        {
            error = codeError (8, firstLine, 1, "inputs and their shapes need over 64 slots");
            return false;
        }

        // Particles take two units, each buffer one, the previous frame one and each shape two:
        // particles, 3 buffers, feedback and 4 shapes make 2 + 3 + 1 + 8 = 14, while 6 buffers
        // would make 17 and be refused.
        const int units = (out.particles.empty() ? 0 : 2) + static_cast<int> (out.buffers.size())
            + (out.feedbackSampler ? 1 : 0) + 2 * out.shapeCount;

        if (units > maxTextureUnits)
        {
            error = codeError (8, firstLine, 1,
                               "buffers, pictures, shapes and the previous frame need " + std::to_string (units)
                                   + " texture units (16 at most)");
            return false;
        }
    }

    // Starts at 1 because each identifier is judged by the token before it.
    for (size_t i = 1; i < tokens.size(); ++i)
    {
        const auto& token = tokens[i];
        const auto& before = tokens[i - 1];

        if (! isIdentifier (token))
            continue;

        // Either a type or qualifier word, or a #define, comes right before the name. Plain uses,
        // such as "x = TIME", have neither and pass.
        const bool declared = (before.kind != SceneToken::Kind::directive
                               && std::find (typeWords.begin(), typeWords.end(), before.text) != typeWords.end())
            || (before.kind == SceneToken::Kind::directive && before.text == "define");

        if (! declared)
            continue;

        if (out.findInput (token.text) >= 0)
        {
            error = codeError (4, token.line, token.column,
                               "'" + token.text + "' is an input name; a variable or function may not reuse it");
            return false;
        }

        if (isEngineName (token.text, out))
        {
            error = codeError (4, token.line, token.column,
                               "'" + token.text
                                   + "' is a name of the engine; a variable, function or macro may not reuse it");
            return false;
        }
    }

    // Token positions back to byte offsets: the code's first line starts at offset 0, every other line
    // right after a line feed.
    std::vector<size_t> lineStarts { 0 };

    for (size_t i = 0; i < code.size(); ++i)
        if (code[i] == '\n')
            lineStarts.push_back (i + 1);

    std::string rewritten;
    rewritten.reserve (code.size() + 256);
    // The offset in the original code up to which everything has been carried over to rewritten.
    size_t copied = 0;
    std::string scratch;

    // Relies on the tokens being in source order, so that start never falls behind copied.
    for (const auto& token : tokens)
    {
        if (! isIdentifier (token))
            continue;

        const auto replacement = replacementFor (token.text, scratch);

        if (replacement.empty())
            continue;

        const size_t start =
            lineStarts[static_cast<size_t> (token.line - firstLine)] + static_cast<size_t> (token.column - 1);
        rewritten.append (code.substr (copied, start - copied));
        rewritten.append (replacement);
        // Skips the length of the old name, not of the new one: for "void main()", "void " is
        // copied, vek_scene_main is added, and copying resumes at "()".
        copied = start + token.text.size();
    }

    // Carries over what follows the last replaced name.
    rewritten.append (code.substr (copied));
    out.code = std::move (rewritten);
    return true;
}

} // namespace vek::visual::v1
