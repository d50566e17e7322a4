/*
 * Exercises the scene base classes with small scratch scenes and a fake device that records
 * programs, draws and uniform blocks. Parameter values are set by name, clamped and copied into
 * fields, after which the scene's applied hook derives further values. Both drawing paths, GPU and
 * processor, share one step per frame number, and the block sent with a draw shows the state after
 * that step. The last test covers the helpers for watching counters and wrapping long clocks.
 */
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/Kit/PatternScene.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"
#include "Tests/Support/NullRenderDevice.h"
#include "Tests/Visual/Scenes/BuiltIn/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace vek::visual::v1::scenes
{
namespace
{
// A scratch scene as a new built-in class is written: its parameter list, its shader text and its step. The
// same class is built over two orders of the one list.
#define SCRATCH_PARAMETERS(row)                                   \
    row (speed, 0.5f, 0.0f, 2.0f, "how fast the scratch turns")   \
    row (glow, 1.0f, 0.2f, 3.0f, "how brightly it glows")         \
    row (size, 0.25f, 0.1f, 0.9f, "how large it is")              \
    row (trail, 0.4f, 0.0f, 0.9f, "how long its trail stays")
// Each row gives the field, default, minimum, maximum and description. The field's name is also
// the name under which a value is set.
TAVELIN_SCENE_PARAMETERS (ScratchParameters, SCRATCH_PARAMETERS);

#define SCRATCH_REORDERED(row)                                    \
    row (trail, 0.4f, 0.0f, 0.9f, "how long its trail stays")     \
    row (size, 0.25f, 0.1f, 0.9f, "how large it is")              \
    row (speed, 0.5f, 0.0f, 2.0f, "how fast the scratch turns")   \
    row (glow, 1.0f, 0.2f, 3.0f, "how brightly it glows")
// The same four rows in another order. Binding by position would show up at once: the first row's
// default, 0.4, would land in speed instead of 0.5.
TAVELIN_SCENE_PARAMETERS (ReorderedParameters, SCRATCH_REORDERED);

// The two vec4 members hold eight floats, which must agree with the 8 given to FullScreenScene
// below. With std140 a vec4 takes 16 bytes, so the block has no padding and can be compared as a
// plain float array.
constexpr const char* scratchFragment = R"(
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
};

void main()
{
    vek_FragColor = vec4(uA.xyz * uB.x, 1.0);
}
)";

// Counts its steps and exposes its state, so that a test can tell a repeated draw from a new
// frame. The parameters are inherited from Params, which is why they are read through this-> in a
// template.
template <class Params>
class Scratch final : public FullScreenScene<Params, 8>
{
public:
    Scratch() : FullScreenScene<Params, 8> ("scratch", scratchFragment, 1) {}

    // Advances without painting, so the processor path can be the first to see a frame and the
    // following GPU draw must reuse its step.
    void drawCpu (CpuCanvas&, const DrawArea&, const FrameContext& frame) override { this->advance (frame); }

    void step (const FrameContext& frame) noexcept override
    {
        ++steps;
        // sceneStep limits the frame time before it is used: dt 0.5 counts as 0.1, so at speed 0.5
        // the angle grows by 0.05.
        angle = wrapClock (angle + this->speed * sceneStep (frame.dt), anglePeriod);
    }

    // Runs after the values have been copied, so it sees the clamped size. Until parameters are
    // applied for the first time, area stays 0 although size already holds its default.
    void applied() noexcept override { area = this->size * this->size; }

    void fillBlock (const FrameContext&) noexcept override
    {
        // The index counts vec4 members, not floats: member 0 fills floats 0 to 3 of the block and
        // member 1 floats 4 to 7.
        this->setMember (0, this->speed, this->glow, this->size, this->trail);
        this->setMember (1, angle, area, (float) steps, 0.0f);
    }

    // Returns the scene's own Params base, so the reference shows later changes and lives as long
    // as the scene.
    const Params& values() const noexcept { return *this; }

    int steps = 0;
    float angle = 0.0f;
    float area = 0.0f;
};

// Makes every program (handle 7, 8, ...), keeps each draw's block and each destroyed program.
class Device final : public tavelin::test::NullRenderDevice
{
public:
    bool createProgram (const render::ProgramDesc& desc, std::uint32_t& program, std::string&) override
    {
        names.push_back (desc.name);
        fragments.push_back (desc.fragment);
        kits.push_back (desc.kits);
        // Handles are never reused, so a program made after a release can be told from the first:
        // 7, then 8.
        program = next++;
        return true;
    }

    void destroyProgram (std::uint32_t program) override { destroyed.push_back (program); }

    void draw (const render::DrawCall& call) override
    {
        // The block is copied because the tests compare earlier draws after the scene has moved
        // on. Its size is in bytes: 32 bytes make 8 floats.
        const auto* floats = static_cast<const float*> (call.sceneBlock);
        blocks.emplace_back (floats, floats + call.sceneBlockSize / sizeof (float));
        programs.push_back (call.program);
    }

    std::uint32_t next = 7;
    std::vector<std::string> names, fragments;
    std::vector<int> kits;
    std::vector<std::uint32_t> destroyed, programs;
    std::vector<std::vector<float>> blocks;
};

template <class Params>
std::vector<std::string> rowNames()
{
    Scratch<Params> scene;
    std::vector<SceneParameter> rows;
    scene.describeParameters (rows);
    std::vector<std::string> names;
    for (const auto& row : rows)
        names.push_back (row.name);
    return names;
}

// Runs the same checks for either row order. Since speed, glow, size and trail have different
// defaults and receive different values, a swapped binding fails here.
template <class Params>
void expectEachValueReachesItsField()
{
    Scratch<Params> scene;
    EXPECT_FLOAT_EQ (scene.values().speed, 0.5f) << "defaults before any values";
    EXPECT_FLOAT_EQ (scene.values().glow, 1.0f);
    EXPECT_FLOAT_EQ (scene.values().size, 0.25f);
    EXPECT_FLOAT_EQ (scene.values().trail, 0.4f);

    ParameterValues values;
    values.set ("speed", 1.5f);
    values.set ("glow", 9.0f); // above its maximum
    values.set ("size", 0.5f);
    // trail missing: its default
    scene.applyParameters (values);
    EXPECT_FLOAT_EQ (scene.values().speed, 1.5f);
    EXPECT_FLOAT_EQ (scene.values().glow, 3.0f);
    EXPECT_FLOAT_EQ (scene.values().size, 0.5f);
    EXPECT_FLOAT_EQ (scene.values().trail, 0.4f);
    EXPECT_FLOAT_EQ (scene.area, 0.25f) << "applied runs after the values";

    // The other entries remain in values, so this second call changes only size.
    values.set ("size", -1.0f);
    scene.applyParameters (values);
    EXPECT_FLOAT_EQ (scene.values().size, 0.1f) << "raised to the minimum";
}
} // namespace

TEST (TableScene, ReorderingTheListRebindsNoField)
{
    EXPECT_EQ (rowNames<ScratchParameters>(), (std::vector<std::string> { "speed", "glow", "size", "trail" }));
    EXPECT_EQ (rowNames<ReorderedParameters>(), (std::vector<std::string> { "trail", "size", "speed", "glow" }));
    expectEachValueReachesItsField<ScratchParameters>();
    expectEachValueReachesItsField<ReorderedParameters>();

    // Row 2 is speed in the reordered list but size in the first one, so this also confirms that
    // the table keeps the written order.
    const auto& row = ReorderedParameters::parameterRows[2];
    EXPECT_STREQ (row.name, "speed");
    EXPECT_FLOAT_EQ (row.defaultValue, 0.5f);
    EXPECT_FLOAT_EQ (row.minimum, 0.0f);
    EXPECT_FLOAT_EQ (row.maximum, 2.0f);
    EXPECT_FLOAT_EQ (row.reserved, 0.0f);
    EXPECT_STREQ (row.description, "how fast the scratch turns");
}

TEST (TableScene, FullScreenFormStepsOncePerFrameAndReleasesItsProgram)
{
    Device device;
    Scratch<ScratchParameters> scene;
    std::string error;
    ASSERT_TRUE (scene.createGpu (device, error)) << error;
    ASSERT_EQ (device.names, (std::vector<std::string> { "scratch" }));
    EXPECT_EQ (device.fragments[0], scratchFragment);
    EXPECT_EQ (device.kits[0], 1);

    FrameContext frame;
    frame.dt = 0.5f; // counts as 0.1 s
    frame.frameNumber = 1;
    scene.draw (device, frame);
    test::RecordingCanvas canvas (320, 180);
    const DrawArea area { 0.0f, 0.0f, 320.0f, 180.0f };
    scene.drawCpu (canvas, area, frame); // the same serial: no second step
    frame.frameNumber = 2;
    scene.drawCpu (canvas, area, frame);
    scene.draw (device, frame);

    ASSERT_EQ (device.blocks.size(), 2u);
    EXPECT_EQ (device.programs, (std::vector<std::uint32_t> { 7, 7 }));
    // The second half is angle 0.5 * 0.1 = 0.05, area 0 because no parameters were applied, and
    // one step.
    EXPECT_EQ (device.blocks[0], (std::vector<float> { 0.5f, 1.0f, 0.25f, 0.4f, 0.05f, 0.0f, 1.0f, 0.0f }));
    // Exact equality works since the second step doubles 0.05, which a float does without
    // rounding.
    EXPECT_EQ (device.blocks[1][4], 0.1f);
    EXPECT_EQ (device.blocks[1][6], 2.0f);
    EXPECT_EQ (scene.steps, 2);

    scene.releaseGpu (device);
    scene.releaseGpu (device);
    EXPECT_EQ (device.destroyed, (std::vector<std::uint32_t> { 7 })) << "released once, then forgotten";
}

namespace
{
// This form of the list takes the public name as a separate string, because a name with a dot,
// such as "look.wide", cannot be a C++ field.
#define PATTERN_PARAMETERS(row)                                        \
    row (wide, "look.wide", 0.0f, 0.0f, 1.0f, "1 = the wide program")  \
    row (rate, "rate", 1.0f, 0.0f, 4.0f, "how fast the clock runs")
TAVELIN_NAMED_SCENE_PARAMETERS (PatternParameters, PATTERN_PARAMETERS);

// A pattern scene whose parameter chooses its program; it records its first-step choice and its steps.
class Pattern final : public PatternScene<PatternParameters, 4>
{
public:
    Pattern() : PatternScene ("pattern_narrow", scratchFragment, 3) {}

    int settles = 0, steps = 0, pictures = 0;
    std::uint64_t seedSeen = 0;

private:
    // Reads the parameter at the time of the call. A changed value takes effect when the program
    // is next made, so the test releases and creates again after applying it.
    const char* programName() const noexcept override { return wide >= 0.5f ? "pattern_wide" : "pattern_narrow"; }
    // Keeps the seed of the frame it was called with, which lets the test prove that later seeds
    // are not taken up.
    void settle (const FrameContext& frame) noexcept override
    {
        ++settles;
        seedSeen = frame.seed;
    }
    void step (const FrameContext& frame) noexcept override
    {
        ++steps;
        clock += rate * sceneStep (frame.dt);
    }
    void fillBlock (const FrameContext&) noexcept override { setMember (0, clock, (float) steps, 0.0f, 0.0f); }
    void picture (CpuCanvas&, const DrawArea&, const FrameContext&) override { ++pictures; }

    float clock = 0.0f;
};
} // namespace

TEST (PatternScene, SettlesOnceStepsOncePerSerialAndNamesItsProgramWhenMade)
{
    Device device;
    Pattern scene;
    std::string error;
    // The first program is made with the default wide = 0 and gets handle 7; the wide one made
    // later gets 8.
    ASSERT_TRUE (scene.createGpu (device, error));
    ParameterValues values;
    values.set ("look.wide", 1.0f);
    scene.applyParameters (values);
    scene.releaseGpu (device);
    ASSERT_TRUE (scene.createGpu (device, error));
    EXPECT_EQ (device.names, (std::vector<std::string> { "pattern_narrow", "pattern_wide" }));
    EXPECT_EQ (device.kits, (std::vector<int> { 3, 3 }));

    FrameContext frame;
    frame.dt = 1.0f;
    test::RecordingCanvas canvas (320, 180);
    const DrawArea area { 0.0f, 0.0f, 320.0f, 180.0f };
    // Each serial gives one processor picture and two GPU draws but a single step, so three
    // serials make 3 steps, 3 pictures and 6 blocks. Starting at 5 makes the first seed 500.
    for (std::uint64_t serial = 5; serial < 8; ++serial)
    {
        frame.frameNumber = serial;
        frame.seed = serial * 100;
        scene.drawCpu (canvas, area, frame);
        scene.draw (device, frame);
        scene.draw (device, frame);
    }
    EXPECT_EQ (scene.settles, 1);
    EXPECT_EQ (scene.seedSeen, 500u) << "the first step's seed";
    EXPECT_EQ (scene.steps, 3);
    EXPECT_EQ (scene.pictures, 3);
    ASSERT_EQ (device.blocks.size(), 6u);
    // Each dt of 1.0 counts as 0.1 s, and the default rate is 1.
    EXPECT_NEAR (device.blocks.back()[0], 0.3f, 1e-6f) << "three steps of 0.1 s";
    EXPECT_EQ (device.programs.back(), 8u);
}

TEST (PatternScene, CounterWatchAndEndlessClock)
{
    CounterWatch<std::uint64_t> beats;
    EXPECT_FALSE (beats.changed (41)) << "the first look notes the counter";
    EXPECT_FALSE (beats.changed (41));
    EXPECT_TRUE (beats.changed (42));
    EXPECT_FALSE (beats.changed (42));
    // differs only compares and stores nothing, so 42 is still the noted value on the next line.
    EXPECT_TRUE (beats.differs (40));
    EXPECT_FALSE (beats.differs (42)) << "a look without a note keeps the counter";

    // at 10^7 s of running, steps of 7 ms still move the wrapped offset by 7 ms and it stays in its period
    const double period = 64.0 * 3.14159265358979 / 5.0 / 2.0;
    // The time must stay in double until it is wrapped: floats near 10^7 lie a whole second apart
    // and would lose the 7 ms steps. The 4000 steps cover 28 s, more than the period of about 20.1
    // s, so the loop meets a wrap.
    float last = wrapEndless (1e7, period);
    for (int i = 1; i <= 4000; ++i)
    {
        const float now = wrapEndless (1e7 + 0.007 * i, period);
        ASSERT_GE (now, 0.0f);
        ASSERT_LT (now, (float) period);
        // When the offset has wrapped, the period is added back: from 20.103 to 0.0038 the step is
        // 0.0038 + 20.1062 - 20.103 = 0.007.
        const float step = now >= last ? now - last : now + (float) period - last;
        ASSERT_NEAR (step, 0.007f, 1e-5f) << i;
        last = now;
    }
    // A plain fmod keeps the sign of its input and would give -0.25 here; a wrapped offset must
    // not be negative.
    EXPECT_GE (wrapEndless (-0.25, period), 0.0f);
}

} // namespace vek::visual::v1::scenes
