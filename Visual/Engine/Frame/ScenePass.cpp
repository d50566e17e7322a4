/*
 * Draws a scene into one of two targets that swap roles each frame, so the last picture can be
 * read while the new one is drawn. run prepares the targets and the frame block, lets the scene
 * simulate and draw through callbacks, and leaves the finished picture in outputTarget, scaled if
 * the scene has its own size. The block is switched to the scene's size and projection, then back,
 * so the order of its uploads matters.
 */
#include "ScenePass.h"

#include <cmath>

namespace vek::visual::v1
{
namespace
{
std::uint32_t textureOf (render::RenderDevice& device, std::uint32_t target)
{
    std::uint32_t texture = 0;
    device.targetTexture (texture, target);
    return texture;
}
} // namespace

// Both targets are cleared, because the first frame already reads one of them as its previous
// picture. A handle that stays 0 makes run call this again next frame.
void SceneSurface::makeTargets (render::RenderDevice& device, const ScenePassFrame& frame)
{
    for (auto& t : targets)
    {
        device.destroyTarget (t);
        t = 0;
    }
    for (auto& t : targets)
    {
        device.createTarget (t, frame.sceneWidth, frame.sceneHeight, frame.sceneFormat, 1, 0);
        device.beginPass (t, frame.clearColour.data());
        device.reserved23();
    }
    width = frame.sceneWidth;
    height = frame.sceneHeight;
    current = 0;
    fresh = true;
}

bool SceneSurface::run (render::RenderDevice& device, PostChain& chain, FrameBlock& block, const ScenePassFrame& frame,
                        const ScenePassCalls& calls, std::string& error)
{
    // On failure gpuReady stays false and nothing else has been touched, so the next run tries
    // again.
    if (! gpuReady)
    {
        if (calls.createGpu && ! calls.createGpu (error))
            return false;
        gpuReady = true;
    }

    const FeedbackHint hint = calls.feedback ? calls.feedback() : FeedbackHint {};

    if (frame.sceneWidth != width || frame.sceneHeight != height || targets[0] == 0 || targets[1] == 0)
        makeTargets (device, frame);

    std::uint32_t currentTexture = 0;
    device.targetTexture (currentTexture, targets[static_cast<size_t> (current)]);

    // The outgoing scene's picture becomes the incoming one's previous frame, so its trails start from it.
    if (frame.outgoingPicture != 0)
        chain.copy (device, textureOf (device, frame.outgoingPicture), targets[static_cast<size_t> (current)]);

    // A scene size other than the output's needs its own resolution in the block and a scaling
    // copy at the end.
    const bool ownSize = frame.sceneWidth != frame.outputWidth || frame.sceneHeight != frame.outputHeight;
    if (ownSize)
        block.setResolution (frame.sceneWidth, frame.sceneHeight);
    block.setProjection (frame.projection, frame.nativeScene, frame.domeTiltDegrees);
    device.uploadBlock (block.bytes(), FrameBlock::byteSize);

    // previousFrame holds the texture only while a callback runs and is 0 otherwise.
    if (frame.previousFrame != nullptr)
        *frame.previousFrame = currentTexture;
    if (calls.simulate)
        calls.simulate();
    if (frame.previousFrame != nullptr)
        *frame.previousFrame = 0;

    const auto other = targets[static_cast<size_t> (1 - current)];
    // Fresh targets hold no earlier frame of this scene at this size, so the warp waits for the
    // second frame.
    if (hint.decay > 0.0f && ! fresh)
    {
        const float aspect = ownSize
            ? static_cast<float> (frame.sceneWidth) / static_cast<float> (std::max (frame.sceneHeight, 1))
            : 0.0f;
        chain.feedbackWarp (device, currentTexture, other, frame.dt, hint, aspect);
        // No clear colour is passed here, as the scene draws over the warped picture just put into
        // this target.
        device.beginPass (other, nullptr);
    }
    else
    {
        device.beginPass (other, frame.clearColour.data());
    }

    device.uploadBlock (block.bytes(), FrameBlock::byteSize);
    if (frame.previousFrame != nullptr)
        *frame.previousFrame = currentTexture;
    if (calls.draw)
        calls.draw();
    if (frame.previousFrame != nullptr)
        *frame.previousFrame = 0;
    device.reserved23();

    // Later passes of the frame see the output's values, drawn flat.
    if (ownSize)
        block.setResolution (frame.outputWidth, frame.outputHeight);
    block.clearProjectionMode();
    device.uploadBlock (block.bytes(), FrameBlock::byteSize);

    // The target just drawn becomes current, and so the previous picture of the next frame.
    current = 1 - current;
    outputTarget = targets[static_cast<size_t> (current)];

    if (ownSize)
    {
        // The scaled target is kept until the output size changes. The scene's own targets stay at
        // scene size, so feedback never passes through the scaling.
        if (resized == 0 || resizedWidth != frame.outputWidth || resizedHeight != frame.outputHeight)
        {
            device.destroyTarget (resized);
            resized = 0;
            device.createTarget (resized, frame.outputWidth, frame.outputHeight, frame.sceneFormat, 1, 0);
            resizedWidth = frame.outputWidth;
            resizedHeight = frame.outputHeight;
        }
        chain.copy (device, textureOf (device, outputTarget), resized);
        outputTarget = resized;
    }
    fresh = false;
    return true;
}

void SceneSurface::release (render::RenderDevice& device)
{
    // Zeroed handles and sizes make the next run build new targets and treat them as fresh.
    for (auto& t : targets)
    {
        device.destroyTarget (t);
        t = 0;
    }
    device.destroyTarget (resized);
    resized = 0;
    outputTarget = 0;
    width = height = 0;
    resizedWidth = resizedHeight = 0;
    fresh = true;
}

} // namespace vek::visual::v1
