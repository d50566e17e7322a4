/*
 * Runs kit functions in a shader and compares what they return with values worked out in double
 * precision on the processor. valueCases holds the snippets and wanted results;
 * ValuesMatchTheProcessor groups them by kit and level, builds one fragment per group and reads
 * one pixel per case. Two further tests sample a function across a row of pixels, one for its
 * shape over time and one for its integral. They all draw through the fixture's runner, which
 * SetUp has to open first, and the whole set repeats for each context type.
 */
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
    // Shown in the failure message, as a pixel index alone doesn't tell which row failed.
    const char* what;
    // Kit names in the form flagsFor takes; an empty string loads the lux block alone.
    const char* lib;
    int level;
    // GLSL statements pasted into main inside their own braces, so names such as a, b or h can
    // recur from row to row.
    const char* code;
    Vec4 want;
    // Absolute, and applied to each component. Rows widen it where float precision demands it:
    // near 400, as in the lt_falloff row, neighbouring floats lie about 3e-5 apart, more than the
    // default. 0.0 demands an exact match.
    double tolerance = 1e-5;
};

// Processor twin of lux_pal(4, t): a cosine palette, a + b * cos(2 pi (t + d)) per channel, cut
// off below 0. At t = 0.3 it gives about 0.313, 0.665 and 0.926.
Vec4 luxPal4 (double t)
{
    const double a[3] = { 0.62, 0.38, 0.75 }, b[3] = { 0.38, 0.30, 0.30 }, d[3] = { 0.10, 0.65, 0.85 };
    // Wraps t into 0 to 1, also for negative input: -0.25 becomes 0.75.
    t -= std::floor (t);
    Vec4 c { 0, 0, 0, 0 };
    for (int i = 0; i < 3; ++i)
        c[static_cast<size_t> (i)] = std::max (0.0, a[i] + b[i] * std::cos (2.0 * M_PI * (t + d[i])));
    // Keeps green plus blue at no less than 0.39 of red. By this rule pure red becomes 1, 0.39, 0,
    // as the first table row expects of lux_safe. At t = 0.3 the floor is negative, so green stays
    // as it was.
    c[1] = std::max (c[1], 0.39 * c[0] - c[2]);
    return c;
}

// Processor twin of lux_line, where x is the first argument over the second, so 0.01 and 0.01 give
// 1. A Gaussian core is added to a weak exponential halo; for x = 1 and w = 0.75 the two parts
// come to about 0.169 each, 0.338 together. x must not be negative, or the halo would grow.
double luxLine (double x, double w)
{
    // A floor under the width, which is why the row with w 0.5 expects the same value as w 0.75.
    w = std::max (w, 0.75);
    return std::exp (-x * x / (w * w)) + 0.22 * std::exp (-x / (5.0 * w));
}

// Rows with the same kit and level share one program, so a snippet that doesn't compile fails its
// whole group. Some rows pack two counts into one component: WT_TRACE * 100 + WT_SPRAY of 1806
// means 18 and 6. Limits are tested from outside: a negative cosine, a ninth light, bin 40 of 32.
// The sdf_march rows and fog_coneLight rely on hook functions that the test appends: the ray along
// z meets a sphere of radius 1 around z = 100 at 99.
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
    { "lt_falloff at, beyond and inside its range",
      "light",
      1,
      "r = vec4(lt_falloff(4.0, 4.0, 0.05), lt_falloff(9.0, 4.0, 0.05), lt_falloff(0.0, 4.0, 0.05), lt_falloff(2.0, 4.0, 0.0));",
      { 0, 0, 400, (15.0 / 16.0) * (15.0 / 16.0) / 4.0 },
      1e-3 },
    { "a ninth lt_add changes nothing",
      "light",
      1,
      "lt_clear(); for (int k = 0; k < 8; ++k) lt_add(vec3(float(k), 1.0, 0.0), vec3(1.0), 10.0);\n"
      "vec3 before = lt_sum(vec3(0.0), vec3(0.0, 1.0, 0.0)); lt_add(vec3(0.0, 0.5, 0.0), vec3(50.0), 10.0);\n"
      "r = vec4(float(lt_count), lt_pos[7].x, length(lt_sum(vec3(0.0), vec3(0.0, 1.0, 0.0)) - before), 0.0);",
      { 8, 7, 0, 0 } },
    { "lt_clear then lt_add starts again",
      "light",
      1,
      "lt_add(vec3(1.0), vec3(1.0), 1.0); lt_add(vec3(2.0), vec3(1.0), 1.0); lt_clear(); lt_add(vec3(5.0, 6.0, 7.0), vec3(1.0), 3.0);\n"
      "r = vec4(float(lt_count), lt_pos[0].x, lt_pos[0].z, lt_range[0]);",
      { 1, 5, 7, 3 } },
    { "lt_glowRay", "light", 1, "r = vec4(lt_glowRay(vec3(0.0), vec3(0.0, 0.0, 1.0), vec3(0.5, 0.0, 2.0), 5.0, 0.1));",
      [] {
          // The light at (0.5, 0, 2) is 0.5 from the ray at its nearest, and the last argument 0.1
          // is added squared: 0.25 + 0.01 = 0.26.
          const double h = std::sqrt (0.26);
          // Closed form of the integral of 1 / (s * s + h * h) along the ray. Measured from the
          // nearest point, at depth 2, the length of 5 runs from -2 to 3, which gives about 5.34.
          const double v = (std::atan (3.0 / h) - std::atan (-2.0 / h)) / h;
          return Vec4 { v, v, v, v };
      }(),
      1e-4 },
    { "lt_shadowStep",
      "light",
      1,
      "float res = 1.0; float ph = 1e10; float s = lt_shadowStep(res, ph, 0.3, 0.6, 8.0); r = vec4(s, res, ph, 0.0);\n"
      "r.w = lt_shadowStep(res, ph, 2.0, 1.0, 8.0) + res;",
      { 0.3, 1, 0.3, 0.5 } },
    { "light shadow steps light", "light", 0, "r = vec4(LT_SHADOW_STEPS);", { 16, 16, 16, 16 } },
    { "light shadow steps normal", "light", 1, "r = vec4(LT_SHADOW_STEPS);", { 32, 32, 32, 32 } },
    { "light shadow steps cinema", "light", 2, "r = vec4(LT_SHADOW_STEPS);", { 64, 64, 64, 64 } },
    { "fog_step with sigma 0",
      "fog",
      1,
      "vec3 scat = vec3(0.2, 0.3, 0.4); float tr = 0.7; fog_step(scat, tr, vec3(5.0), 0.0, 2.0); r = vec4(scat, tr);",
      { 0.2, 0.3, 0.4, 0.7 } },
    { "fog_step with a huge sigma",
      "fog",
      1,
      "vec3 scat = vec3(0.2, 0.3, 0.4); float tr = 0.7; fog_step(scat, tr, vec3(2.0, 1.0, 0.5), 1e6, 1.0); r = vec4(scat, tr);",
      { 0.2 + 1.4, 0.3 + 0.7, 0.4 + 0.35, 0 } },
    { "fog_stepRGB with a huge sigma",
      "fog",
      1,
      "vec3 scat = vec3(0.0); vec3 tr = vec3(0.5); fog_stepRGB(scat, tr, vec3(2.0), vec3(1e6, 0.0, 1e6), 1.0); r = vec4(scat, tr.r + tr.g);",
      { 1, 0.000001, 1, 0.5 },
      1e-5 },
    { "fog_heightTrans without falloff",
      "fog",
      1,
      "r = vec4(fog_heightTrans(vec3(0.0), vec3(0.0, 1.0, 0.0), 4.0, 0.2, 0.0, 0.0));",
      { std::exp (-0.8), std::exp (-0.8), std::exp (-0.8), std::exp (-0.8) } },
    { "fog_cone", "fog", 1, "r = vec4(fog_cone(3), fog_cone(5).x + fog_cone(-1).y);", { -0.12, -0.33, -0.94, 0 } },
    { "fog octaves light", "fog", 0, "r = vec4(FOG_OCT);", { 2, 2, 2, 2 } },
    { "fog octaves normal", "fog", 1, "r = vec4(FOG_OCT);", { 3, 3, 3, 3 } },
    { "fog octaves cinema", "fog", 2, "r = vec4(FOG_OCT);", { 4, 4, 4, 4 } },
    { "fog_coneLight of a constant density",
      "fog",
      1,
      "r = vec4(fog_coneLight(vec3(0.0), vec3(0.0, 1.0, 0.0), 0.2, 0.5));",
      { 0.5 * 0.2 * 8, 0.5 * 0.2 * 8, 0.5 * 0.2 * 8, 0.5 * 0.2 * 8 } },
    { "sdf_march into empty space",
      "sdf",
      1,
      "float t = -1.0; bool hit = sdf_march(vec3(0.0), vec3(0.0, 0.0, -1.0), 20.0, t); r = vec4(hit ? 1.0 : 0.0, t, 0.0, 0.0);",
      { 0, 20, 0, 0 } },
    { "sdf_march hits the sphere",
      "sdf",
      1,
      "float t = -1.0; bool hit = sdf_march(vec3(0.0), vec3(0.0, 0.0, 1.0), 200.0, t); r = vec4(hit ? 1.0 : 0.0, t, sdf_normal(vec3(0.0, 0.0, 99.0)).z, 0.0);",
      { 1, 99, -1, 0 },
      0.06 },
    { "sdf shapes",
      "sdf",
      1,
      "r = vec4(sdf_box(vec3(2.0, 0.0, 0.0), vec3(1.0)), sdf_torus(vec3(3.0, 0.0, 0.0), 2.0, 0.5), sdf_octahedron(vec3(1.0, 0.0, 0.0), 1.0), sdf_smin(1.0, 1.0, 0.4));",
      { 1, 0.5, 0, 0.9 } },
    { "sdf steps light", "sdf", 0, "r = vec4(SDF_STEPS);", { 48, 48, 48, 48 } },
    { "sdf steps normal", "sdf", 1, "r = vec4(SDF_STEPS);", { 96, 96, 96, 96 } },
    { "sdf steps cinema", "sdf", 2, "r = vec4(SDF_STEPS);", { 160, 160, 160, 160 } },
    { "eq bins clamp", "eq", 1, "r = vec4(eq_lv(40), eq_at(1.0), eq_lv(-3), eq_pk(40));", { 0.8, 0.8, 1.0 / 40, 0.4 } },
    { "eq_at between bins",
      "eq",
      1,
      "r = vec4(eq_at(0.0), eq_at(15.5 / 31.0), eq_pkAt(1.0), eq_barPeak(0, 1));",
      { 1.0 / 40, 16.5 / 40, 0.4, 16.5 / 80 } },
    { "eq_mirror and eq_floor",
      "eq",
      1,
      "r = vec4(eq_mirror(0.5, 0.2, 3.0), eq_floor(vec2(0.5, 0.5), 0.2, 1.0).z, eq_floor(vec2(0.5, -0.8), 0.2, 1.0).x);",
      { 0.5, 1, -1, 0.5 } },
    { "eq_polar",
      "eq",
      1,
      "r = vec4(eq_polar(vec2(0.0, 1.0), vec2(0.0)), eq_polar(vec2(1.0, 0.0), vec2(0.0)));",
      { 0, 1, 0.25, 1 },
      1e-4 },
    { "neon_flicker with amount 0",
      "neon",
      1,
      "float lo = 2.0; float hi = 0.0; for (int k = 0; k < 3000; ++k) { float f = neon_flicker(float(k) * 0.0137, 0.37, 0.0); lo = min(lo, f); hi = max(hi, f); }\n"
      "float dip = 2.0; for (int k = 0; k < 3000; ++k) dip = min(dip, neon_flicker(float(k) * 0.0137, 0.37, 1.0));\n"
      "r = vec4(lo, hi, dip < 1.0 ? 1.0 : 0.0, 0.0);",
      { 1, 1, 1, 0 },
      0.0 },
    { "neon stays below 4",
      "neon",
      1,
      "r = vec4(neon_tube(0.0, 0.01, 30.0, vec3(20.0)), neon_trail(0.0, 0.3, 0.3, 0.2, 0.01, 30.0, vec3(20.0)).g);",
      { 3.999, 3.999, 3.999, 3.999 },
      1e-4 },
    { "neon_palette holds its sign colours",
      "neon",
      1,
      "r = vec4(neon_palette(0.5 / 6.0), neon_palette(1.0).r);",
      { 1.0, 0.16, 0.62, 1.0 } },
    { "neon_boxAlong starts at the top left",
      "neon",
      1,
      "r = vec4(neon_boxAlong(vec2(-1.0, 1.0), vec2(0.0), vec2(1.0)), neon_boxAlong(vec2(1.0, 1.0), vec2(0.0), vec2(1.0)), 0.0, 0.0);",
      { 0, 0.25, 0, 0 },
      1e-4 },
    { "mat results at most 6",
      "mat",
      2,
      "vec3 big = vec3(1000.0); float m = 0.0; for (int k = 0; k < 64; ++k) { float a = float(k) * 0.1; vec3 n = normalize(vec3(sin(a), cos(a * 1.3), 0.2 + abs(sin(a * 0.7))));\n"
      "m = max(m, max(max(mat_metal(n, mat_gold, 0.0, big, big, big).r, mat_metal(n, mat_chrome, 0.9, big, big, big).g), mat_ggx(n, normalize(vec3(0.0, 0.0, 1.0)), 0.0))); }\n"
      "r = vec4(m, mat_ggx(vec3(0.0, 0.0, 1.0), vec3(0.0, 0.0, 1.0), 0.003), mat_star(vec2(0.0), 1.0), mat_glitter(vec2(0.5), 0.05, 1.0, 0.0) <= 3.0 ? 1.0 : 0.0);",
      { 6, 9e-6 / (M_PI * 8.1e-11 + 1e-4) * 0.25, 3, 1 },
      1e-4 },
    { "mat_envRough at light takes one look",
      "mat",
      0,
      "vec3 d = normalize(vec3(0.3, 0.4, 0.8)); vec3 top = vec3(0.8); vec3 bottom = vec3(0.1); vec3 light = vec3(1.0);\n"
      "vec3 dull = mix(bottom, top, clamp(d.y * 0.5 + 0.5, 0.0, 1.0)) + 0.4 * light;\n"
      "float apart = length(mat_envRough(d, 0.5, top, bottom, light) - mix(mat_env(d, top, bottom, light), dull, 0.25));\n"
      "r = vec4(apart);",
      { 0, 0, 0, 0 } },
    { "mat_envRough above light averages five looks",
      "mat",
      1,
      "vec3 d = normalize(vec3(0.3, 0.4, 0.8)); vec3 top = vec3(0.8); vec3 bottom = vec3(0.1); vec3 light = vec3(1.0);\n"
      "vec3 dull = mix(bottom, top, clamp(d.y * 0.5 + 0.5, 0.0, 1.0)) + 0.4 * light;\n"
      "float apart = length(mat_envRough(d, 0.5, top, bottom, light) - mix(mat_env(d, top, bottom, light), dull, 0.25));\n"
      "r = vec4(apart > 0.001 ? 1.0 : 0.0);",
      { 1, 1, 1, 1 } },
};

class SceneKitValueTest : public ::testing::TestWithParam<Api>
{
protected:
    // A failed assertion here makes gtest skip the test body, so no test draws without a device.
    void SetUp() override { ASSERT_TRUE (runner.open (GetParam())); }
    // gtest makes a new fixture object for each test and parameter, so tests share no runner.
    SceneKitRunner runner;
};

TEST_P (SceneKitValueTest, ValuesMatchTheProcessor)
{
    // Level i = (i + 1) / 40, peak i = (i + 1) / 80.
    SceneBlockValues levels;
    // Fills 32 bins, four to a vec4: levels go to e[0] to e[7], peaks to e[8] to e[15]. Bin 17
    // lands in e[4][1] as 0.45 and in e[12][1] as 0.225. The eq rows count on these ramps: halfway
    // between bins 15 and 16, eq_at has to give 16.5 / 40.
    for (int i = 0; i < 32; ++i)
    {
        levels.e[i / 4][i % 4] = static_cast<float> (i + 1) / 40.0f;
        levels.e[8 + i / 4][i % 4] = static_cast<float> (i + 1) / 80.0f;
    }

    // One program per kit and level; pixel i runs case i.
    std::map<std::pair<std::string, int>, std::vector<const ValueCase*>> groups;
    // The key holds the name as a std::string, so rows group by text and not by pointer. Rows keep
    // their table order inside a group, and the stored pointers stay valid because valueCases
    // lives as long as the program.
    for (const auto& c : valueCases)
        groups[{ c.lib, c.level }].push_back (&c);

    for (const auto& [key, cases] : groups)
    {
        // Hooks are switched on for every group, but a hook block only appears when its kit is
        // there too.
        std::string fragment = sceneHead (flagsFor (key.first, true), key.second);
        // The scene's side of the hooks, with shapes that have known answers: a unit sphere around
        // z = 100, a floor at y = -1 and a constant density of 0.5. In groups without the matching
        // kit they are merely unused functions.
        fragment += "float sdf_map(vec3 p) { return length(p - vec3(0.0, 0.0, 100.0)) - 1.0; }\n"
                    "float lt_map(vec3 p) { return p.y + 1.0; }\n"
                    "float fog_density(vec3 p) { return 0.5; }\n";
        // gl_FragCoord.x lies at pixel centres, i + 0.5, so the cast truncates it to the pixel
        // index.
        fragment += "void main()\n{\n    int i = int(gl_FragCoord.x);\n    vec4 r = vec4(0.0);\n";
        // The index is the place within the group, not the table row; the comparison below uses
        // the same index to find its pixel.
        for (size_t i = 0; i < cases.size(); ++i)
            fragment += "    if (i == " + std::to_string (i) + ")\n    {\n        " + cases[i]->code + "\n    }\n";
        fragment += "    vek_FragColor = r;\n}\n";

        const int count = static_cast<int> (cases.size());
        // A strip one pixel high with a column per case. The float target keeps results such as
        // 400 or -1, which an ordinary 8-bit one would clamp.
        const auto pixels = runner.run (fragment, count, 1, &levels);
        // run returns an empty vector when the program doesn't compile, and stopping here keeps
        // the loop below from indexing it. This ends the test, so later groups aren't tried.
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
    // Maps 1000 pixels to ages from -0.020 to 0.979 s, so the row starts before the flash and runs
    // past 0.9 s, which is pixel 920.
    const auto pixels = runner.run (sceneHead (flagsFor ("bolt"), 1)
                                        + "void main()\n{\n    float age = (floor(gl_FragCoord.x) - 20.0) * 0.001;\n"
                                          "    vek_FragColor = vec4(bolt_skyFlash(age));\n}\n",
                                    count, 1);
    ASSERT_EQ (pixels.size(), static_cast<size_t> (count * 4));
    // A direction of 0 means no movement seen yet, so the first rise counts as a turn as well.
    // Values 0, 0.2, 0.5, 0.5, 0.3 give two turns; another rise after that would make three.
    int turns = 0, direction = 0;
    for (int i = 1; i < count; ++i)
    {
        const float step = pixels[static_cast<size_t> (i * 4)] - pixels[static_cast<size_t> ((i - 1) * 4)];
        // Equal neighbours give 0 and are passed over, so a flat stretch neither counts as a turn
        // nor resets the direction.
        const int now = step > 0 ? 1 : (step < 0 ? -1 : 0);
        if (now != 0 && now != direction)
        {
            ++turns;
            direction = now;
        }
    }
    EXPECT_EQ (turns, 2) << "one rise, one fall";
    // Pixel 0 lies at -0.020 s, before the flash, and has to be exactly dark.
    EXPECT_EQ (pixels[0], 0.0f);
    EXPECT_EQ (pixels[static_cast<size_t> ((count - 1) * 4)], 0.0f) << "0 after 0.9 s";
}

// Over the sphere the phase function integrates to 1: 2 pi times its integral over cos theta from -1 to 1.
TEST_P (SceneKitValueTest, HenyeyGreensteinIntegratesToOne)
{
    // The shader text spells this count out as 4096.0, so both have to change together.
    constexpr int count = 4096;
    // Same order as the four fog_hg calls, which put one g in each colour channel. The values take
    // in even (0), forward (positive) and backward (negative) scattering.
    const double gs[] = { 0.0, 0.5, -0.3, 0.8 };
    // Samples cos theta at the middle of 4096 equal steps, from -1 + 1 / 4096 to 1 - 1 / 4096.
    std::string fragment = sceneHead (flagsFor ("fog"), 1)
        + "void main()\n{\n    float c = -1.0 + (floor(gl_FragCoord.x) + 0.5) * (2.0 / 4096.0);\n"
          "    vek_FragColor = vec4(fog_hg(c, 0.0), fog_hg(c, 0.5), fog_hg(c, -0.3), fog_hg(c, 0.8));\n}\n";
    const auto pixels = runner.run (fragment, count, 1);
    ASSERT_EQ (pixels.size(), static_cast<size_t> (count * 4));
    for (size_t g = 0; g < 4; ++g)
    {
        double sum = 0;
        for (size_t i = 0; i < count; ++i)
            sum += pixels[i * 4 + g];
        // Midpoint sum: each sample stands for a step of 2 / 4096, and 2 pi covers the turn around
        // the axis. With g = 0 each sample should be 1 / (4 pi), so the sum is about 325.9 and the
        // product 1.
        EXPECT_NEAR (sum * 2.0 * M_PI * (2.0 / count), 1.0, 0.001) << "g = " << gs[g];
    }
}

// Runs each test once on a desktop context and once on an ES one. gtest accepts only letters,
// digits and underscores in these names, and they must differ, so nameOf has to return such names.
INSTANTIATE_TEST_SUITE_P (Contexts, SceneKitValueTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

} // namespace
} // namespace tavelin::test
