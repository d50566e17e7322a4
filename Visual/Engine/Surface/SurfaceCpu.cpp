/*
 * Draws one complete frame onto a CPU canvas. The shared state is advanced first, by update and
 * then stepScenes, and the drawing reads what they left in values, context, palette and the scene
 * slots. Scenes go down over the background, then the flash limiter measures the picture and may
 * calm it. The caption card and the curve are laid on top afterwards, so neither enters the
 * measured grid.
 */
#include "SurfaceImpl.h"

#include "Visual/Contract/CpuCanvas.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1
{
namespace
{
constexpr double pi = 3.14159265358979323846;

CpuCanvas::Colour opaque (LinearColour c) noexcept
{
    return { c.r, c.g, c.b, 1.0f };
}
} // namespace

void VisualSurface::Impl::drawCpu (FrameResult& result, CpuCanvas& canvas, float dt, double hostTime)
{
    // 1.
    result = FrameResult {};
    // A hidden surface returns with the result cleared and nothing advanced, so fades and
    // transitions stand still meanwhile.
    if (wishedMode.load() == renderHidden)
        return;

    // 2.
    update (dt, hostTime);
    notePictureTaken();
    stepScenes (nullptr, std::clamp (std::isfinite (dt) ? dt : 0.0f, 0.0f, 0.25f));

    // 3.
    const int width = canvas.width(), height = canvas.height();
    values.width = width;
    values.height = height;
    values.renderScale = 1.0f;
    values.countBudget = 24;
    values.scaleDpi = 1.0f;
    // Copies the sizes just put in values, so those must be set first.
    sizeSceneContext();
    context.paletteGradient = 0;
    // stepScenes may have replaced the current scene since update filled in the seed.
    context.seed = current.seed;
    const float w = (float) width, h = (float) height;

    // 4. background: vek_Pal's first colour
    canvas.fill ({ 0.0f, 0.0f, w, h }, opaque (palette.background), false);

    // 5. scenes
    const DrawArea area { 0.0f, 0.0f, w, h };
    if (transition.active && incoming.scene != nullptr)
    {
        // Cosine easing with flat ends: a progress of 0.25 gives m = 0.15, so the old scene is
        // drawn at 0.85 and the new one at 0.15.
        const float m = (float) (0.5 - 0.5 * std::cos (pi * std::clamp (transition.progress, 0.0f, 1.0f)));
        if (current.scene != nullptr)
        {
            canvas.pushOpacity (1.0f - m);
            context.seed = current.seed;
            current.scene->drawCpu (canvas, area, context);
            canvas.popOpacity();
        }
        canvas.pushOpacity (m);
        // Both scenes share one context, so the seed is switched before each draws.
        context.seed = incoming.seed;
        incoming.scene->drawCpu (canvas, area, context);
        canvas.popOpacity();
        context.seed = current.seed;
    }
    else if (current.scene != nullptr)
        current.scene->drawCpu (canvas, area, context);

    // 6. flash limiter
    bool limited = false;
    const bool limiterOn = flashLimiter.load() || options.offline != 0 || wallpaperOn.load();
    FlashGrid drawn {};
    if (canvas.measureGrid (drawn))
    {
        FlashGrid shown = drawn;
        if (limiterOn && havePreviousGrid && cpuFlash.isFlashing (time))
        {
            CpuCanvas::Weights weights {};
            limitSteps (std::span<const float, flashCells> (previousGrid.data(), flashCells),
                        std::span<const float, flashCells> (drawn.data(), flashCells), values.dt, true, weights);
            canvas.limitToKept (weights);
            canvas.measureGrid (shown);
            limited = true;
        }
        // the detector watches what the scenes drew; fed the calmed picture it would see no flashes, stop
        // limiting after its window and let two full flashes through every second
        cpuFlash.record (drawn, time);
        // The next frame's steps are measured from the grid as shown, after any calming.
        previousGrid = shown;
        havePreviousGrid = true;
        canvas.keepFrame();
    }

    const auto overlays = overlayFlags.load();

    // 7. caption card
    const auto* caption = captionSlot.take();
    if ((overlays & 1u) != 0 && caption != nullptr && caption->usable())
        if (const float a = captionOpacity(); a > 0.0f)
        {
            const float pw = (float) caption->width, ph = (float) caption->height;
            const float x = (w - pw) / 2.0f;
            // The card's bottom edge rests at 84% of the height; it starts 8 pixels lower and is
            // in place once a reaches 0.5.
            const float y = 0.84f * h - ph + (1.0f - std::min (1.0f, 2.0f * a)) * 8.0f;
            canvas.pixels (caption->pixels.data(), caption->width, caption->height, { x, y, pw, ph }, a);
        }

    // 8. curve overlay
    if ((overlays & 2u) != 0 && curve != nullptr)
    {
        std::array<float, 96 * 2> points {};
        const float range = std::max (0.001f, curve->maximum - curve->minimum);
        for (int i = 0; i < 96; ++i)
        {
            // Logarithmic spacing, from 20 at i = 0 to 20000 at i = 95. A value at the curve's
            // minimum lands at 94% of the height, one at its maximum at 72%.
            const float f = 20.0f * std::pow (1000.0f, (float) i / 95.0f);
            const float v = std::clamp ((interpolateLogTable (*curve, f) - curve->minimum) / range, 0.0f, 1.0f);
            points[(size_t) i * 2] = (float) i / 95.0f * w;
            points[(size_t) i * 2 + 1] = (1.0f - (0.22f * v + 0.06f)) * h;
        }
        const auto& hl = palette.highlight;
        canvas.glow (points.data(), 96, 4.0f, { hl.r, hl.g, hl.b, 0.6f });
        canvas.polyline (points.data(), 96, 1.5f, { hl.r, hl.g, hl.b, 0.9f }, false);
    }

    // 9. frames per second over at least a second of host time
    countFrame (hostTime);
    lastLimited.store (limited);

    // 10.
    result.width = width;
    result.height = height;
    result.drawn = 1;
    result.limited = limited ? 1 : 0;
}

} // namespace vek::visual::v1
