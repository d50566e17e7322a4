/*
 * Moves a camera along a corridor of evenly spaced frames that light up in four groups to the beat
 * clock. The base class updates the flight, then step advances the ripple phase and the sway, and
 * fillBlock hands both to the block together with the flight's values. picture draws its own
 * version from the flight's position and beat clock: four long edges, then the frames with a
 * fainter reflection below. It reads neither sway nor ripple phase, so its camera stays centred
 * and its reflections are still.
 */
#include "LightCorridor.h"

#include "Visual/Scenes/BuiltIn/Tunnels/LightCorridor.frag.h"
#include "Visual/Scenes/BuiltIn/Tunnels/TunnelLines.glsl.h"
#include "Visual/Scenes/BuiltIn/Tunnels/TunnelScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define LIGHT_CORRIDOR_PARAMETERS(row) \
    row (speed, 2.6f, 0.0f, 8.0f, "flight speed along the corridor") \
    row (surge, 1.2f, 0.0f, 4.0f, "how much a drop surges the flight forward") \
    row (focal, 1.5f, 0.6f, 3.0f, "lens focal length: lower = wider view, a deeper corridor") \
    row (brightness, 1.0f, 0.2f, 2.0f, "overall brightness") \
    row (sway, 1.0f, 0.0f, 3.0f, "how far the camera sways from side to side") \
    row (rippleSpeed, 1.0f, 0.0f, 4.0f, "how fast the reflections ripple on the floor") \
    row (treble, 1.0f, 0.0f, 3.0f, "how much the treble widens the floor ripples")
// clang-format on
TAVELIN_SCENE_PARAMETERS (LightCorridorParameters, LIGHT_CORRIDOR_PARAMETERS);

// 1000 is a multiple of 4, so the colour groups, taken from the frame index modulo 4, continue in
// step across the wrap.
constexpr double wrapDistance = 1600.0; // 1000 frame spacings
constexpr double spacing = 1.6;

// Groups 0 to 2 take a palette colour of their own; group 3 falls to the default, halfway between
// the first two.
Rgb groupColour (const FrameContext& frame, int group) noexcept
{
    const Rgb primary = paletteColour (frame, 2), secondary = paletteColour (frame, 3);
    switch (group)
    {
        case 0: return primary;
        case 1: return secondary;
        case 2: return paletteColour (frame, 4);
        default: return mix (primary, secondary, 0.5f);
    }
}

// Counts up from the next lower whole number, so negative input works too: -0.75 gives 0.25, where
// fmod would give -0.75. The beat phase in picture needs this during the first beats.
float fraction (float x) noexcept
{
    return x - std::floor (x);
}

class LightCorridor final : public TunnelScene<LightCorridorParameters, 12>
{
public:
    LightCorridor()
        : TunnelScene ("light_corridor", std::string (glsl::TunnelLines_glsl) + glsl::LightCorridor_frag, 1,
                       wrapDistance)
    {
    }

private:
    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        // The speed follows the raw treble; the treble parameter scales only the value passed on
        // in fillBlock. At treble 0.5 the phase gains 0.35 per second.
        ripplePhase = std::fmod (ripplePhase + dt * rippleSpeed * (0.15f + 0.4f * featuresOf (frame).treble), 1024.0f);
        const float c = flight.clock;
        // The peak is 0.35 times sway. Even at the largest sway of 3 that is 1.05, inside the
        // frames' half width of 1.35.
        swayX = (0.07f * std::sin (0.29f * c + 1.3f) + 0.28f * std::sin (0.11f * c)) * sway;
        swayY = 0.07f * sway * std::sin (0.17f * c + 0.4f);
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        setMember (0, distance(), swayX, focal, gain (frame));
        setMember (1, flight.beatClock, flight.intensity, flight.drop, flight.buildUp);
        setMember (2, flight.level, featuresOf (frame).treble * treble, ripplePhase, swayY);
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        if (area.width <= 0.0f || area.height <= 0.0f)
            return;
        const TunnelView view (area);
        const float F = focal, g = gain (frame);

        // the corridor's four long edges
        const auto edgeColour = withAlpha (paletteColour (frame, 1) * 2.0f, std::clamp (0.4f * g, 0.0f, 1.0f));
        for (const auto& [x, y] : { std::pair { -1.75f, -0.8f }, std::pair { 1.75f, -0.8f }, std::pair { -1.75f, 1.35f },
                                    std::pair { 1.75f, 1.35f } })
        {
            // A straight edge stays straight in perspective, so two points are enough. The near
            // end lies at depth 0.6 because the projection divides by depth.
            const CanvasPoint a = view.at (x, y, 0.6f, F), b = view.at (x, y, 40.0f, F);
            const float line[4] = { a.x, a.y, b.x, b.y };
            canvas.polyline (line, 2, 1.0f, edgeColour, true);
        }

        // the frames from the far end toward the viewer, each with its floor mirror
        const double rows = std::floor (flight.position / spacing);
        for (int n = 17; n >= 0; --n)
        {
            const double index = (double) n + rows;
            // The depth of the frame ahead of the eye. At position 4.0 rows is 2: n = 0 gives 3.2
            // - 4.0 = -0.8 and is skipped, n = 1 gives 0.8 and n = 17 gives 26.4.
            const auto O = (float) (index * spacing - flight.position);
            if (O < 0.3f)
                continue;
            const int P = (int) std::fmod (index, 4.0);
            // The beats since this group last lit, from 0 up to 4. At beat clock 5 group 2 has
            // just lit (0), group 3 lit one beat ago, group 0 two and group 1 three. The groups
            // thus light in falling order, which carries the light from frame to frame toward the
            // viewer.
            const float ph = fraction ((flight.beatClock - (float) (3 - P)) / 4.0f) * 4.0f;
            const float rise = std::clamp (ph / 0.18f, 0.0f, 1.0f);
            // Rises within 0.18 of a beat and then decays to a floor of 0.3: without a drop it is
            // about 1.14 at phase 0.18 and 0.55 at phase 1. By phase 4 it is back near 0.3, so the
            // restart is not seen as a jump.
            const float light =
                (std::exp (-1.5f * ph) * rise * rise * (3.0f - 2.0f * rise) * 1.1f + 0.3f) * (1.0f + 0.8f * flight.drop);
            const float X = F / O * view.unit;
            const float fog = std::exp (-0.06f * O);
            const Rgb colour = groupColour (frame, P);
            const float frameLine[10] = { view.cx - 1.35f * X, view.cy + 0.8f * X,  view.cx - 1.35f * X,
                                          view.cy - 1.05f * X, view.cx + 1.35f * X, view.cy - 1.05f * X,
                                          view.cx + 1.35f * X, view.cy + 0.8f * X,  view.cx - 1.35f * X,
                                          view.cy + 0.8f * X };
            canvas.polyline (frameLine, 5, std::clamp (0.06f * X, 1.0f, 6.0f),
                             withAlpha (colour, std::clamp (0.9f * fog * light * g, 0.0f, 1.0f)), true);
            const float mirror[8] = { view.cx - 1.35f * X, view.cy + 0.8f * X,  view.cx - 1.35f * X, view.cy + 2.65f * X,
                                      view.cx + 1.35f * X, view.cy + 2.65f * X, view.cx + 1.35f * X, view.cy + 0.8f * X };
            canvas.polyline (mirror, 4, std::clamp (0.08f * X, 1.0f, 8.0f),
                             withAlpha (colour, std::clamp (0.25f * fog * light * g, 0.0f, 1.0f)), true);
        }
    }

    float ripplePhase = 0.0f;
    float swayX = 0.0f, swayY = 0.0f;
};
} // namespace

// The result is empty if the scene's memory cannot be allocated.
std::unique_ptr<Scene> createLightCorridor()
{
    return std::unique_ptr<Scene> (new (std::nothrow) LightCorridor());
}

} // namespace vek::visual::v1::scenes
