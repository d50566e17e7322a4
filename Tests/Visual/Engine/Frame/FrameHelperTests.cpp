/*
 * Checks the GLSL helper functions that scenes call, by evaluating each one on the GPU against a
 * block filled with known ramps. Each table row becomes a small fragment shader that compares the
 * helper's result with the expected number itself and paints green or red. The CPU then needs to
 * read only one pixel for a verdict. The features, waves and stems are set up once and shared by
 * the rows, while the size, the block and the program are made anew for each.
 */
#include "Tests/Visual/Engine/Render/RenderTestSupport.h"

#include "Visual/Contract/SmoothedFeatures.h"
#include "Visual/Contract/StemFrame.h"
#include "Visual/Engine/Frame/FrameBlock.h"

#include <cmath>
#include <vector>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using vek::visual::v1::FrameBlock;
using vek::visual::v1::FrameValues;

// The size defaults to landscape; rows about portrait behaviour give their own, as vek_tall() does
// to get 1 at 1080 x 1920.
struct HelperCase
{
    // Pasted into the shader as it stands, so it has to be a GLSL scalar that float() accepts.
    const char* expression;
    double expected;
    int width = 1920;
    int height = 1080;
};

// The block below: spectrum bin i = i / 32, band i = (i + 1) / 10, chroma i = i / 12, left wave point i = i / 256,
// right = -i / 256, pitch class 11, stem 2 level 0.3, tilt (1, 0), no clock.
const HelperCase helperCases[] = {
    { "vek_tall()", 0.0 },
    { "vek_tall()", 1.0, 1080, 1920 },
    { "vek_aspect()", 1920.0 / 1080.0 },
    { "vek_waveAt(1.0, 0)", 255.0 / 256.0 },
    { "vek_waveAt(1.0, 1)", -255.0 / 256.0 },
    { "vek_waveAt(0.5, 0)", 127.5 / 256.0 },
    { "vek_waveSmooth(0.5, 0)", 127.5 / 256.0 },
    { "vek_spectrumAt(1.0)", 31.0 / 32.0 },
    { "vek_spectrumAt(0.0)", 0.0 },
    { "vek_spectrum(9)", 9.0 / 32.0 },
    { "vek_band(5)", 0.6 },
    { "vek_chroma(11)", 11.0 / 12.0 },
    { "vek_Pitch.w", 11.0 / 12.0 },
    { "float(vek_year())", 2026.0 },
    { "float(vek_month() + vek_day())", 2.0 },
    { "vek_hours() + vek_minutes() + vek_seconds()", 0.0 },
    { "vek_stemLevel(6)", 0.3 },
    { "vek_tiltEye(2.0).x", 2.0 * std::tan (0.5 * 0.0523599) },
    { "vek_ray(vec2(0.0), 1.0).x", -std::sin (0.5 * 0.0523599) },
    { "vek_sceneToClip(vek_scenePos(vec2(0.75, 0.25), 0.5), 0.5).x", 0.5 },
    { "vek_sceneToClip(vek_scenePos(vec2(0.75, 0.25), 1.0), 1.0).y", -0.5, 1080, 1920 },
    { "vek_projView(vec3(0.0, 0.0, -1.0)).z", -1.0 },
    { "vek_openTurn(vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0), 0.5).y", std::sqrt (0.5) },
    { "length(vek_openTurn(vec3(1.0, 0.0, 0.0), vec3(-1.0, 0.0, 0.0), 0.5))", 1.0 },
    { "vek_planetDir(vec2(0.5), 1.0, 1.0).y", -1.0 },
};

class FrameHelperTest : public ::testing::TestWithParam<Api>
{
protected:
    void SetUp() override
    {
        GlTestContext::disableMesaShaderCache();
        ASSERT_TRUE (gl.open (GetParam()));
    }

    GlDeviceFixture gl;
};

// Builds, draws and judges one shader for each row. The ramps make positions easy to check:
// vek_waveAt(0.5, 0) lies at 0.5 * 255 = 127.5, halfway between two points, and so expects 127.5 /
// 256.
TEST_P (FrameHelperTest, HelpersGiveTheirValuesFromTheBlock)
{
    vek::visual::v1::SmoothedFeatures features;
    for (int i = 0; i < 32; ++i)
        features.spectrum[static_cast<size_t> (i)] = static_cast<float> (i) / 32.0f;
    for (int i = 0; i < 8; ++i)
        features.bands[static_cast<size_t> (i)] = static_cast<float> (i + 1) / 10.0f;
    for (int i = 0; i < 12; ++i)
        features.chroma[static_cast<size_t> (i)] = static_cast<float> (i) / 12.0f;
    features.pitchClass = 11;
    // The right channel is the left one negated, so a helper that reads the wrong channel fails on
    // the sign.
    std::vector<float> left (256), right (256);
    for (int i = 0; i < 256; ++i)
    {
        left[static_cast<size_t> (i)] = static_cast<float> (i) / 256.0f;
        right[static_cast<size_t> (i)] = -static_cast<float> (i) / 256.0f;
    }
    vek::visual::v1::StemFrame stems;
    // Only this stem gets a level here; the vek_stemLevel(6) row expects to find it.
    stems.stems[2].level = 0.3f;

    FrameValues values;
    values.features = &features;
    values.waveLeft = left;
    values.waveRight = right;
    values.stems = &stems;
    values.tiltX = 1.0f;

    const auto target = gl.target (4, 4);
    for (const auto& c : helperCases)
    {
        SCOPED_TRACE (c.expression);
        values.width = c.width;
        values.height = c.height;
        // A new block for each row, so nothing that fill carries over can pass from one row to the
        // next.
        FrameBlock block;
        block.fill (values);
        gl.device->uploadBlock (block.bytes(), FrameBlock::byteSize);

        char fragment[512];
        // Comparing in the shader spares the result a trip through an 8-bit target, which could
        // hold neither negative values nor 2026. The format %.9e writes a decimal point and an
        // exponent, so even 0 is a float literal, as GLSL ES requires.
        std::snprintf (fragment, sizeof (fragment),
                       "void main()\n{\n    float got = float(%s);\n    float want = %.9e;\n"
                       "    bool ok = abs(got - want) <= 1e-3 * max(1.0, abs(want));\n"
                       "    vek_FragColor = ok ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n}\n",
                       c.expression, c.expected);
        const auto program = gl.program (fragment);
        ASSERT_NE (program, 0u);
        gl.drawInto (target, program);
        // The shader paints all pixels alike, so any one of the sixteen would do.
        EXPECT_EQ (pixelAt (readTarget (*gl.device, target), 4, 1, 1), (Rgba { 0, 255, 0, 255 }));
        // Released inside the loop, so the programs of earlier rows do not pile up.
        gl.device->destroyProgram (program);
    }
}

INSTANTIATE_TEST_SUITE_P (Contexts, FrameHelperTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

} // namespace
} // namespace tavelin::test
