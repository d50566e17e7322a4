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
    const char* name;
    const char* lib;
    const char* sceneCode;
    const char* body;
};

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
};

class SceneKitSheetTest : public ::testing::TestWithParam<Api>
{
protected:
    void SetUp() override { ASSERT_TRUE (runner.open (GetParam())); }
    SceneKitRunner runner;
};

TEST_P (SceneKitSheetTest, ContactSheetsDrawFinitePictures)
{
    constexpr int width = 320, height = 180;
    for (const auto& sheet : sheets)
    {
        SCOPED_TRACE (sheet.name);
        std::string fragment = sceneHead (flagsFor (sheet.lib, true), 1);
        fragment += sheet.sceneCode;
        fragment += "void main()\n{\n    vec2 res = vec2(" + std::to_string (width) + ".0, " + std::to_string (height)
            + ".0);\n    vec2 p = (gl_FragCoord.xy - 0.5 * res) / (0.5 * min(res.x, res.y));\n"
              "    float px = 2.0 / min(res.x, res.y);\n    float t = 1.7;\n    vec3 col = vec3(0.0);\n";
        fragment += sheet.body;
        fragment += "    vek_FragColor = vec4(lux_safe(vek_finite(max(col, 0.0))), 1.0);\n}\n";
        const auto pixels = runner.run (fragment, width, height);
        ASSERT_EQ (pixels.size(), static_cast<size_t> (width * height * 4));
        double sum = 0;
        bool finite = true;
        for (size_t i = 0; i < pixels.size(); i += 4)
            for (size_t c = 0; c < 3; ++c)
            {
                finite = finite && std::isfinite (pixels[i + c]);
                sum += pixels[i + c];
            }
        EXPECT_TRUE (finite);
        EXPECT_GT (sum / (width * height), 0.005) << "something is drawn";
        EXPECT_TRUE (runner.savePng (pixels, width, height,
                                     std::string ("kit_") + sheet.name + "_" + GlTestContext::nameOf (GetParam())));
    }
}

INSTANTIATE_TEST_SUITE_P (Contexts, SceneKitSheetTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

} // namespace
} // namespace tavelin::test
