/*
 * Draws one picture per row of the sheets table at 320 x 180, checks that its colours are finite
 * and not nearly black, and saves it as a PNG for a person to judge. A row holds only the GLSL
 * that differs; the test puts a head before it, sets up coordinates, a fixed time and an empty
 * col, and writes col out at the end. Time and equalizer levels are constants, so pictures from
 * two runs can be compared. The pixels come back as floats, four per pixel, and go through the
 * checks before they are saved.
 */
#include "SceneKitSupport.h"

#include <cmath>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;

// One picture per kit at 320 x 180: the scene's code sets vec3 col from p (scene units, short side 2, y up),
// px and t; saved to review/ for looking at.
struct Sheet
{
    // Names the picture in both the trace and the saved file, so it has to be unique: two rows
    // with the same name would ask savePng for the same file.
    const char* name;
    // Several kits can be joined with a plus sign, as the last row does to light and fog one
    // distance field.
    const char* lib;
    const char* sceneCode;
    // Shares main's scope with res, p, px, t and col, so it assigns col but must not declare those
    // names again. Anything else, such as uv, the row declares itself.
    const char* body;
};

// Some rows depend on agreements between kits. In water_ocean a wt_trace result below 0 or from
// 2999 up counts as a miss and shows sky. In sdf_lit_fog lt_map forwards to sdf_map, so shadows
// and occlusion see the same shape that is marched. Its fog loop takes 8 samples 0.4 apart, from
// 0.2 to 3.0 along the ray, and only then dims the scene by tr and adds scat.
const Sheet sheets[] = {
    { "bolt_strike", "bolt", "",
      "col = vec3(0.01, 0.012, 0.03) + vec3(0.25, 0.3, 0.5) * bolt_skyLight(p, vec2(-0.2, 1.0), vec2(0.15, -1.0), bolt_skyFlash(0.12));\n"
      "col += bolt_strike(p, vec2(-0.2, 1.0), vec2(0.15, -1.0), 3.0, 0.12, 0.35, 8.0, px, 2.0, vec3(0.55, 0.65, 1.0));\n"
      "col += bolt_arc(p, vec2(-1.6, -0.8), vec2(-0.9, -0.7), t, 10.0, 0.25, px, 1.2, vec3(0.7, 0.5, 1.0));\n" },
    { "energy_sphere", "energy", "",
      "col = vec3(0.005, 0.0, 0.02);\n"
      "col += en_fieldLines(p, vec2(-0.7, 0.0), 0.35, t, 0.25, 5.0, vec3(0.35, 0.55, 1.0), px, 1.2);\n"
      "col += en_sphere(p, vec2(-0.7, 0.0), 0.35, t, 0.4 * t, vec3(0.45, 0.6, 1.0), vec3(0.9, 0.25, 1.0), px);\n"
      "col += en_helix(p, 1.0, t, 3.0, 0.25, 3.0, vec3(0.2, 0.9, 1.0), vec3(1.0, 0.3, 0.7), px, 2.0, 1.0);\n" },
    { "water_ocean", "water", "",
      "vec3 ro = vec3(0.0, 2.5, 0.0); vec3 rd = normalize(vec3(p.x, p.y * 0.8 - 0.12, 1.6));\n"
      "vec3 sun = normalize(vec3(0.2, 0.12, 1.0)); vec3 zen = vec3(0.06, 0.16, 0.42); vec3 hor = vec3(0.55, 0.5, 0.5);\n"
      "vec3 sunCol = vec3(1.4, 0.9, 0.55); vec2 wind = vec2(0.3, 1.0);\n"
      "float th = wt_trace(ro, rd, t, 0.8, 0.7, wind);\n"
      "if (th < 0.0 || th >= 2999.0) col = wt_skyEx(rd, sun, zen, hor, sunCol, 0.9, 0.0, vec3(0.0), t);\n"
      "else {\n"
      "    vec3 q = ro + rd * th; vec2 g; float fold; float h = wt_waves(q.xz, t, 0.8, 0.7, wind, g, fold);\n"
      "    vec3 n = normalize(vec3(-g.x, 1.0, -g.y) + vec3(wt_ripples(q.xz, t, 1.5), 0.0).xzy);\n"
      "    col = wt_shade(q, n, -rd, sun, zen, hor, sunCol, vec3(0.0, 0.03, 0.07), vec3(0.0, 0.35, 0.32), h, fold, 0.8, 0.12, t);\n"
      "    col = mix(col, hor, 1.0 - exp(-th * 0.004));\n"
      "}\n"
      "col = mix(col, vec3(0.9), wt_spray(ro, rd, th, t, 0.8, 0.7, wind));\n" },
    { "weather_glass_rain", "weather", "",
      "vec2 uv = gl_FragCoord.xy / res; float aspect = res.x / res.y;\n"
      "vec3 d = wx_glassDrops(uv, aspect, t, 1.3, 0.4); vec3 r2 = wx_runningDrops(uv, aspect, t, 1.2, 0.7);\n"
      "vec2 bent = uv + d.yz + r2.yz;\n"
      "vec3 behind = mix(vec3(0.05, 0.07, 0.12), vec3(0.7, 0.45, 0.2), smoothstep(0.3, 0.9, 1.0 - length(bent - vec2(0.7, 0.4)) * 1.5));\n"
      "float drop = max(d.x, r2.x);\n"
      "col = behind * (1.0 + 0.8 * drop) + vec3(0.12) * drop * smoothstep(0.0, 0.01, length(d.yz + r2.yz));\n"
      "col += vec3(0.6, 0.7, 0.8) * wx_rain(p, t, 0.5, 0.4, px) * 0.35;\n"
      "vec3 fr = wx_frost(uv, aspect, 0.22); col = mix(col, vec3(0.8, 0.9, 1.0), fr.x * 0.8);\n"
      "col = mix(col, vec3(0.4, 0.45, 0.5), wx_fog(p, t, -0.6, 0.6));\n"
      "col += vec3(0.9) * wx_snow(p + vec2(0.0, 0.0), t, 0.25, 0.2, px) * step(0.6, uv.x) * 0.0;\n" },
    { "fire_flames", "fire", "",
      "vec2 sp = p + fi_shimmer(p, vec2(0.9, -0.9), 0.8, t, 1.0) * 20.0;\n"
      "float f = fi_flames(sp, vec2(-0.6, -0.95), 0.9, 1.3, t, 1.0);\n"
      "col = fi_blackbody(f * 0.95) * f;\n"
      "col += fi_blackbody(0.6) * fi_embers(p, vec2(-0.6, -0.95), 0.9, t, 0.8, px);\n"
      "vec4 b = fi_fireball(p, vec2(0.95, 0.05), 0.55, t, 0.6); col = col * (1.0 - b.w) + b.rgb;\n" },
    { "nature_sky", "nature", "",
      "col = vec3(0.004, 0.006, 0.02) + nt_stars(p, t, 0.8, 0.6, px);\n"
      "col += nt_aurora(p, t, 0.95, 0.7, vec3(0.1, 1.0, 0.35), vec3(0.55, 0.15, 0.85));\n"
      "float dunes = nt_dunes(vec2(p.x, 0.0) * 0.6 + vec2(0.0, 2.0), 1.0) * 0.18 - 0.75;\n"
      "if (p.y < dunes) col = vec3(0.05, 0.035, 0.02) * (1.0 + 4.0 * nt_ripples(p * 0.5, t).x);\n"
      "col += vec3(1.0, 0.8, 0.5) * 0.02 * nt_dustGlow(vec3(p, -1.0), vec3(0.0, 0.0, 1.0), vec3(1.2, -0.6, 0.0), 2.0, t, 2.0);\n" },
    { "mat_studio_balls", "mat", "",
      "vec3 top = vec3(0.55, 0.58, 0.65); vec3 bottom = vec3(0.05, 0.05, 0.06); vec3 light = vec3(1.0);\n"
      "col = mix(bottom, top * 0.5, smoothstep(-1.0, 1.0, p.y));\n"
      "vec3 bases[4] = vec3[4](mat_gold, mat_silver, mat_copper, mat_chrome); float roughs[4] = float[4](0.08, 0.2, 0.45, 0.02);\n"
      "for (int i = 0; i < 4; ++i) { vec3 n; float c = mat_ball(p, vec2(-1.2 + 0.8 * float(i), 0.15), 0.36, n);\n"
      "    vec3 m = mat_metal(n, bases[i], roughs[i], top, bottom, light);\n"
      "    if (i == 2) m += mat_gold * 0.5 * mat_glitter(p, 0.03, 0.5, 3.0 * t);\n"
      "    col = mix(col, m, c); }\n"
      "vec3 pn = mat_puffy(-0.1, vec2(0.6, 0.3), 0.3); col += 0.0 * pn;\n"
      "col += vec3(1.0) * 0.4 * mat_star(p - vec2(1.3, 0.75), 0.25);\n" },
    { "neon_tubes", "neon", "",
      "col = vec3(0.01, 0.008, 0.02);\n"
      "float flick = neon_flicker(t, 2.0, 1.0);\n"
      "col += neon_tube(neon_ring(p, vec2(-0.95, 0.1), 0.45), px, 3.0, neon_palette(0.0)) * flick;\n"
      "col += neon_tube(neon_box(p, vec2(0.55, 0.1), vec2(0.65, 0.4), 0.12), px, 2.5, neon_palette(1.0 / 6.0));\n"
      "float along = neon_boxAlong(p, vec2(0.55, 0.1), vec2(0.78, 0.53));\n"
      "col += neon_trail(neon_box(p, vec2(0.55, 0.1), vec2(0.78, 0.53), 0.2), along, fract(0.3 * t), 0.35, px, 2.0, neon_palette(2.0 / 6.0));\n"
      "col += neon_tube(neon_seg(p, vec2(-1.6, -0.75), vec2(1.6, -0.75)), px, 2.0, neon_palette(3.0 / 6.0));\n"
      "col += neon_spill(p, vec2(-0.95, -0.9), 0.6, neon_palette(0.0));\n" },
    { "eq_bars", "eq", "",
      "vec2 uv = gl_FragCoord.xy / res; col = vec3(0.01);\n"
      "int k = int(floor(uv.x * 24.0)); float fx = fract(uv.x * 24.0);\n"
      "vec2 m = eq_mirror(uv.y, 0.25, 6.0); float y = (m.x - 0.25) / 0.75;\n"
      "float v = eq_bar(k, 24); float pk = eq_barPeak(k, 24);\n"
      "float body = step(0.12, fx) * step(fx, 0.88) * step(y, v) * eq_seg(y, 24.0, 0.25, 1.0 / 135.0);\n"
      "vec3 c = eq_rainbow(float(k) / 24.0);\n"
      "col += c * body * m.y;\n"
      "col += eq_neon(c, abs(y - pk) * 135.0 * px, px, px) * step(0.12, fx) * step(fx, 0.88) * m.y * 0.3;\n" },
    { "sdf_lit_fog", "sdf+light+fog",
      "float sdf_map(vec3 q) { q.xz = sdf_rot(0.6) * q.xz;\n"
      "    float d = sdf_smin(sdf_roundBox(q, vec3(0.45), 0.08), sdf_sphere(q - vec3(0.0, 0.55, 0.0), 0.35), 0.15);\n"
      "    d = sdf_subtract(d, sdf_cylinder(q.xzy, 0.8, 0.18));\n"
      "    return sdf_union(d, sdf_plane(q, vec3(0.0, 1.0, 0.0), 0.46)); }\n"
      "float lt_map(vec3 q) { return sdf_map(q); }\n"
      "float fog_density(vec3 q) { return 0.4 * fog_noise(q, 1.5, 0.0); }\n",
      "vec3 ro = vec3(0.0, 0.5, -3.2); vec3 rd = normalize(vec3(p * 0.55, 1.0) + vec3(0.0, -0.12, 0.0));\n"
      "lt_clear(); lt_add(vec3(1.6, 2.2, -1.5), vec3(5.0, 4.2, 3.4), 12.0); lt_add(vec3(-1.8, 0.6, -0.8), vec3(0.6, 1.0, 2.6), 8.0);\n"
      "float th; bool hit = sdf_march(ro, rd, 12.0, th);\n"
      "col = vec3(0.02, 0.025, 0.04);\n"
      "if (hit) { vec3 q = ro + rd * th; vec3 n = sdf_normal(q);\n"
      "    col = lt_sumShadowed(q, n, 10.0) * vec3(0.75, 0.7, 0.65) * sdf_ao(q, n) + vec3(0.02) * lt_ao(q, n); }\n"
      "col += lt_sumGlow(ro, rd, th, 0.15, 0.02);\n"
      "col = fog_applyHeight(col, vec3(0.08, 0.09, 0.12), ro, rd, th, 0.08, -0.5, 1.2);\n"
      "vec3 scat = vec3(0.0); float tr = 1.0;\n"
      "for (int i = 0; i < 8; ++i) { vec3 q = ro + rd * (float(i) + 0.5) * 0.4; float dens = fog_density(q);\n"
      "    float od = fog_coneLight(q, normalize(vec3(0.5, 0.8, -0.3)), 0.15, 0.4);\n"
      "    fog_step(scat, tr, vec3(0.6, 0.55, 0.5) * fog_beer(od) * fog_hg(dot(rd, normalize(vec3(0.5, 0.8, -0.3))), 0.5) * 12.0, dens * 0.3, 0.4); }\n"
      "col = col * tr + scat;\n" },
};

class SceneKitSheetTest : public ::testing::TestWithParam<Api>
{
protected:
    // Fatal on purpose: without an open runner the test body would have nothing to draw with.
    void SetUp() override { ASSERT_TRUE (runner.open (GetParam())); }
    SceneKitRunner runner;
};

TEST_P (SceneKitSheetTest, ContactSheetsDrawFinitePictures)
{
    constexpr int width = 320, height = 180;
    // A fixed level table for the equalizer: a bass hump, a dip and a bright top.
    SceneBlockValues levels;
    // The 32 levels are packed four to a row, with the peaks 8 rows further on: i = 13 goes to
    // e[3][1] and its peak to e[11][1].
    for (int i = 0; i < 32; ++i)
    {
        const float x = static_cast<float> (i) / 31.0f;
        // The hump tops out near 0.86 around x = 0.15, and the square term lifts the far end to
        // about 0.55, so bars differ enough to be told apart.
        levels.e[i / 4][i % 4] = 0.25f + 0.6f * std::exp (-18.0f * (x - 0.15f) * (x - 0.15f)) + 0.3f * x * x;
        // Reads the level written just above, so the order of these two lines matters. Peaks sit
        // 0.08 over their bars and may not pass 1.
        levels.e[8 + i / 4][i % 4] = std::min (1.0f, levels.e[i / 4][i % 4] + 0.08f);
    }
    for (const auto& sheet : sheets)
    {
        SCOPED_TRACE (sheet.name);
        // Hooks are switched on for all sheets, though only sdf_lit_fog brings hook functions in
        // its sceneCode.
        std::string fragment = sceneHead (flagsFor (sheet.lib, true), 1);
        fragment += sheet.sceneCode;
        // Appending .0 turns 320 into 320.0, since GLSL ES doesn't convert integers to float.
        // Dividing by half the short side, 90, makes p.y run from -1 to 1 and p.x to about 1.78
        // either way, and one pixel is px = 2 / 180, about 0.011.
        fragment += "void main()\n{\n    vec2 res = vec2(" + std::to_string (width) + ".0, " + std::to_string (height)
            + ".0);\n    vec2 p = (gl_FragCoord.xy - 0.5 * res) / (0.5 * min(res.x, res.y));\n"
              "    float px = 2.0 / min(res.x, res.y);\n    float t = 1.7;\n    vec3 col = vec3(0.0);\n";
        fragment += sheet.body;
        fragment += "    vek_FragColor = vec4(lux_safe(vek_finite(max(col, 0.0))), 1.0);\n}\n";
        const auto pixels = runner.run (fragment, width, height, &levels);
        // The loop below indexes by this size, so a failed or short read-back ends the test here,
        // including the sheets still to come.
        ASSERT_EQ (pixels.size(), static_cast<size_t> (width * height * 4));
        double sum = 0;
        bool finite = true;
        // Steps over alpha, which is written as 1.0 and would lift the sum of even a black
        // picture.
        for (size_t i = 0; i < pixels.size(); i += 4)
            for (size_t c = 0; c < 3; ++c)
            {
                finite = finite && std::isfinite (pixels[i + c]);
                sum += pixels[i + c];
            }
        EXPECT_TRUE (finite);
        // The sum covers three channels but is divided by the 57,600 pixels, so the limit applies
        // to r + g + b, about 0.0017 per channel. A NaN in the sum fails this check too.
        EXPECT_GT (sum / (width * height), 0.005) << "something is drawn";
        // Comes after non-fatal checks, so a picture that failed them is still saved and can be
        // looked at. The context name in the file name keeps desktop and ES results side by side.
        EXPECT_TRUE (runner.savePng (pixels, width, height,
                                     std::string ("kit_") + sheet.name + "_" + GlTestContext::nameOf (GetParam())));
    }
}

INSTANTIATE_TEST_SUITE_P (Contexts, SceneKitSheetTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

} // namespace
} // namespace tavelin::test
