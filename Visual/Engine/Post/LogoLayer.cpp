/*
 * Lays a picture over the frame: the frame is copied into a target of the layer's own, the picture
 * is blended on top as a quad, and that target's texture goes on in place of the frame.
 * ensurePrograms and setPicture must have succeeded before draw has anything to add; until then
 * draw hands back the texture it was given. place turns the style, the music and the layer's clock
 * into the uniforms of the quad. The clock advances only in frames that are really drawn.
 */
#include "LogoLayer.h"

#include "PostChain.h"
#include "Visual/Engine/Post/Logo.frag.h"
#include "Visual/Engine/Post/Logo.vert.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vek::visual::v1
{
namespace
{
// Three vec4 make 48 bytes, the size of the sceneBlock array in draw; uT is left at zero there.
constexpr const char* blockText = "layout(std140) uniform VekScene { vec4 uRect; vec4 uL; vec4 uT; };\n";

// The quad is 1.25 times the picture so the halo has room; the picture fills its inner 80 %, first row at the top.
constexpr const char* vertexText = shaders::Logo_vert;

constexpr const char* fragmentText = shaders::Logo_frag;

constexpr std::uint8_t linearFilter = 1;
constexpr std::uint8_t clampWrap = 0;

// (-1, -1), (1, -1), (-1, 1), (1, 1): one triangle strip
constexpr float cornerData[8] = { -1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f };

float finiteOr (float value, float fallback)
{
    return std::isfinite (value) ? value : fallback;
}

std::string programText (const char* stage)
{
    return std::string (blockText) + stage;
}
} // namespace

// Does not look at the failed flag, so a direct call after a failure tries again; ensurePrograms
// is what holds back repeated attempts.
bool LogoLayer::createPrograms (render::RenderDevice& device, std::string& error)
{
    if (program != 0)
        return true;
    const auto vertex = programText (vertexText);
    const auto fragment = programText (fragmentText);
    render::ProgramDesc desc;
    desc.name = "logo_layer";
    desc.vertex = vertex.c_str();
    desc.fragment = fragment.c_str();
    desc.samplers[0] = "uLogo";
    desc.samplerCount = 1;
    desc.kits = 1;
    // A local handle keeps program at 0 until creation has succeeded, as ready and draw test
    // program alone.
    std::uint32_t made = 0;
    if (! device.createProgram (desc, made, error))
    {
        failed = true;
        return false;
    }
    program = made;
    if (corners == 0)
        device.createBuffer (corners, 0, sizeof (cornerData), cornerData, false);
    failed = false;
    return true;
}

bool LogoLayer::ensurePrograms (render::RenderDevice& device, std::string& error)
{
    if (program != 0)
        return true;
    if (failed)
        return false;
    return createPrograms (device, error);
}

void LogoLayer::setPicture (render::RenderDevice& device, std::shared_ptr<const HostImage> image)
{
    // Compares the objects, not their pixels, so a changed picture must be posted as a new object.
    // Holding the shared pointer keeps the old address from being reused by a new picture.
    if (image == picture)
        return;
    if (logoTexture != 0)
        render::releaseHandle (device, logoTexture);
    logoWidth = logoHeight = 0;
    // Stored before the usable test, so an unusable picture is turned down once and not examined
    // again on every call.
    picture = std::move (image);
    if (picture == nullptr || ! picture->usable())
        return;
    device.createTexture (logoTexture, picture->width, picture->height, render::TextureFormat::Rgba8, linearFilter,
                          clampWrap, picture->pixels.data());
    logoWidth = picture->width;
    logoHeight = picture->height;
}

LogoLayer::Placement LogoLayer::place (const LogoStyle& style, int pictureWidth, int pictureHeight, int width,
                                       int height, float bass, float beat, double clock)
{
    const float w = static_cast<float> (width);
    const float h = static_cast<float> (height);
    bass = finiteOr (bass, 0.0f);
    beat = finiteOr (beat, 0.0f);
    const float size = std::clamp (finiteOr (style.height, 0.2f), 0.02f, 0.8f);
    const float react = std::clamp (finiteOr (style.pulse, 0.0f), 0.0f, 1.0f);
    // At full reaction with bass and beat both 1 the picture grows to 1.14 times its size.
    const float pulse = 1.0f + react * (0.06f * bass + 0.08f * beat);
    const float halfHeight = pulse * h * size * 0.5f;
    // The width follows the picture's proportions. A 400 x 200 picture at size 0.2 in a frame 1000
    // high has half height 100 and half width 400 * 100 / 200 = 200 before the pulse. The max
    // avoids a division by zero.
    const float halfWidth = static_cast<float> (pictureWidth) * (h * size * 0.5f)
        / static_cast<float> (std::max (pictureHeight, 1)) * pulse;

    // whole turns dropped in double, so a long-running clock keeps its angle exact
    const double turns = static_cast<double> (finiteOr (style.spin, 0.0f)) * clock / 60.0;
    // Spin counts turns per minute for a clock in seconds: spin 10 at 9 s is 1.5 turns, which
    // leaves half a turn, or pi. floor also brings negative spins into range, so -0.25 becomes
    // 0.75.
    const double angle = (turns - std::floor (turns)) * 2.0 * std::numbers::pi;

    Placement p;
    p.rect = { finiteOr (style.centreX, 0.5f) * w, finiteOr (style.centreY, 0.5f) * h, halfWidth, halfHeight };
    // The beat factor is applied after the clamp, so the second value can exceed 2: with full
    // reaction and beat 1 it reaches 2.5.
    p.look = { static_cast<float> (angle),
               (1.0f + 0.25f * react * beat) * std::clamp (finiteOr (style.glow, 0.0f), 0.0f, 2.0f),
               std::clamp (finiteOr (style.opacity, 0.0f), 0.0f, 1.0f),
               std::clamp (finiteOr (style.shade, 0.0f), 0.0f, 1.0f) };
    return p;
}

std::uint32_t LogoLayer::draw (render::RenderDevice& device, PostChain& chain, std::uint32_t frameTexture,
                               render::TextureFormat format, int width, int height, const FrameContext& context,
                               const FrameBlock& block)
{
    // Written as a negated comparison so that a NaN opacity also counts as nothing to draw.
    if (failed || program == 0 || logoTexture == 0 || currentStyle.shown == 0 || ! (currentStyle.opacity > 0.0f))
        return frameTexture;
    if (frameTexture == 0 || width < 1 || height < 1 || chain.program (postCopy) == 0)
        return frameTexture;

    // A change of size or format needs a new target. If making it fails, target stays 0, the frame
    // passes through and the next draw tries again.
    if (target == 0 || targetWidth != width || targetHeight != height || targetFormat != format)
    {
        if (target != 0)
            device.destroyTarget (target);
        target = 0;
        device.createTarget (target, width, height, format, linearFilter, clampWrap);
        targetWidth = width;
        targetHeight = height;
        targetFormat = format;
        if (target == 0)
            return frameTexture;
    }

    // The copy must come first: the quad covers only part of the target and blends with what is
    // already there. The pass below binds the same target without clearing it.
    chain.copy (device, frameTexture, target);

    device.beginPass (target, nullptr);
    device.uploadBlock (block.bytes(), FrameBlock::byteSize);

    // A single NaN added here would stay in the clock for good, so a dt that is not finite counts
    // as 0. release and forget leave the clock alone, and the rotation carries on with a new
    // context.
    logoClock += static_cast<double> (finiteOr (context.dt, 0.0f));
    const float bass = context.features != nullptr ? context.features->bass : 0.0f;
    const auto placement = place (currentStyle, logoWidth, logoHeight, width, height, bass, context.beatPulse, logoClock);
    float sceneBlock[12] = {};
    std::copy (placement.rect.begin(), placement.rect.end(), sceneBlock);
    std::copy (placement.look.begin(), placement.look.end(), sceneBlock + 4);

    render::DrawCall call;
    call.program = program;
    call.primitive = render::Primitive::triangleStrip;
    call.count = 4;
    call.vertexBuffer = corners;
    // Two floats per corner from offset 0, which is the layout of cornerData.
    call.vertexLayout.attributes[0] = { 2, 0 };
    call.vertexLayout.count = 1;
    call.vertexLayout.stride = 2 * sizeof (float);
    call.blend = render::BlendMode::premultipliedAlpha;
    call.textures[0] = logoTexture;
    call.sceneBlock = sceneBlock;
    call.sceneBlockSize = sizeof (sceneBlock);
    device.draw (call);
    device.reserved23();

    std::uint32_t texture = 0;
    device.targetTexture (texture, target);
    return texture != 0 ? texture : frameTexture;
}

// The style is kept, as the clock is. With picture reset, posting the same image again is seen as
// new and uploads it once more.
void LogoLayer::release (render::RenderDevice& device)
{
    if (program != 0)
        device.destroyProgram (program);
    program = 0;
    if (corners != 0)
        device.destroyBuffer (corners);
    corners = 0;
    if (logoTexture != 0)
        render::releaseHandle (device, logoTexture);
    logoWidth = logoHeight = 0;
    picture.reset();
    if (target != 0)
        device.destroyTarget (target);
    target = 0;
    targetWidth = targetHeight = 0;
    failed = false;
}

void LogoLayer::forget()
{
    // Setting corners to 0 makes createPrograms build a new buffer in the next context.
    program = corners = logoTexture = target = 0;
    logoWidth = logoHeight = targetWidth = targetHeight = 0;
    picture.reset();
    failed = false;
}

} // namespace vek::visual::v1
