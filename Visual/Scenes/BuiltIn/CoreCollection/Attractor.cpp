#include "Attractor.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Attractor.frag.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Attractor.vert.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
constexpr float pi = 3.14159265f;
constexpr float stepSize = 0.0045f;
constexpr int vertexFloats = 5;

#define ATTRACTOR_PARAMETERS(row) \
    row (speed, 1.0f, 0.1f, 4.0f, "speed of the flow along the trajectory") \
    row (rho, 24.0f, 14.0f, 40.0f, "Lorenz rho without sound: the shape of the two lobes") \
    row (length, 1.0f, 0.1f, 1.0f, "length of the visible trail (share of the 4000 points)") \
    row (size, 0.034f, 0.015f, 0.07f, "size of the attractor on screen") \
    row (spin, 0.18f, -1.0f, 1.0f, "turning speed of the view") \
    row (lineWidth, 2.6f, 0.8f, 8.0f, "width of the line in pixels") \
    row (brightness, 1.0f, 0.2f, 3.0f, "brightness of the trail") \
    row (onset, 1.0f, 0.0f, 3.0f, "how much an onset brightens the trail") \
    row (nudge, 2.0f, 0.0f, 6.0f, "how hard an onset pushes the point toward the other lobe") \
    row (bass, 0.15f, 0.0f, 0.6f, "how much the bass enlarges the attractor") \
    row (trail, 0.35f, 0.0f, 0.95f, "trail of the previous frames (feedback decay)")
TAVELIN_SCENE_PARAMETERS (AttractorParameters, ATTRACTOR_PARAMETERS);

/** Float arrays sized once, aligned for vector code; nothing is allocated per frame. */
struct AlignedFloats
{
    explicit AlignedFloats (std::size_t n)
        : data (static_cast<float*> (::operator new (n * sizeof (float), std::align_val_t { 32 })))
    {
        std::fill (data, data + n, 0.0f);
    }

    ~AlignedFloats() { ::operator delete (data, std::align_val_t { 32 }); }

    AlignedFloats (const AlignedFloats&) = delete;
    AlignedFloats& operator= (const AlignedFloats&) = delete;

    float* data;
};

class Attractor final : public TableScene<AttractorParameters>
{
public:
    ~Attractor() override = default;

    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        if (! makeProgram (device, "attractor", glsl::Attractor_vert, glsl::Attractor_frag, 1, program, error))
            return false;
        device.createBuffer (vertexBuffer, 0, (std::uint64_t) attractorPoints * 2 * vertexFloats * sizeof (float),
                             vertices.data, true);
        return true;
    }

    GpuHandles handles() noexcept override { return { { &program }, { &vertexBuffer } }; }

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        simulate (frame);
        const float aspect = (float) frame.width / (float) std::max (frame.height, 1);
        const int c = project (frame, aspect);
        if (c < 2)
            return;

        const auto& f = featuresOf (frame);
        const float half = (1.6f * frame.macros[3] + lineWidth) * frame.scaleDpi / (0.5f * (float) std::max (frame.height, 1));
        const float glow = 0.3f * f.levelSlow + 0.9f * f.level + 0.4f;
        const float boost = onset * f.onsetPulse + 1.0f;
        const float* p = projected.data;
        for (int i = 0; i < c; ++i)
        {
            const int a = std::max (i - 1, 0), b = std::min (i + 1, c - 1);
            const float dx = p[b * 2] - p[a * 2], dy = p[b * 2 + 1] - p[a * 2 + 1];
            const float r = std::sqrt (dx * dx + dy * dy);
            const float nx = r > 1e-7f ? -dy / r : 0.0f, ny = r > 1e-7f ? dx / r : 1.0f;
            const float u = (float) i / (float) (c - 1);
            for (int k = 0; k < 2; ++k)
            {
                const float side = k == 0 ? -1.0f : 1.0f;
                float* v = &vertices.data[(size_t) (i * 2 + k) * vertexFloats];
                v[0] = (p[i * 2] + side * half * nx) / aspect;
                v[1] = p[i * 2 + 1] + side * half * ny;
                v[2] = u;
                v[3] = u * u * glow * boost * brightness;
                v[4] = side;
            }
        }
        device.updateBuffer (vertexBuffer, 0, (std::uint64_t) c * 2 * vertexFloats * sizeof (float), vertices.data);

        render::DrawCall call;
        call.program = program;
        call.primitive = render::Primitive::triangleStrip;
        call.count = 2 * c;
        call.vertexBuffer = vertexBuffer;
        call.vertexLayout.attributes[0] = { 2, 0 };
        call.vertexLayout.attributes[1] = { 3, 8 };
        call.vertexLayout.count = 2;
        call.vertexLayout.stride = vertexFloats * sizeof (float);
        device.draw (call);
    }

    FeedbackHint feedback (const FrameContext& frame) override
    {
        FeedbackHint hint;
        hint.decay = trail + 0.3f * frame.macros[2];
        hint.zoom = 1.0f + 0.004f * (frame.features != nullptr ? frame.features->onsetPulse : 0.0f);
        return hint;
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        FrameContext capped = frame;
        capped.detail = std::fmin (frame.detail, 0.4f);
        simulate (capped);
        const int c = project (capped, area.width / std::fmax (area.height, 1.0f));
        if (c < 2)
            return;

        const auto& f = featuresOf (frame);
        const float x0 = area.x + area.width / 2.0f, y0 = area.y + area.height / 2.0f, half = area.height / 2.0f;
        const Rgb primary = paletteColour (frame, 2), secondary = paletteColour (frame, 3);
        const float* p = projected.data;
        for (int piece = 0; piece < 10; ++piece)
        {
            const int from = piece * c / 10, to = std::min ((piece + 1) * c / 10 + 1, c);
            int n = 0;
            for (int i = from; i < to; i += 2, ++n)
            {
                canvasPoints.data[n * 2] = x0 + p[i * 2] * half;
                canvasPoints.data[n * 2 + 1] = y0 - p[i * 2 + 1] * half;
            }
            if (n < 2)
                continue;
            const float u = ((float) piece + 0.5f) / 10.0f;
            const float alpha = std::clamp (u * u * (0.9f * f.level + 0.4f) * (f.onsetPulse * onset + 1.0f) * 0.9f * brightness,
                                            0.0f, 1.0f);
            const Rgb colour = mix (primary, secondary, u);
            canvas.glow (canvasPoints.data, n, 3.0f, withAlpha (colour, alpha * 0.5f));
            canvas.polyline (canvasPoints.data, n, 1.3f, withAlpha (colour, alpha), true);
        }
    }

private:
    // runs on every drawing call: the engine draws this scene on one path per frame
    void simulate (const FrameContext& frame) noexcept
    {
        const auto& f = featuresOf (frame);
        const float rhoNow = f.level * 6.0f + rho + frame.macros[1] * 4.0f;
        if (f.onsetCountSeen != lastOnsets)
        {
            push += f.onsetPulse * nudge;
            lastOnsets = f.onsetCountSeen;
        }

        const float s = ((f.level + 0.3f) * 22.0f * (frame.macros[1] + 0.5f) + 6.0f) * speed
                        * std::fmin (sceneStep (frame.dt), 0.1f) * 60.0f + remainder;
        const int n = std::isfinite (s) && s > 0.0f ? (int) std::fmin (s, 1.0e6f) : 0;
        remainder = std::isfinite (s) && s > 0.0f ? s - (float) n : 0.0f;
        const int steps = std::min (n, attractorMaxSteps);

        constexpr float sigma = 10.0f, beta = 2.6666667f, h = stepSize, half = 0.5f * stepSize;
        for (int i = 0; i < steps; ++i)
        {
            const float yp = y + 0.06f * push;
            push *= 0.94f;
            const float dx = sigma * (yp - x), dy = x * (rhoNow - z) - yp, dz = x * yp - beta * z;
            const float mx = x + half * dx, my = yp + half * dy, mz = z + half * dz;
            const float ex = sigma * (my - mx), ey = mx * (rhoNow - mz) - my, ez = mx * my - beta * mz;
            x += h * ex;
            y = yp + h * ey;
            z += h * ez;

            float* t = &trail3.data[head * 3];
            t[0] = x;
            t[1] = y;
            t[2] = z;
            head = (head + 1) % attractorPoints;
            filled = std::min (filled + 1, attractorPoints);
        }
    }

    /** The newest visible points, oldest first, in clip units before the aspect; gives their count. */
    int project (const FrameContext& frame, float aspect) noexcept
    {
        const float wanted = (0.65f * frame.detail + 0.35f) * (float) attractorPoints * length;
        // a hair above the product so that shares like 0.35 x 4000 x 0.1 count all their points
        const int shown = std::isfinite (wanted) ? (int) (std::clamp (wanted, 0.0f, (float) attractorPoints) + 1e-3f) : 0;
        const int c = std::min (filled, shown);
        if (c < 2)
            return c;

        const float bassNow = frame.features != nullptr ? frame.features->bass : 0.0f;
        const float a = frame.phase * spin;
        const float ca = std::cos (a), sa = std::sin (a);
        const float w = (bassNow * bass + 1.0f) * size;
        const float tall = std::clamp ((1.0f - aspect) * 16.0f / 7.0f, 0.0f, 1.0f);
        const float ct = std::cos (tall * pi / 2.0f), st = std::sin (tall * pi / 2.0f);
        const float shrink = (aspect - 1.0f) * tall + 1.0f;
        for (int i = 0; i < c; ++i)
        {
            const float* t = &trail3.data[((head - c + i + attractorPoints) % attractorPoints) * 3];
            const float q = 3.0f - (t[1] * ca - t[0] * sa) * 0.03f;
            float X = (t[1] * sa + t[0] * ca) * w * 3.0f / q;
            float Y = (t[2] - 25.0f) * w * 3.0f / q;
            if (tall > 0.0f)
            {
                const float tx = X * ct - Y * st, ty = Y * ct + X * st;
                X = tx * shrink;
                Y = ty * shrink;
            }
            projected.data[i * 2] = X;
            projected.data[i * 2 + 1] = Y;
        }
        return c;
    }

    std::uint32_t program = 0;
    std::uint32_t vertexBuffer = 0;
    AlignedFloats trail3 { (size_t) attractorPoints * 3 };
    AlignedFloats projected { (size_t) attractorPoints * 2 };
    AlignedFloats vertices { (size_t) attractorPoints * 2 * vertexFloats };
    AlignedFloats canvasPoints { (size_t) attractorPoints * 2 };
    int head = 0;
    int filled = 0;
    float x = 0.1f, y = 0.0f, z = 20.0f;
    float remainder = 0.0f;
    float push = 0.0f;
    std::int32_t lastOnsets = 0;
};
} // namespace

std::unique_ptr<Scene> createAttractor()
{
    return std::make_unique<Attractor>();
}

} // namespace vek::visual::v1::scenes
