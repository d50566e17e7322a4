#include "FractalSpirals.h"

#include "Visual/Scenes/BuiltIn/Fractals/FractalScene.h"
#include "Visual/Scenes/BuiltIn/Fractals/FractalSpirals.frag.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define FRACTAL_SPIRALS_PARAMETERS(row) \
    row (speed, 1.0f, 0.0f, 3.0f, "dive speed") \
    row (brightness, 1.0f, 0.3f, 2.0f, "overall brightness") \
    row (depth, 3.4f, 1.0f, 3.5f, "deepest zoom, as a power of ten") \
    row (density, 1.0f, 0.3f, 3.0f, "how many colour bands per escape step") \
    row (flow, 1.0f, 0.0f, 4.0f, "how fast the colours flow outward (the bass adds to it)") \
    row (glow, 1.0f, 0.0f, 2.5f, "glow of the filaments") \
    row (beat, 1.0f, 0.0f, 2.5f, "how much a beat brightens the filaments") \
    row (hue, 0.0f, 0.0f, 1.0f, "start of the rainbow") \
    row (spin, 0.02f, -0.3f, 0.3f, "rotation speed (radians per second)")
// clang-format on
TAVELIN_SCENE_PARAMETERS (FractalSpiralsParameters, FRACTAL_SPIRALS_PARAMETERS);

constexpr double twoPi = 6.283185307179586;

struct Point
{
    double re = 0.0, im = 0.0;
};

// spiral regions on the set's edge, in the complex plane
constexpr Point targets[4] = {
    { -0.743643887, 0.131825904 }, { -0.745428, 0.113009 }, { 0.282, -0.0101 }, { -1.25066, 0.02012 }
};

class FractalSpirals final : public FractalScene<FractalSpiralsParameters, 12>
{
public:
    FractalSpirals() : FractalScene ("fr_fractal_spirals", glsl::FractalSpirals_frag, 1) {}

private:
    float driveAmount() const noexcept override { return speed; }

    void step (const FrameContext& frame) noexcept override
    {
        const double d = clockStep;
        const float dt = sceneStep (frame.dt);

        // one dive and return per 70 s of drive time; the next region is picked at the most zoomed-out moment
        zoomPhase += d * twoPi / 70.0;
        if (zoomPhase > twoPi)
        {
            zoomPhase -= twoPi;
            target = (target + 1) % 4;
        }
        const double h = 0.5 - 0.5 * std::cos (zoomPhase);
        viewRadius = 1.5 * std::pow (10.0, -(double) depth * h);

        // the whole dive goes straight into the region; the move to a new one happens while zoomed out
        const Point& goal = targets[target];
        if (h > 0.05)
        {
            centre = goal;
        }
        else
        {
            const double share = 1.0 - std::exp (-d / 0.6);
            centre.re += (goal.re - centre.re) * share;
            centre.im += (goal.im - centre.im) * share;
        }

        // turn and colour flow run on real time, so they go on when "speed" stops the dive
        rotation = std::fmod (rotation + dt * spin, (float) twoPi);
        if (rotation < 0.0f)
            rotation += (float) twoPi;
        flowPhase = std::fmod (flowPhase + (0.4f + 1.6f * drive.bass + 2.0f * drive.drop) * dt * 0.05f * flow, 1.0f);
    }

    void fillBlock (const FrameContext&) noexcept override
    {
        setMember (0, (float) centre.re, (float) centre.im, (float) viewRadius, rotation);
        setMember (1, flowPhase, drive.beat * beat, drive.treble, gain());
        setMember (2, density, glow, hue, fractalSpiralsLimit (viewRadius));
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext&) override
    {
        const FractalView view (area, 1.0f);
        for (int n = 8; n >= 1; --n)
        {
            const float f = (float) n / 8.0f;
            view.disc (canvas, 0.0f, 0.0f, 1.2f * f * view.unit, fractalRainbow (0.6f * f + hue - flowPhase), 0.25f);
        }
    }

    Point centre { -0.75, 0.0 };
    double viewRadius = 1.5;
    double zoomPhase = 0.0;
    float rotation = 0.0f;
    float flowPhase = 0.0f;
    int target = 0;
};
} // namespace

float fractalSpiralsLimit (double viewRadius) noexcept
{
    // a whole count of iterations; the program never runs more than 600 whatever it is given
    return (float) std::floor (std::clamp (75.0 * std::log10 (1.5 / viewRadius) + 110.0, 110.0, 420.0));
}

std::unique_ptr<Scene> createFractalSpirals()
{
    return std::unique_ptr<Scene> (new (std::nothrow) FractalSpirals());
}

} // namespace vek::visual::v1::scenes
