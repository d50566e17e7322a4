// Version 2 file scenes on a real device: a feedback buffer with a disc and a 3D star particle system drawn for
// ten frames (saved in the build's review folder), a resize of persistent and other buffers, and the sizes and
// formats an OpenGL ES device gets.

#include "Tests/Support/BuildPaths.h"
#include "Tests/Visual/Engine/Render/ForwardingDevice.h"
#include "Tests/Visual/Engine/Render/RenderTestSupport.h"
#include "Tests/Visual/Scenes/Files/StoppedTrialClock.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/RhythmState.h"
#include "Visual/Contract/SmoothedFeatures.h"
#include "Visual/Scenes/Files/FileScene.h"
#include "Visual/Scenes/Files/SceneFileParser.h"

#include <gtest/gtest.h>

#include <array>
#include <tuple>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using namespace vek::visual::v1;

/** Records the programs and targets a scene makes on the real device it wraps. */
class NamingDevice final : public vek::visual::v1::test::ForwardingDevice
{
public:
    using ForwardingDevice::ForwardingDevice;

    // Holds the size and format a scene asked for. Filter and wrap are passed on without being
    // kept, so no test can check them here.
    struct Made
    {
        int width, height;
        render::TextureFormat format;
    };
    std::vector<std::string> names;
    std::vector<Made> targets;

    // The name is noted before the real device compiles, so a program that fails to compile is
    // still in the list.
    bool createProgram (const render::ProgramDesc& desc, std::uint32_t& program, std::string& error) override
    {
        names.emplace_back (desc.name);
        return inner.createProgram (desc, program, error);
    }
    // Records the request in call order, which lets a test tell targets apart by index alone.
    void createTarget (std::uint32_t& t, int w, int h, render::TextureFormat f, std::uint8_t filter,
                       std::uint8_t wrap) override
    {
        targets.push_back ({ w, h, f });
        inner.createTarget (t, w, h, f, filter, wrap);
    }
};

// The vek fragment is pasted straight after "version":2, so it must be empty or begin with a
// comma. A parse failure is reported with its line and column, but does not stop the test, and the
// file object is returned all the same.
std::shared_ptr<const ParsedSceneFile> parsed (const std::string& vek, const std::string& code)
{
    const std::string text = "/*{\"VEK\":{\"key\":\"fix\",\"name\":\"Fixture\",\"version\":2" + vek + "}}*/\n" + code;
    auto file = std::make_shared<ParsedSceneFile>();
    SceneParseError error;
    EXPECT_TRUE (parseSceneFile (text, *file, error)) << error.line << ":" << error.column << " " << error.message;
    return file;
}

// A half-size trail that fades and gains a warm glow each frame, 65,536 discs on a turning spiral and 2,048 stars
// in 3D.
const char* fixtureHeader =
    R"(,"sim":{"rate":60},"buffers":[{"name":"trail","size":"half","persist":true}],)"
    R"("passes":[{"name":"trail","target":"trail"},{"name":"image"}],)"
    R"("particles":[{"name":"dust","count":65536},{"name":"stars","count":2048,"space":"3d","shape":"star"}])";
// The square root spreads the discs evenly over the area: id 16384 of 65536 lands at radius 0.45,
// half of the 0.9 limit, with a quarter of the discs inside it. The trail keeps 0.9 of itself and
// adds 0.1 of the glow, so from black it reaches 0.1 of its final brightness after one frame and
// about 0.65 after ten.
const char* fixtureCode =
    "vec4 dust_init(int id, int o) {\n"
    "    float a = float(id) * 2.39996;\n"
    "    float r = sqrt(float(id) / 65536.0) * 0.9;\n"
    "    return vec4(cos(a) * r, sin(a) * r, 0.0, 0.0);\n"
    "}\n"
    "vec4 dust_step(int id, int o, vec4 s0, vec4 s1) {\n"
    "    float c = cos(0.01), s = sin(0.01);\n"
    "    return vec4(c * s0.x - s * s0.y, s * s0.x + c * s0.y, 0.0, 0.0);\n"
    "}\n"
    "void dust_sprite(int id, vec4 s0, vec4 s1, inout vec2 pos, inout float sz, inout vec4 col, inout vec2 st) {\n"
    "    pos = s0.xy;\n"
    "    sz = 0.006;\n"
    "    col = vec4(0.05, 0.12, 0.3, 1.0);\n"
    "}\n"
    "vec4 stars_init(int id, int o) {\n"
    "    float a = float(id) * 0.7;\n"
    "    return vec4(cos(a) * 0.6, sin(a) * 0.4, 2.0 + fract(float(id) * 0.37) * 2.0, 0.0);\n"
    "}\n"
    "vec4 stars_step(int id, int o, vec4 s0, vec4 s1) { return s0; }\n"
    "void stars_sprite(int id, vec4 s0, vec4 s1, inout vec3 pos, inout float sz, inout vec4 col, inout vec3 st) {\n"
    "    pos = s0.xyz;\n"
    "    sz = 0.03;\n"
    "    col = vec4(1.0, 0.8, 0.4, 1.0);\n"
    "}\n"
    "void main() {\n"
    "    if (PASSINDEX == 0) {\n"
    "        vec2 d = vUv - vec2(0.5);\n"
    "        float glow = 0.02 / (0.02 + dot(d, d) * 8.0);\n"
    "        gl_FragColor = vek_buf_trail(vUv) * 0.9 + vec4(glow * 0.3, glow * 0.12, 0.02, 1.0) * 0.1;\n"
    "    } else {\n"
    "        gl_FragColor = vec4(vek_buf_trail(vUv).rgb, 1.0);\n"
    "    }\n"
    "}\n";

/** Drives one scene as the engine does: frame block, simulate, the picture pass into an 8-bit target. */
struct Driver
{
    // The device and the scene are only referenced, so both must outlive the driver, whose
    // destructor still calls the device.
    render::RenderDevice& device;
    Scene& scene;
    SmoothedFeatures features;
    RhythmState rhythm;
    FrameContext frame;
    std::uint32_t output = 0;
    // Everything that run does not write stays zero, so a shader reading another slot of the frame
    // block gets 0.
    std::array<float, 680> block {};

    // The frame points at this object's own features and rhythm, so a copied driver would still
    // read those of the first one.
    Driver (render::RenderDevice& d, Scene& s) : device (d), scene (s)
    {
        frame.features = &features;
        frame.rhythm = &rhythm;
    }

    ~Driver()
    {
        if (output != 0)
            device.destroyTarget (output);
    }

    // Renders one frame and gives its RGBA bytes. The order matters: the simulation draws into the
    // scene's own targets, so it comes before the output pass begins, and the pixels are read
    // before the host state is put back.
    std::vector<std::uint8_t> run (int width, int height, float time)
    {
        int w = 0, h = 0;
        // The output target is kept between calls and remade only when the requested size differs,
        // so a size change here is also the resize the scene sees.
        if (output == 0 || ! device.targetSize (output, w, h) || w != width || h != height)
        {
            if (output != 0)
                device.destroyTarget (output);
            device.createTarget (output, width, height, render::TextureFormat::Rgba8, 0, 0);
        }
        frame.width = width;
        frame.height = height;
        // The step length is fixed and independent of the time argument: jumping from 0.4 to 0.8
        // still advances the simulation by one sixtieth of a second.
        frame.dt = 1.0f / 60.0f;
        frame.time = time;
        ++frame.frameNumber;
        block[0] = static_cast<float> (width);
        block[1] = static_cast<float> (height);
        block[2] = 1.0f / static_cast<float> (width);
        block[3] = 1.0f / static_cast<float> (height);
        block[4] = time;
        block[40] = 0.7f;
        block[41] = block[42] = block[43] = 1.0f;

        device.saveHostState (width, height);
        device.uploadBlock (block.data(), sizeof (block));
        scene.simulate (device, frame);
        const float black[4] {};
        device.beginPass (output, black);
        // The block is uploaded again because the simulation's passes carry values of their own,
        // and the picture needs the frame's block.
        device.uploadBlock (block.data(), sizeof (block));
        scene.draw (device, frame);
        std::vector<std::uint8_t> pixels (static_cast<size_t> (width * height * 4));
        device.readPixels (output, 0, 0, width, height, pixels.data());
        device.restoreHostState();
        return pixels;
    }
};

// Averages one channel, 0 to 3, by starting at its byte and stepping over whole pixels. The image
// must not be empty, or the division has no meaning.
double meanOf (const std::vector<std::uint8_t>& rgba, int channel)
{
    double sum = 0.0;
    for (size_t i = static_cast<size_t> (channel); i < rgba.size(); i += 4)
        sum += rgba[i];
    return sum / static_cast<double> (rgba.size() / 4);
}

// Creates the folder on demand, so writing the first picture needs no earlier setup.
juce::File reviewFile (const std::string& name)
{
    const auto folder = juce::File (TAVELIN_FIXTURE_DIR).getSiblingFile ("review");
    folder.createDirectory();
    return folder.getChildFile (name);
}

FileSceneState stateOf (const Scene& scene)
{
    return fileSceneState (scene).value_or (FileSceneState {});
}

TEST (FileSceneGpuSimulation, FeedbackBufferAndParticlesDrawTenFrames)
{
    GlTestContext::disableMesaShaderCache();
    // Constructed before createGpu, which makes a timed trial run, and kept until the test ends.
    const StoppedTrialClock clock;
    GlDeviceFixture gl;
    ASSERT_TRUE (gl.open (Api::desktop33));
    // Wraps the real device, so the scene draws for real while the test can compare what it asked
    // for.
    NamingDevice device (*gl.device);
    auto scene = makeFileScene (parsed (fixtureHeader, fixtureCode), {}, {}, {});
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    // The whole list is compared in order, so an added, missing or moved program fails the test.
    // The resample program is there because trail persists. Each system has one init and one step
    // program, for its single state texel, and three sprite programs. The last two are the shared
    // draw programs: plain 2D discs use sprites, the 3D stars use shapes3d.
    const std::vector<std::string> expected {
        "file:fix",           "file:fix:trail",       "file:v2:resample",     "file:fix:dust:init0",
        "file:fix:dust:step0", "file:fix:dust:sprite0", "file:fix:dust:sprite1", "file:fix:dust:sprite2",
        "file:fix:stars:init0", "file:fix:stars:step0", "file:fix:stars:sprite0", "file:fix:stars:sprite1",
        "file:fix:stars:sprite2", "file:v2:sprites",     "file:v2:shapes3d",
    };
    EXPECT_EQ (device.names, expected);

    Driver driver (device, *scene);
    std::vector<std::uint8_t> first, last;
    for (int f = 0; f < 10; ++f)
    {
        last = driver.run (320, 180, static_cast<float> (f) / 60.0f);
        // The first frame is kept to compare with the tenth.
        if (f == 0)
            first = last;
        writePng (reviewFile ("file_scene_v2_frame" + std::to_string (f) + ".png"), 320, 180, last.data());
    }
    const auto state = stateOf (*scene);
    ASSERT_EQ (state.particleSystems.size(), 2u);
    // The state grid holds exactly one texel per particle: 256 x 256 = 65536 and 64 x 32 = 2048.
    const std::array<std::pair<int, int>, 2> grids { { { 256, 256 }, { 64, 32 } } };
    for (size_t s = 0; s < 2; ++s)
    {
        int w = 0, h = 0;
        ASSERT_TRUE (device.targetSize (state.particleSystems[s].stateTargets[0][0], w, h));
        EXPECT_EQ (std::make_pair (w, h), grids[s]) << "system " << s;
    }
    EXPECT_EQ (state.bufferSizes[0], (std::pair<int, int> { 160, 90 }));
    // Ten frames of 1/60 s at rate 60 give one step each.
    EXPECT_EQ (state.stepCount, 10u);
    EXPECT_EQ (gl.device->hadErrors(), 0u);

    // The trail brightens the centre frame by frame; the discs and the stars add light on top.
    EXPECT_GT (meanOf (last, 0), meanOf (first, 0) + 0.5);
    // Pixels lie in rows of 320 with four bytes each. The bytes are widened to int when summed, so
    // three channels cannot overflow.
    const auto at = [&last] (int x, int y, int c) { return last[static_cast<size_t> ((y * 320 + x) * 4 + c)]; };
    // Counts pixels whose three channels add up to more than 60. Starting from black, the trail
    // alone passes that only in a patch of about 100 pixels at the centre by the tenth frame, so a
    // count above 500 needs the particles.
    long lit = 0;
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x)
            lit += at (x, y, 0) + at (x, y, 1) + at (x, y, 2) > 60 ? 1 : 0;
    EXPECT_GT (lit, 500) << "discs and stars are drawn";
    // Released while the wrapper and the context under it still exist.
    scene->releaseGpu (device);
}

// The seed's red averages TIME x 1.0 over the width, so seeding at 0.4 gives a mean of about 102
// of 255. Seeding at 0.9 would clip on the right and average about 212, far outside the five
// percent allowed.
TEST (FileSceneGpuSimulation, ResizeKeepsPersistentContentAndRemakesOthers)
{
    GlTestContext::disableMesaShaderCache();
    const StoppedTrialClock clock;
    GlDeviceFixture gl;
    ASSERT_TRUE (gl.open (Api::desktop33));
    // The init pass fills p with the time of the frame it runs in; n is drawn fresh every frame.
    auto scene = makeFileScene (
        parsed (R"(,"buffers":[{"name":"p","size":"half","persist":true,"format":"rgba8"},{"name":"n","format":"rgba8"}],)"
                R"("passes":[{"name":"seed","target":"p","when":"init"},{"name":"fill","target":"n"},{"name":"image"}])",
                "void main() {\n"
                "    if (PASSINDEX == 0) { gl_FragColor = vec4(TIME * (0.5 + vUv.x), 0.0, 0.0, 1.0); }\n"
                "    else if (PASSINDEX == 1) { gl_FragColor = vec4(0.0, 0.5, 0.0, 1.0); }\n"
                "    else { gl_FragColor = vec4(vek_buf_p(vUv).r, vek_buf_n(vUv).g, 0.0, 1.0); }\n"
                "}\n"),
        {}, {}, {});
    std::string error;
    ASSERT_TRUE (scene->createGpu (*gl.device, error)) << error;
    Driver driver (*gl.device, *scene);
    // This frame runs the init pass. The next one, at 0.8, supplies the reference picture without
    // seeding, so the comparison is between two frames that only read p.
    driver.run (320, 180, 0.4f);
    const auto before = driver.run (320, 180, 0.8f);
    // Changes the output size with no other event, so p becomes 240 x 135 and n 480 x 270.
    const auto resized = driver.run (480, 270, 0.9f);
    const auto state = stateOf (*scene);
    EXPECT_EQ (state.bufferSizes[0], (std::pair<int, int> { 240, 135 }));
    EXPECT_EQ (state.bufferSizes[1], (std::pair<int, int> { 480, 270 }));
    // A pending restart would mean that the resize had thrown the simulation away and the init
    // pass was due again.
    EXPECT_FALSE (state.restartPending);

    // Seeded again at time 0.9 the red would more than double.
    const double kept = meanOf (before, 0);
    EXPECT_GT (kept, 30.0);
    EXPECT_NEAR (meanOf (resized, 0), kept, kept * 0.05) << "resampled, not seeded again";
    // The fill writes green 0.5, about 127 of 255, so a buffer left black after being remade would
    // show clearly.
    EXPECT_GT (meanOf (before, 1), 50.0);
    EXPECT_NEAR (meanOf (resized, 1), meanOf (before, 1), 2.0) << "the remade buffer is drawn in the same frame";
    EXPECT_EQ (gl.device->hadErrors(), 0u);
    scene->releaseGpu (*gl.device);
}

// Buffer f has no size and so counts as full, which is the case that is halved on this device; b
// has the same size but 8-bit texels and is left alone.
TEST (FileSceneGpuSimulation, OpenGlEsHalvesFloatBuffersAndUsesHalfFloatState)
{
    GlTestContext::disableMesaShaderCache();
    const StoppedTrialClock clock;
    GlDeviceFixture gl;
    ASSERT_TRUE (gl.open (Api::es30));
    ASSERT_TRUE (gl.device->caps().isEs);
    NamingDevice device (*gl.device);
    auto scene = makeFileScene (
        parsed (R"(,"buffers":[{"name":"f","format":"rgba16f"},{"name":"b","format":"rgba8"}],)"
                R"("passes":[{"name":"f","target":"f"},{"name":"b","target":"b"},{"name":"image"}],)"
                R"("particles":[{"name":"dust","count":2048}])",
                "vec4 dust_init(int id, int o) { return vec4(float(id) / 2048.0 - 0.5, 0.0, 0.0, 0.0); }\n"
                "vec4 dust_step(int id, int o, vec4 s0, vec4 s1) { return s0; }\n"
                "void dust_sprite(int id, vec4 s0, vec4 s1, inout vec2 pos, inout float sz, inout vec4 col,\n"
                "                 inout vec2 st) { pos = s0.xy; sz = 0.01; col = vec4(1.0); }\n"
                "void main() { gl_FragColor = vec4(vek_buf_f(vUv).r + vek_buf_b(vUv).g, 0.2, 0.3, 1.0); }\n"),
        {}, {}, {});
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    // Drops the targets recorded during createGpu, so that index 0 is the output the driver makes
    // on its first run.
    device.targets.clear();
    Driver driver (device, *scene);
    const auto pixels = driver.run (320, 180, 0.1f);
    const auto state = stateOf (*scene);
    EXPECT_EQ (state.bufferSizes[0], (std::pair<int, int> { 160, 90 })) << "full-size rgba16f at half size";
    EXPECT_EQ (state.bufferSizes[1], (std::pair<int, int> { 320, 180 })) << "rgba8 stays full";
    int w = 0, h = 0;
    // Asks the real device too, so the size the scene reports is checked against the target that
    // exists.
    ASSERT_TRUE (gl.device->targetSize (state.bufferTargets[0].first, w, h));
    EXPECT_EQ (std::make_pair (w, h), (std::pair<int, int> { 160, 90 }));
    // Made in order: the test's output, the two buffers, two state targets and three sprite targets.
    ASSERT_EQ (device.targets.size(), 8u);
    EXPECT_EQ (device.targets[1].format, render::TextureFormat::Rgba16f);
    EXPECT_EQ (device.targets[2].format, render::TextureFormat::Rgba8);
    // Indexes 3 and 4 are the two copies of the state, 5 and 6 the first two sprite targets. All
    // are half float here, where a desktop device with float targets gets 32-bit state.
    for (size_t i = 3; i < 7; ++i)
        EXPECT_EQ (device.targets[i].format, render::TextureFormat::Rgba16f) << "target " << i;
    // The third sprite target needs only one channel for a 2D system.
    EXPECT_EQ (device.targets[7].format, render::TextureFormat::R16f);
    // Blue is the constant 0.3, about 76 of 255, whatever the buffers hold, so this shows that the
    // picture pass ran.
    EXPECT_GT (meanOf (pixels, 2), 30.0);
    EXPECT_EQ (gl.device->hadErrors(), 0u);
    scene->releaseGpu (device);
}

} // namespace
} // namespace tavelin::test
