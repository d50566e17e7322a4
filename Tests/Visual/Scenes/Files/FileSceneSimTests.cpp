// A version 2 file scene's simulation on a device without a GPU: the step clock with its catch-up limit and
// pre-roll, reseeds, repeated passes, texture units, buffer and particle targets, particle draws, and the trial
// run's verdicts on the device's own clock.

#include "ScriptedDevice.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/RhythmState.h"
#include "Visual/Contract/SmoothedFeatures.h"
#include "Visual/Contract/ThreadFrameValues.h"
#include "Visual/Scenes/Files/FileScene.h"
#include "Visual/Scenes/Files/SceneFileParser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavelin::test
{
namespace
{
using namespace vek::visual::v1;

// System a has a vec2 position and system b a vec3 one, so a header must name its 2D systems a and
// give b "space":"3d". The functions are added to every scene, with or without particles.
const char* particleFunctions = "vec4 a_init(int id, int o) { return vec4(0.0); }\n"
                                "vec4 a_step(int id, int o, vec4 s0, vec4 s1) { return s0; }\n"
                                "void a_sprite(int id, vec4 s0, vec4 s1, inout vec2 pos, inout float sz,\n"
                                "              inout vec4 col, inout vec2 st) { pos = s0.xy; }\n"
                                "vec4 b_init(int id, int o) { return vec4(0.0); }\n"
                                "vec4 b_step(int id, int o, vec4 s0, vec4 s1) { return s0; }\n"
                                "void b_sprite(int id, vec4 s0, vec4 s1, inout vec3 pos, inout float sz,\n"
                                "              inout vec4 col, inout vec3 st) { pos = s0.xyz; }\n";

// Gives back a file that can still be changed, because the trial tests set its version and detail
// flag after parsing. The vek fragment must be empty or begin with a comma, as it follows
// "version":2 directly.
std::shared_ptr<ParsedSceneFile> parsed (const std::string& vek, const std::string& code = "")
{
    const std::string text = "/*{\"VEK\":{\"key\":\"k\",\"name\":\"Scene\",\"version\":2" + vek + "}}*/\n" + code
                           + particleFunctions + "void main() { gl_FragColor = vec4(1.0); }\n";
    auto file = std::make_shared<ParsedSceneFile>();
    SceneParseError error;
    EXPECT_TRUE (parseSceneFile (text, *file, error)) << error.line << ":" << error.column << " " << error.message;
    return file;
}

FileSceneState stateOf (const Scene& scene)
{
    return fileSceneState (scene).value_or (FileSceneState {});
}

// The trial clock is a plain function pointer and cannot carry an object, so the device it reads
// is reached through this variable. Only one Rig may therefore be alive at a time.
ScriptedDevice* clockDevice = nullptr;
// Time is whatever the scripted device says, so trial timings come from the costs a test sets and
// not from the speed of the machine.
double deviceClock()
{
    return clockDevice != nullptr ? clockDevice->now : 0.0;
}

/** A counting device whose clock the trial reads, a scene on it and frames at a chosen rate. */
struct Rig
{
    ScriptedDevice device;
    SmoothedFeatures features;
    RhythmState rhythm;
    FrameContext frame;
    // Declared after the device, so it is destroyed before the device it was made on.
    std::unique_ptr<Scene> scene;

    // The clock is in place before a scene can be made, since createGpu runs the trial. The frame
    // points at this object's own features and rhythm, so a Rig must stay where it was built.
    Rig()
    {
        clockDevice = &device;
        setFileSceneTrialClock (&deviceClock);
        frame.width = 320;
        frame.height = 180;
        frame.features = &features;
        frame.rhythm = &rhythm;
    }

    // The scene gives up its targets while the device still exists. Clock and stored frame size
    // are then reset, because both outlive the Rig and would otherwise leak into the next test; 0
    // by 0 stands for no stored size.
    ~Rig()
    {
        if (scene != nullptr)
            scene->releaseGpu (device);
        setFileSceneTrialClock (nullptr);
        clockDevice = nullptr;
        setThreadFrameValues (0, 0);
    }

    // Returns the verdict and the error text instead of asserting, for tests that expect a scene
    // to be refused.
    bool make (std::shared_ptr<const ParsedSceneFile> file, PackLoadOptions options, std::string& error)
    {
        scene = makeFileScene (std::move (file), {}, std::move (options), {});
        return scene->createGpu (device, error);
    }

    // For tests that need an accepted scene. It returns nothing because ASSERT_TRUE can only be
    // used in a void function.
    void make (std::shared_ptr<const ParsedSceneFile> file, PackLoadOptions options = {})
    {
        std::string error;
        ASSERT_TRUE (make (std::move (file), std::move (options), error)) << error;
        // The trial's draws are dropped, so later counts hold frames only.
        device.draws.clear();
    }

    /** One frame as the engine runs it: simulate, then draw. Gives the draws it made. */
    std::vector<ScriptedDevice::Draw> step (float dt)
    {
        // The device's list grows over all frames; remembering its length lets the result hold
        // just this frame's draws while drawsOf still sees the earlier ones.
        const size_t before = device.draws.size();
        frame.dt = dt;
        frame.time += dt;
        ++frame.frameNumber;
        scene->simulate (device, frame);
        scene->draw (device, frame);
        return { device.draws.begin() + static_cast<long> (before), device.draws.end() };
    }
};

// Names are compared whole, so "file:k" does not count "file:k:sim".
int countOf (const std::vector<ScriptedDevice::Draw>& draws, const std::string& program)
{
    int n = 0;
    for (const auto& d : draws)
        n += d.program == program ? 1 : 0;
    return n;
}

/** The v2 tail of a recorded pass block: pass size, then 1 / rate, step, step time, iteration. */
const float* tailOf (const ScriptedDevice::Draw& d)
{
    // Index 0 is the pass width, 4 is 1 / rate, 5 the step, 6 the step time and 7 the iteration.
    // The pointer leads into the recorded draw, which must stay alive while it is used.
    return d.block.data() + d.block.size() - 8;
}

TEST (FileSceneSimulation, StepClockCatchUpAndPreroll)
{
    // Separates the steps the clock has passed from the steps that were run, as the two part ways
    // when steps are dropped or a pre-roll is added.
    struct Case
    {
        const char* what;
        std::string sim;
        std::vector<float> dts;
        std::vector<int> stepsPerFrame; // the first frame's includes the pre-roll
        // The clock's count: it includes steps dropped by maxSteps and leaves out the pre-roll.
        std::uint64_t stepsDone;
        // Steps really run, the pre-roll included.
        std::uint64_t stepCount;
        int rate;
    };
    // At rate 120 each 1/30 s frame is due four steps and runs two, so the clock stands at 12
    // after three frames with 6 run. The 2 s stall counts as 0.25 s, or 15 steps, of which 4 run:
    // the clock passes 1 + 15 + 1 = 17 and 1 + 4 + 1 = 6 are run. With half a second of pre-roll
    // at 120, the first frame runs 60 + 2 = 62 while the clock shows 2.
    const Case cases[] = {
        { "rate 60 at 30 fps: two steps a frame", R"("rate":60,"maxSteps":2)", { 1 / 30.f, 1 / 30.f, 1 / 30.f },
          { 2, 2, 2 }, 6, 6, 60 },
        { "rate 120, maxSteps 2 at 30 fps: two run, the rest is dropped", R"("rate":120,"maxSteps":2)",
          { 1 / 30.f, 1 / 30.f, 1 / 30.f }, { 2, 2, 2 }, 12, 6, 120 },
        { "rate 30 at 60 fps: a step every second frame", R"("rate":30)", { 1 / 60.f, 1 / 60.f, 1 / 60.f, 1 / 60.f },
          { 0, 1, 0, 1 }, 2, 2, 30 },
        { "a stall is clamped to 0.25 s and to maxSteps", R"("maxSteps":4)", { 1 / 60.f, 2.0f, 1 / 60.f },
          { 1, 4, 1 }, 17, 6, 60 },
        { "preroll 1 s at 60: 60 steps before the first frame", R"("preroll":1)", { 1 / 60.f, 1 / 60.f }, { 61, 1 },
          2, 62, 60 },
        { "preroll 0.5 s at 120 rounds to 60 steps", R"("rate":120,"preroll":0.5)", { 1 / 60.f }, { 62 }, 2, 62,
          120 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new Rig per case, so clock and step numbers start from zero.
        Rig rig;
        rig.make (parsed (R"(,"sim":{)" + c.sim
                          + R"(},"buffers":[{"name":"s","persist":true}],"passes":[{"name":"sim","target":"s","when":"step"},{"name":"image"}])"));
        std::vector<ScriptedDevice::Draw> steps;
        for (size_t f = 0; f < c.dts.size(); ++f)
        {
            const auto draws = rig.step (c.dts[f]);
            EXPECT_EQ (countOf (draws, "file:k:sim"), c.stepsPerFrame[f]) << "frame " << f;
            // Collected over all frames, so the numbering below is checked across frame borders as
            // well as within a frame.
            for (const auto& d : draws)
                if (d.program == "file:k:sim")
                    steps.push_back (d);
        }
        const auto state = stateOf (*rig.scene);
        EXPECT_EQ (state.stepsDone, c.stepsDone);
        EXPECT_EQ (state.stepCount, c.stepCount);
        // Stops here on a wrong count, before the loop compares each recorded step with its index.
        ASSERT_EQ (steps.size(), c.stepCount);
        // VEK_STEP counts every step run, the pre-roll's too; VEK_SIMTIME is the step's own time.
        for (size_t i = 0; i < steps.size(); ++i)
        {
            const float* tail = tailOf (steps[i]);
            // Dropped steps leave no gap in the numbers: the index is that of the run step, not of
            // the clock.
            ASSERT_EQ (tail[5], static_cast<float> (i));
            EXPECT_FLOAT_EQ (tail[4], 1.0f / static_cast<float> (c.rate));
            EXPECT_NEAR (tail[6], static_cast<float> (i) / static_cast<float> (c.rate), 1e-6f);
        }
    }
}

// The default rate of 60 turns 0.5 s of pre-roll into 30 steps, so a starting frame runs 31.
TEST (FileSceneSimulation, ReseedRerunsInitAndPrerollFromStepZero)
{
    Rig rig;
    rig.make (parsed (
        R"(,"sim":{"preroll":0.5},"events":{"kick":["reseed"]},"buffers":[{"name":"s","persist":true}],"passes":[{"name":"seed","target":"s","when":"init"},{"name":"sim","target":"s","when":"step"},{"name":"image"}])"));
    auto draws = rig.step (1 / 60.f);
    EXPECT_EQ (countOf (draws, "file:k:seed"), 1);
    EXPECT_EQ (countOf (draws, "file:k:sim"), 31);
    EXPECT_EQ (draws.front().program, "file:k:seed") << "init before the pre-roll";
    for (int f = 0; f < 3; ++f)
    {
        draws = rig.step (1 / 60.f);
        EXPECT_EQ (countOf (draws, "file:k:seed"), 0);
        EXPECT_EQ (countOf (draws, "file:k:sim"), 1);
    }
    // 31 steps from the first frame and one from each of the next three.
    EXPECT_EQ (stateOf (*rig.scene).stepCount, 34u);

    // A kick is seen as a change of this count, so raising it by one is a single event.
    ++rig.features.kickCountSeen;
    draws = rig.step (1 / 60.f);
    EXPECT_EQ (stateOf (*rig.scene).reseedCount, 1u);
    EXPECT_EQ (countOf (draws, "file:k:seed"), 1);
    ASSERT_EQ (countOf (draws, "file:k:sim"), 31);
    std::vector<float> stepsSeen;
    for (const auto& d : draws)
        if (d.program == "file:k:sim")
            stepsSeen.push_back (tailOf (d)[5]);
    // Steps 0 to 30 run again, so a shader that depends on the step number repeats its start
    // exactly.
    EXPECT_EQ (stepsSeen.front(), 0.0f);
    EXPECT_EQ (stepsSeen.back(), 30.0f);
    const auto state = stateOf (*rig.scene);
    // The counters start over instead of adding up: 31 and not 34 + 31 = 65. The clock, which
    // leaves out the pre-roll, shows 1.
    EXPECT_EQ (state.stepCount, 31u);
    EXPECT_EQ (state.stepsDone, 1u);

    draws = rig.step (1 / 60.f);
    EXPECT_EQ (countOf (draws, "file:k:seed"), 0) << "the same reseed count restarts nothing";
}

// Buffer n is number 0 and s number 1, and the texture units follow that order. The persistent s
// has two targets that swap after each write, so a pass can read the last result while it writes
// the next.
TEST (FileSceneSimulation, RepeatedPassPingPongsAndWrittenBufferIsNotBound)
{
    Rig rig;
    rig.make (parsed (
        R"(,"buffers":[{"name":"n","format":"rgba8"},{"name":"s","persist":true,"format":"rgba8"}],"passes":[{"name":"fill","target":"n"},{"name":"blur","target":"s","repeat":3},{"name":"image"}])"));
    const auto draws = rig.step (1 / 60.f);
    auto state = stateOf (*rig.scene);
    ASSERT_EQ (state.bufferTargets.size(), 2u);
    const auto n = state.bufferTargets[0];
    const auto s = state.bufferTargets[1];
    EXPECT_NE (n.first, 0u);
    EXPECT_EQ (n.second, 0u) << "one target for a buffer that does not persist";
    ASSERT_NE (s.second, 0u);
    // The scripted device gives each target's texture a number at a fixed distance from the
    // target's own, which shows which of the two targets was bound.
    const auto tex = [] (std::uint32_t target) { return target + ScriptedDevice::textureBase; };

    std::vector<const ScriptedDevice::Draw*> fill, blur, image;
    // Whatever is neither fill nor blur lands in image, so the later check for exactly one entry
    // also rules out unexpected draws. The pointers lead into draws, which does not change after
    // this.
    for (const auto& d : draws)
        (d.program == "file:k:fill" ? fill : d.program == "file:k:blur" ? blur : image).push_back (&d);
    ASSERT_EQ (fill.size(), 1u);
    EXPECT_EQ (fill[0]->target, n.first);
    EXPECT_FALSE (fill[0]->cleared);
    EXPECT_EQ (fill[0]->call.textures[0], 0u) << "a pass gets no texture of the buffer it writes";
    // Nothing has written s yet in this frame, so its first target is still the current one.
    EXPECT_EQ (fill[0]->call.textures[1], tex (s.first));
    EXPECT_EQ (fill[0]->call.blend, render::BlendMode::off);

    // Three writes, each reading the one before, iterations 0, 1, 2 in the tail.
    ASSERT_EQ (blur.size(), 3u);
    // The current target starts as the first, so writes go second, first, second, and each read is
    // the target the write before it filled.
    const std::uint32_t written[3] = { s.second, s.first, s.second };
    const std::uint32_t read[3] = { s.first, s.second, s.first };
    for (int g = 0; g < 3; ++g)
    {
        SCOPED_TRACE (g);
        EXPECT_EQ (blur[g]->target, written[g]);
        EXPECT_EQ (blur[g]->call.textures[1], tex (read[g]));
        EXPECT_EQ (blur[g]->call.textures[0], tex (n.first));
        EXPECT_EQ (tailOf (*blur[g])[7], static_cast<float> (g));
        EXPECT_EQ (tailOf (*blur[g])[0], 320.0f);
    }
    // An odd number of writes leaves the second target current; an even number would lead back to
    // the first.
    EXPECT_EQ (stateOf (*rig.scene).bufferCurrent[1], 1);

    ASSERT_EQ (image.size(), 1u);
    EXPECT_EQ (tailOf (*image[0])[7], 0.0f);
    EXPECT_EQ (image[0]->call.textures[0], tex (n.first));
    EXPECT_EQ (image[0]->call.textures[1], tex (s.second)) << "the picture reads the newest result";
}

TEST (FileSceneSimulation, BufferTargetsBySizeFormatAndDevice)
{
    struct Case
    {
        const char* what;
        std::string buffer;
        bool es;
        int width, height;
        render::TextureFormat format;
        // Filter 1 is the default and 0 nearest; wrap 0 is the default and 1 repeat.
        std::uint8_t filter, wrap;
    };
    // Sizes follow the 320 x 180 frame: half is 160 x 90, quarter 80 x 45, while a fixed size
    // ignores the frame. On ES the float buffer asked for at full size is halved and the 8-bit one
    // is not.
    const Case cases[] = {
        { "full rgba16f", R"("size":"full")", false, 320, 180, render::TextureFormat::Rgba16f, 1, 0 },
        { "full rgba16f on ES is made at half size", R"("size":"full")", true, 160, 90,
          render::TextureFormat::Rgba16f, 1, 0 },
        { "full rgba8 on ES stays full", R"("format":"rgba8")", true, 320, 180, render::TextureFormat::Rgba8, 1, 0 },
        { "quarter r16f", R"("size":"quarter","format":"r16f")", false, 80, 45, render::TextureFormat::R16f, 1, 0 },
        { "half rg16f, nearest, repeat", R"("size":"half","format":"rg16f","filter":"nearest","wrap":"repeat")",
          false, 160, 90, render::TextureFormat::Rg16f, 0, 1 },
        { "fixed rgba32f", R"("size":[64,32],"format":"rgba32f")", false, 64, 32, render::TextureFormat::Rgba32f, 1,
          0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        // The device's abilities are set before the scene is made, so creation already sees them.
        rig.device.deviceCaps.isEs = c.es;
        rig.make (parsed (R"(,"buffers":[{"name":"b",)" + c.buffer
                          + R"(}],"passes":[{"name":"p","target":"b"},{"name":"image"}])"));
        // The targets for real frames are made in the first frame, not by createGpu, so a step
        // must run before they can be looked up.
        rig.step (1 / 60.f);
        const auto state = stateOf (*rig.scene);
        ASSERT_EQ (state.bufferTargets.size(), 1u);
        const auto* t = rig.device.target (state.bufferTargets[0].first);
        ASSERT_NE (t, nullptr);
        EXPECT_EQ (t->width, c.width);
        EXPECT_EQ (t->height, c.height);
        EXPECT_EQ (t->format, c.format);
        EXPECT_EQ (t->filter, c.filter);
        EXPECT_EQ (t->wrap, c.wrap);
    }
}

// The frame doubles in both directions, so the half-size p goes from 160 x 90 to 320 x 180 and the
// full-size n to 640 x 360.
TEST (FileSceneSimulation, ResizeResamplesPersistentBufferAndRemakesOthers)
{
    Rig rig;
    rig.make (parsed (
        R"(,"buffers":[{"name":"p","size":"half","persist":true},{"name":"n"}],"passes":[{"name":"seed","target":"p","when":"init"},{"name":"fill","target":"n"},{"name":"image"}])"));
    rig.step (1 / 60.f);
    rig.step (1 / 60.f);
    const auto before = stateOf (*rig.scene);
    // Three targets are live for the buffers, two for p and one for n. The same count after the
    // resize shows that each new target replaced an old one.
    const int liveBefore = rig.device.liveTargets();

    rig.frame.width = 640;
    rig.frame.height = 360;
    const auto draws = rig.step (1 / 60.f);
    const auto after = stateOf (*rig.scene);
    EXPECT_EQ (after.bufferSizes[0], (std::pair<int, int> { 320, 180 }));
    EXPECT_EQ (after.bufferSizes[1], (std::pair<int, int> { 640, 360 }));
    EXPECT_EQ (rig.device.liveTargets(), liveBefore);
    // The scripted device still finds a destroyed target by its number and marks it as no longer
    // live.
    for (const auto& old : { before.bufferTargets[0].first, before.bufferTargets[0].second, before.bufferTargets[1].first })
        EXPECT_FALSE (rig.device.target (old)->live);

    // Looks through every draw since the scene was made, so two in total also means that the
    // earlier frames resampled nothing.
    const auto resamples = rig.device.drawsOf ("file:v2:resample");
    ASSERT_EQ (resamples.size(), 2u) << "both new targets start with the old content";
    // Only the current target holds the newest content; copying from the other would put the
    // simulation back by one write.
    const std::uint32_t oldCurrent =
        before.bufferCurrent[0] == 1 ? before.bufferTargets[0].second : before.bufferTargets[0].first;
    EXPECT_EQ (resamples[0]->target, after.bufferTargets[0].first);
    EXPECT_EQ (resamples[1]->target, after.bufferTargets[0].second);
    // Both copies come from the same old target and without blending, so the two new ones start
    // out equal, whichever is read first.
    for (const auto* r : resamples)
    {
        EXPECT_EQ (r->call.textures[0], oldCurrent + ScriptedDevice::textureBase);
        EXPECT_EQ (r->call.blend, render::BlendMode::off);
        EXPECT_FALSE (r->cleared);
    }
    EXPECT_EQ (countOf (draws, "file:k:seed"), 0) << "a resampled buffer keeps its simulation";
}

// The grid depends on the count alone, and the format on the device. State falls back to half
// float when 32-bit float targets are missing and also on ES, even where the device reports them.
TEST (FileSceneSimulation, ParticleTargetsByCountDeviceAndSpace)
{
    struct Case
    {
        const char* what;
        std::string system;
        bool es;
        bool floatTargets;
        // states is the number of state texels per particle, each with two targets to swap
        // between.
        int width, height, states;
        render::TextureFormat state, third;
    };
    const auto f32 = render::TextureFormat::Rgba32f, f16 = render::TextureFormat::Rgba16f;
    // The counts fill their grids exactly: 65536 is 256 x 256, 2048 is 64 x 32 and 1024 is 32 x
    // 32. The third sprite target is one half-float channel in 2D, but takes the state's format in
    // 3D.
    const Case cases[] = {
        { "65536 discs", R"("name":"a","count":65536)", false, true, 256, 256, 1, f32, render::TextureFormat::R16f },
        { "2048 discs", R"("name":"a","count":2048)", false, true, 64, 32, 1, f32, render::TextureFormat::R16f },
        { "3D with two state texels", R"("name":"b","count":2048,"state":2,"space":"3d")", false, true, 64, 32, 2, f32,
          f32 },
        { "no 32-bit float targets", R"("name":"a","count":1024)", false, false, 32, 32, 1, f16,
          render::TextureFormat::R16f },
        { "OpenGL ES", R"("name":"b","count":65536,"space":"3d")", true, true, 256, 256, 1, f16, f16 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.device.deviceCaps.isEs = c.es;
        rig.device.deviceCaps.floatTargets = c.floatTargets;
        rig.make (parsed (R"(,"passes":[{"name":"image"}],"particles":[{)" + c.system + "}]"));
        rig.step (1 / 60.f);
        const auto state = stateOf (*rig.scene);
        ASSERT_EQ (state.particleSystems.size(), 1u);
        const auto& gpu = state.particleSystems[0];
        EXPECT_EQ (gpu.width, c.width);
        EXPECT_EQ (gpu.height, c.height);
        // j is the state texel and k its copy. Both copies must exist for each texel in use, and
        // for a texel not asked for there must be no target at all.
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k)
            {
                const auto* t = rig.device.target (gpu.stateTargets[j][k]);
                ASSERT_EQ (t != nullptr, j < c.states);
                if (t != nullptr)
                {
                    EXPECT_EQ (t->format, c.state);
                    EXPECT_EQ (t->width, c.width);
                    EXPECT_EQ (t->height, c.height);
                }
            }
        // The first sprite target follows the state's format, the second is half float on every
        // device, and the third depends on the space.
        const render::TextureFormat sprites[3] = { c.state, f16, c.third };
        for (int j = 0; j < 3; ++j)
        {
            const auto* t = rig.device.target (gpu.spriteTargets[j]);
            ASSERT_NE (t, nullptr);
            EXPECT_EQ (t->format, sprites[j]) << "sprite target " << j;
        }
    }
}

// Follows one particle frame through the recorded draws: state, then sprite attributes, then the
// picture with the particles over it.
TEST (FileSceneSimulation, ParticlePassesAndDraws)
{
    struct Case
    {
        const char* what;
        std::string system;
        int detail;
        std::string program;
        int instances;
        render::BlendMode blend;
        // 0 when the header names no draw kind, 1 for quad and 2 for streak.
        float drawKind;
        bool shaped;
        float cinema;
    };
    // The 3D systems draw 1024 x 4 = 4096 instances at either detail, the 2D ones a single
    // instance per particle. Plain discs use the sprites programs, named shapes the shapes
    // programs, each with a 3D form.
    const Case cases[] = {
        { "discs add", R"("name":"a","count":1024)", -1, "file:v2:sprites", 1024, render::BlendMode::additive, 0, false,
          0 },
        { "stars in 3D, alpha, at cinema", R"("name":"b","count":1024,"space":"3d","shape":"star","blend":"alpha")", 2,
          "file:v2:shapes3d", 4096, render::BlendMode::premultipliedAlpha, 0, true, 18 },
        { "streak rings, screen", R"("name":"a","count":1024,"shape":"ring","blend":"screen","draw":"streak")", -1,
          "file:v2:shapes", 1024, render::BlendMode::screen, 2, true, 0 },
        { "3D discs", R"("name":"b","count":1024,"space":"3d","draw":"quad")", -1, "file:v2:sprites3d", 4096,
          render::BlendMode::additive, 1, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        PackLoadOptions options;
        options.requestedDetail = c.detail;
        const auto file = parsed (R"(,"passes":[{"name":"image"}],"particles":[{)" + c.system + "}]");
        // A system without a named shape has shape 0, which is the plain disc.
        EXPECT_EQ (file->particles[0].shape != 0, c.shaped);
        rig.make (file, options);
        rig.frame.userIntensity = 0.5f;
        const auto draws = rig.step (1 / 60.f);
        const auto state = stateOf (*rig.scene);
        const auto& gpu = state.particleSystems[0];
        // Each case's text begins with "name":"a" or "name":"b", so the letter stands at index 8.
        // A case that began with another key would break this.
        const std::string name = c.system.substr (8, 1);
        const std::string prefix = "file:k:" + name + ":";

        // Both state targets initialised, one step into the other, the three sprite attributes, then the picture
        // and the particles over it.
        std::vector<std::string> order;
        for (const auto& d : draws)
            order.push_back (d.program);
        // Eight draws in all. Detail 2 swaps the picture program for its cinema form, while the
        // particle programs keep their names.
        const std::vector<std::string> expected { prefix + "init0",   prefix + "init0",   prefix + "step0",
                                                  prefix + "sprite0", prefix + "sprite1", prefix + "sprite2",
                                                  c.detail == 2 ? "file:k:cinema" : "file:k", c.program };
        // The size is settled first because the checks below index draws directly.
        ASSERT_EQ (order.size(), expected.size());
        EXPECT_EQ (order[0], expected[0]);
        // The same init program fills both copies, so the first step finds valid state whichever
        // copy is current.
        EXPECT_EQ (draws[0].target, gpu.stateTargets[0][0]);
        EXPECT_EQ (draws[1].target, gpu.stateTargets[0][1]);
        EXPECT_EQ (order[2], expected[2]);
        EXPECT_EQ (draws[2].target, gpu.stateTargets[0][1]) << "the step writes the other target";
        // The step reads the first copy and writes the second, which then becomes the current one.
        EXPECT_EQ (draws[2].call.textures[0], gpu.stateTargets[0][0] + ScriptedDevice::textureBase);
        EXPECT_EQ (gpu.stateCurrent[0], 1);
        // The sprite passes read the copy the step has just written, so particles are drawn where
        // this frame's step put them.
        for (int j = 0; j < 3; ++j)
        {
            EXPECT_EQ (order[3 + static_cast<size_t> (j)], expected[3 + static_cast<size_t> (j)]);
            EXPECT_EQ (draws[3 + j].target, gpu.spriteTargets[j]);
            EXPECT_EQ (draws[3 + j].call.textures[0], gpu.stateTargets[0][1] + ScriptedDevice::textureBase);
            EXPECT_EQ (tailOf (draws[3 + j])[0], static_cast<float> (gpu.width)) << "the particle's own pass size";
        }
        // These six draws store values and not colours, and blending would mix them with what the
        // target held before.
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ (draws[i].call.blend, render::BlendMode::off);

        // The particles are drawn last, over the finished picture.
        const auto& sprite = draws.back();
        EXPECT_EQ (sprite.program, c.program);
        // Six vertices make the two triangles of one quad, repeated for each instance.
        EXPECT_EQ (sprite.call.count, 6);
        EXPECT_EQ (sprite.call.instances, c.instances);
        EXPECT_EQ (sprite.call.blend, c.blend);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ (sprite.call.textures[j], gpu.spriteTargets[j] + ScriptedDevice::textureBase);
        const float shape = static_cast<float> (file->particles[0].shape);
        // Starts with the aspect ratio 320 / 180, the draw kind, 2 / 180 for one pixel of height,
        // the shape and the user's intensity of 0.5. The sixth float is 1 here and 0 when
        // particles go into a buffer.
        const std::vector<float> block { 320.0f / 180.0f, c.drawKind, 2.0f / 180.0f, shape, 0.5f, 1.0f, 1.5f,
                                         c.cinema,        0.5f,       0.0f,          0.0f,  0.0f };
        ASSERT_EQ (sprite.block.size(), 12u);
        for (size_t i = 0; i < 12; ++i)
            EXPECT_FLOAT_EQ (sprite.block[i], block[i]) << "float " << i;
    }
}

// Covers both kinds of buffer, since a persistent one must keep what earlier frames drew and the
// other must not pile up old discs.
TEST (FileSceneSimulation, ParticlesIntoABufferClearItUnlessPersistent)
{
    for (const bool persist : { false, true })
    {
        SCOPED_TRACE (persist);
        Rig rig;
        const std::string buffer = persist ? R"({"name":"t","persist":true})" : R"({"name":"t"})";
        // The persistent case adds a frame pass on the same buffer, to show where the particles
        // come in relation to it.
        const std::string pass = persist ? R"({"name":"p","target":"t"},)" : "";
        rig.make (parsed (R"(,"buffers":[)" + buffer + R"(],"passes":[)" + pass
                          + R"({"name":"image"}],"particles":[{"name":"a","count":1024,"target":"t"}])"));
        rig.frame.userIntensity = 0.5f;
        const auto draws = rig.step (1 / 60.f);
        const auto state = stateOf (*rig.scene);
        const auto sprites = rig.device.drawsOf ("file:v2:sprites");
        ASSERT_EQ (sprites.size(), 1u) << "drawn into the buffer, not into the picture";
        // In the persistent case this is the target that is current before the frame pass. The
        // pass then reads it, discs included, and writes the other one.
        EXPECT_EQ (sprites[0]->target, state.bufferTargets[0].first);
        EXPECT_EQ (sprites[0]->cleared, ! persist);
        EXPECT_FLOAT_EQ (sprites[0]->block[2], 2.0f / 180.0f) << "one pixel of the buffer";
        // The user's 0.5 set above is not applied here, unlike in a draw straight into the
        // picture.
        EXPECT_EQ (sprites[0]->block[4], 1.0f) << "full intensity into a buffer";
        EXPECT_EQ (sprites[0]->block[5], 0.0f);
        if (persist)
        {
            EXPECT_EQ (draws.back().program, "file:k") << "the frame pass after the particles, then the picture";
        }
    }
}

// ---- trial run ----

const char* tooSlowFormat = "tooSlow: %.1f ms for %dx%d in the trial run (spec 11.5 rule 3)";

// The result is compared with the scene's error character by character, so a changed word or
// decimal in either place fails the tests.
std::string tooSlowText (double ms, int w, int h)
{
    char text[160];
    std::snprintf (text, sizeof (text), tooSlowFormat, ms, w, h);
    return text;
}

/** Milliseconds of a draw at the trial's two sizes. */
std::function<double (const ScriptedDevice::Draw&, const ScriptedDevice::Target&)> bySize (double small, double large)
{
    // The trial draws at 64 x 36 first and at 320 x 180 afterwards, so the width tells the runs
    // apart. Targets of other widths cost nothing.
    return [small, large] (const ScriptedDevice::Draw&, const ScriptedDevice::Target& t) {
        return t.width == 64 ? small : (t.width == 320 ? large : 0.0);
    };
}

// Covers the extrapolation to the output size, the limit on a single run and the cases where
// nothing could be measured.
TEST (FileSceneTrial, VersionOneVerdicts)
{
    struct Case
    {
        const char* what;
        double small, large;
        int threadW, threadH;
        // The largest target the device will make, where 0 sets no limit. 64 x 36 lets only the
        // warm-up run and 1 lets no run happen, and both scenes are accepted because nothing was
        // timed.
        long maxPixels;
        std::string error; // empty: accepted
    };
    // 1920 x 1080 has 36 times the pixels of 320 x 180 and 1280 x 720 has 16 times. The error
    // names factor times time, 36 x 45 = 1620, but the accepted cases are judged with 1 ms taken
    // off first: 16 x 1.5 = 24 and 36 x 1.5 = 54. A single run of 51 ms is refused at its own
    // size, whatever the output, while 45 ms is still scaled. An output smaller than 320 x 180
    // does not scale the time down.
    const Case cases[] = {
        { "45 ms at 320x180 for a 1920x1080 output", 2, 45, 1920, 1080, 0, tooSlowText (1620.0, 1920, 1080) },
        { "2.5 ms for 1280x720 is 24 ms", 1, 2.5, 1280, 720, 0, "" },
        { "a 60 ms first run names its own size", 60, 1, 1920, 1080, 0, tooSlowText (60.0, 64, 36) },
        { "a 51 ms later run names 320x180", 1, 51, 1280, 720, 0, tooSlowText (51.0, 320, 180) },
        { "no stored size: 1920x1080", 1, 3, 0, 0, 0, tooSlowText (108.0, 1920, 1080) },
        { "no stored size, 2.5 ms: 54 ms", 1, 2.5, 0, 0, 0, "" },
        { "a small output counts as 320x180", 1, 40, 160, 90, 0, "" },
        { "only the warm-up ran: no counted run", 1, 45, 1920, 1080, 64 * 36, "" },
        { "no target at all", 1, 45, 1920, 1080, 1, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.device.cost = bySize (c.small, c.large);
        rig.device.maxTargetPixels = c.maxPixels;
        // Set after the Rig is built and before the scene is made, as the trial reads the output
        // size from the thread.
        setThreadFrameValues (c.threadW, c.threadH);
        auto file = parsed (R"(,"passes":[{"name":"image"}])");
        // The header is always written as version 2, so the older rules are chosen by changing the
        // parsed file.
        file->version = 1;
        std::string error;
        EXPECT_EQ (rig.make (file, {}, error), c.error.empty());
        EXPECT_EQ (error, c.error);
        EXPECT_EQ (rig.device.liveTargets(), 0) << "the trial's targets are gone";
    }
}

// Work on a fixed-size buffer costs the same at any output size, so only passes that follow the
// frame are multiplied by the pixel factor. Scaling both alike would refuse scenes that run well.
TEST (FileSceneTrial, VersionTwoEstimateSplitsFixedAndScaledWork)
{
    struct Case
    {
        const char* what;
        std::string vek;
        double budget;
        int threadW, threadH;
        std::string error;
    };
    const std::string fixedPass =
        R"(,"buffers":[{"name":"f","size":[256,256]}],"passes":[{"name":"f","target":"f"},{"name":"image"}])";
    // At rate 120 a 60 Hz frame holds two steps, so this pass is counted twice.
    const std::string stepPass =
        R"(,"sim":{"rate":120},"buffers":[{"name":"f","size":[256,256],"persist":true}],"passes":[{"name":"f","target":"f","when":"step"},{"name":"image"}])";
    const std::string scaledPass =
        R"(,"buffers":[{"name":"f","size":"full"}],"passes":[{"name":"f","target":"f"},{"name":"image"}])";
    // The picture's 1.5 ms loses 1 ms before scaling, which gives the 0.5 in the sums. The step
    // case is 16 x 0.5 + 2 x 10 = 28. In the last case both passes follow the frame, so (10 + 1.5
    // - 1) x 16 = 168.
    const Case cases[] = {
        { "10 ms fixed + 1.5 ms picture at 1920x1080: 36 x 0.5 + 10", fixedPass, 20, 1920, 1080,
          tooSlowText (28.0, 1920, 1080) },
        { "the same within the budget", fixedPass, 28.5, 1920, 1080, "" },
        { "at 1280x720: 16 x 0.5 + 10", fixedPass, 10, 1280, 720, tooSlowText (18.0, 1280, 720) },
        { "a step pass at rate 120 counts twice", stepPass, 10, 1280, 720, tooSlowText (28.0, 1280, 720) },
        { "a full-size buffer scales", scaledPass, 10, 1280, 720, tooSlowText (168.0, 1280, 720) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.device.cost = [] (const ScriptedDevice::Draw& d, const ScriptedDevice::Target& t) {
            // Pass f costs 10 ms at the fixed 256 width and also at the large trial size, so only
            // the kind of buffer differs between the cases. At the small size it costs 0.5 ms.
            if (d.program == "file:k:f")
                return t.width == 256 ? 10.0 : (t.width == 320 ? 10.0 : 0.5);
            return t.width == 320 ? 1.5 : 0.2;
        };
        setThreadFrameValues (c.threadW, c.threadH);
        PackLoadOptions options;
        // The budget is in milliseconds: an estimate of 28 is refused at 20 and accepted at 28.5.
        options.trialBudget = c.budget;
        std::string error;
        EXPECT_EQ (rig.make (parsed (c.vek), options, error), c.error.empty());
        EXPECT_EQ (error, c.error);
        EXPECT_EQ (rig.device.liveTargets(), 0);
        const auto state = stateOf (*rig.scene);
        // Holds for accepted and refused scenes alike. The trial leaves no buffers and no progress
        // behind, so the first real frame makes its own targets and starts at step zero.
        EXPECT_TRUE (state.restartPending);
        EXPECT_TRUE (state.bufferTargets.empty());
    }
}

// The two scopes each build their own Rig, so the first one has reset the clock and the stored
// size before the second begins.
TEST (FileSceneTrial, VersionTwoParticlesAndSingleRunLimit)
{
    const std::string particles = R"(,"passes":[{"name":"image"}],"particles":[{"name":"a","count":1024}])";
    {
        SCOPED_TRACE ("particle steps count as fixed work");
        Rig rig;
        rig.device.cost = [] (const ScriptedDevice::Draw& d, const ScriptedDevice::Target&) {
            // Only the step and the picture take time. The step's cost does not depend on the
            // output, so it is added after the picture has been scaled.
            return d.program == "file:k:a:step0" ? 4.0 : (d.program == "file:k" ? 1.5 : 0.0);
        };
        setThreadFrameValues (1280, 720);
        PackLoadOptions options;
        options.trialBudget = 5;
        std::string error;
        EXPECT_FALSE (rig.make (parsed (particles), options, error));
        EXPECT_EQ (error, tooSlowText (12.0, 1280, 720)); // 16 x 0.5 + 4
    }
    {
        SCOPED_TRACE ("a 60 ms first run");
        Rig rig;
        rig.device.cost = [] (const ScriptedDevice::Draw& d, const ScriptedDevice::Target& t) {
            // Slow only at the small size, so the refusal must come from the limit on one run and
            // not from an estimate.
            return d.program == "file:k" && t.width == 64 ? 60.0 : 0.0;
        };
        std::string error;
        EXPECT_FALSE (rig.make (parsed (particles), {}, error));
        EXPECT_EQ (error, tooSlowText (60.0, 64, 36));
        EXPECT_EQ (rig.device.liveTargets(), 0) << "buffers and particle targets released";
        // The system's entry stays in the list with width 0, which shows that its targets were let
        // go and not merely hidden.
        EXPECT_EQ (stateOf (*rig.scene).particleSystems[0].width, 0);
    }
}

// A scene that uses the detail level gets a second trial with its light program when the normal
// one is too slow. Versions 1 and 2 must reach the same verdict, though their error texts give
// different numbers.
TEST (FileSceneTrial, LightLevelRetry)
{
    struct Case
    {
        const char* what;
        double normal, light;
        bool accepted;
        std::string errors[2]; // version 1 names factor x best, version 2 its estimate
        // 1 stands for the normal level and 0 for the light one. -1 is the starting value, left as
        // it is when no level was accepted.
        int level;
    };
    // The second half drops the nine characters of "tooSlow: ", as the joined message has that
    // prefix only once.
    const auto both = [] (double first, double second) {
        return tooSlowText (first, 1920, 1080) + "; light level: " + tooSlowText (second, 1920, 1080).substr (9);
    };
    // Version 1 names 36 x 45 = 1620 and 36 x 20 = 720. Version 2 takes 1 ms off first, giving 36
    // x 44 = 1584 and 36 x 19 = 684. At 2 ms the estimate is 36 x 1 = 36, which is accepted. In
    // the last case the slow light program does no harm, as the normal one has already passed.
    const Case cases[] = {
        { "both too slow", 45, 20, false, { both (1620.0, 720.0), both (1584.0, 684.0) }, -1 },
        { "light passes", 45, 2, true, {}, 0 },
        { "normal passes", 2, 45, true, {}, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (const int version : { 1, 2 })
        {
            SCOPED_TRACE (version);
            Rig rig;
            const double normal = c.normal, light = c.light;
            // The small size costs nothing, so the limit on the first run cannot decide the
            // result.
            rig.device.cost = [normal, light] (const ScriptedDevice::Draw& d, const ScriptedDevice::Target& t) {
                if (t.width != 320)
                    return 0.0;
                return d.program == "file:k:light" ? light : (d.program == "file:k" ? normal : 0.0);
            };
            setThreadFrameValues (1920, 1080);
            auto file = parsed (R"(,"passes":[{"name":"image"}])");
            file->version = version;
            // Set by hand because the fixture's shader does not use the detail level, and the
            // retry depends on this flag.
            file->usesDetail = true;
            int level = -1;
            PackLoadOptions options;
            options.levelCallback = [&level] (const std::string&, int l) { level = l; };
            std::string error;
            EXPECT_EQ (rig.make (file, options, error), c.accepted);
            EXPECT_EQ (error, c.errors[version - 1]);
            EXPECT_EQ (level, c.level);
            // The scene must also keep the level it reported, so that later frames draw with the
            // program that passed.
            if (c.accepted)
            {
                EXPECT_EQ (stateOf (*rig.scene).detailLevel, c.level);
            }
        }
    }
}

} // namespace
} // namespace tavelin::test
