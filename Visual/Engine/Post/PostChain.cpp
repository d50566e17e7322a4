/*
 * Turns a linear scene picture into the displayed frame through a series of full-screen shader
 * passes, and maps look and music values to the settings those passes read. Programs are made
 * once, targets anew for a changed size, bloom quality or format; a run needs both and draws
 * nothing while a target is missing. Light flows down through shrinking bloom levels, back up,
 * into the composite and its statistics, and on to the final pass. Two-slot arrays indexed by the
 * ping-pong value keep this frame and the previous one apart for the limiter, and the last shown
 * frame outlives a rebuild of the targets.
 */
#include "PostChain.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace vek::visual::v1
{
namespace
{
using render::TextureFormat;

constexpr std::uint8_t linearFilter = 1;
constexpr std::uint8_t clampWrap = 0;

float lerp (float a, float b, float t)
{
    return a + (b - a) * t;
}

// A handle of 0 means no target. Zeroing the caller's handle makes a second release harmless and
// lets prepareTargets take a handle out of the release simply by setting it to 0.
void destroy (render::RenderDevice& device, std::uint32_t& target)
{
    if (target != 0)
        device.destroyTarget (target);
    target = 0;
}

bool isEightBit (TextureFormat format)
{
    return format == TextureFormat::Rgba8 || format == TextureFormat::Srgba8;
}
} // namespace

// Starts and ends with zero slope: progress 0.25 gives about 0.146, 0.5 gives 0.5. The clamp keeps
// progress outside 0..1 from running back down the cosine.
float easedProgress (float t)
{
    return 0.5f - 0.5f * std::cos (std::numbers::pi_v<float> * std::clamp (t, 0.0f, 1.0f));
}

void applyLook (const PostLookInputs& in, PostSettings& out)
{
    // Without a transition e is 0 and both looks are the same one, so the blends below return the
    // running look whatever progress holds.
    const float e = in.transition ? easedProgress (in.progress) : 0.0f;
    const SceneLook& a = in.look;
    const SceneLook& b = in.transition ? in.incomingLook : in.look;
    const auto blend = [e] (float x, float y) { return lerp (x, y, e); };

    // During a transition both scenes must ask for steady bloom; one that follows the music is
    // enough to keep the music response on.
    const bool sceneSteady = in.steadyBloom && (! in.transition || in.incomingSteadyBloom);
    const float loudness = std::clamp (in.loudness, 0.0f, 1.0f);
    const float music = blend (a.lensMusic, b.lensMusic);
    // The share of the lens light that follows the music scales with loudness and the rest stays
    // at 1. With music 1 the factor runs from 0.5 in silence to 1.4 at full loudness; with music
    // 0.5 at full loudness it is 0.5 * 1.4 + 0.5 = 1.2.
    const float m = sceneSteady ? 1.0f : music * (0.9f * loudness + 0.5f) + (1.0f - music);

    out.bloomThreshold = blend (a.bloomThreshold, b.bloomThreshold);
    // A flag cannot be interpolated, so it switches from the outgoing to the incoming look at the
    // eased midpoint, which is also progress 0.5.
    const bool lookSteady = e >= 0.5f ? b.bloomSteady : a.bloomSteady;
    out.steady = (lookSteady || sceneSteady) ? 1 : 0;
    out.ghosts = blend (a.lensGhosts, b.lensGhosts) * m;
    out.halo = blend (a.lensHalo, b.lensHalo) * m;
    out.streaks = blend (a.lensStreaks, b.lensStreaks) * m;
    out.star = blend (a.lensStar, b.lensStar) * m;
    out.dirt = blend (a.lensDirt, b.lensDirt) * m;
    // Halation is left out of the music factor, unlike the other lens strengths around it.
    out.halation = blend (a.lensHalation, b.lensHalation);
    out.rays = blend (a.lensRays, b.lensRays) * m;
    out.lightX = blend (a.lensLightX, b.lensLightX);
    out.lightY = blend (a.lensLightY, b.lensLightY);
    // Music moves the factor between 0.6 and 1.2; the steady value 0.9 is the middle of that
    // range, the same as at loudness 0.5.
    const float bloomFactor = sceneSteady ? 0.9f : 0.6f + 0.6f * loudness;
    out.bloomStrength = 0.7f * bloomFactor * blend (a.bloomStrength, b.bloomStrength);
    const float onset = sceneSteady ? 0.0f : in.onsetPulse;
    out.aberration = (0.0015f + 0.004f * onset) * blend (a.lensAberration, b.lensAberration);
    // Has to come after the assignments above, which would otherwise overwrite the zeros. With the
    // streaks and star at 0, the composite can also fall back to a program without lens code if
    // the other lens values are 0 too.
    if (in.qualityMode <= 0)
        out.streaks = out.star = out.aberration = 0.0f;
}

void fullScreenPass (render::RenderDevice& device, std::uint32_t program, std::uint32_t target,
                     const std::uint32_t* textures, int textureCount, const void* block, std::uint32_t blockSize)
{
    device.beginPass (target, nullptr);
    render::DrawCall call;
    call.program = program;
    call.blend = render::BlendMode::off;
    // Extra textures beyond the draw call's slots are dropped rather than written past the end of
    // its array.
    for (int i = 0; i < std::min (textureCount, render::DrawCall::maxTextures); ++i)
        call.textures[i] = textures[i];
    call.sceneBlock = block;
    call.sceneBlockSize = blockSize;
    device.draw (call);
    device.reserved23();
}

bool PostChain::createPrograms (render::RenderDevice& device, std::string& error)
{
    for (int i = 0; i < postProgramCount; ++i)
    {
        auto& handle = programs[static_cast<size_t> (i)];
        // Programs already made are kept, so a call after a failure resumes at the one that failed
        // instead of making the earlier ones again.
        if (handle != 0)
            continue;
        const auto desc = postProgramDesc (i);
        if (! device.createProgram (desc, handle, error))
            return false;
    }
    return true;
}

// Halves the size until a side drops below 16 or the quality's cap is reached. A 1920 x 1080 frame
// gives 480 x 270, 240 x 135, 120 x 67 at quality 0; at quality 2 it starts at 960 x 540 and stops
// at the cap of six with 30 x 16. The caps must stay within maxLevels, the length of both arrays.
int PostChain::bloomLevels (int w, int h, int bloomQuality, std::array<int, maxLevels>& widths,
                            std::array<int, maxLevels>& heights)
{
    const int divisor = bloomQuality <= 0 ? 4 : 2;
    const int cap = bloomQuality <= 0 ? 3 : (bloomQuality == 1 ? 4 : 6);
    int lw = std::max (1, w / divisor);
    int lh = std::max (1, h / divisor);
    int count = 1;
    widths[0] = lw;
    heights[0] = lh;
    // Tests the level just written, so the last one may be smaller than 16: a side of 16 still
    // yields one of 8.
    while (lw >= 16 && lh >= 16 && count < cap)
    {
        lw = std::max (1, lw / 2);
        lh = std::max (1, lh / 2);
        widths[static_cast<size_t> (count)] = lw;
        heights[static_cast<size_t> (count)] = lh;
        ++count;
    }
    // at least two levels, so the up pass always has a low picture to add to
    while (count < 2)
    {
        lw = std::max (1, lw / 2);
        lh = std::max (1, lh / 2);
        widths[static_cast<size_t> (count)] = lw;
        heights[static_cast<size_t> (count)] = lh;
        ++count;
    }
    return count;
}

bool PostChain::prepareTargets (render::RenderDevice& device, int w, int h, int bloomQuality, bool floatScene)
{
    // Clamped before the comparison below, so that a request of 5 matches the stored 2 and does
    // not rebuild the targets on each call.
    bloomQuality = std::clamp (bloomQuality, 0, 2);
    const auto& caps = device.caps();
    const TextureFormat wanted = floatScene && caps.halfFloatTargets
        ? TextureFormat::Rgba16f
        : (caps.srgbTargets ? TextureFormat::Srgba8 : TextureFormat::Rgba8);

    // A set that failed to build has complete false, so the same request tries again instead of
    // returning early.
    if (complete && w == width && h == height && bloomQuality == quality && wanted == format)
        return true;

    // The shown frame lives on in whichever targets hold it (the composite on a frame that was not limited); they
    // leave the sets so that the release below keeps them. A carried frame not yet used stays the one carried.
    if (previous && carriedPicture == 0)
    {
        // The ping-pong slot still names the latest frame here; it has to be read before the
        // release clears limitedOf and the index goes back to 0.
        const auto p = static_cast<size_t> (pingPong);
        carriedPicture = limitedOf[p];
        carriedStats = limitedStatsOf[p];
        for (auto* set : { &composite, &limited, &statsDrawn, &stats })
            for (auto& t : *set)
                if (t == carriedPicture || t == carriedStats)
                    t = 0;
    }
    // Resets the size, quality and flags too, so the new values can be stored only after it.
    releaseFrameTargets (device);
    width = w;
    height = h;
    quality = bloomQuality;
    format = wanted;
    previous = false;
    pingPong = 0;

    bool ok = true;
    // Goes on after a failure, so the remaining targets are still attempted; ok stays false once a
    // single handle comes back 0.
    const auto make = [&] (std::uint32_t& target, int tw, int th, TextureFormat f) {
        device.createTarget (target, tw, th, f, linearFilter, clampWrap);
        ok = ok && target != 0;
    };
    for (auto& t : composite)
        make (t, w, h, TextureFormat::Rgba8);
    for (auto& t : limited)
        make (t, w, h, TextureFormat::Rgba8);
    make (finalOut, w, h, TextureFormat::Rgba8);
    for (auto& t : statsDrawn)
        make (t, 8, 8, TextureFormat::Rgba8);
    for (auto& t : stats)
        make (t, 8, 8, TextureFormat::Rgba8);
    // Holds 128 / 64 = 2 texels per statistics point on each axis, whatever the frame size.
    make (samples, 128, 128, TextureFormat::Rgba8);
    // The mix and bloom targets take the chosen format, which may be half float, while the
    // composite, limited and final pictures are 8 bit.
    make (mixOut, w, h, format);
    levels = bloomLevels (w, h, bloomQuality, levelWidth, levelHeight);
    for (int k = 0; k < levels; ++k)
    {
        make (down[static_cast<size_t> (k)], levelWidth[static_cast<size_t> (k)], levelHeight[static_cast<size_t> (k)],
              format);
        make (up[static_cast<size_t> (k)], levelWidth[static_cast<size_t> (k)], levelHeight[static_cast<size_t> (k)],
              format);
    }
    // the first run flips to index 1 and reads the previous frame at index 0
    limitedOf[0] = carriedPicture;
    // Picture and statistics travel as a pair in the same slot, since the limiter compares against
    // both.
    limitedStatsOf[0] = carriedStats;
    complete = ok;
    return ok;
}

// Members hold target handles but draw calls bind texture handles, so a target is translated here
// before a pass can read it.
std::uint32_t PostChain::texture (render::RenderDevice& device, std::uint32_t target) const
{
    std::uint32_t t = 0;
    device.targetTexture (t, target);
    return t;
}

float PostChain::frameAspect() const
{
    return height > 0 ? static_cast<float> (width) / static_cast<float> (height) : 1.0f;
}

std::uint32_t PostChain::run (render::RenderDevice& device, const PostSettings& s)
{
    if (! runToLimited (device, s))
        return 0;
    finalPass (device, s, finalOut);
    return finalOut;
}

// The output is left untouched when this returns false. A caller that later reads finalTarget()
// must pass keepFinal, because the direct path does not write finalOut.
bool PostChain::runInto (render::RenderDevice& device, const PostSettings& s, int outputWidth, int outputHeight,
                         std::uint32_t into, bool keepFinal)
{
    if (keepFinal || outputWidth != width || outputHeight != height)
    {
        if (run (device, s) == 0)
            return false;
        present (device, outputWidth, outputHeight, into);
        return true;
    }
    // at the frame's size the presentation is a plain copy, so the final pass can be the presentation
    if (! runToLimited (device, s))
        return false;
    finalPass (device, s, into, outputWidth, outputHeight);
    return true;
}

bool PostChain::runToLimited (render::RenderDevice& device, const PostSettings& s)
{
    if (! complete)
        return false;
    const auto& p = programs;

    // 1. down passes
    for (int k = 0; k < levels; ++k)
    {
        float block[4];
        std::uint32_t source = 0;
        // The first level reads the full-size scene, the later ones the level above. The first two
        // block values are therefore one texel of the source, not of the target being drawn.
        if (k == 0)
        {
            source = s.scenePicture;
            block[0] = 1.0f / static_cast<float> (std::max (width, 1));
            block[1] = 1.0f / static_cast<float> (std::max (height, 1));
            // Selects the program below: 2 for the steady first pass, 1 for the threshold one, 0
            // for the deeper levels. The tests at 1.5 and 0.5 lie between these values.
            block[2] = s.steady != 0 ? 2.0f : 1.0f;
        }
        else
        {
            source = texture (device, down[static_cast<size_t> (k - 1)]);
            block[0] = 1.0f / static_cast<float> (levelWidth[static_cast<size_t> (k - 1)]);
            block[1] = 1.0f / static_cast<float> (levelHeight[static_cast<size_t> (k - 1)]);
            block[2] = 0.0f;
        }
        block[3] = s.bloomThreshold;
        // one way built in: llvmpipe pays for the steady average and the threshold wherever they are skipped
        const int way = block[2] > 1.5f ? postDownSteady : (block[2] > 0.5f ? postDownThreshold : postDownPlain);
        fullScreenPass (device, p[static_cast<size_t> (way)], down[static_cast<size_t> (k)], &source, 1, block,
                        sizeof (block));
    }

    // 2. up passes
    std::uint32_t low = down[static_cast<size_t> (levels - 1)];
    // Walks from the second smallest level to the largest, combining the result so far with the
    // down picture of the same size. With six levels it draws up[4] to up[0]; up[5] exists but is
    // not drawn, as the smallest down level is the starting point.
    for (int k = levels - 2; k >= 0; --k)
    {
        const float block[4] = { 1.0f / static_cast<float> (levelWidth[static_cast<size_t> (k + 1)]),
                                 1.0f / static_cast<float> (levelHeight[static_cast<size_t> (k + 1)]), 1.0f, 1.0f };
        const std::uint32_t textures[2] = { texture (device, low), texture (device, down[static_cast<size_t> (k)]) };
        fullScreenPass (device, p[postUp], up[static_cast<size_t> (k)], textures, 2, block, sizeof (block));
        low = up[static_cast<size_t> (k)];
    }
    const std::uint32_t glow = texture (device, up[0]);
    // Takes the third up level where there is one. Six levels give up[2], three give up[1], and
    // two give up[0], which is then the same texture as glow.
    const std::uint32_t softGlow = texture (device, up[static_cast<size_t> (std::min (levels - 2, 2))]);

    // 3. ping-pong
    const int old = pingPong;
    // From here on slot i belongs to this frame and slot o to the previous one. The accessors in
    // the class use the same index, so they refer to the new frame once the run is over.
    pingPong = 1 - pingPong;
    const auto i = static_cast<size_t> (pingPong);
    const auto o = static_cast<size_t> (old);

    // 6 (decided here). limiter: against the previous limited frame, or the one carried through a change of the
    // targets (resampled to this frame's size, so its size does not matter); only the first frame after the
    // targets were first made has none. Off, it would copy the composite and its statistics unchanged, so the
    // composite stands for the limited frame instead.
    const bool on = s.limiterActive != 0 && (previous || carriedPicture != 0);

    // 4. composite
    const float block[24] = { s.exposure,
                              s.bloomStrength,
                              static_cast<float> (s.toneMode),
                              s.aberration,
                              std::clamp (s.huePreserve, 0.0f, 1.0f),
                              std::clamp (s.vibrance, 0.0f, 1.0f),
                              s.oled != 0 ? 1.0f : 0.0f,
                              on ? s.limiterStep : 0.0f,
                              static_cast<float> (s.incomingToneMode),
                              std::clamp (s.toneBlend, 0.0f, 1.0f),
                              static_cast<float> (width),
                              static_cast<float> (height),
                              s.ghosts,
                              s.halo,
                              s.streaks,
                              s.star,
                              s.dirt,
                              s.halation,
                              s.rays,
                              frameAspect(),
                              s.lightX,
                              s.lightY,
                              0.0f,
                              0.0f };
    const std::uint32_t inputs[5] = { s.scenePicture, glow, softGlow, on ? texture (device, limitedOf[o]) : 0u, 0u };
    // the same test as the shader's, so the plain program runs exactly where the lens code adds nothing
    bool lensOn = false;
    // Indices 12 to 18 of the block are ghosts, halo, streaks, star, dirt, halation and rays.
    // Moving an entry in the block means changing this range as well.
    for (int k = 12; k < 19; ++k)
        lensOn = lensOn || block[k] > 0.0f;
    // a tone curve of its own where the shader would map with one known curve only
    const bool blended = block[9] > 0.0f && s.incomingToneMode != s.toneMode;
    int which = lensOn ? postComposite : postCompositePlain;
    // The single-curve programs must follow one another in tone mode order: mode 2 runs
    // postCompositeTone0 + 2. A mode above 3 has none and keeps the general plain program.
    if (! lensOn && ! blended && s.toneMode <= 3)
        which = postCompositeTone0 + s.toneMode;

    if (on && limitedOf[o] == carriedPicture)
    {
        // the limited composite reads the previous frame texel by texel: one of the old size is resampled once
        copy (device, texture (device, carriedPicture), limited[o]);
        limitedOf[o] = limited[o];
    }
    if (on)
    {
        // The limiter needs this frame's statistics before the composite is stored. They filter the composite
        // at 64 x 64 points only, so the composite is drawn first at just those points' footprints, and then
        // once at full size with the limiter applied: one full-size pass and its read less than a separate
        // limiter pass.
        float sampleBlock[24];
        std::copy (std::begin (block), std::end (block), sampleBlock);
        // Marks the block as the one for the sample-point pass; the full-size pass below takes the
        // original block, where this entry is 0.
        sampleBlock[22] = 1.0f;
        fullScreenPass (device, p[static_cast<size_t> (which)], samples, inputs, 3, sampleBlock, sizeof (sampleBlock));

        // 5. statistics of the composite, with the previous limited frame's beside them
        const float statsBlock[4] = { static_cast<float> (width), static_cast<float> (height), 0.0f, 0.0f };
        const std::uint32_t statsInputs[2] = { texture (device, samples), texture (device, limitedStatsOf[o]) };
        fullScreenPass (device, p[postStatsSampled], statsDrawn[i], statsInputs, 2, statsBlock, sizeof (statsBlock));

        // 6. the composite with the limiter
        const int limitedWay = which == postComposite ? postCompositeLimited
            : which == postCompositePlain             ? postCompositePlainLimited
                                                      : postCompositeTone0Limited + (which - postCompositeTone0);
        const std::uint32_t limiterInputs[5] = { inputs[0], inputs[1], inputs[2], inputs[3],
                                                 texture (device, statsDrawn[i]) };
        // On this path composite[i] is not drawn, so compositeTarget() does not hold this frame;
        // limitedTarget() does.
        fullScreenPass (device, p[static_cast<size_t> (limitedWay)], limited[i], limiterInputs, 5, block,
                        sizeof (block));

        // 7. statistics of the limited picture
        const std::uint32_t source = texture (device, limited[i]);
        fullScreenPass (device, p[postStats], stats[i], &source, 1, nullptr, 0);
        // Records which target holds the frame, because that differs between the two branches. The
        // next run finds it in its old slot, whether or not the limiter was on here.
        limitedOf[i] = limited[i];
        limitedStatsOf[i] = stats[i];
    }
    else
    {
        fullScreenPass (device, p[static_cast<size_t> (which)], composite[i], inputs, 3, block, sizeof (block));

        // 5. statistics of the composite
        const std::uint32_t source = texture (device, composite[i]);
        fullScreenPass (device, p[postStats], statsDrawn[i], &source, 1, nullptr, 0);
        limitedOf[i] = composite[i];
        // The composite's statistics also serve as the limited frame's, so limited[i] and stats[i]
        // stay untouched and no second statistics pass is needed.
        limitedStatsOf[i] = statsDrawn[i];
    }

    // 8.
    previous = true;
    // The old slot may still name the carried targets. It is cleared before they are destroyed, so
    // that no slot refers to a dead handle.
    if (carriedPicture != 0)
    {
        limitedOf[o] = limitedStatsOf[o] = 0;
        releaseCarried (device);
    }
    return true;
}

// Reads the slot filled by the latest runToLimited, so that must have succeeded first. Without an
// output size the pass sets no viewport of its own.
void PostChain::finalPass (render::RenderDevice& device, const PostSettings& s, std::uint32_t target, int outputWidth,
                           int outputHeight)
{
    // 9. final
    const auto i = static_cast<size_t> (pingPong);
    // Without a title picture the alpha is forced to 0, which also selects the program without
    // title code.
    const float titleAlpha = s.titlePicture != 0 ? s.titleAlpha : 0.0f;
    const float block[16] = { 0.0f,
                              s.vignette,
                              frameAspect(),
                              s.displayScale,
                              s.titleRect[0],
                              s.titleRect[1],
                              s.titleRect[2],
                              s.titleRect[3],
                              titleAlpha,
                              s.titleAberration / static_cast<float> (std::max (width, 1)),
                              0.0f,
                              0.0f,
                              0.0f,
                              0.0f,
                              s.oled != 0 ? 1.0f : 0.0f,
                              0.0f };
    const std::uint32_t textures[2] = { texture (device, limitedOf[i]), s.titlePicture };
    // the shader's own test: no title card, no title code
    const auto program = programs[titleAlpha > 0.0f ? postFinal : postFinalPlain];
    if (outputWidth > 0 && outputHeight > 0)
    {
        // Same steps as fullScreenPass, written out because the viewport has to be set between
        // beginning the pass and drawing.
        device.beginPass (target, nullptr);
        device.setViewport (0, 0, outputWidth, outputHeight);
        render::DrawCall call;
        call.program = program;
        call.blend = render::BlendMode::off;
        call.textures[0] = textures[0];
        call.textures[1] = textures[1];
        call.sceneBlock = block;
        call.sceneBlockSize = sizeof (block);
        device.draw (call);
        device.reserved23();
    }
    else
    {
        fullScreenPass (device, program, target, textures, 2, block, sizeof (block));
    }
}

void PostChain::present (render::RenderDevice& device, int outputWidth, int outputHeight, std::uint32_t into)
{
    if (finalOut == 0)
        return;
    // integer test: a render more than 5 % smaller than the output is upscaled
    const bool upscale = width > 0 && height > 0
        && (static_cast<long long> (width) * 21 / 20 < outputWidth
            || static_cast<long long> (height) * 21 / 20 < outputHeight);
    const float block[4] = { 1.0f / static_cast<float> (std::max (width, 1)),
                             1.0f / static_cast<float> (std::max (height, 1)), 0.6f, upscale ? 1.0f : 0.0f };
    const std::uint32_t source = texture (device, finalOut);
    device.beginPass (into, nullptr);
    device.setViewport (0, 0, outputWidth, outputHeight);
    render::DrawCall call;
    // the sharpening upscaler's branch costs its full price on a software rasteriser even when it is skipped
    call.program = programs[upscale ? postPresent : postCopy];
    call.blend = render::BlendMode::off;
    call.textures[0] = source;
    if (upscale)
    {
        call.sceneBlock = block;
        call.sceneBlockSize = sizeof (block);
    }
    device.draw (call);
    device.reserved23();
}

void PostChain::feedbackWarp (render::RenderDevice& device, std::uint32_t sourceTexture, std::uint32_t target, float dt,
                              const FeedbackHint& hint, float aspect)
{
    // Written as a negated comparison so that a NaN decay is turned away as well. The target keeps
    // its content in that case.
    if (! (hint.decay > 0.0f))
        return;
    // Makes the trail independent of the frame rate: powers for the factors, products for the
    // offsets. At dt 1/30 f is 2, so a decay of 0.9 becomes 0.81 and the rotation doubles, as
    // after two steps of 1/60. The cap of 4 limits the jump after a long stall.
    const float f = std::clamp (60.0f * dt, 0.0f, 4.0f); // frame steps at 60 per second
    // The 8-bit fade is per frame step like the decay, so dt 0 stays an identity.
    const float sub = isEightBit (format) ? f / 170.0f : 0.0f;
    // The floor on zoom keeps the base of the power positive. With dt 0 both powers are 1 and the
    // offsets are 0.
    const float block[8] = { std::pow (std::max (hint.zoom, 0.01f), f),
                             hint.rotate * f,
                             hint.driftX * f,
                             hint.driftY * f,
                             std::pow (std::clamp (hint.decay, 0.0f, 1.0f), f),
                             hint.swirl * f,
                             sub,
                             aspect > 0.0f ? aspect : frameAspect() };
    // the swirl's noise costs its full price even when it is multiplied by 0
    const auto program = programs[block[5] != 0.0f ? postWarp : postWarpStill];
    fullScreenPass (device, program, target, &sourceTexture, 1, block, sizeof (block));
}

void PostChain::copy (render::RenderDevice& device, std::uint32_t sourceTexture, std::uint32_t target)
{
    fullScreenPass (device, programs[postCopy], target, &sourceTexture, 1, nullptr, 0);
}

void PostChain::crop (render::RenderDevice& device, std::uint32_t sourceTexture, std::uint32_t target, float x0,
                      float y0, float w, float h)
{
    const float block[4] = { x0, y0, w, h };
    fullScreenPass (device, programs[postCrop], target, &sourceTexture, 1, block, sizeof (block));
}

std::uint32_t PostChain::mix (render::RenderDevice& device, std::uint32_t fromTexture, std::uint32_t toTexture,
                              int style, float progress, float time, const GlassValues& glass)
{
    if (mixOut == 0)
        return 0;
    const float block[12] = { progress,
                              static_cast<float> (style),
                              frameAspect(),
                              std::fmod (time, 3600.0f),
                              static_cast<float> (glass.variant),
                              glass.impactX,
                              glass.impactY,
                              static_cast<float> (glass.seed),
                              glass.density,
                              glass.crackShare,
                              glass.flash,
                              0.0f };
    const std::uint32_t textures[2] = { fromTexture, toTexture };
    fullScreenPass (device, programs[postMix], mixOut, textures, 2, block, sizeof (block));
    return mixOut;
}

void PostChain::releaseCarried (render::RenderDevice& device)
{
    destroy (device, carriedPicture);
    destroy (device, carriedStats);
}

// Drops the carried frame as well, so the first run after new targets are made has nothing to
// limit against. prepareTargets uses releaseFrameTargets instead for that reason.
void PostChain::releaseTargets (render::RenderDevice& device)
{
    releaseFrameTargets (device);
    releaseCarried (device);
}

void PostChain::releaseFrameTargets (render::RenderDevice& device)
{
    for (auto& t : down)
        destroy (device, t);
    for (auto& t : up)
        destroy (device, t);
    for (auto& t : limited)
        destroy (device, t);
    for (auto& t : stats)
        destroy (device, t);
    for (auto& t : composite)
        destroy (device, t);
    for (auto& t : statsDrawn)
        destroy (device, t);
    destroy (device, samples);
    // These are second names for targets owned by the sets above, so they are cleared and not
    // destroyed, which would release the same target twice.
    limitedOf = {};
    limitedStatsOf = {};
    destroy (device, finalOut);
    destroy (device, mixOut);
    levels = 0;
    width = height = 0;
    // No clamped quality equals -1, and complete is false besides, so the next prepareTargets is
    // sure to rebuild.
    quality = -1;
    previous = false;
    complete = false;
}

void PostChain::release (render::RenderDevice& device)
{
    releaseTargets (device);
    for (auto& p : programs)
    {
        device.destroyProgram (p);
        // The zero is what createPrograms looks for, so the chain can be set up again after a
        // release.
        p = 0;
    }
}

} // namespace vek::visual::v1
