#pragma once

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/FlightState.h"
#include "Visual/Scenes/BuiltIn/Kit/PatternScene.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

/** The scenes that fly forward through a space closing round the view axis: what they share beyond the pattern
    scene. Their parameters begin with the fields speed, surge, focal and brightness. */
namespace vek::visual::v1::scenes
{

/** The depth ages of up to four recent beats become waves; a wave older than its limit has strength 0. */
inline bool waveAlive (float age, float limit) noexcept
{
    return age < limit;
}

/** The processor frame of a tunnel: the centre and the scene unit in pixels (a tall frame takes the width). */
struct TunnelView
{
    float cx = 0.0f, cy = 0.0f, unit = 0.0f;

    explicit TunnelView (const DrawArea& area) noexcept
    {
        const float shrink = area.height > 0.0f && area.width / area.height < 1.0f ? area.width / area.height : 1.0f;
        cx = area.x + area.width / 2.0f;
        cy = area.y + area.height / 2.0f;
        unit = area.height / 2.0f * shrink;
    }

    /** The pixel of the point at lateral offset (x, y) and depth z, seen with focal length f. */
    CanvasPoint at (float x, float y, float z, float f) const noexcept
    {
        const float k = f / z * unit;
        return { cx + x * k, cy - y * k };
    }
};

/** A tunnel on the flight state: the flight steps first, and its own frame guard is the scene's. The class's step
    then advances its phases and eases its values. */
template <class Params, std::size_t blockFloats>
class TunnelScene : public PatternScene<Params, blockFloats>
{
public:
    TunnelScene (const char* name, std::string fragment, std::uint8_t kits, double wrapDistance, float gainBase = 0.55f,
                 float gainSpan = 0.45f)
        : PatternScene<Params, blockFloats> (name, std::move (fragment), kits),
          wrap (wrapDistance),
          gainA (gainBase),
          gainB (gainSpan)
    {
    }

protected:
    bool beginStep (const FrameContext& frame) noexcept override
    {
        return flight.update (frame, this->speed, this->surge, wrap);
    }

    float gain (const FrameContext& frame) const noexcept
    {
        return outputGain (this->brightness, frame.userIntensity, gainA, gainB);
    }

    /** The distance flown, for the program: wrapped in double, handed over in float. */
    float distance() const noexcept { return (float) flight.position; }

    FlightState flight;

private:
    double wrap;
    float gainA, gainB;
};

} // namespace vek::visual::v1::scenes
