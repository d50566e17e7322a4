/*
 * Draws a surface's frame on the GPU, from the posted settings to the picture in the host's
 * target. renderFrame updates the frame values, picks a render size from profile and governor,
 * runs the current scene and, during a change, the incoming one, mixes the two, lays the logo over
 * them and lets the post chain present the result. Two loops reach into later frames: flash
 * statistics are read back by the following call, and measured GPU times steer the coming scale.
 * forgetGpu and releaseGpu drop the device objects, which the next GPU frame builds again.
 */
#include "SurfaceImpl.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace vek::visual::v1
{
namespace
{
// Every thread has its own copy, so a reader sees the size only on the thread that ran
// renderFrame.
thread_local ThreadFrameValues threadValues;

constexpr int governorPeriod = 15; // frames between two governor steps
// Limits for asking a scene to reduce its detail: the average must exceed 16 ms in 4 checks in a
// row. With a check every 15 frames that takes about 60 frames.
constexpr float slowSceneMs = 16.0f;
constexpr int slowChecksToReduce = 4;

// Rounds to the nearest pixel, so 1080 at 0.35 gives 378. A tiny side can round to 0, which is why
// renderFrame raises its target size to at least 16.
int scaledSide (int side, float factor) noexcept
{
    return (int) std::lround ((double) side * (double) factor);
}

// The device writes through its first argument; starting from 0 gives the caller the no-texture
// value if nothing is written.
std::uint32_t textureOf (render::RenderDevice& device, std::uint32_t target)
{
    std::uint32_t texture = 0;
    device.targetTexture (texture, target);
    return texture;
}

// What the scene pass calls, bound to one slot; the lambdas capture only this record, so the calls stay in the
// function objects' own storage.
struct PassBinding
{
    // Borrowed pointers. The record sits on the stack of runPass and has to outlive the pass.run
    // call that uses it.
    VisualSurface::Impl* surface;
    VisualSurface::Impl::SceneSlot* slot;
    render::RenderDevice* device;
};
} // namespace

void setThreadFrameValues (int width, int height) noexcept
{
    threadValues.width = width > 0 ? width : 0;
    threadValues.height = height > 0 ? height : 0;
}

ThreadFrameValues threadFrameValues() noexcept
{
    return threadValues;
}

// Measures over windows of at least one second. The frame that opens a window is not counted, so
// the count equals the intervals passed: with a window opened at 10.0 s, the sixtieth frame after
// it at 11.0 s gives 60 / 1.0 = 60. A host clock that jumps backwards opens a new window instead
// of producing a negative time.
void VisualSurface::Impl::countFrame (double hostTime)
{
    ++fpsFrames;
    if (fpsStart < 0.0 || hostTime < fpsStart)
    {
        fpsStart = hostTime;
        fpsFrames = 0;
    }
    else if (hostTime - fpsStart >= 1.0)
    {
        cpuFps.store ((float) (fpsFrames / (hostTime - fpsStart)));
        fpsStart = hostTime;
        fpsFrames = 0;
    }
}

// Used where releaseGpu would pass dead handles to the device. Clearing gpuFailed gives both
// scenes a new try on the next context, and the null captionShown makes step 14 upload the caption
// again. gpu.resets is left alone, because renderFrame adds up the losses across contexts.
void VisualSurface::Impl::forgetGpu()
{
    // the context is gone: every handle is stale and nothing may be handed back to the device
    for (auto* slot : { &current, &incoming })
    {
        slot->gpuReady = false;
        slot->gpuFailed = false;
        slot->pass = SceneSurface {};
        slot->targets[0] = slot->targets[1] = slot->targets[2] = 0;
    }
    gpu.chain = PostChain {};
    gpu.ready = false;
    gpu.black = gpu.ramp = gpu.caption = 0;
    gpu.captionWidth = gpu.captionHeight = 0;
    gpu.captionShown = nullptr;
    gpu.outputWidth = gpu.outputHeight = 0;
    gpu.presentedWidth = gpu.presentedHeight = 0;
    gpu.statsRequested = false;
    gpu.logo.forget();
    gpu.frost.forget();
    rampDirty = true;
}

// Needs the context that made the objects, since the handles go back to the device here. The
// zeroed presented size makes readOutput return false until another frame has been drawn.
void VisualSurface::Impl::releaseGpu (render::RenderDevice& device)
{
    releaseSlot (&device, current);
    releaseSlot (&device, incoming);
    // Without ready there is nothing to give back: when createPrograms fails, renderFrame releases
    // the chain on the spot.
    if (gpu.ready)
        gpu.chain.release (device);
    gpu.chain = PostChain {};
    gpu.logo.release (device);
    gpu.frost.release (device);
    for (auto* texture : { &gpu.black, &gpu.ramp, &gpu.caption })
        render::releaseHandle (device, *texture);
    gpu.captionWidth = gpu.captionHeight = 0;
    gpu.captionShown = nullptr;
    gpu.ready = false;
    gpu.outputWidth = gpu.outputHeight = 0;
    gpu.presentedWidth = gpu.presentedHeight = 0;
    gpu.statsRequested = false;
    rampDirty = true;
}

// Belongs to the render thread. On an early return the result keeps its defaults, as drawn is set
// to 1 only at the end. The order of the steps matters: update leaves the values, the chosen size
// then goes into them, and the uniform block is filled after both.
void VisualSurface::Impl::renderFrame (FrameResult& result, render::RenderDevice& device, int hostWidth,
                                       int hostHeight, float displayScale, float dt, double hostTime)
{
    // 1.
    result = FrameResult {};
    // Tested before the device is touched, so a surface on another path or without any area leaves
    // the graphics state alone. It also keeps zero divisors out of the fit in step 8.
    if (renderMode.load() != renderGpu || hostWidth < 1 || hostHeight < 1)
        return;
    if (! (std::isfinite (displayScale) && displayScale > 0.0f))
        displayScale = 1.0f;
    const bool offline = options.offline != 0;

    // 2. a lost context
    if (device.checkReset())
    {
        forgetGpu();
        device.abandonAll();
        // The first two losses cost one frame, and the next call builds everything again. The
        // third posts a status code and moves the surface to the processor; an offline surface
        // keeps trying on the GPU.
        if (++gpu.resets >= 3)
        {
            statusCode.store (statusDeviceResets);
            if (! offline)
                renderMode.store (renderProcessor);
        }
        return;
    }

    // 3.
    const bool limiterOn = flashLimiter.load() || offline || wallpaperOn.load();

    // 4. the statistics the last frame asked for. The detector watches what the scenes drew: fed the calmed
    // picture it would see no flashes, stop limiting after its window and let a full flash through each time.
    if (gpu.statsRequested && gpu.ready)
    {
        // The 8 x 8 target carries two values per cell: red goes to the first half of the grid,
        // green to the second. Cell 5 reads bytes 20 and 21 and scales them from 0..255 to 0..1. A
        // failed read records nothing, and the request is dropped either way.
        std::array<std::uint8_t, flashCells * 4> bytes {};
        if (device.readPixels (gpu.chain.drawnStatsTarget(), 0, 0, 8, 8, bytes.data()))
        {
            FlashGrid grid {};
            for (int i = 0; i < flashCells; ++i)
            {
                grid[(size_t) i] = (float) bytes[(size_t) i * 4] / 255.0f;
                grid[(size_t) (flashCells + i)] = (float) bytes[(size_t) i * 4 + 1] / 255.0f;
            }
            gpuFlash.record (grid, gpu.statsTime);
        }
    }
    gpu.statsRequested = false;

    // 5.
    update (dt, hostTime);
    notePictureTaken();
    // Taken from the values instead of dt, so the scenes, the limiter and update work with the
    // same time step.
    const float step = values.dt;

    // 6.
    const auto& prof = currentProfile();
    appliedFps.store (prof.maxFps);

    // 7. budget and governor
    const int quality = std::clamp (qualityMode.load(), 0, 2);
    const QualityRow row = qualityRow (quality);
    const auto& caps = device.caps();
    float budget = std::isfinite (options.gpuBudgetMs) && options.gpuBudgetMs > 0.0f ? options.gpuBudgetMs : 4.0f;
    // From three active surfaces on, the budget is shared, with a floor of 2 ms: 4 ms over 3
    // surfaces would be 1.33 and becomes 2, while 12 ms over 3 gives 4.
    if (const int count = activeSurfaces(); count >= 3)
        budget = std::max (2.0f, budget / (float) count);
    float minScale = row.minScale;
    // ES devices get at least 10 ms, and their smallest scale is 0.35 or lower, whatever the
    // quality row says.
    if (caps.isEs)
    {
        budget = std::max (budget, 10.0f);
        minScale = std::min (minScale, 0.35f);
    }
    auto& governor = gpu.governor;
    governor.budgetMs = budget;
    governor.fast = caps.isEs;
    governor.setRange (minScale, row.maxScale);
    // Read once, because the governor may move its scale at the end of the frame while status and
    // result must report the one this frame was drawn with. Offline frames take 1 regardless of
    // GPU time.
    const float scale = offline ? 1.0f : governor.scale;

    // 8. fit and target size
    const float fit = std::min ({ 1.0f, (float) prof.maxWidth / (float) hostWidth,
                                  (float) prof.maxHeight / (float) hostHeight });
    // fit can only shrink the picture, keeping its proportions. A 3840 x 2160 host under a 1920 x
    // 1080 limit gives 0.5; with a governor scale of 0.5 on top the target becomes 960 x 540.
    const int targetWidth = std::max (16, scaledSide (hostWidth, fit * scale));
    const int targetHeight = std::max (16, scaledSide (hostHeight, fit * scale));
    // Stores the size at the governor's smallest scale, not the present one, so the value holds
    // still while the scale moves.
    if (caps.isEs)
        setThreadFrameValues (scaledSide (hostWidth, fit * governor.minScale),
                              scaledSide (hostHeight, fit * governor.minScale));
    else
        setThreadFrameValues (0, 0);

    // 9. formats and frame values
    const int format = std::min (quality, (int) prof.maxQuality);
    const bool floatTargets = prof.floatTargets && caps.halfFloatTargets;
    // Turns display units into target pixels: fit 0.5, display scale 2 and render scale 0.5 give
    // 0.5.
    const float pixelScale = fit * displayScale * scale;
    values.width = targetWidth;
    values.height = targetHeight;
    values.renderScale = scale;
    values.countBudget = scaledCountBudget (prof.countBudget, scale);
    values.scaleDpi = pixelScale;
    sizeSceneContext();

    // 10.
    device.saveHostState (hostWidth, hostHeight);

    // 11. once per device
    if (! gpu.ready)
    {
        std::string error;
        if (! gpu.chain.createPrograms (device, error))
        {
            publishStatus (error, true, statusGpuObjects);
            gpu.chain.release (device);
            // The host state was saved in step 10, so each return after that point has to restore
            // it first, or the host goes on with this frame's state.
            device.restoreHostState();
            if (! offline)
                renderMode.store (renderProcessor);
            return;
        }
        // The black pixel is the picture used when the current scene did not draw. The ramp
        // texture starts from the present ramp bytes, so rampDirty can be cleared with it.
        const std::uint8_t zero[4] {};
        device.createTexture (gpu.black, 1, 1, render::TextureFormat::Rgba8, 0, 0, zero);
        device.createTexture (gpu.ramp, 256, 1, render::TextureFormat::Rgba8, 1, 0, ramp.data());
        rampDirty = false;
        gpu.ready = true;
    }

    // 12. targets
    const bool sameSize = gpu.outputWidth == targetWidth && gpu.outputHeight == targetHeight;
    if (! gpu.chain.prepareTargets (device, targetWidth, targetHeight, format, floatTargets))
    {
        publishStatus ("render target " + std::to_string (targetWidth) + "x" + std::to_string (targetHeight), true,
                       statusTargets);
        device.restoreHostState();
        if (! offline)
            renderMode.store (renderProcessor);
        return;
    }

    // 13.
    gpu.outputWidth = targetWidth;
    gpu.outputHeight = targetHeight;
    if (rampDirty)
    {
        device.updateTexture (gpu.ramp, 0, 0, 256, 1, ramp.data());
        rampDirty = false;
    }
    // Set on each frame, because a new device gives the ramp a new handle.
    context.paletteGradient = gpu.ramp;

    // 14. caption picture
    if (const auto* caption = captionSlot.take(); caption != gpu.captionShown)
    {
        render::releaseHandle (device, gpu.caption);
        gpu.captionWidth = gpu.captionHeight = 0;
        // The address tells whether the caption changed. It is noted even for an unusable picture,
        // which would otherwise be tried again on every frame.
        gpu.captionShown = caption;
        if (caption != nullptr && caption->usable())
        {
            device.createTexture (gpu.caption, caption->width, caption->height, render::TextureFormat::Rgba8, 1, 0,
                                  caption->pixels.data());
            gpu.captionWidth = caption->width;
            gpu.captionHeight = caption->height;
        }
    }

    // 15. scenes
    stepScenes (&device, step);
    // The mode is read again because it can leave the GPU during the frame. Timing has not begun
    // yet, so only the host state has to be put back.
    if (renderMode.load() != renderGpu)
    {
        device.restoreHostState();
        return;
    }
    // A second chance to get a scene within the same frame. The step is 0 because the first call
    // has already spent this frame's time.
    if (current.scene == nullptr)
        stepScenes (&device, 0.0f);

    // 16.
    device.beginTiming();

    // 17.
    values.seed = current.seed;
    gpu.block.fill (values);
    device.uploadBlock (gpu.block.bytes(), FrameBlock::byteSize);

    // 18. scene passes
    ScenePassFrame passFrame;
    passFrame.outputWidth = passFrame.sceneWidth = targetWidth;
    passFrame.outputHeight = passFrame.sceneHeight = targetHeight;
    passFrame.time = values.time;
    passFrame.dt = step;
    {
        const std::lock_guard lock (projectionMutex);
        passFrame.projection = projection;
    }
    passFrame.sceneFormat = floatTargets ? render::TextureFormat::Rgba16f : render::TextureFormat::Rgba8;
    passFrame.previousFrame = &context.previousTexture;

    // Runs one slot's pass and tells whether it left a picture. The calls hold a reference to
    // binding, so they must not be kept beyond this function. Both scenes share one context, hence
    // the seed is set for each run.
    const auto runPass = [&] (SceneSlot& slot, std::uint32_t outgoing) {
        if (slot.scene == nullptr || slot.gpuFailed)
            return false;
        PassBinding binding { this, &slot, &device };
        ScenePassCalls calls;
        calls.createGpu = [&binding] (std::string&) { return binding.surface->ensureGpu (*binding.device, *binding.slot); };
        calls.feedback = [&binding] { return binding.slot->scene->feedback (binding.surface->context); };
        calls.simulate = [&binding] { binding.slot->scene->simulate (*binding.device, binding.surface->context); };
        calls.draw = [&binding] { binding.slot->scene->draw (*binding.device, binding.surface->context); };
        passFrame.outgoingPicture = outgoing;
        context.seed = slot.seed;
        std::string error;
        return slot.pass.run (device, gpu.chain, gpu.block, passFrame, calls, error) && slot.pass.output() != 0;
    };

    const bool currentDrew = runPass (current, 0);
    const bool mixing = transition.active && incoming.scene != nullptr;
    bool incomingDrew = false;
    // The outgoing picture is passed in only until the incoming pass has an output of its own;
    // after that it gets 0.
    if (mixing)
        incomingDrew = runPass (incoming, incoming.pass.output() == 0 ? current.pass.output() : 0);
    // Takes back the seed that runPass set for the incoming scene, since the logo layer gets the
    // same context below.
    context.seed = current.seed;

    // 19.
    std::uint32_t picture = currentDrew ? textureOf (device, current.pass.output()) : gpu.black;

    // 20. transition mix
    const float eased = easedProgress (transition.progress);
    // If the incoming scene drew nothing, the current picture stays and the looks in step 23 are
    // not blended either.
    if (mixing && incomingDrew)
    {
        GlassValues glass;
        glass.variant = (int) transition.variant;
        glass.impactX = transition.impactX;
        glass.impactY = transition.impactY;
        glass.seed = transition.seed;
        glass.density = transition.density;
        glass.crackShare = transition.crack;
        glass.flash = transition.flash;
        // Style 9 gets the straight progress, the other styles the eased one. The time passed
        // along wraps every hour, which keeps it small enough for fine float steps.
        const float mixValue = transition.style == 9 ? std::clamp (transition.progress, 0.0f, 1.0f) : eased;
        const auto into = gpu.chain.mix (device, picture, textureOf (device, incoming.pass.output()), transition.style,
                                         mixValue, std::fmod (values.time, 3600.0f), glass);
        if (into != 0)
            picture = textureOf (device, into);
    }

    // 21. no host gives the effect rack anything to draw: the frame passes unchanged

    // 22. the logo over the frame; a layer whose program failed stays off
    if (! gpu.logo.isOff())
    {
        std::string error;
        if (gpu.logo.ensurePrograms (device, error))
        {
            if (const auto* style = logoStyleSlot.take(); style != nullptr)
                gpu.logo.setStyle (*style);
            // the layer only compares the picture's address after uploading it; the slot keeps it alive
            const auto* logoPicture = logoSlot.take();
            gpu.logo.setPicture (device, std::shared_ptr<const HostImage> (std::shared_ptr<const HostImage> {},
                                                                          logoPicture));
            picture = gpu.logo.draw (device, gpu.chain, picture, passFrame.sceneFormat, targetWidth, targetHeight,
                                     context, gpu.block);
        }
        else if (! error.empty())
            publishStatus ("text layer: " + error, false, 0);
    }

    // 23. post chain
    const bool both = mixing && incomingDrew;
    const auto* features = values.features;
    PostLookInputs lookIn;
    lookIn.look = current.look;
    lookIn.incomingLook = incoming.look;
    lookIn.transition = both;
    lookIn.progress = transition.progress;
    // The order of each test matters: a scene that drew exists, so its pointer is followed only
    // then. Without a picture the bloom counts as steady.
    lookIn.steadyBloom = ! currentDrew || current.scene->steadyBloom();
    lookIn.incomingSteadyBloom = ! both || incoming.scene->steadyBloom();
    lookIn.loudness = features != nullptr ? features->loudness : 0.0f;
    lookIn.onsetPulse = features != nullptr ? features->onsetPulse : 0.0f;
    lookIn.qualityMode = quality;

    PostSettings post;
    applyLook (lookIn, post);
    post.scenePicture = picture;
    // A slot's default tone of -1 becomes mode 0; cast directly to the unsigned byte it would turn
    // into 255.
    post.toneMode = (std::uint8_t) std::max (0, current.tone);
    post.incomingToneMode = (std::uint8_t) std::max (0, both ? incoming.tone : current.tone);
    post.toneBlend = both ? eased : 0.0f;
    post.exposure = 1.0f;
    post.huePreserve = std::min (1.0f, huePreserve.load() + (oled.load() ? 0.2f : 0.0f));
    post.vibrance = vibrance.load();
    post.oled = oled.load() ? 1 : 0;
    // limiterOn also holds offline and for wallpaper, so there the flashLimiter switch has no say.
    // The detector knows the frames read back so far, which puts the limiter at least one frame
    // behind the scene.
    const bool flashing = limiterOn && gpuFlash.isFlashing (time);
    post.limiterActive = flashing ? 1 : 0;
    // Proportional to the time step, so the rate does not depend on the frame rate: 0.005 per
    // frame at 60 fps and 0.01 at 30 fps are both 0.3 per second.
    post.limiterStep = 0.3f * step;
    // Compared in step 12, before step 13 stored the new size; afterwards the two would match on
    // every frame.
    post.sameSize = sameSize ? 1 : 0;
    post.displayScale = pixelScale;
    post.vignette = 0.35f;

    const float captionAlpha = captionOpacity();
    if ((overlayFlags.load() & 1u) != 0 && gpu.caption != 0 && captionAlpha > 0.0f)
    {
        // fit and scale are part of the target width too and cancel out, so a caption of 480
        // pixels on a 1920 host covers about 0.25 at any render scale.
        const float w = (float) gpu.captionWidth * fit * scale / (float) targetWidth;
        // Below half opacity the caption also slides, by up to 8 display units. At alpha 0.25,
        // display scale 2 and host height 800 the edge is 0.16 - 0.5 * 16 / 800 = 0.15; from alpha
        // 0.5 on it rests at 0.16.
        const float bottom =
            0.16f - (1.0f - std::min (1.0f, 2.0f * captionAlpha)) * 8.0f * displayScale / (float) hostHeight;
        const float top = bottom + (float) gpu.captionHeight * fit * scale / (float) targetHeight;
        post.titlePicture = gpu.caption;
        post.titleRect = { 0.5f - w / 2.0f, bottom, 0.5f + w / 2.0f, top };
        post.titleAlpha = captionAlpha;
        post.titleAberration = prof.allowCaptionGlow && features != nullptr ? 3.0f * features->onsetPulse : 0.0f;
    }

    // 25 (decided here). frosted panes over the presented frame, paused while the frame is at its smallest and
    // still too slow. They read the final target, which the chain otherwise skips at the host's size.
    const FrostedSet* frostSet = nullptr;
    if (quality != 0)
        if (const auto* set = frostedSlot.take(); set != nullptr && ! set->panes.empty())
        {
            bool skip = false;
            if (! offline)
            {
                const bool atMinimum = scale <= governor.minScale + 0.01f;
                // Two thresholds keep the panes from flickering on and off. With a 4 ms budget a
                // pause begins above 4.2 ms at the smallest scale. It ends once its time is up and
                // either the scale has risen or the average is below 3 ms.
                if (gpu.frostSkipping)
                {
                    skip = time < gpu.frostResume || (atMinimum && governor.averageMs >= 0.75f * budget);
                    gpu.frostSkipping = skip;
                }
                else if (atMinimum && governor.averageMs > 1.05f * budget)
                {
                    // Doubled before use, so from the initial 2.5 the pauses last 5, 10, 20, 40
                    // and then 60 seconds.
                    gpu.frostBackOff = std::min (60.0f, gpu.frostBackOff * 2.0f);
                    gpu.frostResume = time + gpu.frostBackOff;
                    gpu.frostSkipping = skip = true;
                }
            }
            if (! skip)
                frostSet = set;
        }

    // 23 and 24. the post chain and the presentation
    gpu.chain.runInto (device, post, hostWidth, hostHeight, render::HostTarget, frostSet != nullptr);
    // Read at the start of the next call. statsTime keeps the moment the statistics belong to, as
    // they are recorded later.
    if (limiterOn)
    {
        gpu.statsRequested = true;
        gpu.statsTime = time;
    }

    // 25.
    bool frosted = false;
    if (frostSet != nullptr)
    {
        std::array<FrostedPane, FrostedGlass::maxPanes> panes {};
        const int count = FrostedGlass::convertPanes (frostSet->panes.data(), (int) frostSet->panes.size(),
                                                      displayScale, hostHeight, panes);
        std::string error;
        // finalTarget holds this frame because runInto was told to fill it when frostSet is not
        // null.
        frosted = gpu.frost.draw (device, textureOf (device, gpu.chain.finalTarget()), targetWidth, targetHeight,
                                  hostWidth, hostHeight, panes.data(), count, error);
        if (! error.empty())
            publishStatus ("frosted glass: " + error, false, 0);
    }
    degraded.store (frosted);

    // 26.
    device.endTiming();
    device.restoreHostState();
    if (device.hadErrors() > 0 && ! offline)
        publishStatus ("GL errors during the frame", false, 0);

    // 27. GPU time and the governor
    if (float ms = 0.0f; device.timingResult (ms))
        gpu.gpuMs = ms;
    // gpuMs keeps its last value while no new timing has arrived and is negative before the first,
    // so the governor is not fed without a measurement.
    if (++gpu.timingFrames >= governorPeriod && ! offline)
    {
        gpu.timingFrames = 0;
        if (gpu.gpuMs >= 0.0f)
            governor.update (gpu.gpuMs);
        if (caps.isEs && ! transition.active && current.scene != nullptr && current.gpuReady && ! current.reduced)
        {
            // Slow means the scale is already at its minimum and the average still above the
            // limit, so a smaller picture is no longer an option. One check that is not slow
            // starts the count again.
            const bool slow = std::abs (governor.scale - governor.minScale) <= 0.001f && governor.averageMs > slowSceneMs;
            current.slowChecks = slow ? current.slowChecks + 1 : 0;
            if (current.slowChecks >= slowChecksToReduce)
            {
                // Set whatever reduceDetail returns, so a loaded scene is asked once. After a real
                // reduction the governor restarts at its smallest scale without an average, or the
                // old slow frames would still count.
                current.reduced = true;
                if (current.scene->reduceDetail (device))
                {
                    governor.scale = governor.minScale;
                    governor.averageMs = 0.0f;
                    governor.hold = 0;
                }
            }
        }
    }

    // 28.
    countFrame (hostTime);

    // 29.
    statusScale.store (scale);
    statusGpuMs.store (gpu.gpuMs);
    lastLimited.store (flashing);
    result.gpuMs = gpu.gpuMs;
    result.renderScale = scale;
    result.width = targetWidth;
    result.height = targetHeight;
    result.drawn = 1;
    result.limited = flashing ? 1 : 0;
    // Kept for readOutput, which needs the host's size and not the scaled one.
    gpu.presentedWidth = hostWidth;
    gpu.presentedHeight = hostHeight;
}

void VisualSurface::renderFrame (FrameResult& result, render::RenderDevice& device, int width, int height,
                                 float displayScale, float dt, double hostTime)
{
    impl->renderFrame (result, device, width, height, displayScale, dt, hostTime);
}

void VisualSurface::releaseGpu (render::RenderDevice& device)
{
    impl->releaseGpu (device);
}

// Call it after renderFrame on the same thread, while the host's target still holds the frame.
// With 4 bytes per pixel, 1920 x 1080 takes 8,294,400 bytes. On failure width and height keep
// their values, though the buffer may already have its new size.
bool VisualSurface::readOutput (render::RenderDevice& device, std::vector<std::uint8_t>& buffer, int& width,
                                int& height)
{
    const auto& gpu = impl->gpu;
    if (gpu.presentedWidth <= 0 || gpu.presentedHeight <= 0)
        return false;
    // the final pass draws straight into the host's target, so that is where the whole frame is
    buffer.resize ((size_t) gpu.presentedWidth * (size_t) gpu.presentedHeight * 4);
    if (! device.readPixels (render::HostTarget, 0, 0, gpu.presentedWidth, gpu.presentedHeight, buffer.data()))
        return false;
    width = gpu.presentedWidth;
    height = gpu.presentedHeight;
    return true;
}

// Reads an atomic copy, so other threads can ask while a frame is drawn.
float VisualSurface::framesPerSecond() const noexcept
{
    return impl->cpuFps.load();
}

float VisualSurface::renderScale() const noexcept
{
    return impl->statusScale.load();
}

float VisualSurface::gpuMilliseconds() const noexcept
{
    return impl->statusGpuMs.load();
}

} // namespace vek::visual::v1
