#pragma once

#include "Visual/Engine/Render/RenderDevice.h"
#include "Visual/Engine/Surface/SurfaceTypes.h"

#include <array>
#include <cstdint>
#include <string>

namespace vek::visual::v1
{

/** The blur of one pane: how many half-size levels, the tap spread in texels and the margin in render pixels
    around the pane that the blur reads from. */
struct FrostPlan
{
    int levels = 1;
    float spread = 0.5f;
    int margin = 2;
};

/** Translucent panes over the presented frame: each a rounded rectangle filled with a blurred, re-saturated and
    tinted copy of the picture behind it. One per engine object, render thread only.

    Panes are in window pixels, origin bottom left (see convertPanes). Level targets are kept per pane position
    and only grow. A program failure turns the frost off until release; a target that cannot be made only skips
    that pane for the frame. */
class FrostedGlass
{
public:
    static constexpr int maxPanes = 4;
    static constexpr int maxLevels = 5;

    FrostedGlass() = default;
    ~FrostedGlass() = default;

    /** Draws the panes into the window framebuffer (bound by the caller, as after PostChain::present) from the
        source, the finished picture at render size. True when a pane was drawn. False at once when off, without a
        source or panes, or with a size below 1; false without a text when every pane was skipped. On the first
        call it makes the programs and, when that fails, returns false with the device's text. At most the first
        four panes are drawn. */
    bool draw (render::RenderDevice& device, std::uint32_t sourceTexture, int renderWidth, int renderHeight,
               int windowWidth, int windowHeight, const FrostedPane* panes, int paneCount, std::string& error);

    /** Makes "frost_down", "frost_up" and "frost_composite" in that order; on a failure destroys what was made,
        level targets included, turns the frost off and returns false with the device's text. */
    bool createPrograms (render::RenderDevice& device, std::string& error);

    /** Destroys the level targets and the programs and clears both flags: the next frame tries again. */
    void release (render::RenderDevice& device);
    /** Forgets the programs and targets without calling the device (the context is gone), and clears both flags. */
    void forget();

    bool ready() const { return programsReady; }
    bool isOff() const { return disabled; }
    /** The level target of a pane position (0 .. 3) and level (0 .. 4), with its allocated size; 0 when none. */
    std::uint32_t levelTarget (int pane, int level) const;
    int allocatedWidth (int pane, int level) const;
    int allocatedHeight (int pane, int level) const;

    /** The level count, spread and margin for a blur radius in render pixels. */
    static FrostPlan plan (float blurPixels);
    /** A level target's side when it has to grow: the largest of needed, allocated and 8, rounded up to 32. */
    static int grownSide (int needed, int allocated);

    /** Panes from view units (origin top left) to window pixels (origin bottom left) with the display scale:
        position, size, corner radius and blur times the scale, y = window height - scale (y + height); colour and
        saturation unchanged. Writes at most four and returns how many. */
    static int convertPanes (const FrostedPane* panes, int count, float displayScale, int windowHeight,
                             std::array<FrostedPane, maxPanes>& out);

private:
    struct Level
    {
        std::uint32_t target = 0;
        int width = 0; // allocated
        int height = 0;
    };

    bool ensureLevel (render::RenderDevice& device, Level& level, int neededWidth, int neededHeight);
    bool drawPane (render::RenderDevice& device, int index, std::uint32_t sourceTexture, int renderWidth,
                   int renderHeight, int windowWidth, int windowHeight, const FrostedPane& pane);
    void releaseTargets (render::RenderDevice& device);

    std::uint32_t downProgram = 0;
    std::uint32_t upProgram = 0;
    std::uint32_t compositeProgram = 0;
    bool programsReady = false;
    bool disabled = false;
    std::array<std::array<Level, maxLevels>, maxPanes> levels {};

    FrostedGlass (const FrostedGlass&) = delete;
    FrostedGlass& operator= (const FrostedGlass&) = delete;
};

/** One blur pass: binds the level target without clearing, sets the viewport to (0, 0, width, height) and draws
    the program's full-screen triangle with the source texture and the 48-byte block (rectangle, clamp, tap). */
void frostPass (render::RenderDevice& device, std::uint32_t program, std::uint32_t sourceTexture,
                const std::array<float, 12>& block, std::uint32_t levelTarget, int width, int height);

} // namespace vek::visual::v1
