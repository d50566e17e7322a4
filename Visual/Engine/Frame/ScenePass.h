#pragma once

#include "FrameBlock.h"
#include "Visual/Contract/Scene.h"
#include "Visual/Engine/Post/PostChain.h"
#include "Visual/Engine/Render/RenderDevice.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace vek::visual::v1
{

/** What one running scene's pass calls; the caller binds them to the scene and the frame it passes. */
struct ScenePassCalls
{
    std::function<bool (std::string& error)> createGpu;
    std::function<FeedbackHint()> feedback;
    std::function<void()> simulate;
    std::function<void()> draw;
};

/** The frame's values for one scene pass. The caller fills the frame block once per frame for the output size;
    the pass rewrites only the size and projection members around the scene's draws. */
struct ScenePassFrame
{
    int outputWidth = 16;
    int outputHeight = 16;
    float time = 0.0f;
    float dt = 0.0f;
    int sceneWidth = 16;
    int sceneHeight = 16;
    ProjectionValues projection;
    bool nativeScene = false;
    const float* domeTiltDegrees = nullptr;
    std::array<float, 4> clearColour { 0.0f, 0.0f, 0.0f, 1.0f };
    render::TextureFormat sceneFormat = render::TextureFormat::Rgba16f;
    /** The target with the outgoing scene's picture, copied in before the first draw after a scene change;
        0 for none. */
    std::uint32_t outgoingPicture = 0;
    /** Where the scene finds its previous frame while simulate and draw run. */
    std::uint32_t* previousFrame = nullptr;
};

/** The render targets one running scene owns: two of the scene size that take turns, and one of the output
    size when the scene renders smaller or larger than the output. */
class SceneSurface
{
public:
    /** Draws the scene once, with the post chain's trail warp and copy (whose programs must exist). False (with
        the reason) when its GPU objects cannot be made; nothing is drawn. */
    bool run (render::RenderDevice& device, PostChain& chain, FrameBlock& block, const ScenePassFrame& frame,
              const ScenePassCalls& calls, std::string& error);

    /** The target holding the scene's latest picture, 0 before the first pass. */
    std::uint32_t output() const { return outputTarget; }

    void release (render::RenderDevice& device);

private:
    void makeTargets (render::RenderDevice& device, const ScenePassFrame& frame);

    std::array<std::uint32_t, 2> targets {};
    int current = 0;
    bool fresh = true;
    bool gpuReady = false;
    int width = 0;
    int height = 0;
    std::uint32_t resized = 0;
    int resizedWidth = 0;
    int resizedHeight = 0;
    std::uint32_t outputTarget = 0;
};

} // namespace vek::visual::v1
