/*
 * Compiles and links a small fragment shader for each kit at three levels, on both kinds of
 * context, and passes when the driver accepts it; no pixel is drawn. Each row of the probes table
 * supplies GLSL text, and the one test wraps it in a common frame: a head built for the row's
 * flags and the level, the row's own functions, then a main that sums the row's calls into acc and
 * writes acc out. The programs are built one after another in the same context, and each is
 * destroyed before the next is made.
 */
#include "SceneKitSupport.h"

#include "Visual/Engine/SceneShaders/SceneKits.h"

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;

// One row is one shader in pieces. The pointers refer to string literals, which live as long as
// the program, so nothing here owns or frees text. sceneCode and calls are pasted in unchanged, so
// a missing semicolon or brace in them shows up only as a compile error at run time.
struct Probe
{
    // Selects the kit through flagsFor and also appears in the trace message, so a failure names
    // the row it came from.
    const char* lib; // "" for the lux block alone
    // Handed to flagsFor with lib. It is true for the light, fog and sdf rows, which are also the
    // rows with sceneCode; keep the two in step when a row changes.
    bool hooks;
    // Pasted at global scope between the head and main, so it can use the kit's own functions: the
    // sdf row builds sdf_map from sdf_smin, sdf_sphere and sdf_box. Name and signature have to be
    // the ones the kit calls, such as float lt_map(vec3 p).
    const char* sceneCode; // the scene's own functions: the hook bodies
    // Runs inside main, where acc already exists as a float, so a vector result is cut to one
    // component, as in lux_pal(...).r. Void functions stand as statements of their own, and what
    // they write is added afterwards: fog_step fills scat and tr, then scat.r + tr joins the sum.
    // Helpers such as p and px are declared by the row itself and vanish with its main.
    const char* calls; // statements that add to acc, calling every function of the kit
};

// There are 14 rows, so three levels make 42 programs per context. A new kit or function is called
// here only once it gets a row or a term, and an overloaded function needs one call per overload:
// nz_mod289 is called with a float, a vec2, a vec3 and a vec4. Integers are wrapped, as in
// float(SDF_STEPS), because GLSL ES 3.00 has no implicit conversion from int to float; without
// that a row could pass on desktop and fail on es30. Argument values matter little, since nothing
// is drawn, but their types and number do.
const Probe probes[] = {
    { "", false, "",
      "vec2 p = vUv * 2.0 - 1.0; float px = 2.0 / 180.0;\n"
      "acc += L_CLOCK + L_BASS + L_BEAT + L_TREBLE + L_DROP + L_SECTION + L_HUE;\n"
      "acc += lux_safe(vec3(p, 0.2)).g + lux_safeVideo(vec3(p, 0.1)).g + lux_pal(int(p.x * 5.0), p.y).r;\n"
      "acc += lux_jewel(p.x).b + lux_sq(p.y) + lux_isoDist(length(p), 0.5, px) + lux_metalTint(p.x).g;\n"
      "acc += lux_fresnel(vec3(0.04), p.y).r + lux_thinfilm(p.x).g + lux_line(p.y, px, 1.5);\n"
      "acc += lux_lineHalo(p.y, px, 1.5, 0.5) + lux_segDist(p, vec2(0.0), vec2(1.0));\n"
      "acc += lux_segDistT(p, vec2(0.0), vec2(1.0)).y + lux_glint(p, 12.0, L_CLOCK, px, 0.5);\n"
      "acc += lux_orbit(L_CLOCK, 1.0, 2.0).x + lux_warp(p, L_CLOCK, 0.5).y + lux_studio(normalize(vec3(p, 1.0)), 0.3);\n" },
    { "noise", false, "",
      "vec2 p = vUv * 4.0; vec3 g;\n"
      "acc += nz_mod289(p.x) + nz_mod289(p).x + nz_mod289(vec3(p, 1.0)).y + nz_mod289(vec4(p, p)).w;\n"
      "acc += nz_permute(p.x) + nz_permute(p).x + nz_permute(vec3(p, 1.0)).y + nz_permute(vec4(p, p)).w;\n"
      "acc += nz_snoise2(p) + nz_snoise3g(vec3(p, 0.5), g) + g.x + nz_snoise3(vec3(p, 0.2));\n"
      "acc += nz_mod7(vec3(p, 3.0)).x + nz_cellular2(p).y + nz_rgrad2(p, 0.3).x + nz_srdnoise2(p, 0.4).z;\n"
      "acc += float(nz_oct(4)) + nz_fbm2(p, nz_oct(5)) + nz_fbm3(vec3(p, 1.0), nz_oct(4));\n"
      "acc += nz_ridged2(p, 4, 2.0) + nz_warp2(p, 0.5, L_CLOCK).x + nz_curl2(p, L_CLOCK).y;\n"
      "acc += nz_flow2(p, L_CLOCK, 4) + nz_advect(vUv, vec2(1.0), 2.0, vek_Res.xy).x + nz_billow2(p, 4);\n" },
    { "bolt", false, "",
      "vec2 p = vUv * 2.0 - 1.0; float px = 2.0 / 180.0; float x; float reach;\n"
      "acc += float(bolt_hashu(uint(gl_FragCoord.x)) & 1u) + bolt_hash(p.x, p.y) + bolt_kink(p.x * 9.0, 0.3);\n"
      "acc += bolt_offset(p.x, 0.2, 0.3, 1.0) + bolt_channel(p, vec2(0.0, 1.0), vec2(0.1, -1.0), 0.4, 0.3, 1.0, 1.0, x) + x;\n"
      "acc += bolt_pointAt(vec2(0.0), vec2(1.0), 0.5, 0.2, 0.3, 0.0).x;\n"
      "acc += bolt_tree(p, vec2(0.0, 1.0), vec2(0.1, -1.0), 0.4, 0.3, 8.0, 1.0);\n"
      "acc += bolt_light(0.01, px, 2.0, vec3(0.6, 0.7, 1.0)).b + bolt_flash(L_CLOCK, 0.3, reach) + reach;\n"
      "acc += bolt_skyFlash(L_CLOCK) + bolt_skyLight(p, vec2(0.0, 1.0), vec2(0.0, -1.0), 0.5);\n"
      "acc += bolt_strike(p, vec2(0.0, 1.0), vec2(0.1, -1.0), 0.4, 0.1, 0.3, 6.0, px, 2.0, vec3(0.6, 0.7, 1.0)).g;\n"
      "acc += bolt_arc(p, vec2(-1.0, 0.0), vec2(1.0, 0.0), L_CLOCK, 12.0, 0.2, px, 1.5, vec3(0.5, 0.6, 1.0)).r;\n" },
    { "energy", false, "",
      "vec2 p = vUv * 2.0 - 1.0; float px = 2.0 / 180.0;\n"
      "acc += en_glow(p.y, px, 2.0, vec3(0.3, 0.6, 1.0)).g + en_veins(p, L_CLOCK, 3.0);\n"
      "acc += en_turn(vec3(p, 1.0), 0.4, 0.2).x;\n"
      "acc += en_sphere(p, vec2(0.0), 0.5, L_CLOCK, 0.3, vec3(0.4, 0.6, 1.0), vec3(0.9, 0.3, 1.0), px).b;\n"
      "acc += en_fieldLines(p, vec2(0.0), 0.4, L_CLOCK, 0.2, 4.0, vec3(0.4, 0.7, 1.0), px, 1.5).g;\n"
      "acc += en_helix(p, 0.0, L_CLOCK, 3.0, 0.3, 4.0, vec3(0.2, 0.8, 1.0), vec3(1.0, 0.3, 0.8), px, 2.0, 1.0).r;\n" },
    { "water", false, "",
      "vec2 p = vUv * 2.0 - 1.0; vec2 g; float fold; vec3 rR; vec3 rG; vec3 rB;\n"
      "wt_setLevel(0.7);\n"
      "acc += float(WT_WAVES + WT_STEPS + WT_MARCH) + wt_waves(p * 20.0, L_CLOCK, 1.0, 0.6, vec2(1.0, 0.2), g, fold) + g.x + fold;\n"
      "acc += wt_height(p * 20.0, L_CLOCK, 1.0, 0.6, vec2(1.0, 0.0)) + wt_ripples(p, L_CLOCK, 2.0).x + wt_bound(1.0, 0.6);\n"
      "vec3 rd = normalize(vec3(p.x, p.y - 0.3, 1.0));\n"
      "float th = wt_trace(vec3(0.0, 3.0, 0.0), rd, L_CLOCK, 1.0, 0.6, vec2(1.0, 0.0));\n"
      "acc += th + wt_sky(rd, vec3(0.3, 0.2, 1.0), vec3(0.1, 0.2, 0.5), vec3(0.6, 0.7, 0.8), vec3(1.0, 0.8, 0.6)).r;\n"
      "acc += wt_skyEx(rd, vec3(0.3, 0.2, 1.0), vec3(0.1, 0.2, 0.5), vec3(0.6), vec3(1.0), 1.0, 0.3, vec3(0.2), L_CLOCK).g;\n"
      "acc += wt_spray(vec3(0.0, 3.0, 0.0), rd, th, L_CLOCK, 1.0, 0.6, vec2(1.0, 0.0)) + wt_fresnel(p.y);\n"
      "acc += wt_glitter(vec3(0.0, 1.0, 0.0), -rd, vec3(0.3, 0.2, 1.0), 0.1);\n"
      "acc += wt_shade(vec3(p, 0.0), vec3(0.0, 1.0, 0.0), -rd, vec3(0.3, 0.2, 1.0), vec3(0.1, 0.2, 0.5), vec3(0.6), vec3(1.0), vec3(0.0, 0.05, 0.1), vec3(0.0, 0.4, 0.4), 0.2, 0.3, 0.5, 0.1, L_CLOCK).b;\n"
      "acc += wt_shadeEx(vec3(p, 0.0), vec3(0.0, 1.0, 0.0), -rd, vec3(0.3, 0.2, 1.0), vec3(0.1, 0.2, 0.5), vec3(0.6), vec3(1.0), vec3(0.0, 0.05, 0.1), vec3(0.0, 0.4, 0.4), 0.2, 0.3, 0.5, 0.1, L_CLOCK, 1.0, 0.2, vec3(0.1), 1.0).b;\n"
      "acc += wt_caustics(p, L_CLOCK, 3.0) + wt_iorWater.g + wt_cauchyIOR(1.5, 0.004).b + wt_dispersion(wt_iorWater, 2.0).r;\n"
      "wt_refractRGB(rd, vec3(0.0, 0.0, -1.0), 1.0 / wt_iorWater, rR, rG, rB);\n"
      "acc += rR.x + rG.y + rB.z + wt_glassFresnel(p.y, 1.5) + wt_glassMix(vec3(0.1), rR, rG, rB, 0.5, 1.5, vec3(0.9), 1.0).g;\n" },
    { "weather", false, "",
      "vec2 p = vUv * 2.0 - 1.0; float px = 2.0 / 180.0;\n"
      "acc += wx_hash2(p * 10.0, 0.3).x + wx_glassDrops(vUv, 1.77, L_CLOCK, 1.0, 0.2).x + wx_runningDrops(vUv, 1.77, L_CLOCK, 1.0, 0.2).y;\n"
      "acc += wx_rain(p, L_CLOCK, 0.8, 0.3, px) + wx_snow(p, L_CLOCK, 0.8, -0.2, px) + wx_fog(p, L_CLOCK, -0.5, 0.7);\n"
      "acc += wx_frost(vUv, 1.77, 0.6).z;\n" },
    { "fire", false, "",
      "vec2 p = vUv * 2.0 - 1.0; float px = 2.0 / 180.0;\n"
      "acc += fi_blackbody(p.x).r + fi_flames(p, vec2(0.0, -0.9), 0.8, 1.2, L_CLOCK, 1.0);\n"
      "acc += fi_embers(p, vec2(0.0, -0.9), 0.8, L_CLOCK, 0.7, px) + fi_fireball(p, vec2(0.0), 0.5, L_CLOCK, 0.5).w;\n"
      "acc += fi_shimmer(p, vec2(0.0, -0.9), 0.8, L_CLOCK, 1.0).x;\n" },
    { "nature", false, "",
      "vec2 p = vUv * 2.0 - 1.0; float px = 2.0 / 180.0;\n"
      "acc += float(nt_hashu(7u) & 3u) + nt_hash3(p * 9.0, 0.4).z + nt_stars(p, L_CLOCK, 0.6, 0.5, px).b;\n"
      "acc += nt_aurora(p, L_CLOCK, 0.9, 0.6, vec3(0.1, 1.0, 0.4), vec3(0.6, 0.2, 0.9)).g;\n"
      "acc += nt_dustGlow(vec3(0.0), normalize(vec3(p, 1.0)), vec3(0.2, 0.1, 3.0), 8.0, L_CLOCK, 1.0);\n"
      "acc += nt_dunes(p, 2.0) + nt_ripples(p, L_CLOCK).x + nt_sandWall(p, 0.2, 0.5, L_CLOCK) + nt_seaGlow(0.3, 0.5, 0.97, 1.0);\n" },
    { "light", true, "float lt_map(vec3 p) { return min(p.y + 1.0, length(p - vec3(0.0, 0.0, 3.0)) - 1.0); }\n",
      "vec3 p = vec3(vUv * 2.0 - 1.0, 2.0); vec3 n = vec3(0.0, 0.0, -1.0); vec3 v = vec3(0.0, 0.0, -1.0);\n"
      "float res = 1.0; float ph = 1e10;\n"
      "lt_clear(); lt_add(vec3(1.0, 2.0, 0.0), vec3(1.0, 0.8, 0.6), 8.0); lt_add(vec3(-1.0, 1.0, 1.0), vec3(0.3, 0.5, 1.0), 6.0);\n"
      "acc += float(LT_SHADOW_STEPS) + lt_falloff(1.0, 4.0, 0.05) + lt_pointRad(p, vec3(1.0), vec3(1.0), 4.0).r;\n"
      "acc += lt_point(p, n, vec3(1.0), vec3(1.0), 4.0).g + lt_cone(p, vec3(0.0, 3.0, 0.0), vec3(0.0, -1.0, 0.0), 0.9, 0.7);\n"
      "acc += lt_spotRad(p, vec3(0.0, 3.0, 0.0), vec3(1.0), 8.0, vec3(0.0, -1.0, 0.0), 0.9, 0.7).b;\n"
      "acc += lt_spot(p, n, vec3(0.0, 3.0, 0.0), vec3(1.0), 8.0, vec3(0.0, -1.0, 0.0), 0.9, 0.7).b;\n"
      "acc += lt_dir(n, vec3(0.0, 0.0, -1.0), vec3(1.0)).r + lt_spec(n, v, normalize(vec3(0.2, 0.3, -1.0)), 32.0);\n"
      "acc += lt_sum(p, n).r + lt_sumSpec(p, n, v, vec3(0.5), 0.5, 32.0).g + lt_glowRay(vec3(0.0), vec3(0.0, 0.0, 1.0), vec3(0.5, 0.0, 2.0), 5.0, 0.1);\n"
      "acc += lt_sumGlow(vec3(0.0), vec3(0.0, 0.0, 1.0), 5.0, 0.1, 0.2).r + lt_emissive(0.2, 0.1) + lt_emissiveCol(0.2, 0.1, vec3(1.0), 0.5).g;\n"
      "acc += lt_shadowStep(res, ph, 0.3, 0.5, 8.0) + res;\n"
      "acc += lt_softShadow(p, vec3(0.0, 1.0, 0.0), 0.02, 5.0, 8.0) + lt_shadowTo(p, n, vec3(1.0, 2.0, 0.0), 8.0);\n"
      "acc += lt_ao(p, n) + lt_sumShadowed(p, n, 8.0).r;\n" },
    { "fog", true, "float fog_density(vec3 p) { return 0.5 + 0.5 * fog_noise(p, 1.0, L_CLOCK); }\n",
      "vec3 p = vec3(vUv * 2.0 - 1.0, 2.0); vec3 scat = vec3(0.0); float tr = 1.0; vec3 trRGB = vec3(1.0);\n"
      "fog_step(scat, tr, vec3(1.0), 0.5, 0.1); fog_stepRGB(scat, trRGB, vec3(1.0), vec3(0.1, 0.2, 0.3), 0.1);\n"
      "acc += float(FOG_OCT) + scat.r + tr + trRGB.g + fog_hg(p.x, 0.6) + fog_height(p.y, 0.5, 0.0, 1.0);\n"
      "acc += fog_heightTrans(p, normalize(p), 4.0, 0.2, 0.0, 0.5) + fog_applyHeight(vec3(1.0), vec3(0.5), p, normalize(p), 4.0, 0.2, 0.0, 0.5).r;\n"
      "acc += fog_noise(p, 1.0, L_CLOCK) + fog_beer(0.5) + fog_powder(0.5) + fog_cloudPhase(p.x, 0.6, 0.3, 0.2);\n"
      "acc += fog_cloudLight(0.5, p.x, vec3(1.0), vec3(0.2), 0.5, 0.6, 0.3, 0.2).r + fog_cone(int(p.x * 3.0)).y;\n"
      "acc += fog_coneLight(p, normalize(vec3(0.3, 1.0, 0.2)), 0.2, 0.5);\n" },
    { "sdf", true,
      "float sdf_map(vec3 p) { return sdf_smin(sdf_sphere(p, 0.5), sdf_box(p - vec3(0.6, 0.0, 0.0), vec3(0.3)), 0.2); }\n",
      "vec3 p = vec3(vUv * 2.0 - 1.0, 0.3); float t;\n"
      "acc += float(SDF_STEPS) + sdf_sphere(p, 0.5) + sdf_box(p, vec3(0.3)) + sdf_roundBox(p, vec3(0.3), 0.05);\n"
      "acc += sdf_torus(p, 0.5, 0.1) + sdf_capsule(p, vec3(0.0), vec3(1.0), 0.1) + sdf_cylinder(p, 0.5, 0.2);\n"
      "acc += sdf_plane(p, vec3(0.0, 1.0, 0.0), 1.0) + sdf_octahedron(p, 0.5) + sdf_union(p.x, p.y) + sdf_subtract(p.x, p.y);\n"
      "acc += sdf_intersect(p.x, p.y) + sdf_smin(p.x, p.y, 0.1) + sdf_smax(p.x, p.y, 0.1) + (sdf_rot(p.x) * p.xy).x;\n"
      "acc += sdf_repeat(p, vec3(1.0)).x + sdf_mirrorX(p).x;\n"
      "acc += (sdf_march(vec3(p.xy, -3.0), vec3(0.0, 0.0, 1.0), 10.0, t) ? 1.0 : 0.0) + t;\n"
      "acc += sdf_normal(p).x + sdf_shadow(p, vec3(0.0, 1.0, 0.0), 5.0, 8.0) + sdf_ao(p, vec3(0.0, 1.0, 0.0));\n" },
    { "eq", false, "",
      "vec2 p = vUv * 2.0 - 1.0; float px = 2.0 / 180.0;\n"
      "acc += eq_lv(int(p.x * 31.0)) + eq_pk(3) + eq_at(vUv.x) + eq_pkAt(vUv.x) + eq_bar(3, 16) + eq_barPeak(3, 16);\n"
      "acc += eq_rainbow(p.x).g + eq_duo(vec3(1.0, 0.0, 0.0), vec3(0.0, 0.0, 1.0), vUv.x).b + eq_rbox(p, vec2(0.3), 0.05);\n"
      "acc += eq_neon(vec3(0.2, 0.6, 1.0), abs(p.y), px, 0.02).g + eq_seg(vUv.y, 20.0, 0.2, px) + eq_mirror(p.y, 0.0, 3.0).y;\n"
      "acc += eq_polar(p, vec2(0.0)).x + eq_floor(p, 0.0, 1.0).z;\n" },
    { "mat", false, "",
      "vec2 p = vUv * 2.0 - 1.0; vec3 n; vec3 top = vec3(0.8); vec3 bottom = vec3(0.1); vec3 light = vec3(1.0);\n"
      "acc += mat_ggx(vec3(0.0, 0.0, 1.0), normalize(vec3(-0.5, 0.6, 0.6)), 0.1);\n"
      "acc += mat_env(normalize(vec3(p, 1.0)), top, bottom, light).r + mat_envRough(normalize(vec3(p, 1.0)), 0.5, top, bottom, light).g;\n"
      "float cover = mat_ball(p, vec2(0.0), 0.6, n);\n"
      "acc += cover + mat_metal(n, mat_gold, 0.3, top, bottom, light).r + mat_silver.r + mat_copper.g + mat_roseGold.b + mat_chrome.r;\n"
      "acc += mat_puffy(-0.1, vec2(0.5, 0.2), 0.3).x + mat_creases(p * 3.0) + mat_crinkle(n, p, 4.0, 1.0).y;\n"
      "acc += mat_irid(n.z, 0.2).g + mat_flake(0.4, 1.0).z + mat_star(p, 0.3) + mat_glitter(p, 0.05, 0.5, L_CLOCK);\n" },
    { "neon", false, "",
      "vec2 p = vUv * 2.0 - 1.0; float px = 2.0 / 180.0;\n"
      "acc += neon_tube(p.y, px, 3.0, vec3(1.0, 0.2, 0.6)).r + neon_flicker(L_CLOCK, 0.3, 0.5);\n"
      "acc += neon_seg(p, vec2(0.0), vec2(1.0)) + neon_ring(p, vec2(0.0), 0.5) + neon_box(p, vec2(0.0), vec2(0.5, 0.3), 0.1);\n"
      "acc += neon_boxAlong(p, vec2(0.0), vec2(0.5, 0.3)) + neon_trail(p.y, vUv.x, L_CLOCK, 0.3, px, 3.0, vec3(0.2, 0.5, 1.0)).b;\n"
      "acc += neon_spill(p, vec2(0.0), 0.5, vec3(1.0)).g + neon_palette(vUv.x).r;\n" },
};

// The parameter is the kind of context. GoogleTest builds a new fixture, and with it a new runner,
// for each parameter, so the two kinds share no state through it.
class SceneKitProbeTest : public ::testing::TestWithParam<Api>
{
protected:
    // The fatal ASSERT matters: after a failure in SetUp GoogleTest skips the test body, so
    // nothing is compiled through a runner that didn't open.
    void SetUp() override { ASSERT_TRUE (runner.open (GetParam())); }
    SceneKitRunner runner;
};

// Covers what drawing tests at a single level can't: the noise and sheet tests ask sceneHead for
// level 1, while this one also builds levels 0 and 2.
TEST_P (SceneKitProbeTest, EveryKitCompilesAndLinksAtEachLevel)
{
    for (const auto& probe : probes)
        for (int level = 0; level <= 2; ++level)
        {
            // Attached to failures in this iteration, for example kit "fog" level 2. Without it,
            // the driver's log alone wouldn't say which of the 42 programs it belongs to.
            SCOPED_TRACE (std::string ("kit \"") + probe.lib + "\" level " + std::to_string (level));
            // The order of the pieces is fixed, because GLSL wants a name declared before it is
            // used: the head comes first, then the hook bodies that call kit functions, then main.
            std::string fragment = sceneHead (flagsFor (probe.lib, probe.hooks), level);
            fragment += probe.sceneCode;
            // acc starts at 0.0 because the rows only ever add to it with +=, and reading an
            // uninitialised local is undefined in GLSL.
            fragment += "void main()\n{\n    float acc = 0.0;\n";
            fragment += probe.calls;
            // Sending acc to the output colour makes the calls count. If the sum went nowhere, a
            // driver could drop them as dead code before linking.
            fragment += "    vek_FragColor = vec4(vec3(acc), 1.0);\n}\n";
            // Starts at 0 so that destroyProgram below gets a defined value even if compile fails
            // before it sets one. Both locals are new for each program, so an old error text can't
            // show up under a later kit.
            std::uint32_t program = 0;
            std::string error;
            // EXPECT, not ASSERT, so that one broken kit doesn't hide the others: the loop goes
            // on, and destroyProgram is still reached. An ASSERT would return from the test here.
            EXPECT_TRUE (runner.compile (fragment, program, error)) << error;
            // Done in each round, so the loop doesn't pile up 42 programs in the context.
            runner.gl.device->destroyProgram (program);
        }
}

// Runs the test once per context kind. The lambda supplies the suffix of the test name, which
// GoogleTest requires to be unique and made of letters, digits and underscores, so a new context
// kind needs a nameOf result that fits.
INSTANTIATE_TEST_SUITE_P (Contexts, SceneKitProbeTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

} // namespace
} // namespace tavelin::test
