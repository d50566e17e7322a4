#pragma once

#include "Visual/Contract/ThreadFrameValues.h"
#include "SurfaceTypes.h"
#include "Visual/Contract/CapabilityProfile.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/CoverColours.h"
#include "Visual/Contract/Palette.h"
#include "Visual/Engine/Analysis/FeatureInputs.h"
#include "Visual/Engine/Frame/FrameBlock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vek::visual::v1
{
namespace render
{
class RenderDevice;
}

class CpuCanvas;
struct RegistrySnapshot;
struct TrackGrid;

/** The engine object: one per scene view, live wallpaper or video export job.

    The message thread commands it (scene, palette, looks, pictures, profile) and reads back its status, frame
    statistics and rhythm events; one render thread draws its frames. Records cross as immutable shared objects
    through lock-free slots, results come back through triple buffers; single values are atomics. The render
    thread never locks, never waits and never destroys a posted record.

    A handle: it owns one implementation object and nothing else; it moves but does not copy.
*/
class VisualSurface
{
public:
    struct Impl;

    /** Builds a surface with every default, posts the registry (when given), the standard palette with a 1.5 s
        fade and "galaxy" with a 0.8 s crossfade. Until a profile is posted the full profile applies. */
    static VisualSurface create (std::shared_ptr<const RegistrySnapshot> registry, const FeatureInputs& inputs,
                                 const SurfaceOptions& options);

    VisualSurface (VisualSurface&& other) noexcept;
    VisualSurface& operator= (VisualSurface&& other) noexcept;
    ~VisualSurface();

    VisualSurface (const VisualSurface&) = delete;
    VisualSurface& operator= (const VisualSurface&) = delete;

    /** Counts the surface among the process's active ones while set. */
    void setActive (bool active);
    static int activeSurfaces() noexcept;

    // Render thread -------------------------------------------------------------------------------------------

    /** Claims the channel's single-reader feeds; false with status 8 when another surface reads one. */
    bool attach();
    void detach();

    /** One GPU frame of width x height physical pixels into the device's host target, with its context current.
        displayScale is physical pixels per interface pixel, dt the seconds since the last frame, hostTime the
        caller's clock in seconds. Failures go to the status and, unless offline, to processor drawing. */
    void renderFrame (FrameResult& result, render::RenderDevice& device, int width, int height, float displayScale,
                      float dt, double hostTime);

    /** One processor frame at the canvas's size. */
    void drawCpu (FrameResult& result, CpuCanvas& canvas, float dt, double hostTime);

    /** Frees every GPU object the frames made on the device while its context is current; the scenes stay and
        make their objects again on the next device. */
    void releaseGpu (render::RenderDevice& device);

    /** The last drawn frame as the host's target holds it: width x height RGBA bytes, top row first. False
        before the first frame and after releaseGpu. */
    bool readOutput (render::RenderDevice& device, std::vector<std::uint8_t>& buffer, int& width, int& height);

    /** Records the code and text as status and moves to processor drawing. Either thread. */
    void reportFailure (std::int32_t code, std::string_view text);

    /** The first step of every frame: time, records, features, rhythm, tilt, palette and the frame values. */
    void update (float dt, double hostTime);

    /** The second step: scene requests, transitions and fallbacks; device only on the GPU path. */
    void stepScenes (render::RenderDevice* device, float dt);

    float captionOpacity() const noexcept;

    /** What the last update prepared for the frame block and for the scenes. */
    const FrameValues& frameValues() const noexcept;
    const FrameContext& frameContext() const noexcept;

    /** The scenes as the render thread sees them now. */
    struct SceneView
    {
        std::string current;
        std::string incoming;
        bool transitionActive = false;
        std::uint8_t style = 0;
        float seconds = 0.0f;
        float progress = 0.0f;
        float variant = 0.0f;
        float impactX = 0.0f, impactY = 0.0f;
        float density = 0.0f, crack = 0.0f, flash = 0.0f;
        std::uint64_t currentSeed = 0;
        bool waiting = false;
    };
    SceneView scenes() const;

    // Message thread: setters ---------------------------------------------------------------------------------

    void setScene (std::string_view id, const SceneTransition& transition);
    void setRegistry (std::shared_ptr<const RegistrySnapshot> registry);
    void setCapabilities (std::shared_ptr<const CapabilityProfile> profile);
    bool setPalette (std::string_view key);
    void setPaletteColours (const Palette& palette);
    void setPaletteFade (float seconds);
    void setFollowScenePalette (bool follow);
    /** Tints every palette posted from now on with the cover's colours (amount clamped to 0..1) and posts the
        palette again; a cover with no colour, or a grey one, leaves the base palette. */
    void setCoverColours (const CoverColours& colours, float amount);
    /** Drops the cover colours and posts the plain base palette. */
    void clearCoverColours();
    void setFrosted (std::vector<FrostedPane> panes);
    void setLogoImage (std::shared_ptr<const HostImage> image);
    void setCaptionImage (std::shared_ptr<const HostImage> image);
    void setLogoStyle (const LogoStyle& style);
    void setExtraInput (std::shared_ptr<const TrackGrid> timeline);
    void replayCaption();
    void setMacro (int index, float value);
    void setIntensity (float value);
    void setHuePreserve (float value);
    void setVibrance (float value);
    void setOled (bool on);
    void setFlashLimiter (bool on);
    void setTiltEnabled (bool on);
    void setHdr (bool on, float peakNits);
    void setDeviceTilt (float x, float y);
    void setQualityMode (int mode);
    void setOverlayFlags (std::uint32_t bits);
    void setRenderMode (std::int32_t mode);
    void setWallpaper (const WallpaperMode& mode);

    // Message thread: queries ---------------------------------------------------------------------------------

    /** Call on every timer tick: releases what the render thread gave back, fetches status text and stats. */
    void poll();
    std::string statusText() const;
    std::uint32_t statusSerial() const;
    FrameStats stats() const;
    std::int32_t statusCode() const noexcept;
    std::int32_t renderMode() const noexcept;
    std::int32_t wishedRenderMode() const noexcept;
    std::int32_t sceneStatus() const noexcept;
    /** The frosted panes were drawn in the last GPU frame. */
    bool isDegraded() const noexcept;
    /** Status values of the GPU frames: frames per second, render scale and the last measured GPU time. */
    float framesPerSecond() const noexcept;
    float renderScale() const noexcept;
    float gpuMilliseconds() const noexcept;
    bool popEvent (SurfaceEvent& event);
    std::uint32_t lostEvents() const noexcept;
    int preferredFrameRate() const noexcept;

    struct Looks
    {
        float macros[4] {};
        float intensity = 0.0f, huePreserve = 0.0f, vibrance = 0.0f;
        bool oled = false, hdr = false, flashLimiter = false, tilt = false;
        float peakNits = 0.0f;
        int qualityMode = 0;
        std::uint32_t overlayFlags = 0;
        float paletteFade = 0.0f;
        float coverAmount = 0.0f;
        bool followScenePalette = false;
        WallpaperMode wallpaper;
    };
    /** The look values as stored now. */
    Looks looks() const noexcept;

private:
    explicit VisualSurface (Impl* implementation) noexcept;

    struct Deleter
    {
        void operator() (Impl* impl) const noexcept;
    };
    std::unique_ptr<Impl, Deleter> impl;
};


} // namespace vek::visual::v1
