/*
 * Draws translucent panes in three stages: the picture behind a pane is shrunk through a chain of
 * half-size targets, widened back up the same chain, and composited into the window as a tinted
 * strip. draw makes the programs on first use and hands each pane to drawPane, which sizes the
 * chain with plan and ensureLevel and runs the blur through frostPass. Each pane position owns one
 * row of the levels array, and those targets are reused from frame to frame. Level targets are
 * often larger than the part in use, so the passes carry the used size separately from the
 * allocated size. After a program failure draw does nothing until release or forget clears the
 * flag.
 */
#include "FrostedGlass.h"

#include "Visual/Engine/Post/FrostComposite.frag.h"
#include "Visual/Engine/Post/FrostComposite.vert.h"
#include "Visual/Engine/Post/FrostCompositeBlock.glsl.h"
#include "Visual/Engine/Post/FrostDown.frag.h"
#include "Visual/Engine/Post/FrostUp.frag.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vek::visual::v1
{
namespace
{
constexpr const char* downText = shaders::FrostDown_frag;

constexpr const char* upText = shaders::FrostUp_frag;

constexpr const char* compositeBlock = shaders::FrostCompositeBlock_glsl;

// Corner i of the strip at (i AND 1, i SHIFT RIGHT 1), placed in window pixels.
constexpr const char* compositeVertex = shaders::FrostComposite_vert;

constexpr const char* compositeFragment = shaders::FrostComposite_frag;

constexpr std::uint8_t linearFilter = 1;
constexpr std::uint8_t clampWrap = 0;
constexpr int sideStep = 32; // level targets grow in these steps, so a pane resized a little re-makes nothing
constexpr int smallestSide = 8;

// std::clamp hands a NaN straight through, because both of its comparisons are false, so values
// from outside pass through here before they are clamped.
float finiteOr (float value, float fallback)
{
    return std::isfinite (value) ? value : fallback;
}

float clamp01 (float value)
{
    return std::clamp (finiteOr (value, 0.0f), 0.0f, 1.0f);
}

// Integer division drops the remainder, so adding step - 1 first rounds up: 33 with step 32 gives
// 64 / 32 * 32 = 64, while 32 stays 32. Meant for values of 0 and above.
int roundUp (int value, int step)
{
    return (value + step - 1) / step * step;
}

// Zero stands for no program. Setting the handle back to 0 makes a second call harmless, which
// lets createPrograms clean up without knowing how many of the three were made.
void destroyProgram (render::RenderDevice& device, std::uint32_t& program)
{
    if (program != 0)
        device.destroyProgram (program);
    program = 0;
}

// The single sampler takes slot 0, the slot that frostPass and drawPane fill through textures[0].
// The desc only borrows the text pointers, so the strings must live until createProgram returns.
bool makeProgram (render::RenderDevice& device, const char* name, const char* vertex, const char* fragment,
                  const char* sampler, std::uint32_t& program, std::string& error)
{
    render::ProgramDesc desc;
    desc.name = name;
    desc.vertex = vertex;
    desc.fragment = fragment;
    desc.samplers[0] = sampler;
    desc.samplerCount = 1;
    desc.kits = 1;
    return device.createProgram (desc, program, error);
}
} // namespace

void frostPass (render::RenderDevice& device, std::uint32_t program, std::uint32_t sourceTexture,
                const std::array<float, 12>& block, std::uint32_t levelTarget, int width, int height)
{
    device.beginPass (levelTarget, nullptr);
    // The viewport is the used part of the level, which may be smaller than the target. Texels
    // outside it keep whatever an earlier frame left there.
    device.setViewport (0, 0, width, height);
    render::DrawCall call;
    call.program = program;
    // With blending off the pass replaces the old texels. The upward passes rely on this, since
    // they write into levels that the downward passes have already filled.
    call.blend = render::BlendMode::off;
    call.textures[0] = sourceTexture;
    call.sceneBlock = block.data();
    call.sceneBlockSize = static_cast<std::uint32_t> (sizeof (float) * block.size());
    device.draw (call);
    device.reserved23();
}

FrostPlan FrostedGlass::plan (float blurPixels)
{
    // NaN, infinity and negative radii all become 0, which yields one level, spread 0.5 and margin
    // 2.
    const float u = std::max (finiteOr (blurPixels, 0.0f), 0.0f);
    FrostPlan p;
    float v = 2.0f;
    p.levels = 1;
    // Each further level doubles the reach v, and levels are added until the radius is at most 3 v
    // or the maximum is reached. A radius of 20 passes 6 and 12 but not 24, so it ends with 3
    // levels and v = 8.
    while (u > 3.0f * v && p.levels < maxLevels)
    {
        ++p.levels;
        v *= 2.0f;
    }
    // The spread makes up the difference between the doubling levels: radius 20 with v = 8 gives
    // 20 / 12 = 1.67. The lower limit acts only below a radius of 1.5. The upper one acts only at
    // five levels, where v is 32 and radii above 120 no longer widen the taps.
    p.spread = std::clamp (u / (1.5f * v), 0.5f, 2.5f);
    // blur radii beyond any window stay in int range
    p.margin = static_cast<int> (std::ceil (2.0f * std::min (u, 1.0e6f))) + 2;
    return p;
}

int FrostedGlass::grownSide (int needed, int allocated)
{
    // The allocated side takes part so that growing one side never shrinks the other. Needed 100
    // with 64 allocated gives 128; needed 5 with nothing allocated gives 32.
    return roundUp (std::max ({ needed, allocated, smallestSide }), sideStep);
}

int FrostedGlass::convertPanes (const FrostedPane* panes, int count, float displayScale, int windowHeight,
                                std::array<FrostedPane, maxPanes>& out)
{
    if (panes == nullptr)
        return 0;
    const int n = std::clamp (count, 0, maxPanes);
    const float s = finiteOr (displayScale, 1.0f);
    for (int i = 0; i < n; ++i)
    {
        // The whole pane is copied first, so fields that are not scaled keep their values.
        FrostedPane p = panes[i];
        p.x = s * panes[i].x;
        // The bottom edge in top-left coordinates becomes the new origin. With a window height of
        // 800, scale 2, y = 10 and height 100, the result is 800 - 2 * 110 = 580.
        p.y = static_cast<float> (windowHeight) - s * (panes[i].y + panes[i].height);
        p.width = s * panes[i].width;
        p.height = s * panes[i].height;
        p.lengths[0] = s * panes[i].lengths[0];
        p.lengths[1] = s * panes[i].lengths[1];
        out[static_cast<size_t> (i)] = p;
    }
    return n;
}

bool FrostedGlass::createPrograms (render::RenderDevice& device, std::string& error)
{
    if (programsReady)
        return true;
    // Both composite stages start with the same uniform block text, so their layouts cannot drift
    // apart. These strings own the memory behind the c_str pointers passed below.
    const std::string vertex = std::string (compositeBlock) + compositeVertex;
    const std::string fragment = std::string (compositeBlock) + compositeFragment;
    // The && chain stops at the first failure, so error holds the text of the program that failed
    // and the later handles stay 0.
    const bool ok = makeProgram (device, "frost_down", nullptr, downText, "uSrc", downProgram, error)
        && makeProgram (device, "frost_up", nullptr, upText, "uSrc", upProgram, error)
        && makeProgram (device, "frost_composite", vertex.c_str(), fragment.c_str(), "uBlur", compositeProgram, error);
    if (! ok)
    {
        destroyProgram (device, downProgram);
        destroyProgram (device, upProgram);
        destroyProgram (device, compositeProgram);
        releaseTargets (device);
        disabled = true;
        return false;
    }
    programsReady = true;
    return true;
}

bool FrostedGlass::draw (render::RenderDevice& device, std::uint32_t sourceTexture, int renderWidth,
                         int renderHeight, int windowWidth, int windowHeight, const FrostedPane* panes, int paneCount,
                         std::string& error)
{
    if (disabled || sourceTexture == 0 || panes == nullptr || paneCount < 1)
        return false;
    if (renderWidth < 1 || renderHeight < 1 || windowWidth < 1 || windowHeight < 1)
        return false;
    // The error text is written only by the call that tried to make the programs. Later calls
    // leave at the disabled test above without touching it.
    if (! programsReady && ! createPrograms (device, error))
        return false;
    const int n = std::min (paneCount, maxPanes);
    bool drawn = false;
    // drawPane stands to the left of || so that it runs for every pane; the other way round, the
    // first success would skip the rest. Each pane blurs the source texture and not the window, so
    // overlapping panes do not blur one another.
    for (int i = 0; i < n; ++i)
        drawn = drawPane (device, i, sourceTexture, renderWidth, renderHeight, windowWidth, windowHeight, panes[i])
            || drawn;
    // with every pane skipped nothing was drawn, and the host paints its own panels
    return drawn;
}

bool FrostedGlass::ensureLevel (render::RenderDevice& device, Level& level, int neededWidth, int neededHeight)
{
    // Both sides must fit. A larger target is kept, and the caller addresses only the part it
    // needs.
    if (level.target != 0 && level.width >= neededWidth && level.height >= neededHeight)
        return true;
    const int w = grownSide (neededWidth, level.width);
    const int h = grownSide (neededHeight, level.height);
    if (level.target != 0)
        device.destroyTarget (level.target);
    // Cleared before the new target is made, so a failure leaves an empty slot and the next frame
    // tries again instead of using a destroyed handle. The old sizes were already read for w and
    // h.
    level = {};
    std::uint32_t made = 0;
    device.createTarget (made, w, h, render::TextureFormat::Rgba8, linearFilter, clampWrap);
    int madeWidth = 0, madeHeight = 0;
    // the device clamps sides to its largest texture; a smaller target cannot hold the level
    if (made == 0 || ! device.targetSize (made, madeWidth, madeHeight) || madeWidth < neededWidth
        || madeHeight < neededHeight)
    {
        if (made != 0)
            device.destroyTarget (made);
        return false;
    }
    // Stores the size the device reports, not the one requested, because levelBlock divides by it
    // to get texture coordinates.
    level = { made, madeWidth, madeHeight };
    return true;
}

bool FrostedGlass::drawPane (render::RenderDevice& device, int index, std::uint32_t sourceTexture, int renderWidth,
                             int renderHeight, int windowWidth, int windowHeight, const FrostedPane& pane)
{
    const float px = pane.x, py = pane.y, pw = pane.width, ph = pane.height;
    if (! (std::isfinite (px) && std::isfinite (py) && pw >= 1.0f && ph >= 1.0f && std::isfinite (pw)
           && std::isfinite (ph)))
        return false;
    const float rw = static_cast<float> (renderWidth), rh = static_cast<float> (renderHeight);
    const float ww = static_cast<float> (windowWidth), wh = static_cast<float> (windowHeight);
    // Panes are given in window pixels while the blur works in render pixels; these factors
    // convert between them. The blur radius uses the horizontal factor alone.
    const float sx = rw / ww, sy = rh / wh;

    const FrostPlan p = plan (finiteOr (pane.lengths[1], 0.0f) * sx);
    const float margin = static_cast<float> (p.margin);
    const float x0 = sx * px - margin;
    const float y0 = sy * py - margin;
    // a pane far larger than the window is cut to what a target could ever hold
    const float limit = 1.0e6f;
    // The limit is applied before the cast, since converting a float beyond int range is
    // undefined. A pane 300 wide at factor 1 with blur 20 has margin 42, so its region is 300 + 84
    // = 384 wide.
    const int regionWidth = static_cast<int> (std::ceil (std::min (sx * pw + 2.0f * margin, limit)));
    const int regionHeight = static_cast<int> (std::ceil (std::min (sy * ph + 2.0f * margin, limit)));

    auto& slots = levels[static_cast<size_t> (index)];
    std::array<int, maxLevels> usedWidth {}, usedHeight {};
    int w = regionWidth, h = regionHeight;
    // Sides are halved rounding up, so an odd last column is kept: 384 gives 192, 96, 48, and 385
    // gives 193, 97, 49. All levels are secured before the first pass, so a failure leaves the
    // window untouched by this pane; levels already made stay for the next frame.
    for (int k = 0; k < p.levels; ++k)
    {
        w = std::max (1, (w + 1) / 2);
        h = std::max (1, (h + 1) / 2);
        usedWidth[static_cast<size_t> (k)] = w;
        usedHeight[static_cast<size_t> (k)] = h;
        if (! ensureLevel (device, slots[static_cast<size_t> (k)], w, h))
            return false;
    }

    const auto levelTexture = [&device] (const Level& level) {
        std::uint32_t t = 0;
        device.targetTexture (t, level.target);
        return t;
    };
    // rectangle, clamp and tap of a pass that reads level k
    const auto levelBlock = [&] (int k, float taps) {
        const Level& l = slots[static_cast<size_t> (k)];
        const float aw = static_cast<float> (l.width), ah = static_cast<float> (l.height);
        const float uw = static_cast<float> (usedWidth[static_cast<size_t> (k)]);
        const float uh = static_cast<float> (usedHeight[static_cast<size_t> (k)]);
        return std::array<float, 12> { 0.0f,           0.0f,           uw / aw,       uh / ah,
                                       0.5f / aw,      0.5f / ah,      (uw - 0.5f) / aw, (uh - 0.5f) / ah,
                                       taps / aw,      taps / ah,      0.0f,          0.0f };
    };

    // down from the source into level 1
    {
        // The region may start below 0 or end past 1 when a pane lies near the window edge, while
        // the clamp values stay half a texel inside the source picture.
        const std::array<float, 12> block { x0 / rw,
                                            y0 / rh,
                                            static_cast<float> (regionWidth) / rw,
                                            static_cast<float> (regionHeight) / rh,
                                            0.5f / rw,
                                            0.5f / rh,
                                            1.0f - 0.5f / rw,
                                            1.0f - 0.5f / rh,
                                            p.spread / rw,
                                            p.spread / rh,
                                            0.0f,
                                            0.0f };
        frostPass (device, downProgram, sourceTexture, block, slots[0].target, usedWidth[0], usedHeight[0]);
    }
    // Runs only with two or more levels. With three, the order is source to 0, 0 to 1, 1 to 2,
    // then back 2 to 1 and 1 to 0, so no pass reads the target it writes and the result always
    // ends in slot 0.
    for (int k = 0; k + 1 < p.levels; ++k)
        frostPass (device, downProgram, levelTexture (slots[static_cast<size_t> (k)]), levelBlock (k, p.spread),
                   slots[static_cast<size_t> (k + 1)].target, usedWidth[static_cast<size_t> (k + 1)],
                   usedHeight[static_cast<size_t> (k + 1)]);
    for (int k = p.levels - 1; k >= 1; --k)
        frostPass (device, upProgram, levelTexture (slots[static_cast<size_t> (k)]), levelBlock (k, 0.5f * p.spread),
                   slots[static_cast<size_t> (k - 1)].target, usedWidth[static_cast<size_t> (k - 1)],
                   usedHeight[static_cast<size_t> (k - 1)]);

    // A radius above half the shorter side would make opposite corners overlap: a 300 x 80 pane
    // asking for 60 gets 40.
    const float radius = std::clamp (finiteOr (pane.lengths[0], 0.0f), 0.0f, 0.5f * std::min (pw, ph));
    const float saturation = std::clamp (finiteOr (pane.values[4], 1.0f), 0.0f, 3.0f);
    const Level& first = slots[0];
    const float aw = static_cast<float> (first.width), ah = static_cast<float> (first.height);
    const float uw = static_cast<float> (usedWidth[0]), uh = static_cast<float> (usedHeight[0]);
    // The order must match the uniform block text in front of both composite stages. The first
    // four values are the pane's bounds, widened to whole pixels plus one: x = 10.4 with width 300
    // gives 9 to 312. Unlike in levelBlock, the far clamp comes before the half texel here.
    const float block[32] = { std::floor (px) - 1.0f,
                              std::floor (py) - 1.0f,
                              std::ceil (px + pw) + 1.0f,
                              std::ceil (py + ph) + 1.0f,
                              1.0f / ww,
                              1.0f / wh,
                              0.0f,
                              0.0f,
                              px + 0.5f * pw,
                              py + 0.5f * ph,
                              0.5f * pw,
                              0.5f * ph,
                              radius,
                              saturation,
                              0.0f,
                              0.0f,
                              x0 / rw,
                              y0 / rh,
                              static_cast<float> (regionWidth) / rw,
                              static_cast<float> (regionHeight) / rh,
                              uw / aw,
                              uh / ah,
                              (uw - 0.5f) / aw,
                              (uh - 0.5f) / ah,
                              0.5f / aw,
                              0.5f / ah,
                              0.0f,
                              0.0f,
                              clamp01 (pane.values[0]),
                              clamp01 (pane.values[1]),
                              clamp01 (pane.values[2]),
                              clamp01 (pane.values[3]) };

    device.beginPass (render::HostTarget, nullptr);
    // Back to window size, since the blur passes left the viewport at a level's size.
    device.setViewport (0, 0, windowWidth, windowHeight);
    render::DrawCall call;
    call.program = compositeProgram;
    call.primitive = render::Primitive::triangleStrip;
    call.count = 4;
    call.blend = render::BlendMode::alpha;
    call.textures[0] = levelTexture (first);
    call.sceneBlock = block;
    call.sceneBlockSize = sizeof (block);
    device.draw (call);
    device.reserved23();
    return true;
}

void FrostedGlass::releaseTargets (render::RenderDevice& device)
{
    // Emptying each slot matters as much as destroying its target, because ensureLevel would
    // otherwise take the old handle for a usable level.
    for (auto& pane : levels)
        for (auto& level : pane)
        {
            if (level.target != 0)
                device.destroyTarget (level.target);
            level = {};
        }
}

void FrostedGlass::release (render::RenderDevice& device)
{
    releaseTargets (device);
    destroyProgram (device, downProgram);
    destroyProgram (device, upProgram);
    destroyProgram (device, compositeProgram);
    programsReady = false;
    disabled = false;
}

void FrostedGlass::forget()
{
    // The handles died with their context, so they are only dropped. A later release then finds
    // zeros and destroys nothing.
    levels = {};
    downProgram = upProgram = compositeProgram = 0;
    programsReady = false;
    disabled = false;
}

std::uint32_t FrostedGlass::levelTarget (int pane, int level) const
{
    if (pane < 0 || pane >= maxPanes || level < 0 || level >= maxLevels)
        return 0;
    return levels[static_cast<size_t> (pane)][static_cast<size_t> (level)].target;
}

int FrostedGlass::allocatedWidth (int pane, int level) const
{
    // levelTarget also checks the range, so the array below is indexed only with valid positions.
    if (levelTarget (pane, level) == 0)
        return 0;
    return levels[static_cast<size_t> (pane)][static_cast<size_t> (level)].width;
}

int FrostedGlass::allocatedHeight (int pane, int level) const
{
    if (levelTarget (pane, level) == 0)
        return 0;
    return levels[static_cast<size_t> (pane)][static_cast<size_t> (level)].height;
}

} // namespace vek::visual::v1
