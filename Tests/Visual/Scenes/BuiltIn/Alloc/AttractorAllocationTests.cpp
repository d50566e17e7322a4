/*
 * Plays a prepared tempo script through the attractor scene and counts the allocations of
 * feedback, GPU drawing and processor drawing together. The frame contexts are built before the
 * counter starts, so making them is not counted.
 */
#include "Tests/Support/AllocationCounter.h"
#include "Tests/Visual/Scenes/BuiltIn/FrameScript.h"
#include "Tests/Visual/Scenes/BuiltIn/RecordingCanvas.h"
#include "Tests/Visual/Scenes/BuiltIn/RecordingDevice.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Attractor.h"

#include <gtest/gtest.h>

namespace vek::visual::v1::test
{
namespace
{

// the trail's arrays are made with the scene: not even its first frame allocates
TEST (AttractorAllocation, NoFrameAllocatesAfterConstruction)
{
    auto scene = scenes::createAttractor();
    RecordingDevice device;
    device.keepDraws = false;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    RecordingCanvas canvas (320, 180);
    canvas.keepCalls = false;
    const auto script = tempoScript (120.0f, 90);
    std::vector<FrameContext> frames;
    ScriptPlayer player;
    std::vector<SmoothedFeatures> features (script.frames.size());
    for (size_t i = 0; i < script.frames.size(); ++i)
    {
        frames.push_back (player.step (script.frames[i], 1.0f / 60.0f, 320, 180));
        // The contexts are played only after the player has moved on, so each points at its own
        // copy of the features. The vector has its full size from the start, which keeps these
        // pointers valid.
        features[i] = *frames.back().features;
        frames.back().features = &features[i];
        frames.back().rhythm = nullptr;
        frames.back().analysis = nullptr;
    }

    const tavelin::test::AllocationCount count;
    for (const auto& c : frames)
    {
        scene->feedback (c);
        scene->draw (device, c);
        scene->drawCpu (canvas, { 0, 0, 320, 180 }, c);
    }
    EXPECT_EQ (count(), 0);
    // A scene that drew nothing would also allocate nothing, so the counts must show real work.
    EXPECT_GT (device.drawCount, 0);
    EXPECT_GT (device.uploadCount, 0);
    EXPECT_GT (canvas.counts[RecordingCanvas::polylineCall], 0);
    scene->releaseGpu (device);
}

} // namespace
} // namespace vek::visual::v1::test
