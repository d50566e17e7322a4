#pragma once

#include "Visual/Contract/RhythmState.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::visual::v1
{

/** Fixed for the life of a surface. The defaults are those of the scene area and the live wallpaper. */
struct SurfaceOptions
{
    float latency = 0.0f; // seconds the played audio trails the analysis, 0 .. 0.5
    std::uint8_t flashLimiter = 1;
    std::uint8_t offline = 0; // an export: caller's time, never falls back to the processor, limiter always on
    std::uint64_t seed = 0x5eed;
    float gpuBudgetMs = 4.0f;
    std::uint8_t useCallerTime = 0; // with offline: the frame time is the caller's
};

/** What one frame produced. */
struct FrameResult
{
    float gpuMs = -1.0f;
    float renderScale = 1.0f;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t drawn = 0;
    std::uint8_t limited = 0;
};

/** The rhythm tracker's state as the render thread last published it. The default is the idle state of a
    wallpaper that does not follow the music: nothing known, 4 beats per bar, 8 bars per phrase. */
struct FrameStats
{
    std::uint8_t locked = 0; // the tracker has a tempo
    RhythmState rhythm;
};

/** One rhythm event as the host pops it. */
struct SurfaceEvent
{
    std::uint8_t kind = 0;
    std::uint64_t index = 0;
    double time = 0.0; // seconds
    std::uint64_t position = 0; // samples
    float strength = 0.0f;
};

/** How a scene change runs; the values are clamped when the change starts. */
struct SceneTransition
{
    std::uint8_t style = 1; // 0 cut, 1 crossfade, 2 warp, 3 radial wipe, 4 flash, 5 glitch, 6 light leak, 7 zoom
                            // punch, 8 slide, 9 glass
    float seconds = 0.8f; // 0.1 .. 8; 0 or less cuts
    std::uint8_t start = 0; // 0 at once, 1 next beat, 2 next bar, 3 next phrase, 4 next phrase or drop
    std::int32_t variant = 0; // glass pattern 0 .. 6
    float impactX = 0.5f;
    float impactY = 0.55f;
    std::uint32_t seed = 0;
    float density = 1.0f; // 0.3 .. 2
    float crack = 0.15f; // 0.05 .. 0.8
    float flash = 1.0f; // 0 .. 2
};

/** One frosted pane in the host's interface pixels; the two lengths and five values go to the frosted pass. */
struct FrostedPane
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float lengths[2] {};
    float values[5] {};
};

struct LogoStyle
{
    std::uint8_t shown = 0;
    float centreX = 0.5f; // share of the frame width
    float centreY = 0.5f; // share of the frame height
    float height = 0.2f; // share of the frame height, 0.02 .. 0.8
    float opacity = 1.0f; // 0 .. 1
    float glow = 0.0f; // 0 .. 2
    float pulse = 0.0f; // 0 .. 1
    float shade = 0.0f; // 0 .. 1
    float spin = 0.0f; // turns per minute
};

/** A picture made by a host: 8-bit RGBA rows from the top. */
struct HostImage
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;

    bool usable() const noexcept
    {
        return width >= 1 && height >= 1 && pixels.size() >= (size_t) width * (size_t) height * 4;
    }
};

struct WallpaperMode
{
    std::uint8_t on = 0;
    std::uint8_t followsMusic = 0;
    std::int32_t frameRateCap = 30; // 1 .. 60
    float damping = 0.15f; // 0 .. 1
};

/** Status codes of a surface. */
enum SurfaceStatus : std::int32_t
{
    statusNone = 0,
    statusNoDevice = 1,
    statusGpuObjects = 2,
    statusTargets = 3,
    statusNoFrames = 4,
    statusDeviceResets = 5,
    statusHostChoseProcessor = 6,
    statusFeedsTaken = 8
};

/** Render modes: the host's wish and the current mode. */
enum RenderMode : std::int32_t
{
    renderGpu = 0,
    renderProcessor = 1,
    renderHidden = 2
};

/** What became of the last requested scene. */
enum SceneStatus : std::int32_t
{
    sceneShown = 0,
    sceneNotAllowed = 1,
    sceneGpuFailed = 2,
    sceneMissing = 3,
    sceneRefused = 4,
    sceneTooSlow = 5
};

} // namespace vek::visual::v1
