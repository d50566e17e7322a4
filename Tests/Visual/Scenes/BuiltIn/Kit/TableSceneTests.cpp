#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"
#include "Tests/Support/NullRenderDevice.h"
#include "Tests/Visual/Scenes/BuiltIn/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <array>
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
TAVELIN_SCENE_PARAMETERS (ScratchParameters, SCRATCH_PARAMETERS);

#define SCRATCH_REORDERED(row)                                    \
    row (trail, 0.4f, 0.0f, 0.9f, "how long its trail stays")     \
    row (size, 0.25f, 0.1f, 0.9f, "how large it is")              \
    row (speed, 0.5f, 0.0f, 2.0f, "how fast the scratch turns")   \
    row (glow, 1.0f, 0.2f, 3.0f, "how brightly it glows")
TAVELIN_SCENE_PARAMETERS (ReorderedParameters, SCRATCH_REORDERED);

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

template <class Params>
class Scratch final : public FullScreenScene<Params, 8>
{
public:
    Scratch() : FullScreenScene<Params, 8> ("scratch", scratchFragment, 1) {}

    void drawCpu (CpuCanvas&, const DrawArea&, const FrameContext& frame) override { this->advance (frame); }

    void step (const FrameContext& frame) noexcept override
    {
        ++steps;
        angle = wrapClock (angle + this->speed * sceneStep (frame.dt), anglePeriod);
    }

    void applied() noexcept override { area = this->size * this->size; }

    void fillBlock (const FrameContext&) noexcept override
    {
        this->setMember (0, this->speed, this->glow, this->size, this->trail);
        this->setMember (1, angle, area, (float) steps, 0.0f);
    }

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
        program = next++;
        return true;
    }

    void destroyProgram (std::uint32_t program) override { destroyed.push_back (program); }

    void draw (const render::DrawCall& call) override
    {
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
    EXPECT_EQ (device.blocks[0], (std::vector<float> { 0.5f, 1.0f, 0.25f, 0.4f, 0.05f, 0.0f, 1.0f, 0.0f }));
    EXPECT_EQ (device.blocks[1][4], 0.1f);
    EXPECT_EQ (device.blocks[1][6], 2.0f);
    EXPECT_EQ (scene.steps, 2);

    scene.releaseGpu (device);
    scene.releaseGpu (device);
    EXPECT_EQ (device.destroyed, (std::vector<std::uint32_t> { 7 })) << "released once, then forgotten";
}

} // namespace vek::visual::v1::scenes
