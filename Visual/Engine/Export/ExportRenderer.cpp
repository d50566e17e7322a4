/*
 * Renders a request frame by frame and hands each NV12 picture to a callback with its time, audio
 * span and analysis. After the checks, an offline channel links the analysers to a surface; each
 * turn of the loop feeds sound up to the frame's moment, publishes the timeline, then draws.
 * Without a device the frame is drawn on the processor and delivered in the same turn. With one,
 * its pixels are read back a turn later, so two records and two read-back slots alternate and the
 * last frame is collected after the loop.
 */
#include "ExportRenderer.h"

#include "ExportAudioFeed.h"
#include "Nv12Conversion.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Engine/Analysis/AudioAnalyser.h"
#include "Visual/Engine/Analysis/FeatureHub.h"
#include "Visual/Engine/Canvas/RasterCanvas.h"
#include "Visual/Engine/Render/RenderDevice.h"
#include "Visual/Engine/Surface/VisualSurface.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace vek::visual::v1
{

namespace
{
    /** What one frame keeps until it is delivered; two alternate so that frame i - 1's survives frame i. */
    struct ExportFrameRecord
    {
        std::int64_t index = 0;
        std::int64_t analysedSamples = 0;
        AnalysisFrame analysis = AnalysisFrame::silent();
        FrameStats stats;
    };

    // An id of 0 means the object was not made, which lets the release run after a set-up that
    // stopped half-way.
    struct ExportGpuObjects
    {
        std::uint32_t composeProgram = 0;
        std::uint32_t lumaProgram = 0; // the NV12 pass's two halves
        std::uint32_t chromaProgram = 0;
        std::uint32_t sceneTarget = 0; // the surface draws into whatever is bound when it starts
        std::uint32_t composeTarget = 0; // only when supersampled: else the NV12 pass reads the scene target
        std::uint32_t nv12Target = 0;
    };

    void releaseExportGpuObjects (render::RenderDevice& device, ExportGpuObjects& objects)
    {
        // The exchange zeroes each id as it is destroyed, so a second call finds no program or
        // target left to destroy.
        for (auto* program : { &objects.composeProgram, &objects.lumaProgram, &objects.chromaProgram })
            if (*program != 0)
                device.destroyProgram (std::exchange (*program, 0u));
        for (auto* target : { &objects.sceneTarget, &objects.composeTarget, &objects.nv12Target })
            if (*target != 0)
                device.destroyTarget (std::exchange (*target, 0u));
        device.releaseReadback();
    }

    /** index x den x rate / num, truncated; 0 when any factor is below 1. */
    std::int64_t sampleOffset (std::int64_t index, const ExportRequest& request, std::int64_t rate)
    {
        if (index < 1 || request.frameRateNum < 1 || request.frameRateDen < 1 || rate < 1)
            return 0;
        // Worked out from the index each time, so truncation does not add up. At 48000 Hz and
        // 30000/1001 a frame lasts 1601.6 samples: index 1 gives 1601, index 2 gives 3203. The
        // product is taken in 128 bits because three factors can exceed 64.
        return (std::int64_t) ((__int128) index * request.frameRateDen * rate / request.frameRateNum);
    }

    std::string sizeText (int width, int height)
    {
        return std::to_string (width) + "x" + std::to_string (height);
    }
} // namespace

ExportRenderer::ExportRenderer (std::shared_ptr<const RegistrySnapshot> snapshot, const SnapshotMaker& makeFallback)
    : registry (std::move (snapshot))
{
    // The fallback is asked only when no snapshot was given. If it yields null too, the render
    // ends with scene_missing.
    if (registry == nullptr && makeFallback)
        registry = makeFallback();
}

ExportRenderResult ExportRenderer::renderExportFrames (render::RenderDevice* device, AudioReader& reader,
                                                       const ExportRequest& request, const FrameCallback& onFrame)
{
    // 1.
    cancel.store (false);
    framesDone.store (0);
    framesTotal.store (0);
    ExportRenderResult result;

    // 2. - 4.
    const bool live = reader.isLive();
    const std::int64_t length = reader.lengthInSamples();
    const double rate = reader.sampleRate();
    result.plan = checkExportRequest (request, rate, length, live);
    const ExportPlan& plan = result.plan;
    if (plan.code != ExportRenderCode::ok)
    {
        result.code = plan.code;
        result.message = plan.message;
        return result;
    }
    // The plan does not look at channels, and the feed would make one buffer even for a count of
    // 0, so this has to be caught here.
    if (reader.numChannels() <= 0)
    {
        result.code = ExportRenderCode::no_audio;
        result.message = "no channels";
        return result;
    }
    if (const auto scene = checkExportScene (registry, request.profile, request.sceneKey);
        scene != ExportRenderCode::ok)
    {
        result.code = scene;
        result.message = "scene " + request.sceneKey;
        return result;
    }

    // 5. - 6.
    const int ss = device != nullptr ? std::clamp (request.supersample, 1, 3) : 1;
    // These are the delivered sizes; drawing happens at the size times ss. 1920x1080 with ss 2 is
    // drawn at 3840x2160, while the processor path keeps ss at 1.
    const int width = request.width, height = request.height;
    const int renderWidth = width * ss, renderHeight = height * ss;
    const std::int64_t total = plan.frameCount;
    framesTotal.store (total);

    // 7. - 9.
    auto channel = makeChannel ? makeChannel() : FeatureHub::createOffline();
    // Both analysers are required, even when the request uses no look-ahead.
    if (channel == nullptr || channel->main == nullptr || channel->ahead == nullptr)
    {
        result.code = ExportRenderCode::gpu_failed;
        result.message = "buses busy";
        return result;
    }
    AudioAnalyser& mainAnalyser = *channel->main;
    mainAnalyser.prepare ((double) plan.sampleRate);
    mainAnalyser.setFrameSlot (&channel->channel.frames);
    mainAnalyser.setRecordRing (&channel->channel.playedHistory);
    mainAnalyser.setPosition ((std::uint64_t) plan.startSample);
    // Feeding half an FFT length beyond the frame's moment puts that moment in the middle of the
    // newest FFT length of samples, not at its end.
    const std::int64_t lead = mainAnalyser.getFftSize() / 2;

    const bool lookAhead = request.profile.allowLookAhead && request.lookAheadSeconds > 0.0;
    std::int64_t lookAheadSamples = 0;
    if (lookAhead)
    {
        AudioAnalyser& ahead = *channel->ahead;
        ahead.prepare ((double) plan.sampleRate);
        ahead.setRecordRing (&channel->channel.liveHistory);
        ahead.setPosition ((std::uint64_t) plan.startSample);
        const double wanted = (double) plan.sampleRate * request.lookAheadSeconds;
        // Look-ahead is capped at 900 hops: with a hop of 512 that is 460800 samples, or 9.6
        // seconds at 48000 Hz. The 1e15 test keeps an infinite or huge wish away from llrint,
        // whose result would be unspecified.
        lookAheadSamples = std::min<std::int64_t> (900 * (std::int64_t) ahead.getHop(),
                                                   wanted < 1e15 ? std::llrint (wanted) : (std::int64_t) 1e15);
    }

    // One feed serves both analysers because it holds no position of its own. With look-ahead on,
    // the reader is therefore asked for two places in turn and must cope with jumps in both
    // directions.
    ExportAudioFeed feed (reader);
    std::int64_t mainPosition = plan.startSample;
    std::int64_t aheadPosition = plan.startSample;

    // 10. - 12.
    FeatureInputs inputs;
    inputs.frames = &channel->channel.frames;
    inputs.playedHistory = &channel->channel.playedHistory;
    inputs.liveHistory = lookAhead ? &channel->channel.liveHistory : nullptr;
    inputs.timeline = &channel->channel.timeline;

    SurfaceOptions options;
    options.offline = 1;
    options.useCallerTime = 1;
    options.seed = request.sceneSeed;
    options.gpuBudgetMs = 4.0f;
    auto surface = VisualSurface::create (registry, inputs, options);

    // 13. - 19.
    surface.setPaletteFade (0.0f);
    if (const auto* entry = registry != nullptr ? registry->find (request.sceneKey) : nullptr;
        entry != nullptr && ! entry->descriptor.palette.empty())
        surface.setPalette (entry->descriptor.palette);
    surface.setFollowScenePalette (true);
    // The caller's hook runs after the palette defaults, so it can replace them, and before HDR,
    // capabilities, flash limiter, scene and render mode, so what is set below has the last word.
    if (request.configureSurface)
        request.configureSurface (surface);
    surface.setHdr (false, 0.0f);

    const double fps = (double) request.frameRateNum / (double) request.frameRateDen;
    auto profile = CapabilityProfile::forExport (request.profile,
                                                 std::max (request.profile.maxFps, (int) std::ceil (fps)));
    // The limits are set to the drawing size, not the delivered one, since a supersampled picture
    // may be larger than the profile's own maximum.
    profile.maxWidth = renderWidth;
    profile.maxHeight = renderHeight;
    surface.setCapabilities (std::make_shared<const CapabilityProfile> (profile));
    surface.setFlashLimiter (true);

    SceneTransition transition;
    transition.style = 1;
    transition.seconds = 0.0f;
    transition.variant = 0;
    transition.impactX = 0.5f;
    transition.impactY = 0.55f;
    transition.seed = 0;
    transition.density = 1.0f;
    transition.crack = 0.15f;
    transition.flash = 1.0f;
    surface.setScene (request.sceneKey, transition);
    surface.setRenderMode (device != nullptr ? 0 : 1);

    // 20. - 22.
    if (! surface.attach())
    {
        surface.detach(); // gives back the feeds it did claim
        result.code = ExportRenderCode::gpu_failed;
        result.message = "buses busy";
        return result;
    }
    result.renderedOnGpu = device != nullptr;
    const int stride = nv12Stride (width);
    const auto byteCount = (std::int64_t) stride * nv12TargetHeight (height);
    // One buffer is reused for all frames. The pixels pointer in an ExportFrame is thus good only
    // during the callback, and a receiver that needs them longer has to copy.
    std::vector<std::uint8_t> output ((size_t) byteCount, 0);

    ExportGpuObjects gpu;
    std::unique_ptr<RasterCanvas> canvas;
    std::vector<std::uint8_t> rgba;
    ExportFrameRecord records[2];

    // Each return after a successful attach goes through here. GPU objects are given back while
    // the device is at hand, then the surface is detached. Ids still 0 are skipped, so it also
    // serves failures during set-up.
    auto finish = [&] (ExportRenderCode code, std::string message) {
        if (device != nullptr)
        {
            surface.releaseGpu (*device);
            releaseExportGpuObjects (*device, gpu);
        }
        surface.detach();
        surface.poll();
        result.code = code;
        result.message = std::move (message);
        return result;
    };

    auto deliver = [&] (const ExportFrameRecord& record) {
        ExportFrame frame;
        frame.index = record.index;
        frame.frameCount = total;
        frame.time = (double) record.index * request.frameRateDen / request.frameRateNum;
        frame.pixelFormat = 1;
        frame.width = width;
        frame.height = height;
        frame.stride = stride;
        frame.pixels = output.data();
        frame.byteCount = byteCount;
        // A frame's end uses the same formula as the next one's begin, so spans join without gap
        // or overlap. The clamp trims the last: of 48000 samples at 30000/1001, frame 29 runs from
        // 46446 to 48000, not to 48048.
        frame.audioBegin = std::min (plan.lengthSamples, sampleOffset (record.index, request, plan.sampleRate));
        frame.audioEnd = std::min (plan.lengthSamples, sampleOffset (record.index + 1, request, plan.sampleRate));
        frame.analysedSamples = record.analysedSamples;
        frame.analysis = &record.analysis;
        frame.stats = &record.stats;
        // With no callback the render simply goes on. The frame counts as delivered even if the
        // callback then asks to stop, because it has already received it.
        const bool goOn = ! onFrame || onFrame (frame);
        framesDone.store (record.index + 1);
        ++result.framesDelivered;
        return goOn;
    };

    // 23. - 24.
    if (device != nullptr)
    {
        // The NV12 target's height takes part, as it is a texture of its own. Testing before any
        // creation gives a clear message instead of a failed target.
        const int maxSide = std::max ({ renderWidth, renderHeight, nv12TargetHeight (height) });
        const int limit = device->caps().maxTextureSize;
        if (maxSide > limit)
            return finish (ExportRenderCode::gpu_failed, "size above the GPU's texture limit " + std::to_string (limit));

        device->saveHostState (width, height);
        std::string error;
        // The chain stops at the first program that fails, so error still holds that program's
        // text.
        const bool programs = device->createProgram (exportComposeProgramDesc(), gpu.composeProgram, error)
                              && device->createProgram (exportNv12LumaProgramDesc(), gpu.lumaProgram, error)
                              && device->createProgram (exportNv12ChromaProgramDesc(), gpu.chromaProgram, error);
        if (! programs)
        {
            // The host's state goes back before finish on this path, as it does below after the
            // targets are made.
            device->restoreHostState();
            return finish (ExportRenderCode::gpu_failed, error);
        }
        device->createTarget (gpu.sceneTarget, renderWidth, renderHeight, render::TextureFormat::Rgba8, 0, 0);
        if (ss > 1)
            device->createTarget (gpu.composeTarget, width, height, render::TextureFormat::Rgba8, 0, 0);
        device->createTarget (gpu.nv12Target, nv12TargetWidth (width), nv12TargetHeight (height),
                              render::TextureFormat::Rgba8, 0, 0);
        device->restoreHostState();
        // The compose target exists only when supersampling, so its 0 is a failure only then.
        if (gpu.sceneTarget == 0 || (ss > 1 && gpu.composeTarget == 0) || gpu.nv12Target == 0)
            return finish (ExportRenderCode::gpu_failed, "export targets " + sizeText (width, height));
    }
    else
    {
        canvas = std::make_unique<RasterCanvas> (width, height);
        rgba.assign ((size_t) width * (size_t) height * 4, 0);
    }

    const auto dt = (float) ((double) request.frameRateDen / request.frameRateNum);
    for (std::int64_t i = 0; i < total; ++i)
    {
        // 1. - 4.
        if (cancel.load())
            return finish (ExportRenderCode::cancelled, "cancelled at frame " + std::to_string (i));
        const std::int64_t offset = sampleOffset (i, request, plan.sampleRate);
        const auto readFailed = [&] {
            return finish (ExportRenderCode::audio_read_failed,
                           "audio read failed near sample " + std::to_string (mainPosition));
        };
        // Targets are absolute positions in the track, so a call that is already there feeds
        // nothing. Both analysers must be up to date before the timeline is published and the
        // surface draws.
        if (! feed.feedUntil (mainAnalyser, mainPosition, plan.startSample + offset + lead))
            return readFailed();
        if (lookAhead && ! feed.feedUntil (*channel->ahead, aheadPosition, plan.startSample + offset + lookAheadSamples))
            return readFailed();

        // 5. - 7.
        TimelineFrame timeline;
        timeline.valid = 1;
        timeline.playing = 1;
        timeline.beatsPerBar = 4;
        timeline.beatUnit = 4;
        // The timeline counts from the start of the track, whereas t below counts from the start
        // of the export: they differ by startSample.
        timeline.position = (std::uint64_t) (plan.startSample + offset);
        timeline.sampleRate = (double) plan.sampleRate;
        timeline.trackKey = (std::uint64_t) request.trackHash;
        channel->channel.timeline.publish (timeline);

        // Taken from the index, not by summing dt, so rounding does not build up over a long
        // export.
        const double t = (double) i * request.frameRateDen / request.frameRateNum;
        // This record last held frame i - 2, which the GPU path delivered during the previous
        // turn, so it is free to be overwritten.
        auto& record = records[i % 2];
        record.index = i;
        record.analysedSamples = mainPosition - plan.startSample;
        // Copied now because the next turn feeds the analyser further, before the GPU path has
        // delivered this frame.
        record.analysis = mainAnalyser.currentFrame();

        if (device == nullptr)
        {
            FrameResult drawn;
            surface.drawCpu (drawn, *canvas, dt, t);
            surface.poll();
            record.stats = surface.stats();
            canvas->pixels (rgba.data());
            rgbaToNv12 (rgba.data(), width, height, width * 4, output.data(), stride);
            if (! deliver (record))
                return finish (ExportRenderCode::stopped_by_callback,
                               "the frame callback stopped the export at frame " + std::to_string (i));
            continue;
        }

        // the surface draws into the framebuffer bound when it starts: the scene target
        device->saveHostState (renderWidth, renderHeight);
        device->beginPass (gpu.sceneTarget, nullptr);
        FrameResult drawn;
        surface.renderFrame (drawn, *device, renderWidth, renderHeight, (float) ss, dt, t);
        surface.poll();
        record.stats = surface.stats();

        // Tested before the drawn check, so that a failing scene is reported as scene_failed and
        // not as a GPU fault.
        if (surface.sceneStatus() == 2)
            return finish (ExportRenderCode::scene_failed, surface.statusText());
        // The surface was put in mode 0 for the GPU; any other mode here means that it has left
        // it, and the scene target cannot be relied on to hold this frame.
        if (drawn.drawn == 0 || surface.renderMode() != 0)
            return finish (ExportRenderCode::gpu_failed, "frame not drawn: " + surface.statusText());
        if (drawn.width != renderWidth || drawn.height != renderHeight)
            return finish (ExportRenderCode::gpu_failed, "render size " + sizeText (drawn.width, drawn.height));

        device->saveHostState (width, height);
        std::uint32_t sceneTexture = 0;
        device->targetTexture (sceneTexture, gpu.sceneTarget);
        if (ss > 1)
        {
            std::uint32_t composeTexture = 0;
            device->targetTexture (composeTexture, gpu.composeTarget);
            // Brings the supersampled picture down to the delivered size first, since the NV12
            // pass works on width x height.
            drawExportPass (*device, gpu.composeProgram, sceneTexture, gpu.composeTarget, width, height, ss);
            drawNv12Pass (*device, gpu.lumaProgram, gpu.chromaProgram, composeTexture, gpu.nv12Target, width, height);
        }
        else
        {
            // a compose pass would only turn the rows over: a full-size copy the picture does not need
            drawNv12Pass (*device, gpu.lumaProgram, gpu.chromaProgram, sceneTexture, gpu.nv12Target, width, height,
                          true);
        }
        // Only starts the transfer; collecting it a turn later gives the GPU time to finish
        // instead of making the loop wait for it.
        const bool started = device->startReadback ((int) (i % 2), gpu.nv12Target);
        device->restoreHostState();
        if (device->hadErrors() != 0 || ! started)
            return finish (ExportRenderCode::gpu_failed,
                           started ? "GL errors in the export passes" : "pixel-buffer read-back not available");

        // Frame 0 fills slot 0 and delivers nothing. Frame 1 fills slot 1, then collects slot 0
        // and delivers frame 0; frame 2 can then reuse slot 0. The record must come from the same
        // slot as the pixels.
        if (i >= 1)
        {
            if (! device->finishReadback ((int) ((i - 1) % 2), output.data(), (std::uint64_t) byteCount))
                return finish (ExportRenderCode::gpu_failed, "read-back failed");
            if (! deliver (records[(i - 1) % 2]))
                return finish (ExportRenderCode::stopped_by_callback,
                               "the frame callback stopped the export at frame " + std::to_string (i - 1));
        }
    }

    // The loop leaves the newest frame in its slot. For a one-frame export this is the only
    // delivery; the processor path has none outstanding.
    if (device != nullptr && total > 0)
    {
        if (! device->finishReadback ((int) ((total - 1) % 2), output.data(), (std::uint64_t) byteCount))
            return finish (ExportRenderCode::gpu_failed, "read-back failed");
        if (! deliver (records[(total - 1) % 2]))
            return finish (ExportRenderCode::stopped_by_callback,
                           "the frame callback stopped the export at the last frame");
    }
    return finish (ExportRenderCode::ok, {});
}

} // namespace vek::visual::v1
