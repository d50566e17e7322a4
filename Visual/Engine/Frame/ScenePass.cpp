#include "ScenePass.h"

#include <cmath>

namespace vek::visual::v1
{
namespace
{
// uA: decay, zoom, rotation (radians per second), swirl; uB: drift x and y (uv per second), aspect (0: square
// pixels of the output), dt.
constexpr const char* feedbackWarpFragment = "layout(std140) uniform VekScene { vec4 uA; vec4 uB; vec4 uC; };\n"
                                             "in vec2 vUv;\n"
                                             "uniform sampler2D vek_Source;\n"
                                             "void main()\n"
                                             "{\n"
                                             "    vec2 size = vec2(textureSize(vek_Source, 0));\n"
                                             "    float aspect = uB.z > 0.0 ? uB.z : size.x / max(size.y, 1.0);\n"
                                             "    vec2 p = (vUv - 0.5) * vec2(aspect, 1.0);\n"
                                             "    float angle = uA.z * uB.w + uA.w * uB.w * length(p);\n"
                                             "    p = vek_rot2(angle) * p / max(uA.y, 0.01);\n"
                                             "    vec2 uv = p / vec2(aspect, 1.0) + 0.5 - uB.xy * uB.w;\n"
                                             "    vek_FragColor = texture(vek_Source, uv) * clamp(uA.x, 0.0, 1.0);\n"
                                             "}\n";

constexpr const char* resampleFragment = "in vec2 vUv;\n"
                                         "uniform sampler2D vek_Source;\n"
                                         "void main() { vek_FragColor = texture(vek_Source, vUv); }\n";

struct WarpBlock
{
    float a[4];
    float b[4];
    float c[4];
};

void drawSource (render::RenderDevice& device, std::uint32_t program, std::uint32_t sourceTarget, const void* block,
                 std::uint32_t blockSize)
{
    std::uint32_t texture = 0;
    device.targetTexture (texture, sourceTarget);
    render::DrawCall call;
    call.program = program;
    call.blend = render::BlendMode::off;
    call.textures[0] = texture;
    call.sceneBlock = block;
    call.sceneBlockSize = blockSize;
    device.draw (call);
}
} // namespace

bool ScenePassPrograms::create (render::RenderDevice& device, std::string& error)
{
    render::ProgramDesc desc;
    desc.samplers[0] = "vek_Source";
    desc.samplerCount = 1;
    desc.name = "engine:feedbackWarp";
    desc.fragment = feedbackWarpFragment;
    if (feedbackWarp == 0 && ! device.createProgram (desc, feedbackWarp, error))
        return false;
    desc.name = "engine:resample";
    desc.fragment = resampleFragment;
    return resample != 0 || device.createProgram (desc, resample, error);
}

void ScenePassPrograms::release (render::RenderDevice& device)
{
    device.destroyProgram (feedbackWarp);
    device.destroyProgram (resample);
    feedbackWarp = resample = 0;
}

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

bool SceneSurface::run (render::RenderDevice& device, const ScenePassPrograms& programs, FrameBlock& block,
                        const ScenePassFrame& frame, const ScenePassCalls& calls, std::string& error)
{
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
    {
        device.beginPass (targets[static_cast<size_t> (current)], nullptr);
        drawSource (device, programs.resample, frame.outgoingPicture, nullptr, 0);
        device.reserved23();
    }

    const bool ownSize = frame.sceneWidth != frame.outputWidth || frame.sceneHeight != frame.outputHeight;
    if (ownSize)
        block.setResolution (frame.sceneWidth, frame.sceneHeight);
    block.setProjection (frame.projection, frame.nativeScene, frame.domeTiltDegrees);
    device.uploadBlock (block.bytes(), FrameBlock::byteSize);

    if (frame.previousFrame != nullptr)
        *frame.previousFrame = currentTexture;
    if (calls.simulate)
        calls.simulate();
    if (frame.previousFrame != nullptr)
        *frame.previousFrame = 0;

    const auto other = targets[static_cast<size_t> (1 - current)];
    if (hint.decay > 0.0f && ! fresh)
    {
        const float aspect = ownSize
            ? static_cast<float> (frame.sceneWidth) / static_cast<float> (std::max (frame.sceneHeight, 1))
            : 0.0f;
        const WarpBlock warp { { hint.decay, hint.zoom, hint.rotate, hint.swirl },
                               { hint.driftX, hint.driftY, aspect, frame.dt },
                               { frame.time, 0.0f, 0.0f, 0.0f } };
        device.beginPass (other, nullptr);
        drawSource (device, programs.feedbackWarp, targets[static_cast<size_t> (current)], &warp, sizeof (warp));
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

    current = 1 - current;
    outputTarget = targets[static_cast<size_t> (current)];

    if (ownSize)
    {
        if (resized == 0 || resizedWidth != frame.outputWidth || resizedHeight != frame.outputHeight)
        {
            device.destroyTarget (resized);
            resized = 0;
            device.createTarget (resized, frame.outputWidth, frame.outputHeight, frame.sceneFormat, 1, 0);
            resizedWidth = frame.outputWidth;
            resizedHeight = frame.outputHeight;
        }
        device.beginPass (resized, nullptr);
        drawSource (device, programs.resample, outputTarget, nullptr, 0);
        device.reserved23();
        outputTarget = resized;
    }
    fresh = false;
    return true;
}

void SceneSurface::release (render::RenderDevice& device)
{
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
