/*
 * Builds the source text and runs the draws for the scene kit shader tests. flagsFor turns kit
 * names into parser flags, sceneHead turns flags and a level into the text that goes ahead of a
 * fragment's own code, and SceneKitRunner compiles the result, draws it and hands back the floats.
 * open must succeed first, because compile and run work through gl.device.
 */
#include "SceneKitSupport.h"

#include "Tests/Support/BuildPaths.h"
#include "Visual/Engine/SceneShaders/SceneKits.h"

#include <algorithm>
#include <cmath>

namespace tavelin::test
{
namespace v1 = vek::visual::v1;

std::string sceneHead (const v1::ParsedSceneFile& flags, int level)
{
    std::string text = "in vec2 vUv;\n";
    // Level 0 and levels from 2 up have their own branch; anything else, negatives included, gets
    // the normal defines. They stand ahead of the kits because a preprocessor define only affects
    // the text after it.
    if (level == 0)
        text += "#define VEK_DETAIL 0\n#define vek_Detail 0.0\n";
    else if (level >= 2)
        text += "#define VEK_DETAIL 2\n#define vek_Detail 1.0\n#define VEK_CINEMA 1\n";
    else
        text += "#define VEK_DETAIL 1\n#define vek_Detail 1.0\n";
    // Has to match SceneBlockValues field for field: 2 + 1 + 16 + 1 = 20 vec4, 320 bytes, which
    // std140 packs without gaps, so the struct can be uploaded as it is.
    text += "layout(std140) uniform VekScene { vec4 uD0; vec4 uD1; vec4 uT; vec4 uE[16]; vec4 uI[1]; };\n";
    v1::appendSceneKits (flags, text);
    return text;
}

v1::ParsedSceneFile flagsFor (const std::string& libs, bool hooks)
{
    v1::ParsedSceneFile f;
    size_t from = 0;
    // An empty string passes once, as an empty name that sets nothing. For "water+fog" the ends
    // are 5 and 9; from then becomes 10, past the size of 9, and the loop stops.
    while (from <= libs.size())
    {
        const auto end = std::min (libs.find ('+', from), libs.size());
        const std::string lib = libs.substr (from, end - from);
        from = end + 1;
        // Flags are only turned on here, so order and repeats don't matter. "energy" sets three of
        // them: noise, bolt and its own.
        f.kitNoise = f.kitNoise || lib == "noise" || lib == "energy" || lib == "water" || lib == "weather"
            || lib == "fire" || lib == "nature" || lib == "fog";
        f.kitBolt = f.kitBolt || lib == "bolt" || lib == "energy";
        f.kitEnergy = f.kitEnergy || lib == "energy";
        f.kitWater = f.kitWater || lib == "water";
        f.kitWeather = f.kitWeather || lib == "weather";
        f.kitFire = f.kitFire || lib == "fire";
        f.kitNature = f.kitNature || lib == "nature";
        f.kitLight = f.kitLight || lib == "light";
        f.kitFog = f.kitFog || lib == "fog";
        f.kitSdf = f.kitSdf || lib == "sdf";
        f.kitEq = f.kitEq || lib == "eq";
        f.kitMat = f.kitMat || lib == "mat";
        f.kitNeon = f.kitNeon || lib == "neon";
    }
    f.definesLtMap = hooks;
    f.definesFogDensity = hooks;
    f.definesSdfMap = hooks;
    return f;
}

bool SceneKitRunner::open (GlTestContext::Api api)
{
    GlTestContext::disableMesaShaderCache();
    return gl.open (api);
}

bool SceneKitRunner::compile (const std::string& fragment, std::uint32_t& program, std::string& error)
{
    render::ProgramDesc desc;
    desc.name = "kit probe";
    desc.fragment = fragment.c_str();
    desc.kits = 3;
    return gl.device->createProgram (desc, program, error);
}

std::vector<float> SceneKitRunner::run (const std::string& fragment, int width, int height,
                                        const SceneBlockValues* block)
{
    std::uint32_t program = 0;
    std::string error;
    if (! compile (fragment, program, error))
    {
        ADD_FAILURE() << error;
        return {};
    }
    // Declared outside the if so that the pointer stays valid through the draw; a missing block
    // reads as zeros.
    SceneBlockValues empty;
    if (block == nullptr)
        block = &empty;
    const auto target = gl.target (width, height, render::TextureFormat::Rgba32f);
    gl.drawInto (target, program, { 0, 0, 0, 0 }, 0, block, sizeof (SceneBlockValues));
    auto pixels = readTargetFloats (*gl.device, target);
    gl.device->destroyProgram (program);
    gl.device->destroyTarget (target);
    EXPECT_EQ (pixels.size(), static_cast<size_t> (width * height * 4));
    return pixels;
}

bool SceneKitRunner::savePng (const std::vector<float>& pixels, int width, int height, const std::string& name)
{
    if (pixels.size() != static_cast<size_t> (width * height * 4))
        return false;
    std::vector<std::uint8_t> rgba (pixels.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
            {
                // Target rows run bottom up and PNG rows top down: with height 4, output row 0
                // takes pixel row 3.
                const float v = pixels[(static_cast<size_t> (height - 1 - y) * width + x) * 4 + c];
                float s = c == 3 ? 1.0f : std::clamp (v, 0.0f, 1.0f);
                // Linear to sRGB: 0.5 becomes about 0.735 and is stored as 188. Alpha skips this
                // and is written opaque.
                if (c < 3)
                    s = s <= 0.0031308f ? s * 12.92f : 1.055f * std::pow (s, 1.0f / 2.4f) - 0.055f;
                rgba[(static_cast<size_t> (y) * width + x) * 4 + c] =
                    static_cast<std::uint8_t> (std::lround (std::clamp (s, 0.0f, 1.0f) * 255.0f));
            }
    const auto review = juce::File (TAVELIN_FIXTURE_DIR).getChildFile ("review");
    review.createDirectory();
    return writePng (review.getChildFile (name + ".png"), width, height, rgba.data());
}

} // namespace tavelin::test
