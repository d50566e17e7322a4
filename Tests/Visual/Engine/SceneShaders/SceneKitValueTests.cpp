#include "SceneKitSupport.h"

#include <cmath>
#include <map>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using Vec4 = std::array<double, 4>;

// One value read back: the statements set vec4 r; the processor's value beside it.
struct ValueCase
{
    const char* what;
    const char* lib;
    int level;
    const char* code;
    Vec4 want;
    double tolerance = 1e-5;
};

Vec4 luxPal4 (double t)
{
    const double a[3] = { 0.62, 0.38, 0.75 }, b[3] = { 0.38, 0.30, 0.30 }, d[3] = { 0.10, 0.65, 0.85 };
    t -= std::floor (t);
    Vec4 c { 0, 0, 0, 0 };
    for (int i = 0; i < 3; ++i)
        c[static_cast<size_t> (i)] = std::max (0.0, a[i] + b[i] * std::cos (2.0 * M_PI * (t + d[i])));
    c[1] = std::max (c[1], 0.39 * c[0] - c[2]);
    return c;
}

double luxLine (double x, double w)
{
    w = std::max (w, 0.75);
    return std::exp (-x * x / (w * w)) + 0.22 * std::exp (-x / (5.0 * w));
}

const ValueCase valueCases[] = {
    { "lux_safe of red", "", 1, "r = vec4(lux_safe(vec3(1.0, 0.0, 0.0)), 0.0);", { 1, 0.39, 0, 0 } },
    { "lux_safe of green", "", 1, "r = vec4(lux_safe(vec3(0.0, 1.0, 0.0)), 0.0);", { 0, 1, 0, 0 } },
    { "lux_safeVideo of red", "", 1, "r = vec4(lux_safeVideo(vec3(1.0, 0.0, 0.0)), 0.0);", { 1, 0.27, 0, 0 } },
    { "lux_pal 7 is 4", "", 1, "r = vec4(lux_pal(7, 0.3) - lux_pal(4, 0.3), 0.0);", { 0, 0, 0, 0 } },
    { "lux_pal -1 is 4", "", 1, "r = vec4(lux_pal(-1, 0.8) - lux_pal(4, 0.8), 0.0);", { 0, 0, 0, 0 } },
    { "lux_pal t and t + 1", "", 1, "r = vec4(lux_pal(2, 0.3) - lux_pal(2, 1.3), 0.0);", { 0, 0, 0, 0 } },
    { "lux_pal nebula", "", 1, "r = vec4(lux_pal(4, 0.3), 0.0);", luxPal4 (0.3) },
    { "lux_line w 0.5 is w 0.75",
      "",
      1,
      "r = vec4(lux_line(0.01, 0.01, 0.5), lux_line(0.01, 0.01, 0.75), 0.0, 0.0);",
      { luxLine (1, 0.75), luxLine (1, 0.75), 0, 0 } },
    { "lux_segDistT",
      "",
      1,
      "r = vec4(lux_segDistT(vec2(0.5, 1.0), vec2(0.0), vec2(2.0, 0.0)), lux_segDist(vec2(3.0, 0.0), vec2(0.0), vec2(2.0, 0.0)), 0.0);",
      { 1, 0.25, 1, 0 } },
    { "lux_segDist of a point segment",
      "",
      1,
      "r = vec4(lux_segDist(vec2(3.0, 4.0), vec2(0.0), vec2(0.0)));",
      { 5, 5, 5, 5 } },
    { "nz_oct light", "noise", 0, "r = vec4(nz_oct(1), nz_oct(4), nz_oct(8), nz_oct(5));", { 2, 2, 4, 3 } },
    { "nz_oct normal", "noise", 1, "r = vec4(nz_oct(1), nz_oct(4), nz_oct(8), nz_oct(5));", { 1, 4, 8, 5 } },
    { "nz_oct cinema", "noise", 2, "r = vec4(nz_oct(1), nz_oct(4), nz_oct(8), nz_oct(5));", { 2, 5, 8, 6 } },
    { "nz_fbm2 of no octaves",
      "noise",
      1,
      "r = vec4(nz_fbm2(vec2(0.3), 0), nz_fbm3(vec3(0.3), -2), nz_flow2(vec2(0.3), 0.0, 0), nz_billow2(vec2(0.3), 0));",
      { 0, 0, 0, 0 } },
    { "nz_advect",
      "noise",
      1,
      "r = vec4(nz_advect(vec2(0.5), vec2(1.0, -2.0), 4.0, vec2(400.0, 200.0)), 0.0, 0.0);",
      { 0.49, 0.54, 0, 0 } },
    { "bolt_flash before and after",
      "bolt",
      1,
      "float a; float b; float c; r = vec4(bolt_flash(-0.01, 0.3, a), bolt_flash(0.95, 0.3, b), bolt_flash(0.04, 0.3, c), a + b);",
      { 0, 0, 0.35, 1 } },
    { "bolt_flash return stroke",
      "bolt",
      1,
      "float a; r = vec4(bolt_flash(0.1, 0.7, a), a, 0.0, 0.0);",
      { std::exp (-7.0 * 0.02), 1, 0, 0 },
      1e-4 },
    { "bolt_light at most 4",
      "bolt",
      2,
      "r = vec4(bolt_light(0.0, 0.01, 2.0, vec3(9.0, 1.0, 0.0)), 0.0);",
      { 4, 2.2 + 0.9 + 0.1 * (1 - std::exp (-12.0)), 2.2 * 0.85, 0 },
      1e-4 },
    { "bolt octaves light", "bolt", 0, "r = vec4(BOLT_OCTAVES, BOLT_BRANCHES, BOLT_TWIGS, 0);", { 3, 4, 1, 0 } },
    { "bolt octaves normal", "bolt", 1, "r = vec4(BOLT_OCTAVES, BOLT_BRANCHES, BOLT_TWIGS, 0);", { 5, 8, 2, 0 } },
    { "bolt octaves cinema", "bolt", 2, "r = vec4(BOLT_OCTAVES, BOLT_BRANCHES, BOLT_TWIGS, 0);", { 6, 8, 2, 0 } },
    { "energy wisps", "energy", 0, "r = vec4(EN_WISPS);", { 0, 0, 0, 0 } },
    { "en_glow at most 4",
      "energy",
      1,
      "r = vec4(en_glow(0.0, 0.01, 2.0, vec3(8.0, 0.0, 0.0)), 0.0);",
      { 4, 1.6 * 0.7, 1.6 * 0.7, 0 },
      1e-4 },
    { "wt_fresnel head on",
      "water",
      1,
      "r = vec4(wt_fresnel(1.0), wt_fresnel(0.0), wt_fresnel(-0.5), wt_fresnel(2.0));",
      { 0.02, 1, 1, 0.02 } },
    { "water light",
      "water",
      0,
      "r = vec4(WT_WAVES, WT_STEPS, WT_MARCH, WT_TRACE * 100 + WT_SPRAY);",
      { 6, 5, 18, 1000 } },
    { "water normal",
      "water",
      1,
      "r = vec4(WT_WAVES, WT_STEPS, WT_MARCH, WT_TRACE * 100 + WT_SPRAY);",
      { 12, 9, 18, 1806 } },
    { "water cinema",
      "water",
      2,
      "r = vec4(WT_WAVES, WT_STEPS, WT_MARCH, WT_TRACE * 100 + WT_SPRAY);",
      { 12, 12, 28, 2812 } },
    { "wt_setLevel scales",
      "water",
      2,
      "wt_setLevel(0.5); r = vec4(wt_nWaves, wt_nMarch, wt_nSteps, wt_cloudOct * 10 + wt_foamOct);",
      { 6, 14, 6, 32 } },
    { "wt_setLevel floor",
      "water",
      0,
      "wt_setLevel(0.0); r = vec4(wt_nWaves, wt_nMarch, wt_nSteps, wt_ripple2 ? 1 : 0);",
      { 5, 8, 4, 0 } },
    { "wt_trace upward ray",
      "water",
      1,
      "r = vec4(wt_trace(vec3(0.0, 50.0, 0.0), vec3(0.0, 1.0, 0.0), 0.0, 1.0, 0.5, vec2(1.0, 0.0)));",
      { -1, -1, -1, -1 } },
    { "wt_trace straight down",
      "water",
      1,
      "float h = wt_height(vec2(0.0), 0.0, 1.0, 0.5, vec2(1.0, 0.0)); r = vec4(wt_trace(vec3(0.0, 10.0, 0.0), vec3(0.0, -1.0, 0.0), 0.0, 1.0, 0.5, vec2(1.0, 0.0)) - (10.0 - h));",
      { 0, 0, 0, 0 },
      0.02 },
    { "wt_cauchyIOR",
      "water",
      1,
      "r = vec4(wt_cauchyIOR(1.5, 0.01), 0.0);",
      { 1.5 + 0.01 / (0.61 * 0.61) - 0.01 / (0.55 * 0.55), 1.5, 1.5 + 0.01 / (0.465 * 0.465) - 0.01 / (0.55 * 0.55),
        0 } },
    { "wt_glassFresnel head on",
      "water",
      1,
      "r = vec4(wt_glassFresnel(1.0, 1.5), wt_glassFresnel(0.0, 1.5), 0.0, 0.0);",
      { 0.04, 1, 0, 0 } },
    { "wt_refractRGB reflects what cannot leave",
      "water",
      1,
      "vec3 a; vec3 b; vec3 c; wt_refractRGB(normalize(vec3(1.0, -0.2, 0.0)), vec3(0.0, 1.0, 0.0), vec3(1.33), a, b, c); r = vec4(a, c.y);",
      { 1 / std::sqrt (1.04), 0.2 / std::sqrt (1.04), 0, 0.2 / std::sqrt (1.04) } },
    { "weather layers light", "weather", 0, "r = vec4(WX_GLASS_LAYERS, WX_LAYERS, 0, 0);", { 1, 2, 0, 0 } },
    { "weather layers normal", "weather", 1, "r = vec4(WX_GLASS_LAYERS, WX_LAYERS, 0, 0);", { 2, 4, 0, 0 } },
    { "fireball steps", "fire", 0, "r = vec4(FI_STEPS);", { 10, 10, 10, 10 } },
    { "fireball steps normal", "fire", 1, "r = vec4(FI_STEPS);", { 22, 22, 22, 22 } },
    { "fireball steps cinema", "fire", 2, "r = vec4(FI_STEPS);", { 40, 40, 40, 40 } },
    { "fireball beyond 1.3 R",
      "fire",
      1,
      "r = fi_fireball(vec2(1.31, 0.0), vec2(0.0), 1.0, 0.5, 0.5);",
      { 0, 0, 0, 0 } },
    { "blackbody white hot",
      "fire",
      1,
      "r = vec4(fi_blackbody(1.0), fi_blackbody(0.0).r);",
      { 2.85, 0.97 * 2.85, 0.9 * 2.85, 0.45 * 0.25 },
      1e-4 },
    { "nature light", "nature", 0, "r = vec4(NT_STAR_LAYERS, NT_CURTAINS, NT_DUST, 0);", { 2, 2, 4, 0 } },
    { "nature normal", "nature", 1, "r = vec4(NT_STAR_LAYERS, NT_CURTAINS, NT_DUST, 0);", { 3, 3, 8, 0 } },
    { "nature cinema", "nature", 2, "r = vec4(NT_STAR_LAYERS, NT_CURTAINS, NT_DUST, 0);", { 3, 3, 16, 0 } },
    { "nt_seaGlow",
      "nature",
      1,
      "r = vec4(nt_seaGlow(0.5, 0.0, 0.5, 2.0), nt_seaGlow(1.4, 1.0, 1.0, 3.0), nt_seaGlow(0.0, 1.0, 0.9, 1.0), 0.0);",
      { 0.125, 1.5, 0.12, 0 } },
};

class SceneKitValueTest : public ::testing::TestWithParam<Api>
{
protected:
    void SetUp() override { ASSERT_TRUE (runner.open (GetParam())); }
    SceneKitRunner runner;
};

TEST_P (SceneKitValueTest, ValuesMatchTheProcessor)
{
    // One program per kit and level; pixel i runs case i.
    std::map<std::pair<std::string, int>, std::vector<const ValueCase*>> groups;
    for (const auto& c : valueCases)
        groups[{ c.lib, c.level }].push_back (&c);

    for (const auto& [key, cases] : groups)
    {
        std::string fragment = sceneHead (flagsFor (key.first, true), key.second);
        fragment += "float sdf_map(vec3 p) { return length(p - vec3(0.0, 0.0, 100.0)) - 1.0; }\n"
                    "float lt_map(vec3 p) { return p.y + 1.0; }\n"
                    "float fog_density(vec3 p) { return 0.5; }\n";
        fragment += "void main()\n{\n    int i = int(gl_FragCoord.x);\n    vec4 r = vec4(0.0);\n";
        for (size_t i = 0; i < cases.size(); ++i)
            fragment += "    if (i == " + std::to_string (i) + ")\n    {\n        " + cases[i]->code + "\n    }\n";
        fragment += "    vek_FragColor = r;\n}\n";

        const int count = static_cast<int> (cases.size());
        const auto pixels = runner.run (fragment, count, 1);
        ASSERT_EQ (pixels.size(), static_cast<size_t> (count * 4)) << key.first;
        for (size_t i = 0; i < cases.size(); ++i)
            for (size_t c = 0; c < 4; ++c)
                EXPECT_NEAR (pixels[i * 4 + c], cases[i]->want[c], cases[i]->tolerance)
                    << cases[i]->what << " (level " << cases[i]->level << "), component " << c;
    }
}

// Sampled every millisecond, the sky flash rises once and falls once: one swell, no flicker.
TEST_P (SceneKitValueTest, SkyFlashSwellsOnce)
{
    constexpr int count = 1000;
    const auto pixels = runner.run (sceneHead (flagsFor ("bolt"), 1)
                                        + "void main()\n{\n    float age = (floor(gl_FragCoord.x) - 20.0) * 0.001;\n"
                                          "    vek_FragColor = vec4(bolt_skyFlash(age));\n}\n",
                                    count, 1);
    ASSERT_EQ (pixels.size(), static_cast<size_t> (count * 4));
    int turns = 0, direction = 0;
    for (int i = 1; i < count; ++i)
    {
        const float step = pixels[static_cast<size_t> (i * 4)] - pixels[static_cast<size_t> ((i - 1) * 4)];
        const int now = step > 0 ? 1 : (step < 0 ? -1 : 0);
        if (now != 0 && now != direction)
        {
            ++turns;
            direction = now;
        }
    }
    EXPECT_EQ (turns, 2) << "one rise, one fall";
    EXPECT_EQ (pixels[0], 0.0f);
    EXPECT_EQ (pixels[static_cast<size_t> ((count - 1) * 4)], 0.0f) << "0 after 0.9 s";
}

INSTANTIATE_TEST_SUITE_P (Contexts, SceneKitValueTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

} // namespace
} // namespace tavelin::test
