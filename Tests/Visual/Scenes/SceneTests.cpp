#include "RecordingScene.h"

#include <gtest/gtest.h>

using namespace vek::visual::v1;

namespace
{
// The default bodies never look at the device or the frame, so a zeroed stand-in is enough to call them.
alignas (64) unsigned char standIn[4096] = {};

render::RenderDevice& noDevice()
{
    return *reinterpret_cast<render::RenderDevice*> (standIn);
}

const FrameContext& noFrame()
{
    return *reinterpret_cast<const FrameContext*> (standIn);
}
} // namespace

TEST (SceneDefaults, SceneOverridingOnlyItsOwnOperationsGetsTheSharedBodies)
{
    test::RecordingScene scene;
    Scene& base = scene;

    const auto hint = base.feedback (noFrame());
    EXPECT_EQ (hint.decay, 0.0f); // the trail pass is off
    EXPECT_EQ (hint.zoom, 1.0f);
    EXPECT_EQ (hint.rotate, 0.0f);
    EXPECT_EQ (hint.driftX, 0.0f);
    EXPECT_EQ (hint.driftY, 0.0f);
    EXPECT_EQ (hint.swirl, 0.0f);

    EXPECT_FALSE (base.reduceDetail (noDevice()));
    EXPECT_FALSE (base.steadyBloom());
    EXPECT_EQ (base.depthTexture (noDevice()), 0u);

    base.simulate (noDevice(), noFrame());
    base.setValue ("seed", 1234.0f);
    EXPECT_EQ (scene.applyCalls, 0);
}
