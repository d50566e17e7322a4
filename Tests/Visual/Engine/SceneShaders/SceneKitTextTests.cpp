/*
 * Checks the kit source text as strings, without compiling a shader. One test walks each block
 * line by line for prefixes and line endings; the other joins blocks through appendSceneKits and
 * compares the result with the single texts from sceneKitText. Both loop over the kitNames table,
 * whose row order is itself part of the second check.
 */
#include "Visual/Engine/SceneShaders/SceneKits.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace tavelin::test
{
namespace
{
namespace v1 = vek::visual::v1;
using v1::SceneKit;

struct KitName
{
    SceneKit kit;
    const char* prefix;
};

// Rows stand in the order in which appendSceneKits lays out the blocks, so a new kit has to go in
// at its place. Blocks may share a prefix: waterOptics uses wt_ like water, and each hook block
// uses that of its kit.
const KitName kitNames[] = {
    { SceneKit::lux, "lux_" },        { SceneKit::noise, "nz_" },    { SceneKit::bolt, "bolt_" },
    { SceneKit::energy, "en_" },      { SceneKit::water, "wt_" },    { SceneKit::weather, "wx_" },
    { SceneKit::fire, "fi_" },        { SceneKit::nature, "nt_" },   { SceneKit::waterOptics, "wt_" },
    { SceneKit::light, "lt_" },       { SceneKit::lightMap, "lt_" }, { SceneKit::fog, "fog_" },
    { SceneKit::fogDensity, "fog_" }, { SceneKit::sdf, "sdf_" },     { SceneKit::sdfMap, "sdf_" },
    { SceneKit::eq, "eq_" },          { SceneKit::mat, "mat_" },     { SceneKit::neon, "neon_" },
};

TEST (SceneKitText, EveryFunctionCarriesItsKitsPrefixAndEveryLineEndsInALineFeed)
{
    // Anchored at column zero, so indented statements don't count as functions; capture 1 is the
    // name.
    const std::regex function (R"(^(?:float|int|uint|bool|void|vec[234]|uvec[234]|mat2) +([A-Za-z_0-9]+) *\()");
    for (const auto& k : kitNames)
    {
        const auto text = std::string (v1::sceneKitText (k.kit));
        SCOPED_TRACE (text.substr (0, text.find ('\n')));
        ASSERT_FALSE (text.empty());
        EXPECT_EQ (text.back(), '\n');
        EXPECT_EQ (text.find ('\r'), std::string::npos);
        int functions = 0;
        size_t start = 0;
        while (start < text.size())
        {
            const auto end = text.find ('\n', start);
            const std::string line = text.substr (start, end - start);
            std::smatch m;
            if (std::regex_search (line, m, function))
            {
                ++functions;
                // rfind from position 0 can only match at the start, so 0 means the name begins
                // with the prefix.
                EXPECT_EQ (m[1].str().rfind (k.prefix, 0), 0u) << line;
            }
            start = end + 1;
        }
        // Without this, a pattern that matched nothing would let the kit pass unchecked.
        EXPECT_GT (functions, 0);
    }
}

std::string assembled (const v1::ParsedSceneFile& file)
{
    std::string text;
    v1::appendSceneKits (file, text);
    return text;
}

TEST (SceneKitText, KitsComeInTheirFixedOrderAndHooksOnlyWithTheirKit)
{
    v1::ParsedSceneFile none;
    EXPECT_EQ (assembled (none), std::string (v1::sceneKitText (SceneKit::lux))) << "the lux block alone";
    none.kitLux = true;
    EXPECT_EQ (assembled (none), std::string (v1::sceneKitText (SceneKit::lux))) << "lux adds nothing";

    v1::ParsedSceneFile all;
    all.kitNoise = all.kitBolt = all.kitEnergy = all.kitWater = all.kitWeather = all.kitFire = all.kitNature = true;
    all.kitLight = all.kitFog = all.kitSdf = all.kitEq = all.kitMat = all.kitNeon = true;
    all.definesLtMap = all.definesFogDensity = all.definesSdfMap = true;
    const std::string text = assembled (all);
    size_t at = 0;
    for (const auto& k : kitNames)
    {
        const auto found = text.find (v1::sceneKitText (k.kit), at);
        // Each block must start exactly where the last one ended, so a gap, a swap or stray text
        // fails here; the size check after the loop rules out a tail.
        ASSERT_EQ (found, at) << k.prefix;
        at += v1::sceneKitText (k.kit).size();
    }
    EXPECT_EQ (at, text.size());

    // A hook block needs both its kit and the scene's definition.
    struct HookCase
    {
        bool v1::ParsedSceneFile::*kit;
        bool v1::ParsedSceneFile::*defines;
        SceneKit block;
    };
    const HookCase hooks[] = {
        { &v1::ParsedSceneFile::kitLight, &v1::ParsedSceneFile::definesLtMap, SceneKit::lightMap },
        { &v1::ParsedSceneFile::kitFog, &v1::ParsedSceneFile::definesFogDensity, SceneKit::fogDensity },
        { &v1::ParsedSceneFile::kitSdf, &v1::ParsedSceneFile::definesSdfMap, SceneKit::sdfMap },
    };
    for (const auto& h : hooks)
        for (int mask = 0; mask < 4; ++mask)
        {
            v1::ParsedSceneFile f;
            // Bit 0 sets the kit and bit 1 the definition, so mask 1 is a kit without its hook,
            // mask 2 a hook without its kit, and only 3 expects the block.
            f.*(h.kit) = (mask & 1) != 0;
            f.*(h.defines) = (mask & 2) != 0;
            const bool present = assembled (f).find (v1::sceneKitText (h.block)) != std::string::npos;
            EXPECT_EQ (present, mask == 3) << "mask " << mask;
        }
}

} // namespace
} // namespace tavelin::test
