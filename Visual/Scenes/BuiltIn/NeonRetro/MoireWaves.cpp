/*
 * Draws three overlapping families of thin lines, two of circles and one of parallels, whose
 * crossings make bands that follow the music. step turns the spectrum, level, bass and stereo
 * width into eased fields. fillBlock packs those fields into 20 floats for the fragment program,
 * while picture draws from the same fields on a CpuCanvas. Both outputs only read the state, so
 * motion belongs in step. The canvas picture leaves its lines unbent: there the lens only shifts
 * the centres of the circles and of the onset rings.
 */
#include "MoireWaves.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/PatternScene.h"
#include "Visual/Scenes/BuiltIn/NeonRetro/MoireWaves.frag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define MOIRE_WAVES_PARAMETERS(row) \
    row (density, 1.0f, 0.2f, 2.0f, "line density: 1 = the dense original, below 1 fewer, wider-spaced lines that also drift slower") \
    row (lineWidth, 0.95f, 0.4f, 3.0f, "line half width in pixels at 1080 lines (x1.5)") \
    row (brightness, 0.42f, 0.1f, 1.2f, "overall brightness") \
    row (speed, 1.0f, 0.0f, 4.0f, "drift speed of the three line families") \
    row (lens, 1.0f, 0.0f, 2.5f, "strength of the moving lens that bends the lines") \
    row (lensSize, 0.8f, 0.2f, 2.0f, "size of the lens") \
    row (bass, 0.75f, 0.0f, 2.0f, "how much the bass brightens the lines")
// clang-format on
TAVELIN_SCENE_PARAMETERS (MoireWavesParameters, MOIRE_WAVES_PARAMETERS);

/** A drift phase beyond 1000 cycles keeps only its fraction: the lines look the same, and float keeps its steps. */
float boundedPhase (float p) noexcept
{
    // Subtracting the floor also brings a negative phase into 0..1: -1000.25 becomes 0.75.
    return std::fabs (p) > 1000.0f ? p - std::floor (p) : p;
}

float fraction (float p) noexcept
{
    return p - std::floor (p);
}

struct Point
{
    float x = 0.0f, y = 0.0f;
};

class MoireWaves final : public PatternScene<MoireWavesParameters, 20>
{
public:
    MoireWaves() : PatternScene ("nr_moire_waves", glsl::MoireWaves_frag, 1) {}

private:
    // This is the only assignment of densityScale, which scales the line counts and the drift
    // alike.
    void applied() noexcept override { densityScale = density; }

    void settle (const FrameContext& frame) noexcept override
    {
        // The seed picks one of 1000 steps of a full turn, so seed 250 starts the sideways swing
        // of both circle centres at 1.5708, a quarter turn on.
        seedPhase = (float) (frame.seed % 1000u) * 0.0062832f;
        freq = { 11.0f, 11.5f, 12.0f };
    }

    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const SmoothedFeatures& features = featuresOf (frame);
        const float T = frame.phase;

        // each family's density follows a third of the spectrum
        constexpr int firstBin[3] = { 0, 10, 21 }, lastBin[3] = { 9, 20, 31 };
        constexpr float offset[3] = { 10.0f, 10.7f, 7.0f };
        for (size_t i = 0; i < 3; ++i)
        {
            float sum = 0.0f;
            for (int b = firstBin[i]; b <= lastBin[i]; ++b)
                sum += features.spectrum[(size_t) b];
            // An average of 0.08 or less counts as silence and about 0.64 as full. An average of
            // 0.36 gives 0.504, so the first family heads for 9 * 0.504 + 10 = 14.5.
            const float g = std::clamp ((sum / (float) (lastBin[i] - firstBin[i] + 1) - 0.08f) * 1.8f, 0.0f, 1.0f);
            freq[i] = easeToward (freq[i], 9.0f * g + offset[i], 0.7f, dt);
        }

        // The phases count line spacings, not distance. While f adds up to 1, the first family
        // moves 0.245 spacings in silence and 0.49 at level 1, the second runs backwards by 0.28
        // and the third creeps on by 0.15.
        const float f = dt * densityScale * speed;
        phase[0] = boundedPhase (phase[0] + (0.7f + 0.7f * features.level) * 0.35f * f);
        phase[1] = boundedPhase (phase[1] - 0.28f * f);
        phase[2] = boundedPhase (phase[2] + 0.15f * f);

        centreA = { 0.28f * std::sin (0.071f * T + seedPhase), 0.18f * std::sin (0.053f * T + 1.3f) };
        centreB = { 0.12f - 0.3f * std::sin (0.063f * T + 0.6f + seedPhase), 0.22f * std::sin (0.047f * T + 2.1f) };
        // The last term grows with T without end, so fmod holds the angle within one turn;
        // dropping whole turns changes neither cosine nor sine.
        lineAngle = std::fmod (0.35f + 0.08f * std::sin (0.031f * T) + 0.012f * T, 6.2831855f);

        // wider stereo moves the lens to the right
        widthLevel = easeToward (widthLevel, std::clamp (1.8f * features.width, 0.0f, 1.0f), 0.35f, dt);
        // The aspect ratio, but at least 1, lets the lens travel further on a wide frame. The
        // inner max keeps a zero height from dividing.
        const float K = std::max ((float) frame.width / (float) std::max (1, frame.height), 1.0f);
        // At a widthLevel of 0.3 only the sine moves the lens sideways; 0 adds 0.24 K to the left
        // and 1 adds 0.56 K to the right.
        lensCentre = { (0.2f * std::sin (0.09f * T + 0.4f) + 0.8f * (widthLevel - 0.3f)) * K,
                       0.25f * std::sin (0.067f * T + 1.9f) };
        lensStrength = (0.48f + 0.16f * std::sin (0.11f * T + 0.7f)) * lens;

        // Bass 0.5 with the default parameter aims for 0.7 + 0.65 * 0.75 = 1.19. Silence settles
        // at 0.7 rather than zero, so the lines stay visible.
        bassGain =
            easeAttackRelease (bassGain, 0.7f + std::clamp (1.3f * features.bass, 0.0f, 1.0f) * bass, 0.05f, 0.2f, dt);
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        // Five members of four floats fill the 20 given to the base class. Their order is a layout
        // shared with the program, so both must change together.
        setMember (0, lensCentre.x, lensCentre.y, lensStrength, lensSize);
        setMember (1, densityScale * freq[0], densityScale * freq[1], densityScale * freq[2],
                   outputGain (brightness, frame.userIntensity));
        // The fourth value is the line half width. At scaleDpi 1 the default gives 1.425 pixels at
        // 1080 lines; 540 lines would give 0.71 and are held at 0.85.
        setMember (2, phase[0], phase[1], phase[2],
                   std::max (0.85f, frame.scaleDpi * lineWidth * 1.5f * (float) frame.height / 1080.0f));
        setMember (3, centreB.x, centreB.y, lineAngle, bassGain);
        setMember (4, centreA.x, centreA.y, 0.0f, 0.0f);
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const float w = area.width, h = area.height;
        if (w <= 0.0f || h <= 0.0f)
            return;
        const float e = std::min (1.0f, w / h);
        // e * h is the shorter side, so one scene unit is half of it in pixels.
        const float U = e * h / 2.0f;
        const float l = h / 540.0f + 1.0f;
        const float m = (0.55f + 0.45f * frame.userIntensity) * bassGain;
        // The way from the centre to a corner in units of U: 2.04 for 16:9 and for 9:16 alike.
        const float halfDiagonal = std::sqrt (1.0f / (e * e) + (w / h / e) * (w / h / e));
        const float E = 1.15f * (halfDiagonal + 0.3f);
        const auto spacing = [&] (float f, float c) {
            // The result is lines per unit. The cap of U / 4 keeps neighbours at least 4 pixels
            // apart, and c sets a lower bound: freq 11 at density 1 gives 2.86, so the circles use
            // 4.5 until freq passes 17.3.
            return std::min (U / 4.0f, std::max (0.26f * f * densityScale, c * densityScale));
        };
        const Rgb primary = paletteColour (frame, 2), secondary = paletteColour (frame, 3);

        // the circle families, their centres shifted towards the lens
        const Point centres[2] = { { centreA.x + 0.4f * lensCentre.x, centreA.y + 0.4f * lensCentre.y },
                                   { centreB.x + 0.4f * lensCentre.x, centreB.y + 0.4f * lensCentre.y } };
        for (size_t family = 0; family < 2; ++family)
        {
            const float k = spacing (freq[family], 4.5f);
            const float start = fraction (phase[family]);
            const CanvasPoint at = toPixel (area, centres[family].x, centres[family].y, 1.0f);
            const auto colour = withAlpha (family == 0 ? primary : secondary, 0.3f * m);
            // A rising start pushes the rings outward. When it wraps from 1 to 0, ring n + 1 takes
            // over the place of ring n, so nothing jumps.
            for (int n = 0; ((float) n + start) / k <= E; ++n)
            {
                const float radius = ((float) n + start) / k;
                if (radius >= 0.02f)
                    canvas.circle (at.x, at.y, radius * U, colour, false, l, true);
            }
        }

        // the straight family, across the whole frame
        const float k = spacing (freq[2], 3.5f);
        const float H = halfDiagonal + 0.3f;
        const float cosA = std::cos (lineAngle), sinA = std::sin (lineAngle);
        // With k 3.5 and H 2.34 this is 8, and i runs from -9 to 9; the extra line at each end
        // covers the shift by start.
        const auto lines = (int) (k * H);
        const float start = fraction (phase[2]);
        const auto colour = withAlpha (mix (primary, secondary, 0.5f), 0.22f * m);
        for (int i = -lines - 1; i <= lines + 1; ++i)
        {
            const float along = ((float) i + start) / k;
            const CanvasPoint a = toPixel (area, cosA * along - sinA * H, sinA * along + cosA * H, 1.0f);
            const CanvasPoint b = toPixel (area, cosA * along + sinA * H, sinA * along - cosA * H, 1.0f);
            const float line[4] = { a.x, a.y, b.x, b.y };
            canvas.polyline (line, 2, l, colour, true);
        }

        // onset rings from the lens side of the middle
        const CanvasPoint middle = toPixel (area, 0.4f * lensCentre.x, 0.4f * lensCentre.y, 1.0f);
        for (size_t j = 0; j < 2; ++j)
        {
            const float age = frame.onsetAges[j];
            // A ring starts at 0.1 U and has grown to 2.35 U at age 1.8, where its opacity is down
            // to about 0.045 and it can be dropped unnoticed.
            if (age <= 1.8f)
                canvas.circle (middle.x, middle.y, (0.1f + 1.25f * age) * U,
                               withAlpha (paletteColour (frame, 4), 0.8f * std::exp (-1.6f * age)), false, 1.6f * l,
                               true);
        }
    }

    float densityScale = 1.0f;
    std::array<float, 3> freq { 11.0f, 11.5f, 12.0f };
    std::array<float, 3> phase {};
    Point centreA, centreB;
    float lineAngle = 0.35f;
    Point lensCentre;
    float lensStrength = 0.4f;
    // This is the level that adds no sideways offset, so a new scene starts with the lens near the
    // middle.
    float widthLevel = 0.3f;
    float bassGain = 1.0f;
    float seedPhase = 0.0f;
};
} // namespace

std::unique_ptr<Scene> createMoireWaves()
{
    // With nothrow a failed allocation gives an empty pointer, which the caller has to check for.
    return std::unique_ptr<Scene> (new (std::nothrow) MoireWaves());
}

} // namespace vek::visual::v1::scenes
