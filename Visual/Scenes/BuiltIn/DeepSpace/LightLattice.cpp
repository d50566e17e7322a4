/*
 * Glides a camera through an endless crystal of glowing struts, drawn either as sprites on the GPU
 * or as lines on a processor canvas. createGpu() uploads the struts once and draw() sends a block
 * of 36 floats per frame, while drawCpu() projects a smaller set of struts itself. step() works
 * out the shared view, camera, scale, band gains and drop plane that both routes read after
 * advance(). The struts stay around the origin and their pattern repeats with every whole cell, so
 * both routes use just the fractional part of the camera position.
 */
#include "LightLattice.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Contract/RhythmState.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/LightLattice.frag.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/LightLattice.vert.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

namespace vek::visual::v1::scenes
{

// Writes the 16 * (2n)^3 struts of the cells from -n to n - 1 on each axis: 3456 for n 3, 27648
// for n 6. A shorter span gets just the first ones, and the rest of a longer one is left as it
// was.
void makeLatticeStruts (std::span<LatticeStrut> struts, int n) noexcept
{
    // Four nodes per cell, a corner and three face centres, each with four struts toward the
    // corners of a tetrahedron: the bond pattern of diamond. At 0.25 per axis a strut is 0.433
    // cells long.
    constexpr float base[4][3] = { { 0.0f, 0.0f, 0.0f }, { 0.0f, 0.5f, 0.5f }, { 0.5f, 0.0f, 0.5f }, { 0.5f, 0.5f, 0.0f } };
    constexpr float dir[4][3] = { { 1, 1, 1 }, { 1, -1, -1 }, { -1, 1, -1 }, { -1, -1, 1 } };
    std::size_t i = 0;
    for (int x = -n; x < n; ++x)
        for (int y = -n; y < n; ++y)
            for (int z = -n; z < n; ++z)
                for (const auto& b : base)
                    for (int o = 0; o < 4; ++o)
                    {
                        if (i >= struts.size())
                            return;
                        auto& s = struts[i];
                        s.ax = (float) x + b[0];
                        s.ay = (float) y + b[1];
                        s.az = (float) z + b[2];
                        s.orientation = (float) o;
                        s.bx = s.ax + 0.25f * dir[o][0];
                        s.by = s.ay + 0.25f * dir[o][1];
                        s.bz = s.az + 0.25f * dir[o][2];
                        s.random = randU (17u + (std::uint32_t) i * 0x9e3779b1u);
                        ++i;
                    }
}

namespace
{
constexpr float twoPi = 6.28318531f;

#define LATTICE_PARAMETERS(row) \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (lineWidth, 1.0f, 0.4f, 3.0f, "width of the glowing struts") \
    row (cellSize, 0.55f, 0.5f, 1.5f, "size of a crystal cell at rest (smaller = denser crystal)") \
    row (glow, 0.55f, 0.0f, 1.5f, "glow of the struts without bass") \
    row (bassGlow, 0.9f, 0.0f, 2.5f, "how much the bass brightens the struts") \
    row (bandBase, 0.45f, 0.0f, 1.5f, "brightness of an orientation whose band is silent") \
    row (bandGain, 1.1f, 0.0f, 3.0f, "how much its band lights an orientation of struts") \
    row (speed, 0.1f, 0.0f, 0.6f, "glide speed through the crystal in a quiet section") \
    row (sectionSpeed, 0.16f, 0.0f, 0.8f, "how much an intense section speeds the glide up") \
    row (spin, 0.035f, -0.3f, 0.3f, "slow turn of the crystal (rad per second)") \
    row (buildContract, 0.25f, 0.0f, 0.25f, "how much a build-up contracts the crystal") \
    row (dropExpand, 0.12f, 0.0f, 0.5f, "how much a drop expands the crystal")
TAVELIN_SCENE_PARAMETERS (LatticeParameters, LATTICE_PARAMETERS);

inline constexpr int gpuHalfExtent = 6;
inline constexpr int cpuHalfExtent = 3;

class LightLattice final : public TableScene<LatticeParameters>
{
public:
    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        if (! makeProgram (device, "ds_light_lattice", glsl::LightLattice_vert, glsl::LightLattice_frag, 1, program,
                           error))
            return false;
        constexpr float corners[8] = { 0.0f, -1.0f, 1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 1.0f };
        device.createBuffer (quadBuffer, 0, sizeof (corners), corners, false);
        std::vector<LatticeStrut> struts ((size_t) latticeStrutCount (gpuHalfExtent));
        makeLatticeStruts (struts, gpuHalfExtent);
        device.createBuffer (strutBuffer, 0, struts.size() * sizeof (LatticeStrut), struts.data(), false);
        return true;
    }

    GpuHandles handles() noexcept override { return { { &program }, { &quadBuffer, &strutBuffer } }; }

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        advance (frame);
        const CoolWarm c = colours (frame);
        // The 3 by 3 rotation goes out row by row, padded to four floats per row, so the indexes
        // below run in groups of four that have to match the shader.
        for (int r = 0; r < 3; ++r)
        {
            for (int k = 0; k < 3; ++k)
                block[(size_t) (4 * r + k)] = view[(size_t) (3 * r + k)];
            block[(size_t) (4 * r + 3)] = 0.0f;
        }
        // Camera 12.3 and 0.3 show the same picture, and -0.25 becomes 0.75. Subtracting in double
        // before the cast keeps the fraction precise far from the origin.
        for (int k = 0; k < 3; ++k)
            block[(size_t) (12 + k)] = (float) (camera[(size_t) k] - std::floor (camera[(size_t) k]));
        block[15] = scale;
        block[16] = 2.2f;
        block[17] = lineWidth * 0.85f * frame.scaleDpi * std::max (0.6f, (float) frame.height / 1080.0f * 1.6f);
        block[18] = beatAge;
        block[19] = brightness * (0.55f + 0.45f * frame.userIntensity);
        block[20] = block[21] = 0.0f;
        block[22] = dropFront;
        block[23] = frame.dropPulse;
        for (int k = 0; k < 4; ++k)
            block[(size_t) (24 + k)] = bandGains[(size_t) k];
        block[28] = c.cool.r;
        block[29] = c.cool.g;
        block[30] = c.cool.b;
        block[31] = planeOffset;
        block[32] = c.warm.r;
        block[33] = c.warm.g;
        block[34] = c.warm.b;
        block[35] = 0.0f;

        device.draw (recordSpriteCall (program, quadBuffer, strutBuffer, latticeStrutCount (gpuHalfExtent), block));
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        if (! processorStrutsMade)
        {
            makeLatticeStruts (processorStruts, cpuHalfExtent);
            processorStrutsMade = true;
        }
        advance (frame);
        const CoolWarm c = colours (frame);
        const Rgb highlight = paletteColour (frame, 4);
        const float w = area.width, h = area.height;
        const float S = h / 2.0f * (h > 0.0f ? std::min (1.0f, w / h) : 1.0f);
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float b = brightness * (0.55f + 0.45f * frame.userIntensity);
        // Struts fade out by 1.9 cells. The camera sits between 0 and 1 on each axis in a block
        // from -3 to 3, so the block's border lies about two cells off at the nearest and is dim
        // when it comes close.
        const float D = std::min (1.9f * scale, 2.2f);
        float fractional[3];
        for (int k = 0; k < 3; ++k)
            fractional[k] = (float) (camera[(size_t) k] - std::floor (camera[(size_t) k]));
        auto toView = [&] (float x, float y, float z, float* out) {
            const float q[3] = { (x - fractional[0]) * scale, (y - fractional[1]) * scale, (z - fractional[2]) * scale };
            for (int r = 0; r < 3; ++r)
                out[r] = view[(size_t) (3 * r)] * q[0] + view[(size_t) (3 * r + 1)] * q[1] + view[(size_t) (3 * r + 2)] * q[2];
        };
        for (const auto& s : processorStruts)
        {
            float va[3], vb[3];
            toView (s.ax, s.ay, s.az, va);
            toView (s.bx, s.by, s.bz, vb);
            const float za = -va[2], zb = -vb[2];
            // The view looks along negative z. A strut with an end closer than 0.08 is dropped
            // whole, since the projection divides by za and zb.
            if (za < 0.08f || zb < 0.08f)
                continue;
            const float m[3] = { 0.5f * (va[0] + vb[0]), 0.5f * (va[1] + vb[1]), 0.5f * (va[2] + vb[2]) };
            const float U = std::sqrt (m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
            float fade = (1.0f - smoothStep (0.2f * D, D, U)) * smoothStep (0.03f, 0.25f, U);
            fade *= fade;
            if (fade <= 0.0f)
                continue;
            // Shell of light that each beat sends from a point 0.9 ahead of the eye: a beatAge of
            // 0.25 puts it at radius 0.55. The age of 10 used without a tempo makes exp(-22), in
            // effect no light.
            const float fz = m[2] + 0.9f;
            const float rf = 0.15f + 1.6f * beatAge;
            const float xf = (std::sqrt (m[0] * m[0] + m[1] * m[1] + fz * fz) - rf) / (0.07f + 0.05f * beatAge);
            const float front = 1.3f * std::exp (-xf * xf) * std::exp (-2.2f * beatAge);
            float plane = 0.0f;
            if (U < dropFront + 0.3f)
            {
                // Lights struts whose midpoint has x - y equal to planeOffset. Midpoints lie on
                // multiples of 0.25 and planeOffset on multiples of 0.5, so a width of 0.02 picks
                // one sheet and leaves its neighbours dark.
                const float t = (0.5f * (s.ax + s.bx) - 0.5f * (s.ay + s.by) - planeOffset) / 0.02f;
                const float x = 4.0f * (U - dropFront);
                plane = std::exp (-t * t) * frame.dropPulse * (1.2f + 3.0f * std::exp (-x * x));
            }
            const float near = std::clamp (0.7f / std::max (U, 0.1f), 0.4f, 2.0f);
            const int o = (int) s.orientation;
            const float gain = bandGains[(size_t) o];
            const float alpha = std::min (1.0f, ((0.35f + 0.65f * gain) * (plane + front) + 0.24f * gain) * fade * near * 2.2f * b);
            if (alpha < 0.01f)
                continue;
            const Rgb colour = mix (o == 0 || o == 2 ? c.warm : c.cool, highlight, std::clamp ((plane + front) / 2.0f, 0.0f, 1.0f));
            const float points[4] = { cx + va[0] * 1.4f / za * S, cy - va[1] * 1.4f / za * S, cx + vb[0] * 1.4f / zb * S,
                                      cy - vb[1] * 1.4f / zb * S };
            canvas.polyline (points, 2, lineWidth * 1.1f * h / 360.0f, withAlpha (colour, alpha), true);
        }
    }

    // Jumps to the chosen cell size at once; through step() alone the crystal would ease there
    // from the old one.
    void applied() noexcept override
    {
        scale = cellSize;
    }

private:
    // Dims the cool colour by a factor taken from the warm one: a warm luminance of 0.5 gives
    // 0.35, held within 0.05 to 0.45. Both routes call this, which keeps their colours alike.
    static CoolWarm colours (const FrameContext& frame) noexcept
    {
        CoolWarm c = coolAndWarm (frame, 1.0f, 0.3f);
        c.cool = c.cool * std::clamp (0.7f * luminance (c.warm), 0.05f, 0.45f);
        return c;
    }

    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const auto& f = featuresOf (frame);
        const RhythmState* rhythm = frame.rhythm;
        intensity = easeToward (intensity, f.intensity, 2.0f, dt);
        const float build = rhythm != nullptr ? std::clamp (rhythm->buildUp, 0.0f, 1.0f) : 0.0f;
        scale = easeToward (scale, cellSize * (1.0f - build * buildContract) * (1.0f + frame.dropPulse * dropExpand), 0.7f, dt);
        glowLevel = easeToward (glowLevel, glow + std::min (1.2f, f.bass) * bassGlow, 0.2f, dt);
        // Eight bands feed four orientations in pairs: 0 and 1 light orientation 0, 6 and 7
        // orientation 3. glowLevel has to be eased first, as it scales the targets.
        for (size_t k = 0; k < 4; ++k)
            bandGains[k] = easeToward (bandGains[k],
                                       (bandBase + std::min (1.2f, (f.bands[2 * k] + f.bands[2 * k + 1]) / 2.0f) * bandGain) * glowLevel,
                                       0.15f, dt);
        // Turns the phase into seconds: 0.5 at 120 bpm is 0.25 s. The test on bpm also keeps the
        // division away from zero.
        beatAge = rhythm != nullptr && rhythm->bpm > 1.0f ? rhythm->beatPhase * 60.0f / rhythm->bpm : 10.0f;

        spinAngle = std::fmod (spinAngle + spin * dt, twoPi);
        if (spinAngle < 0.0f)
            spinAngle += twoPi;
        const float pitch = 0.42f + 0.18f * std::sin (0.017f * frame.time);
        const float roll = 0.2f * std::sin (0.011f * frame.time + 1.0f);
        const float cy = std::cos (spinAngle), sy = std::sin (spinAngle);
        const float cp = std::cos (pitch), sp = std::sin (pitch);
        const float cr = std::cos (roll), sr = std::sin (roll);
        const float ry[9] = { cy, 0, sy, 0, 1, 0, -sy, 0, cy };
        const float rx[9] = { 1, 0, 0, 0, cp, -sp, 0, sp, cp };
        const float rz[9] = { cr, -sr, 0, sr, cr, 0, 0, 0, 1 };
        float zx[9];
        multiply (rz, rx, zx);
        // The turn about y acts first, then pitch, then roll, so the spin stays about the
        // crystal's own vertical axis.
        multiply (zx, ry, view.data());

        // Dividing by scale turns the speed into cells, so the glide looks equally fast while the
        // crystal contracts or expands.
        const double glide = (double) ((speed + intensity * sectionSpeed) / std::max (scale, 0.01f) * dt);
        for (size_t k = 0; k < 3; ++k)
        {
            // The third view row is the backward axis in lattice coordinates, so subtracting it
            // moves the camera the way it looks.
            camera[k] -= (double) view[6 + k] * glide;
            double shift = 0.0;
            if (camera[k] > 1000.0)
                shift = -1000.0;
            else if (camera[k] < -1000.0)
                shift = 1000.0;
            camera[k] += shift;
            // the drop plane is placed relative to the camera's cell: it moves with the wrap
            if (k == 0)
                planeC += shift;
            else if (k == 1)
                planeC -= shift;
        }

        const std::uint64_t drops = rhythm != nullptr ? rhythm->dropCount : 0;
        // Any change of the count places a new plane, as does the first step. Rounding to a half
        // and adding 0.5 keeps it 0.25 to 0.75 from the camera's own x - y: 0.37 and 0.21 give
        // 0.16, rounded to 0, so planeC is 0.5.
        if (! dropSeen || drops != lastDropCount)
        {
            dropSeen = true;
            lastDropCount = drops;
            planeC = std::round (2.0 * (camera[0] - camera[1])) / 2.0 + 0.5;
        }
        // Counts from the camera's cell as the struts do: planeC 7.5 with the camera in cell x 12,
        // y 5 gives 0.5.
        planeOffset = (float) (planeC - (std::floor (camera[0]) - std::floor (camera[1])));
        const float dropAge = rhythm != nullptr ? rhythm->sinceDrop : 1000.0f;
        dropFront = 0.2f + 1.5f * std::min (4.0f, std::isfinite (dropAge) ? std::max (dropAge, 0.0f) : 4.0f);
    }

    // Row-major 3 by 3 product. out must not be a or b, as it is written while they are still
    // read.
    static void multiply (const float* a, const float* b, float* out) noexcept
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
    }

    std::uint32_t program = 0, quadBuffer = 0, strutBuffer = 0;
    std::array<float, 36> block {};
    std::array<float, 9> view { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    std::array<double, 3> camera { 0.37, 0.21, 0.55 };
    double planeC = 0.5;
    float planeOffset = 0.5f, dropFront = 6.0f, scale = 0.55f, glowLevel = 0.6f, intensity = 0.3f, beatAge = 10.0f;
    float spinAngle = 0.4f;
    std::array<float, 4> bandGains { 0.5f, 0.5f, 0.5f, 0.5f };
    std::uint64_t lastDropCount = 0;
    bool dropSeen = false;
    // Sized with the object and filled on the first drawCpu(), so drawing does not have to
    // allocate it.
    std::vector<LatticeStrut> processorStruts = std::vector<LatticeStrut> ((size_t) latticeStrutCount (cpuHalfExtent));
    bool processorStrutsMade = false;
};
} // namespace

std::unique_ptr<Scene> createLightLattice()
{
    return std::unique_ptr<Scene> (new (std::nothrow) LightLattice());
}

} // namespace vek::visual::v1::scenes
