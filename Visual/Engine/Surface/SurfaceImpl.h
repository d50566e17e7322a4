/*
 * Holds the whole state of a surface and splits it by thread. The message thread posts larger
 * records through triple slots and single values through atomics; the render thread takes them up
 * during a frame and keeps its working state in plain members. Status, statistics and events
 * travel back the same lock-free way. A frame works on two scene slots, current and incoming,
 * joined by the transition record, while the nested GPU record keeps what was made on the device.
 * Plain members carry no protection, so they must stay with the thread their section names.
 */
#pragma once

#include "HandOff.h"
#include "PictureTiming.h"
#include "VisualSurface.h"
#include "Visual/Contract/Scene.h"
#include "Visual/Contract/SceneDescriptor.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Source/Common/CheckedMutex.h"
#include "Visual/Engine/Analysis/FeatureSmoother.h"
#include "Visual/Engine/Frame/ScenePass.h"
#include "Visual/Engine/Post/FrostedGlass.h"
#include "Visual/Engine/Post/LogoLayer.h"
#include "Visual/Engine/Post/PostChain.h"
#include "Visual/Engine/Render/RenderScaleControl.h"
#include "Visual/Engine/Post/FlashDetector.h"
#include "Visual/Engine/Rhythm/RhythmTracker.h"
#include "Visual/Engine/Rhythm/TrackGrid.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace vek::visual::v1
{
/** A scene change as the message thread posts it. */
struct SceneRequest
{
    std::string id;
    SceneTransition transition;
    // A number beside the id, so two requests for the same scene can still be told apart.
    std::uint64_t serial = 0;
};

/** A palette to fade to, with its own fade time. */
struct PaletteRequest
{
    Palette palette;
    float fadeSeconds = 0.0f;
    std::uint64_t serial = 0;
};

// Panes handed over as one whole. An empty list counts as no panes, and renderFrame then leaves
// the frosted step out.
struct FrostedSet
{
    std::vector<FrostedPane> panes;
};

/** One row of the quality table. */
struct QualityRow
{
    // The two scales bound the governor in renderFrame. With 1.0 and 0.5, a 1920 pixel wide
    // picture may shrink to 960; ES devices may go lower.
    float maxScale = 1.0f;
    float minScale = 0.5f;
    int fpsCap = 60;
    float detail = 1.0f;
};
// renderFrame clamps the mode to 0..2 before it asks for a row.
QualityRow qualityRow (int mode) noexcept;

/** Everything a surface owns. Allocated 64-byte aligned for the hand-off words inside. */
struct alignas (64) VisualSurface::Impl
{
    // One loaded scene with its GPU state. Outside a change current does the drawing; during one,
    // incoming draws beside it and the two pictures are mixed.
    struct SceneSlot
    {
        std::unique_ptr<Scene> scene;
        std::string id;
        bool gpuReady = false;
        // While set, renderFrame skips the slot's pass. forgetGpu clears it, so a new context gets
        // a fresh try.
        bool gpuFailed = false;
        bool tooSlow = false;
        // Set when the scene has been asked to reduce its detail, whether or not it did. It
        // survives a lost context and is cleared by reset.
        bool reduced = false;
        // Slow governor checks in a row; a single check that is not slow sets it back to 0.
        int slowChecks = 0;
        std::uint32_t targets[3] {};
        // An output of 0 means no picture yet. renderFrame uses this to decide whether the
        // incoming scene still gets the outgoing picture.
        SceneSurface pass;
        std::uint64_t seed = 0;
        std::int32_t tone = -1;
        SceneLook look;

        // Has no device at hand and just forgets the handle numbers, so GPU objects must be
        // released before it runs or they can no longer be reached.
        void reset()
        {
            scene.reset();
            id.clear();
            gpuReady = gpuFailed = tooSlow = reduced = false;
            slowChecks = 0;
            targets[0] = targets[1] = targets[2] = 0;
            pass = SceneSurface {};
            seed = 0;
            tone = -1;
            look = SceneLook {};
        }
    };

    // Describes the change from current to incoming. active alone does not mix anything:
    // renderFrame also needs an incoming scene that drew in this frame.
    struct Transition
    {
        bool active = false;
        std::uint8_t style = 0;
        float seconds = 0.1f;
        // Straight progress; renderFrame eases it for the mix, except for style 9, and for the
        // tone blend.
        float progress = 0.0f;
        // Kept as a float but cut to a whole number when the glass values are filled.
        float variant = 0.0f;
        float impactX = 0.5f, impactY = 0.55f;
        std::uint32_t seed = 0;
        float density = 1.0f, crack = 0.15f, flash = 1.0f;
    };

    Impl (const FeatureInputs& in, const SurfaceOptions& opts);

    // -- fixed --------------------------------------------------------------------------------------------------
    FeatureInputs inputs;
    SurfaceOptions options;

    // -- hand-off ----------------------------------------------------------------------------------------------
    handoff::TripleSlot<RegistrySnapshot> registrySlot;
    handoff::TripleSlot<CapabilityProfile> profileSlot;
    handoff::TripleSlot<TrackGrid> timelineSlot;
    // take() hands out a plain pointer to a picture the slot keeps. renderFrame compares that
    // pointer with the last one to see whether a new upload is due.
    handoff::TripleSlot<HostImage> captionSlot;
    handoff::TripleSlot<HostImage> logoSlot;
    handoff::TripleSlot<LogoStyle> logoStyleSlot;
    handoff::TripleSlot<SceneRequest> sceneSlot;
    handoff::TripleSlot<PaletteRequest> paletteSlot;
    handoff::TripleSlot<FrostedSet> frostedSlot;
    handoff::TripleBuffer<handoff::StatusText> statusBuffer;
    handoff::TripleBuffer<FrameStats> statsBuffer;

    // one status-text writer at a time: the render thread, or the message thread's watchdog
    std::atomic<bool> statusWriting { false };
    std::uint32_t statusPosts = 0; // under statusWriting

    // -- single values, message thread to render thread ---------------------------------------------------------
    std::array<std::atomic<float>, 4> macros;
    std::atomic<float> intensity { 0.7f };
    std::atomic<float> huePreserve { 0.7f };
    std::atomic<float> vibrance { 0.75f };
    std::atomic<bool> oled { false };
    std::atomic<bool> hdr { false };
    std::atomic<float> peakNits { 0.0f };
    // renderFrame clamps it to 0..2. At 0 the frosted panes are left out.
    std::atomic<int> qualityMode { 2 };
    // Bit 0 lets the caption be drawn. The initial 3 has the two lowest bits set.
    std::atomic<std::uint32_t> overlayFlags { 3 };
    // Switching it off has no effect offline or while wallpaperOn is set, since renderFrame limits
    // flashes there anyway.
    std::atomic<bool> flashLimiter { true };
    std::atomic<bool> tiltEnabled { true };
    std::atomic<float> tiltX { 0.0f }, tiltY { 0.0f };
    std::atomic<std::uint32_t> tiltSerial { 0 };
    std::atomic<bool> wallpaperOn { false };
    std::atomic<bool> wallpaperFollows { false };
    std::atomic<int> wallpaperCap { 30 };
    std::atomic<float> wallpaperDamping { 0.15f };
    std::atomic<std::uint32_t> captionCounter { 0 };

    // -- status words, either direction ------------------------------------------------------------------------
    std::atomic<std::int32_t> statusCode { 0 };
    // Can change while a frame runs, so renderFrame reads it again after stepping the scenes. GPU
    // failures set it to the processor path unless the surface is offline.
    std::atomic<std::int32_t> renderMode { 0 };
    std::atomic<std::int32_t> wishedMode { 0 };
    std::atomic<std::int32_t> sceneStatus { 0 };
    std::atomic<bool> degraded { false };
    // The frame rate limit of the profile in use, not a measured rate; that one is in cpuFps.
    std::atomic<int> appliedFps { 144 };
    std::atomic<bool> lastLimited { false };
    std::atomic<float> cpuFps { 0.0f };

    // -- events, render thread to message thread ----------------------------------------------------------------
    std::array<SurfaceEvent, 64> events {};
    // The ring's size of 64 divides the range of a 32-bit counter, so a counter taken modulo 64
    // stays in step when it wraps.
    std::atomic<std::uint32_t> eventsWritten { 0 }, eventsRead { 0 }, eventsLost { 0 };

    // -- message thread only -----------------------------------------------------------------------------------
    bool active = false;
    std::shared_ptr<const RegistrySnapshot> messageRegistry;
    std::shared_ptr<const CapabilityProfile> messageProfile;
    std::string messageSceneId;
    bool sceneRequested = false;
    std::uint64_t sceneSerial = 0;
    std::uint64_t paletteSerial = 0;
    Palette basePalette = Palette::standard();
    CoverColours cover;
    float coverAmount = 0.35f;
    bool coverApplies = false; // at least one colour and the grey flag clear
    float paletteFade = 1.5f;
    bool followScenePalette = false;
    std::string messageStatus;
    std::uint32_t messageStatusSerial = 0;
    FrameStats messageStats;

    // -- render thread only ------------------------------------------------------------------------------------
    bool claimed = false;
    bool claimRefused = false;
    bool claimedFrames = false, claimedPlayed = false, claimedLive = false;

    const RegistrySnapshot* registry = nullptr;
    const CapabilityProfile* profile = nullptr; // null: the full profile
    const CapabilityProfile* profileSeenIdle = nullptr;
    const RegistrySnapshot* registrySeenEmpty = nullptr;
    std::unique_ptr<RhythmTracker> tracker;
    FeatureSmoother smoother;
    PictureTiming pictureTiming;
    /** Tells the feeds how long this object's pictures take to be seen (a live picture only). */
    void notePictureTaken() noexcept;
    AnalysisFrame silentFrame = AnalysisFrame::silent();
    // Starts at the silent frame, so there is something to read before any analysis arrives. It
    // points into this object, which therefore must stay where it was built.
    const AnalysisFrame* frame = &silentFrame;
    TimelineFrame timelineCopy;
    std::uint64_t timelineSeen = 0;
    bool haveTrack = false;
    const CurveRecord* curve = nullptr;
    const StemFrame* stems = nullptr;
    FrameStats trackerState;
    bool silent = false;

    // gpuFlash is fed from the statistics renderFrame reads back and asked there whether to limit.
    FlashDetector gpuFlash, cpuFlash;
    FlashGrid previousGrid {};
    bool havePreviousGrid = false;

    SceneSlot current, incoming;
    Transition transition;
    std::uint64_t lastSceneSerial = 0;
    const SceneRequest* pending = nullptr;
    bool waiting = false;
    std::string requestedId;
    std::string failedId;
    std::int32_t failedCode = 0;

    // The picture's own clock. Flash statistics and frosted pauses are timed by it, while the
    // frame rate is counted in host time.
    double time = 0.0;
    std::uint64_t frameCounter = 0;
    float musicClock = 0.0f;
    std::array<float, 4> onsetAges {};
    std::int32_t lastOnsetCount = 0;
    bool haveOnsetCount = false;
    float beatPulse = 0.0f, dropEnvelope = 0.0f;
    bool dropFlag = false;
    double captionStart = -1.0;
    std::uint32_t captionSeen = 0;

    Palette palette = Palette::standard();
    Palette fadeFrom = Palette::standard(), fadeTo = Palette::standard();
    float fadeTime = 0.0f, fadeProgress = 1.0f;
    std::uint64_t paletteTaken = 0;
    bool paletteChanged = true;
    // 256 RGBA texels, 1024 bytes, the exact content of the 256 x 1 ramp texture.
    std::array<std::uint8_t, 256 * 4> ramp {};
    // Must be set after a change to ramp, or the GPU keeps the old colours. renderFrame clears it
    // after the upload.
    bool rampDirty = true;

    float tiltPosX = 0.0f, tiltPosY = 0.0f, tiltVelX = 0.0f, tiltVelY = 0.0f, tiltTargetX = 0.0f, tiltTargetY = 0.0f;
    double sinceTilt = 1000000.0;
    std::uint32_t tiltSeen = 0;

    int fpsFrames = 0;
    // Negative while no counting window is open; countFrame opens one with the next frame.
    double fpsStart = -1.0;

    // update comes first, then renderFrame writes size, scale and seed into it, and only then is
    // the uniform block filled from it.
    FrameValues values;
    FrameContext context;

    /** What the GPU frames made on the current device, and the values that steer them. Render thread only. */
    struct Gpu
    {
        PostChain chain;
        // While false, the next GPU frame builds the programs and textures before it draws.
        bool ready = false; // the post programs and the two textures exist
        std::uint32_t black = 0, ramp = 0;
        std::uint32_t caption = 0;
        int captionWidth = 0, captionHeight = 0;
        // Address of the caption last looked at. Setting it to null forces a new upload of any
        // caption still posted.
        const HostImage* captionShown = nullptr;
        // The scaled render size of the last frame, kept to notice a change. It can be smaller
        // than the host's size in the next line.
        int outputWidth = 0, outputHeight = 0;
        int presentedWidth = 0, presentedHeight = 0; // the host target of the last drawn frame
        // Not cleared by forgetGpu or releaseGpu, so it counts lost contexts across devices. The
        // third one ends GPU drawing unless offline.
        int resets = 0;
        RenderScaleControl governor;
        // Negative until a first timing arrives, which keeps the governor from learning from it.
        float gpuMs = -1.0f;
        int timingFrames = 0;
        bool statsRequested = false;
        double statsTime = 0.0;
        bool frostSkipping = false;
        double frostResume = 0.0;
        // Seconds, doubled before each pause is set and capped at 60, so the first pause lasts 5.
        float frostBackOff = 2.5f;
        FrameBlock block;
        LogoLayer logo;
        FrostedGlass frost;
    };
    Gpu gpu;
    // Copies of render thread values, so that renderScale and gpuMilliseconds can be called from
    // other threads.
    std::atomic<float> statusScale { 1.0f };
    std::atomic<float> statusGpuMs { -1.0f };

    // the surface always draws flat; the record is kept for the scene pass
    mutable tavelin::common::CheckedMutex projectionMutex;
    // renderFrame copies it under the mutex and lets go before the scenes run, so a writer waits
    // for no more than that copy.
    ProjectionValues projection = flatProjection();
    static ProjectionValues flatProjection() noexcept
    {
        ProjectionValues p;
        p.mode = 0;
        p.apertureDegrees = 180.0f;
        p.tiltDegrees = 90.0f;
        p.yawDegrees = 0.0f;
        p.frontAtBottom = true;
        p.eyeDistance = 0.065f;
        p.lensDegrees = 140.0f;
        p.planetZoom = 0.5f;
        p.opening = 1.0f;
        p.openingZoom = 0.45f;
        return p;
    }

    // -- steps --------------------------------------------------------------------------------------------------
    const CapabilityProfile& currentProfile() const noexcept;
    // With withCode true the code goes along, as renderFrame does for failures that end a frame.
    // It passes false and 0 for troubles the frame survives, such as a failed text layer.
    void publishStatus (std::string_view text, bool withCode, std::int32_t code);
    void pushEvent (const RhythmEvent& event) noexcept;

    void update (float dt, double hostTime);
    /** Copies the frame's size, render scale, pixel scale and line budget from the values into the context. */
    void sizeSceneContext() noexcept;
    void easeTilt (float step);
    void stepScenes (render::RenderDevice* device, float dt);
    std::pair<std::string, std::int32_t> resolveScene (const std::string& id) const;
    void startChange (render::RenderDevice* device, const std::string& id, const SceneTransition& transition);
    void finishTransition (render::RenderDevice* device);
    bool instantiate (SceneSlot& slot, const std::string& id);
    // Reached through the createGpu call of the scene pass, so a scene's GPU objects are made
    // while the frame is being drawn.
    bool ensureGpu (render::RenderDevice& device, SceneSlot& slot);
    void releaseSlot (render::RenderDevice* device, SceneSlot& slot);
    // At 0 or below the caption is not drawn; below 0.5 it also slides.
    float captionOpacity() const noexcept;
    void drawCpu (FrameResult& result, CpuCanvas& canvas, float dt, double hostTime);
    void renderFrame (FrameResult& result, render::RenderDevice& device, int width, int height, float displayScale,
                      float dt, double hostTime);
    // For a lost context: drops the handles without calling the device. While the context lives
    // use releaseGpu, or the objects stay allocated.
    void forgetGpu();
    void releaseGpu (render::RenderDevice& device);
    void countFrame (double hostTime);

    // message thread
    void refreshSceneStatus();
    void postPalette (const Palette& base, float fade);
};

} // namespace vek::visual::v1
