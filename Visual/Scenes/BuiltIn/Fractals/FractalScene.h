#pragma once

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/LuxDrive.h"
#include "Visual/Scenes/BuiltIn/Kit/PatternScene.h"
#include "Visual/Scenes/BuiltIn/Fractals/FractalColours.glsl.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

/** The fractals and mandalas: one program each, moved by the music drive. What the five share beyond the pattern
    scene stands here. Their parameters hold a field brightness. */
namespace vek::visual::v1::scenes
{

/** The rainbow of the programs' fr_pal: a cosine per channel, squared, with the green floor of fr_safe. */
inline Rgb fractalRainbow (float t) noexcept
{
    constexpr float twoPi = 6.28318f;
    const auto channel = [t] (float offset) noexcept {
        const float c = 0.5f + 0.5f * std::cos (twoPi * (t + offset));
        return c * c;
    };
    Rgb c { channel (0.0f), channel (0.33f), channel (0.67f) };
    c.g = std::max (c.g, 0.39f * c.r - c.b);
    return c;
}

/** The processor frame of a fractal: the centre and the unit (half the frame height, times the aspect when below
    1), divided by the class's portrait zoom as the frame grows tall. */
struct FractalView
{
    float cx = 0.0f, cy = 0.0f, unit = 0.0f;

    FractalView (const DrawArea& area, float zoom) noexcept
    {
        const float aspect = area.height > 0.0f ? area.width / area.height : 1.0f;
        cx = area.x + area.width / 2.0f;
        cy = area.y + area.height / 2.0f;
        unit = area.height / 2.0f * std::min (1.0f, aspect) / (1.0f + (zoom - 1.0f) * tallness (area));
    }

    /** An additive filled disc at the angle and distance (in units) from the centre, y up. */
    void disc (CpuCanvas& canvas, float angle, float distance, float radius, Rgb colour, float opacity) const
    {
        canvas.circle (cx + std::cos (angle) * distance * unit, cy - std::sin (angle) * distance * unit, radius,
                       withAlpha (colour, opacity), true, 0.0f, true);
    }
};

/** A fractal on the music drive: the drive's update is the frame's gate, and the step reads the drive clock's
    advance. The program text starts with the shared colour functions. */
template <class Params, std::size_t blockFloats>
class FractalScene : public PatternScene<Params, blockFloats>
{
public:
    FractalScene (const char* name, const char* fragment, std::uint8_t kits)
        : PatternScene<Params, blockFloats> (name, std::string (glsl::FractalColours_glsl) + fragment, kits)
    {
    }

protected:
    /** The factor on the drive clock's speed. Default: 1. */
    virtual float driveAmount() const noexcept { return 1.0f; }

    bool beginStep (const FrameContext& frame) noexcept override
    {
        const double before = drive.clock;
        if (! drive.update (frame, driveAmount()))
            return false;
        // the clock wraps at 100000: that step counts as none
        clockStep = (float) std::max (0.0, drive.clock - before);
        return true;
    }

    /** The output gain: the section lifts it. */
    float gain() const noexcept { return (0.85f + 0.25f * drive.section) * this->brightness; }

    LuxDrive drive;
    float clockStep = 0.0f;
};

} // namespace vek::visual::v1::scenes
