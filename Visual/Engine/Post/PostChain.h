#pragma once

#include "PostPrograms.h"
#include "Visual/Contract/Scene.h"
#include "Visual/Contract/SceneDescriptor.h"
#include "Visual/Engine/Render/RenderDevice.h"

#include <array>
#include <cstdint>
#include <string>

namespace vek::visual::v1
{

/** What the engine hands the post chain each frame. Textures are device texture handles. */
struct PostSettings
{
    std::uint32_t scenePicture = 0; // linear light
    std::uint8_t toneMode = 0; // 0 softExp, 1 reinhard, 2 aces, 3 agx
    std::uint8_t incomingToneMode = 0;
    float toneBlend = 0.0f;
    float bloomThreshold = 0.75f;
    std::uint8_t steady = 0;
    float ghosts = 0.0f;
    float halo = 0.0f;
    float streaks = 0.0f;
    float star = 0.0f;
    float dirt = 0.0f;
    float halation = 0.0f;
    float rays = 0.0f;
    float lightX = 0.5f;
    float lightY = 0.5f;
    float exposure = 1.0f;
    float bloomStrength = 0.0f;
    float aberration = 0.0f;
    float vibrance = 0.0f;
    float huePreserve = 0.0f;
    std::uint8_t oled = 0;
    std::uint8_t limiterActive = 0;
    float limiterStep = 0.0f;
    // The limiter compares by uv, so a frame of a new size is limited against the last one of the old size: this
    // no longer turns it off.
    std::uint8_t sameSize = 0;
    std::uint32_t titlePicture = 0;
    std::array<float, 4> titleRect {}; // x0, y0, x1, y1 in uv, origin bottom left
    float titleAlpha = 0.0f;
    float titleAberration = 0.0f; // pixels
    float vignette = 0.35f;
    float displayScale = 1.0f;
};

/** The music and scene values the look part of PostSettings follows. During a transition the looks are
    interpolated by the eased progress; without one only the outgoing look counts. */
struct PostLookInputs
{
    SceneLook look;
    SceneLook incomingLook;
    bool transition = false;
    float progress = 0.0f; // 0..1, not eased
    bool steadyBloom = false; // the running scene's Scene::steadyBloom
    bool incomingSteadyBloom = false;
    float loudness = 0.0f;
    float onsetPulse = 0.0f;
    int qualityMode = 2;
};

/** Writes threshold, steady, lens values, light point, bloom strength and aberration from the look and the music. */
void applyLook (const PostLookInputs& in, PostSettings& out);

/** The eased transition progress 0.5 - 0.5 cos(pi t). */
float easedProgress (float t);

/** The glass values of a running transition, clamped by the engine when the transition starts. */
struct GlassValues
{
    int variant = 0; // 0 web, 1 voronoi, 2 slabs, 3 hexagons, 4 spiral, 5 star, 6 bullets
    float impactX = 0.5f;
    float impactY = 0.55f;
    std::uint32_t seed = 0;
    float density = 1.0f;
    float crackShare = 0.15f;
    float flash = 1.0f;
};

/** One full-screen pass: binds the target without clearing and draws the program's triangle without blending. */
void fullScreenPass (render::RenderDevice& device, std::uint32_t program, std::uint32_t target,
                     const std::uint32_t* textures, int textureCount, const void* block, std::uint32_t blockSize);

/** Turns the frame the scenes drew into the picture on the screen, and owns the small passes around the scene
    draws (trail warp, copy, crop, transition mix). One per engine object, on its render thread. */
class PostChain
{
public:
    /** Makes the programs in order; stops at the first failure with the device's text. */
    bool createPrograms (render::RenderDevice& device, std::string& error);
    /** Re-makes every target when the size, bloom quality or bloom format changed; false when one could not be
        made. The last limited frame and its statistics are kept through the change, so the first frame at the new
        size is limited against what was shown: a frame passed unlimited would be the very flash the limiter stops. */
    bool prepareTargets (render::RenderDevice& device, int width, int height, int bloomQuality, bool floatScene);
    /** Runs bloom, composite, statistics, limiter and final pass; returns the final target. */
    std::uint32_t run (render::RenderDevice& device, const PostSettings& settings);
    /** Draws the final target into the output (the host's framebuffer unless a target is given). */
    void present (render::RenderDevice& device, int outputWidth, int outputHeight,
                  std::uint32_t into = render::HostTarget);
    /** run and present in one. When the output has the frame's size and the caller does not need the final
        target afterwards, the final pass draws straight into the output: the same picture with one full-size pass
        less, and finalTarget() keeps an older frame. False when the targets are not complete. */
    bool runInto (render::RenderDevice& device, const PostSettings& settings, int outputWidth, int outputHeight,
                  std::uint32_t into = render::HostTarget, bool keepFinal = false);

    /** The trail pass: the previous frame moved by the hint into the target. Draws nothing when decay is 0.
        An aspect of 0 or below takes the frame's. */
    void feedbackWarp (render::RenderDevice& device, std::uint32_t sourceTexture, std::uint32_t target, float dt,
                       const FeedbackHint& hint, float aspect);
    void copy (render::RenderDevice& device, std::uint32_t sourceTexture, std::uint32_t target);
    /** The source window x0, y0, w, h (uv) into the target. */
    void crop (render::RenderDevice& device, std::uint32_t sourceTexture, std::uint32_t target, float x0, float y0,
               float w, float h);
    /** The transition pass into the mix target, which it returns. */
    std::uint32_t mix (render::RenderDevice& device, std::uint32_t fromTexture, std::uint32_t toTexture, int style,
                       float progress, float time, const GlassValues& glass);

    void releaseTargets (render::RenderDevice& device);
    void release (render::RenderDevice& device);

    bool hasPrograms() const { return programs[0] != 0; }
    std::uint32_t program (int which) const { return programs[static_cast<size_t> (which)]; }
    int levelCount() const { return levels; }
    int frameWidth() const { return width; }
    int frameHeight() const { return height; }
    render::TextureFormat bloomFormat() const { return format; }
    bool hasPrevious() const { return previous; }
    /** A limited frame of the targets before the last change waits for the next run. */
    bool carriesPrevious() const { return carriedPicture != 0; }
    std::uint32_t downTarget (int level) const { return down[static_cast<size_t> (level)]; }
    std::uint32_t upTarget (int level) const { return up[static_cast<size_t> (level)]; }
    std::uint32_t compositeTarget() const { return composite[static_cast<size_t> (pingPong)]; }
    std::uint32_t finalTarget() const { return finalOut; }
    std::uint32_t mixTarget() const { return mixOut; }
    /** The statistics of the latest composite, before the limiter: what the scenes drew. */
    std::uint32_t drawnStatsTarget() const { return statsDrawn[static_cast<size_t> (pingPong)]; }
    /** The statistics of the latest limited frame. */
    std::uint32_t limitedStatsTarget() const { return limitedStatsOf[static_cast<size_t> (pingPong)]; }
    /** The latest limited frame: the composite itself on a frame the limiter leaves alone. */
    std::uint32_t limitedTarget() const { return limitedOf[static_cast<size_t> (pingPong)]; }

    static constexpr int maxLevels = 6;

    /** The bloom level sizes for a frame and quality; returns the level count. */
    static int bloomLevels (int width, int height, int bloomQuality, std::array<int, maxLevels>& widths,
                            std::array<int, maxLevels>& heights);

private:
    /** Everything up to the final pass; false when the targets are not complete. */
    bool runToLimited (render::RenderDevice& device, const PostSettings& settings);
    /** The final pass into a target, or into the output with its viewport when width and height are given. */
    void finalPass (render::RenderDevice& device, const PostSettings& settings, std::uint32_t target,
                    int outputWidth = 0, int outputHeight = 0);
    std::uint32_t texture (render::RenderDevice& device, std::uint32_t target) const;
    float frameAspect() const;
    /** Destroys the targets of the current size, leaving the carried frame alone. */
    void releaseFrameTargets (render::RenderDevice& device);
    void releaseCarried (render::RenderDevice& device);

    std::array<std::uint32_t, postProgramCount> programs {};
    std::array<std::uint32_t, maxLevels> down {};
    std::array<std::uint32_t, maxLevels> up {};
    std::array<int, maxLevels> levelWidth {};
    std::array<int, maxLevels> levelHeight {};
    // Composite and statistics alternate like the limited frames, so the previous frame's survive a frame the
    // limiter skips; limitedOf / limitedStatsOf name whichever target holds each frame's limited picture.
    std::array<std::uint32_t, 2> composite {};
    std::array<std::uint32_t, 2> statsDrawn {};
    std::array<std::uint32_t, 2> limited {};
    std::array<std::uint32_t, 2> stats {};
    std::array<std::uint32_t, 2> limitedOf {};
    std::array<std::uint32_t, 2> limitedStatsOf {};
    // the composite's texels around the statistics' 64 x 64 sample points, for frames the limiter limits
    std::uint32_t samples = 0;
    std::uint32_t finalOut = 0;
    std::uint32_t mixOut = 0;
    // the last limited frame and its statistics from before the targets were re-made, until the next run
    std::uint32_t carriedPicture = 0;
    std::uint32_t carriedStats = 0;
    int levels = 0;
    int width = 0;
    int height = 0;
    int quality = -1;
    render::TextureFormat format = render::TextureFormat::Rgba8;
    int pingPong = 0;
    bool previous = false;
    bool complete = false; // every target of the current size was made
};

} // namespace vek::visual::v1
