/*
 * Checks for each built-in scene that feedback, GPU drawing and processor drawing allocate nothing
 * once a first frame has been drawn on both paths.
 */
#include "Tests/Support/AllocationCounter.h"
#include "Tests/Visual/Scenes/BuiltIn/RecordingCanvas.h"
#include "Tests/Visual/Scenes/BuiltIn/RecordingDevice.h"
#include "Tests/Visual/Scenes/BuiltIn/SceneShot.h"

#include <gtest/gtest.h>

namespace vek::visual::v1::test
{
namespace
{

class SceneAllocation : public ::testing::TestWithParam<std::string>
{
};

TEST_P (SceneAllocation, FramesAfterTheFirstAllocateNothing)
{
    auto scene = sceneFactory (GetParam())();
    RecordingDevice device;
    device.keepDraws = false;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    RecordingCanvas canvas (320, 180);
    canvas.keepCalls = false;
    const auto script = dropScript (60, 10);
    ScriptPlayer player;

    // Played before the counter starts, so storage that a scene sets up on its first draw is not
    // counted. The loop below therefore begins at frame 1.
    const auto& first = player.step (script.frames[0], 1.0f / 60.0f, 320, 180);
    scene->draw (device, first);
    scene->drawCpu (canvas, { 0, 0, 320, 180 }, first);

    const tavelin::test::AllocationCount count;
    for (size_t i = 1; i < script.frames.size(); ++i)
    {
        // The player steps inside the counted stretch, so it has to run without allocating too.
        const auto& c = player.step (script.frames[i], 1.0f / 60.0f, 320, 180);
        scene->feedback (c);
        scene->draw (device, c);
        scene->drawCpu (canvas, { 0, 0, 320, 180 }, c);
    }
    EXPECT_EQ (count(), 0);
    EXPECT_GT (device.drawCount, 0);
    // the processor picture is made of circles, lines or glow lines, whichever the scene uses
    EXPECT_GT (canvas.counts[RecordingCanvas::circleCall] + canvas.counts[RecordingCanvas::polylineCall]
                   + canvas.counts[RecordingCanvas::glowCall],
               0);
    scene->releaseGpu (device);
}

// The key becomes the end of the test's name, so GoogleTest needs keys that are unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (BuiltIn, SceneAllocation, ::testing::ValuesIn (builtInKeys()),
                          [] (const auto& info) { return info.param; });

} // namespace
} // namespace vek::visual::v1::test
