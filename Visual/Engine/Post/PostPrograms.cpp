/*
 * Builds the fragment shader texts of the post chain at compile time and hands them out by program
 * index. Shader sources are joined with define lines, and in three cases with the sRGB curves,
 * into constant arrays, so one source yields several specialised programs. The entries table pairs
 * each text with its name, samplers and kit bits, and postProgramDesc copies one row into a
 * description. A description carries a pointer to the text, not a copy, which holds because the
 * arrays last for the whole run. The rows and the PostProgram values must stay in the same order,
 * since the value is the index.
 */
#include "PostPrograms.h"

#include "Visual/Engine/Post/Composite.frag.h"
#include "Visual/Engine/Post/Copy.frag.h"
#include "Visual/Engine/Post/Crop.frag.h"
#include "Visual/Engine/Post/Down.frag.h"
#include "Visual/Engine/Post/Final.frag.h"
#include "Visual/Engine/Post/Limiter.frag.h"
#include "Visual/Engine/Post/Mix.frag.h"
#include "Visual/Engine/Post/Present.frag.h"
#include "Visual/Engine/Post/Stats.frag.h"
#include "Visual/Engine/Post/Up.frag.h"
#include "Visual/Engine/Post/Warp.frag.h"

#include <cstddef>

namespace vek::visual::v1
{
namespace
{
// Every texture read of a scene's picture goes through vek_finite, so one broken pixel stays one black pixel.

template <std::size_t A, std::size_t B>
struct JoinedText
{
    // A and B both count a terminator and the result needs one, hence the minus 1: "ab" (3) and
    // "c" (2) give 4 chars, a, b, c and the zero.
    char text[A + B - 1] {};
};

// Taking the arguments as array references keeps their lengths in the type; a plain pointer would
// not match. The result's text is an array too, so it can be joined again.
template <std::size_t A, std::size_t B>
constexpr JoinedText<A, B> joinText (const char (&a)[A], const char (&b)[B])
{
    JoinedText<A, B> out;
    // Stops before the terminator of a, which would otherwise end the text in the middle. With
    // "ab", A is 3 and i takes 0 and 1.
    for (std::size_t i = 0; i + 1 < A; ++i)
        out.text[i] = a[i];
    // Starts at A - 1, where the terminator of a would have been, and copies b with its own
    // terminator, which closes the whole text.
    for (std::size_t i = 0; i < B; ++i)
        out.text[A - 1 + i] = b[i];
    return out;
}

// The sRGB curves for the 8-bit pictures as polynomials (of the value, and of the fourth root of the linear
// value) within 0.02 of an 8-bit step of the core kit's exact curves, at a third of their cost: llvmpipe's pow is
// a logarithm and an exponential per channel.
constexpr char srgbKit[] =
    "vec3 post_srgbDecode(vec3 c)\n"
    "{\n"
    "    vec3 p = (((((-0.0762750026 * c + 0.2889910525) * c - 0.5022545854) * c + 0.7514831059) * c\n"
    "              + 0.5031395147) * c + 0.0339825609) * c + 0.0008885036;\n"
    "    return mix(p, c / 12.92, lessThan(c, vec3(0.04045)));\n"
    "}\n"
    "vec3 post_srgbEncode(vec3 x)\n"
    "{\n"
    "    x = max(x, vec3(0.0));\n"
    "    vec3 q = sqrt(sqrt(x));\n"
    "    vec3 p = ((((-0.0684703159 * q + 0.2892222888) * q - 0.5754683956) * q + 1.2532954964) * q\n"
    "              + 0.1628554543) * q - 0.0614501767;\n"
    "    return mix(p, x * 12.92, lessThan(x, vec3(0.0031308)));\n"
    "}\n";

// A reference to the array, not a pointer, because joinText below needs the length. The texts that
// are never joined further are plain pointers.
constexpr auto& warpText = shaders::Warp_frag;

constexpr const char* copyText = shaders::Copy_frag;

constexpr const char* cropText = shaders::Crop_frag;

constexpr auto& downText = shaders::Down_frag;

constexpr const char* upText = shaders::Up_frag;

// The composite is made in full, with VEK_LENS_FREE defined for frames whose lens values are all 0, and lens-free
// with one tone curve (VEK_TONE) for frames without a tone blend. llvmpipe pays for both sides of a uniform
// branch, so only leaving the code out saves its cost.
constexpr auto compositeJoined = joinText (srgbKit, shaders::Composite_frag);
constexpr auto& compositeText = compositeJoined.text;


// The define lines go in front, so the preprocessor has seen them before it reaches the code they
// switch.
constexpr auto compositePlain = joinText ("#define VEK_LENS_FREE\n", compositeText);
constexpr auto compositeTone0 = joinText ("#define VEK_LENS_FREE\n#define VEK_TONE 0\n", compositeText);
constexpr auto compositeTone1 = joinText ("#define VEK_LENS_FREE\n#define VEK_TONE 1\n", compositeText);
constexpr auto compositeTone2 = joinText ("#define VEK_LENS_FREE\n#define VEK_TONE 2\n", compositeText);
constexpr auto compositeTone3 = joinText ("#define VEK_LENS_FREE\n#define VEK_TONE 3\n", compositeText);
// Joined onto the general text, so this one limits and still has the lens code. The five below
// prepend the same line to texts that already begin with their own defines: the tone 0 one then
// starts with VEK_LIMIT, VEK_LENS_FREE and VEK_TONE 0.
constexpr auto compositeLimited = joinText ("#define VEK_LIMIT\n", compositeText);
constexpr auto compositePlainLimited = joinText ("#define VEK_LIMIT\n", compositePlain.text);
constexpr auto compositeTone0Limited = joinText ("#define VEK_LIMIT\n", compositeTone0.text);
constexpr auto compositeTone1Limited = joinText ("#define VEK_LIMIT\n", compositeTone1.text);
constexpr auto compositeTone2Limited = joinText ("#define VEK_LIMIT\n", compositeTone2.text);
constexpr auto compositeTone3Limited = joinText ("#define VEK_LIMIT\n", compositeTone3.text);
constexpr auto warpStill = joinText ("#define VEK_STILL\n", warpText);
// Each of these three sets VEK_DOWN to its own number, while post_down uses the bare text, in
// which nothing here defines it.
constexpr auto downPlain = joinText ("#define VEK_DOWN 0\n", downText);
constexpr auto downThreshold = joinText ("#define VEK_DOWN 1\n", downText);
constexpr auto downSteady = joinText ("#define VEK_DOWN 2\n", downText);

constexpr auto& statsText = shaders::Stats_frag;

// Needs a second sampler, uPairedStats, which its row in the table lists and the row of post_stats
// does not.
constexpr auto statsSampled = joinText ("#define VEK_PAIRED\n#define VEK_SAMPLED\n", statsText);

// The joined object has to be a named constant: limiterText points into it and would dangle if it
// pointed into a temporary.
constexpr auto limiterJoined = joinText (srgbKit, shaders::Limiter_frag);
constexpr const char* limiterText = limiterJoined.text;

constexpr auto finalJoined = joinText (srgbKit, shaders::Final_frag);
constexpr auto& finalText = finalJoined.text;

constexpr auto finalPlain = joinText ("#define VEK_NO_TITLE\n", finalText);

constexpr const char* presentText = shaders::Present_frag;

constexpr const char* mixText = shaders::Mix_frag;

struct Entry
{
    // Also an identifier of its own for every row; no two rows share a name.
    const char* name;
    const char* fragment;
    // Five is the most a row uses, in the limited composites. Unused places stay null, and
    // samplerCount tells how many to read.
    const char* samplers[5];
    int samplerCount;
    // Bits as buildProgramText reads them: 1 adds the core kit, 2 adds the noise kit and the core
    // kit it calls.
    std::uint8_t kits;
};

// Indexed by PostProgram, so a new program needs its row at the same place as its enum value. Too
// many rows do not compile, but a missing one would only leave a last row of nulls. The limited
// composites keep the first three samplers in the places the unlimited ones give them and add
// theirs behind.
constexpr Entry entries[postProgramCount] = {
    { "post_warp", warpText, { "uSrc" }, 1, 2 },
    { "post_copy", copyText, { "uSrc" }, 1, 1 },
    { "post_mix", mixText, { "uFrom", "uTo" }, 2, 2 },
    { "post_down", downText, { "uSrc" }, 1, 1 },
    { "post_up", upText, { "uLow", "uHigh" }, 2, 1 },
    { "post_composite", compositeText, { "uHdr", "uBloom", "uBloomSoft" }, 3, 1 },
    { "post_stats", statsText, { "uSrc" }, 1, 1 },
    { "post_limiter", limiterText, { "uCur", "uPrev", "uStatsCur", "uStatsPrev" }, 4, 1 },
    { "post_final", finalText, { "uSrc", "uTitle" }, 2, 1 },
    { "post_present", presentText, { "uSrc" }, 1, 1 },
    { "post_crop", cropText, { "uSrc" }, 1, 1 },
    { "post_composite_plain", compositePlain.text, { "uHdr", "uBloom", "uBloomSoft" }, 3, 1 },
    { "post_composite_tone0", compositeTone0.text, { "uHdr", "uBloom", "uBloomSoft" }, 3, 1 },
    { "post_composite_tone1", compositeTone1.text, { "uHdr", "uBloom", "uBloomSoft" }, 3, 1 },
    { "post_composite_tone2", compositeTone2.text, { "uHdr", "uBloom", "uBloomSoft" }, 3, 1 },
    { "post_composite_tone3", compositeTone3.text, { "uHdr", "uBloom", "uBloomSoft" }, 3, 1 },
    { "post_warp_still", warpStill.text, { "uSrc" }, 1, 2 },
    { "post_final_plain", finalPlain.text, { "uSrc", "uTitle" }, 2, 1 },
    { "post_down_plain", downPlain.text, { "uSrc" }, 1, 1 },
    { "post_down_threshold", downThreshold.text, { "uSrc" }, 1, 1 },
    { "post_down_steady", downSteady.text, { "uSrc" }, 1, 1 },
    { "post_composite_limited", compositeLimited.text, { "uHdr", "uBloom", "uBloomSoft", "uPrev", "uStatsCur" }, 5, 1 },
    { "post_composite_plain_limited", compositePlainLimited.text, { "uHdr", "uBloom", "uBloomSoft", "uPrev", "uStatsCur" }, 5, 1 },
    { "post_composite_tone0_limited", compositeTone0Limited.text, { "uHdr", "uBloom", "uBloomSoft", "uPrev", "uStatsCur" }, 5, 1 },
    { "post_composite_tone1_limited", compositeTone1Limited.text, { "uHdr", "uBloom", "uBloomSoft", "uPrev", "uStatsCur" }, 5, 1 },
    { "post_composite_tone2_limited", compositeTone2Limited.text, { "uHdr", "uBloom", "uBloomSoft", "uPrev", "uStatsCur" }, 5, 1 },
    { "post_composite_tone3_limited", compositeTone3Limited.text, { "uHdr", "uBloom", "uBloomSoft", "uPrev", "uStatsCur" }, 5, 1 },
    { "post_stats_sampled", statsSampled.text, { "uSrc", "uPairedStats" }, 2, 1 },
};
} // namespace

render::ProgramDesc postProgramDesc (int program)
{
    render::ProgramDesc desc;
    // An index outside the table, such as -1 or postProgramCount itself, gives back the
    // description just as it was default-made, without reading a row.
    if (program < 0 || program >= postProgramCount)
        return desc;
    const Entry& e = entries[program];
    desc.name = e.name;
    desc.fragment = e.fragment;
    // Copies only the samplers in use; the places beyond them, like the vertex text, keep the
    // description's defaults.
    for (int i = 0; i < e.samplerCount; ++i)
        desc.samplers[i] = e.samplers[i];
    desc.samplerCount = e.samplerCount;
    desc.kits = e.kits;
    return desc;
}

} // namespace vek::visual::v1
