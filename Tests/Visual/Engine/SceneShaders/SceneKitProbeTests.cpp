#include "SceneKitSupport.h"

#include "Visual/Engine/SceneShaders/SceneKits.h"

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;

struct Probe
{
    const char* lib; // "" for the lux block alone
    bool hooks;
    const char* sceneCode; // the scene's own functions: the hook bodies
    const char* calls; // statements that add to acc, calling every function of the kit
};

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
};

class SceneKitProbeTest : public ::testing::TestWithParam<Api>
{
protected:
    void SetUp() override { ASSERT_TRUE (runner.open (GetParam())); }
    SceneKitRunner runner;
};

TEST_P (SceneKitProbeTest, EveryKitCompilesAndLinksAtEachLevel)
{
    for (const auto& probe : probes)
        for (int level = 0; level <= 2; ++level)
        {
            SCOPED_TRACE (std::string ("kit \"") + probe.lib + "\" level " + std::to_string (level));
            std::string fragment = sceneHead (flagsFor (probe.lib, probe.hooks), level);
            fragment += probe.sceneCode;
            fragment += "void main()\n{\n    float acc = 0.0;\n";
            fragment += probe.calls;
            fragment += "    vek_FragColor = vec4(vec3(acc), 1.0);\n}\n";
            std::uint32_t program = 0;
            std::string error;
            EXPECT_TRUE (runner.compile (fragment, program, error)) << error;
            runner.gl.device->destroyProgram (program);
        }
}

INSTANTIATE_TEST_SUITE_P (Contexts, SceneKitProbeTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

} // namespace
} // namespace tavelin::test
