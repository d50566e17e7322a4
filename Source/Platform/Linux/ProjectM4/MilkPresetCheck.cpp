/*
 * Judges the text of a preset before it is loaded, without running it. milkPresetProblem reads the
 * text line by line, sorts each "name=value" line with kindOf and joins numbered code lines into
 * blocks, then tests those blocks for signs of a cut and returns the first reason it finds. Its
 * final test compares the shader versions among the settings with the shader blocks gathered.
 * milkPresetNamesTexture is a separate scan of the raw text for sampler names. Nothing is kept
 * between calls, and the string views used along the way point into the caller's text.
 */
#include "Source/Platform/Linux/ProjectM4/MilkPresetCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <vector>

namespace tavelin::platform
{
namespace
{
// Returns a view into the same characters, so it must not outlive them. The casts matter because
// std::isspace is undefined for negative char values, which bytes above 127 can be.
std::string_view trim (std::string_view s)
{
    while (! s.empty() && std::isspace (static_cast<unsigned char> (s.front())))
        s.remove_prefix (1);
    while (! s.empty() && std::isspace (static_cast<unsigned char> (s.back())))
        s.remove_suffix (1);
    return s;
}

// Accepts "\n", "\r" and "\r\n" as line ends. A line end at the very end of the text adds no empty
// line after it.
std::vector<std::string_view> splitLines (std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n' || text[i] == '\r')
        {
            lines.push_back (text.substr (start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.push_back (text.substr (start));
    return lines;
}

// An empty text is not a number, so "wave__per_frame" does not count as an indexed block.
bool isDigits (std::string_view s)
{
    return ! s.empty() && std::all_of (s.begin(), s.end(), [] (char c) { return c >= '0' && c <= '9'; });
}

// "wave_3_per_frame" and the like: a prefix, a number, a suffix
bool isIndexedBlock (std::string_view base, std::string_view prefix, std::initializer_list<std::string_view> suffixes)
{
    // For "wave_3_per_frame" with prefix "wave_", "3_per_frame" remains; the digits before the
    // underscore pass and "per_frame" is looked up among the suffixes.
    if (base.substr (0, prefix.size()) != prefix)
        return false;
    base.remove_prefix (prefix.size());
    const auto underscore = base.find ('_');
    if (underscore == std::string_view::npos || ! isDigits (base.substr (0, underscore)))
        return false;
    const auto rest = base.substr (underscore + 1);
    return std::find (suffixes.begin(), suffixes.end(), rest) != suffixes.end();
}

enum class Kind
{
    setting,
    equations,
    shader
};

// Code lines are numbered: "per_frame_3", "comp_12"; the block is the name without its number.
Kind kindOf (std::string_view key, std::string& block)
{
    // "per_frame_12" gives the block "per_frame_", and "wave_3_per_frame12" gives
    // "wave_3_per_frame": just the trailing digits go. A key with no trailing digits, or made of
    // digits alone, is a setting and leaves block untouched.
    size_t end = key.size();
    while (end > 0 && key[end - 1] >= '0' && key[end - 1] <= '9')
        --end;
    if (end == key.size() || end == 0)
        return Kind::setting;
    const auto base = key.substr (0, end);
    block.assign (base);
    if (base == "warp_" || base == "comp_")
        return Kind::shader;
    if (base == "per_frame_" || base == "per_frame_init_" || base == "per_pixel_"
        || isIndexedBlock (base, "wave_", { "init", "per_frame", "per_point" })
        || isIndexedBlock (base, "shape_", { "init", "per_frame" }))
        return Kind::equations;
    return Kind::setting;
}

// Depth never below zero and back to zero at the end.
bool balanced (std::string_view code, char open, char close)
{
    // Counting alone would accept ")(", so a close that comes before its open fails at once.
    int depth = 0;
    for (char c : code)
    {
        if (c == open)
            ++depth;
        else if (c == close && --depth < 0)
            return false;
    }
    return depth == 0;
}

// Returns false when a block comment is never closed; out is then incomplete.
bool stripShaderComments (const std::string& code, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < code.size(); ++i)
    {
        if (code.compare (i, 2, "/*") == 0)
        {
            const auto end = code.find ("*/", i + 2);
            if (end == std::string::npos)
                return false;
            i = end + 1;
        }
        else if (code.compare (i, 2, "//") == 0)
        {
            const auto end = code.find ('\n', i);
            if (end == std::string::npos)
                break;
            // Steps to just before the newline, so the loop copies the newline itself and the
            // lines around the comment stay apart.
            i = end - 1;
        }
        else
            out += code[i];
    }
    return true;
}

struct Block
{
    Kind kind = Kind::equations;
    std::string code;
};

// MilkDrop 2 shaders open their main part with "shader_body {"
bool hasShaderBody (const std::string& code)
{
    const auto at = code.find ("shader_body");
    if (at == std::string::npos)
        return false;
    // 11 is the length of "shader_body"; blanks and line ends may stand before the brace.
    const auto next = code.find_first_not_of (" \t\r\n", at + 11);
    return next != std::string::npos && code[next] == '{';
}
} // namespace

std::string milkPresetProblem (std::string_view text)
{
    if (trim (text).empty())
        return "the preset file is empty";
    if (text.find ('\0') != std::string_view::npos)
        return "the preset file is not text";

    bool section = false;
    std::map<std::string, std::string> settings;
    std::map<std::string, Block> blocks;
    std::string_view last;
    for (auto raw : splitLines (text))
    {
        const auto line = trim (raw);
        if (line.empty())
            continue;
        // Set before the section and '=' tests, so that lines skipped below still count as the
        // last line of the file.
        last = line;
        if (line.front() == '[')
        {
            // Seven characters are the length of "[preset", so "[Preset00]" matches whatever
            // follows the name.
            std::string lower (line.substr (0, 7));
            std::transform (lower.begin(), lower.end(), lower.begin(), [] (unsigned char c) { return std::tolower (c); });
            section = section || lower == "[preset";
            continue;
        }
        const auto eq = line.find ('=');
        if (eq == std::string_view::npos)
            continue; // MilkDrop skips such lines, and some presets have them
        const auto key = trim (line.substr (0, eq));
        auto value = line.substr (eq + 1);
        std::string name;
        const Kind kind = kindOf (key, name);
        if (kind == Kind::setting)
        {
            // A repeated key keeps its last value.
            settings[std::string (key)] = std::string (trim (value));
            continue;
        }
        // Lines of one block are joined in file order; their numbers are not compared.
        auto& block = blocks[name];
        block.kind = kind;
        // Shader lines keep their comments and line ends, because a block comment can span several
        // lines and "//" needs a newline to stop at. Equation lines lose their "//" part here, as
        // they are joined with spaces into one line.
        if (kind == Kind::shader)
        {
            if (! value.empty() && value.front() == '`')
                value.remove_prefix (1);
            block.code.append (value).append ("\n");
        }
        else
            block.code.append (value.substr (0, value.find ("//"))).append (" ");
    }

    if (! section)
        return "the file has no [preset] section";

    // a file cut off in the middle of its last line
    if (last.front() != '[')
    {
        // "zoo" without '=' and "fDecay=" both count as cut off, while "per_frame_5=" passes,
        // since an empty code line is allowed. last cannot be empty here: a section header was
        // found, so at least one line was stored.
        const auto eq = last.find ('=');
        std::string name;
        if (eq == std::string_view::npos
            || (kindOf (trim (last.substr (0, eq)), name) == Kind::setting && trim (last.substr (eq + 1)).empty()))
            return "the preset's last line is cut off";
    }

    for (auto& [name, block] : blocks)
    {
        if (block.kind == Kind::equations)
        {
            const auto code = trim (block.code);
            if (! balanced (code, '(', ')'))
                return "the " + name + " code does not close its brackets";
            // An expression may run over several numbered lines, so the operator test looks at the
            // end of the whole block: "x = x +" fails, while a block with no code passes.
            if (! code.empty() && std::string_view ("+-*/=,%&|^(").find (code.back()) != std::string_view::npos)
                return "the " + name + " code ends inside an expression";
        }
        else
        {
            std::string code;
            if (! stripShaderComments (block.code, code))
                return "the " + name + " shader ends inside a comment";
            if (! balanced (code, '{', '}') || ! balanced (code, '(', ')'))
                return "the " + name + " shader does not close its brackets";
            // The stripped code replaces the original so that the search for the shader body below
            // does not find the word inside a comment.
            block.code = std::move (code);
        }
    }

    for (const auto& [key, name] : { std::pair { "PSVERSION_WARP", "warp_" }, std::pair { "PSVERSION_COMP", "comp_" } })
    {
        // A missing version, or one that std::atof reads as 0, counts as below 2 and asks for no
        // shader. "PSVERSION_WARP=2" needs a "warp_" block with a body.
        const auto found = settings.find (key);
        if (found == settings.end() || std::atof (found->second.c_str()) < 2.0)
            continue;
        const auto block = blocks.find (name);
        if (block == blocks.end() || ! hasShaderBody (block->second.code))
            return std::string ("the preset declares a ") + (name[0] == 'w' ? "warp" : "composite")
                + " shader that it does not hold";
    }
    return {};
}

bool milkPresetNamesTexture (std::string_view text)
{
    const auto isNameChar = [] (char c) { return std::isalnum (static_cast<unsigned char> (c)) || c == '_'; };
    const auto lower = [] (std::string_view s) {
        std::string out (s);
        std::transform (out.begin(), out.end(), out.begin(), [] (unsigned char c) { return std::tolower (c); });
        return out;
    };
    // Must stay in lower case, since names are compared after the text has been folded.
    static constexpr std::string_view own[] = { "main",     "blur1",    "blur2",         "blur3",      "noise_lq",
                                                "noise_mq", "noise_hq", "noise_lq_lite", "noisevol_lq", "noisevol_hq" };
    const auto folded = lower (text);
    const std::string_view all (folded);
    constexpr std::string_view prefix = "sampler_";
    for (auto at = all.find (prefix); at != std::string_view::npos; at = all.find (prefix, at + 1))
    {
        // Here "sampler_" is the tail of a longer identifier, such as "mysampler_x".
        if (at > 0 && isNameChar (all[at - 1]))
            continue;
        auto end = at + prefix.size();
        while (end < all.size() && isNameChar (all[end]))
            ++end;
        // "sampler_fw_noise_lq" is reduced to "noise_lq", which is in the list, while
        // "sampler_rand00" leaves "rand00" and the answer is true. A bare "sampler_" leaves an
        // empty name and is passed over.
        auto name = all.substr (at + prefix.size(), end - at - prefix.size());
        // the wrap and filter prefixes of a sampler name
        for (std::string_view mode : { "fc_", "fw_", "pc_", "pw_" })
            if (name.substr (0, 3) == mode)
                name.remove_prefix (3);
        if (! name.empty() && std::find (std::begin (own), std::end (own), name) == std::end (own))
            return true;
    }
    return false;
}

} // namespace tavelin::platform
