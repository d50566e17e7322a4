/*
 * Simulates a flight over a plain with two suns and draws it through a fragment shader or, more
 * simply, on a CPU canvas. step eases the music features, turns beats, onsets and drops into
 * fading envelopes, and from these derives flight speed, distance and camera sway. fillBlock
 * scales that state by the user parameters and packs it for the shader, while picture reads the
 * same state directly. Both take their colours from one function, so the two pictures share a
 * palette. Neither advances time, so step has to run first.
 */
#include "AlienDawn.h"

#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/PatternScene.h"
#include "Visual/Scenes/BuiltIn/Worlds/AlienDawn.frag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define ALIEN_DAWN_PARAMETERS(row) \
    row (speed, 1.0f, 0.0f, 4.0f, "flight speed over the plain") \
    row (brightness, 1.0f, 0.2f, 2.0f, "overall brightness") \
    row (haze, 1.2f, 0.0f, 3.0f, "how much the bass thickens the haze and the forward glow") \
    row (glint, 1.0f, 0.0f, 3.0f, "how much a beat makes the boulders glint") \
    row (shimmer, 1.0f, 0.0f, 3.0f, "how much the treble adds shimmer to the crater rims") \
    row (flare, 1.0f, 0.0f, 2.5f, "size of the sun flare on a drop") \
    row (sunPulse, 1.0f, 0.0f, 3.0f, "how much a beat pulses the sun glow") \
    row (sway, 1.0f, 0.0f, 4.0f, "how much the camera sways in flight")
// clang-format on
TAVELIN_SCENE_PARAMETERS (AlienDawnParameters, ALIEN_DAWN_PARAMETERS);

constexpr float twoPi = 6.2831853f;

struct DawnColours
{
    Rgb warmSun, secondSun, sky, dust, planet;
};

// Derives the scene's colours afresh from the frame's palette at each call, so a palette change
// shows at once without any stored state. Factors such as 5.0 lift the dark cool colour before it
// is mixed.
DawnColours dawnColours (const FrameContext& frame) noexcept
{
    const CoolWarm cw = coolAndWarm (frame, 0.1f, 0.3f);
    const Rgb highlight = paletteColour (frame, 4);
    const Rgb blue = cw.cool, t = cw.warm;
    return { mix (t, highlight, 0.45f), mix (blue * 5.0f, { 1.0f, 1.0f, 1.0f }, 0.55f),
             mix (blue * 0.9f, highlight * 0.1f, 0.45f), mix (t, blue * 4.0f, 0.25f) * 0.08f,
             mix (blue * 3.0f, highlight * 0.6f, 0.35f) };
}

// Scales the vector to length 1 and writes three floats: (3, 0, 4) becomes (0.6, 0, 0.8). The
// length is a divisor, so x, y and z must not all be zero.
void setDirection (float* out, float x, float y, float z) noexcept
{
    const float l = std::sqrt (x * x + y * y + z * z);
    out[0] = x / l;
    out[1] = y / l;
    out[2] = z / l;
}

class AlienDawn final : public PatternScene<AlienDawnParameters, 36>
{
public:
    AlienDawn() : PatternScene ("wl_alien_dawn", glsl::AlienDawn_frag, 3) {}

private:
    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const SmoothedFeatures& features = featuresOf (frame);
        const RhythmState& rhythm = rhythmOf (frame);

        intensity += (1.0f - std::exp (-0.5f * dt)) * (features.intensity - intensity);
        bass = easeAttackRelease (bass, features.bass, 0.15f, 0.6f, dt);
        treble = easeToward (treble, features.treble, 0.2f, dt);

        // Both envelopes fade before the beat test below, so the frame of a beat still shows the
        // full 1.0. The glint falls to 37 % after 0.45 s, the sun after 0.4 s.
        glintEnvelope *= std::exp (-dt / 0.45f);
        sunEnvelope *= std::exp (-dt / 0.4f);
        const bool tempo = followsTempo (rhythm);
        if (tempo)
        {
            if (rhythm.beatIndex != lastBeat)
            {
                glintEnvelope = 1.0f;
                sunEnvelope = 1.0f;
                lastBeat = rhythm.beatIndex;
            }
        }
        else if (features.onsetCountSeen != lastOnset)
        {
            // without a tempo an onset glints the boulders but leaves the sun
            glintEnvelope = std::max (glintEnvelope, 0.8f);
        }
        // Noted with and without a tempo, so an onset already heard while the tempo led does not
        // set off a glint when the tempo is lost.
        lastOnset = features.onsetCountSeen;

        const float o = rhythm.sinceDrop;
        if (o < 10.0f)
        {
            const float u = std::clamp (o / 0.6f, 0.0f, 1.0f);
            // A smooth rise over 0.6 s times a decay with a time constant of 2.5 s: half of flare
            // at 0.3 s, all of it at 0.6 s and 37 % at 3.1 s. At the 10 s limit about 2 % is left,
            // so the cut to zero hardly shows.
            flareEnvelope = std::exp (-std::max (0.0f, o - 0.6f) / 2.5f) * u * u * (3.0f - 2.0f * u) * flare;
        }
        else
        {
            flareEnvelope = 0.0f;
        }

        // 120 bpm leaves the speed as it is; the clamp is reached at 90 bpm (0.75) and 156 bpm
        // (1.3). At intensity 0.5 and 120 bpm with no flare, the flight eases toward 1.2 times
        // speed.
        const float tempoFactor = tempo ? std::clamp (rhythm.bpm / 120.0f, 0.75f, 1.3f) : 1.0f;
        flightSpeed += (1.0f - std::exp (-dt))
                     * ((0.6f * intensity + 0.9f + 0.4f * flareEnvelope) * tempoFactor * speed - flightSpeed);

        // kept in double: the ground's cells stay exact for hours before the wrap
        distance = std::fmod (distance + (double) flightSpeed * (double) dt, 7200.0);
        // 6283 is close to 1000 times two pi, so the two sines below have made about 290 and 110
        // whole turns at the wrap and the camera does not jump. Changing either rate to one with
        // more than three decimals would break this.
        swayClock = std::fmod (swayClock + dt, 6283.0f);
        swayAngle = (0.012f * std::sin (0.29f * swayClock + 1.0f) + 0.025f * std::sin (0.11f * swayClock)) * sway;
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        setMember (0, (float) distance, 0.5f + bass * haze, glintEnvelope * glint, flareEnvelope);
        setMember (1, swayAngle, treble * shimmer, (0.85f + 0.2f * intensity) * brightness, sunEnvelope * sunPulse);
        // The x and y of the two suns return in picture as their canvas offsets from the horizon,
        // 0.62 and 0.05, then 0.18 and 0.2. Change them together, or the suns move apart between
        // shader and canvas.
        setDirection (&block[8], 0.62f, 0.05f, -1.7f);
        setDirection (&block[12], 0.18f, 0.2f, -1.7f);
        const DawnColours c = dawnColours (frame);
        setMember (4, c.warmSun, 0.0f);
        setMember (5, c.secondSun, 0.0f);
        setMember (6, c.sky, 0.0f);
        setMember (7, c.dust, 0.0f);
        setMember (8, c.planet, 0.0f);
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const DawnColours c = dawnColours (frame);
        const float w = area.width, h = area.height;
        // Makes S half the shorter side: a 400 by 800 area gives shrink 0.5 and S = 200. An area
        // without height keeps 1 and avoids the division.
        const float shrink = h > 0.0f && w / h < 1.0f ? w / h : 1.0f;
        const float S = h / 2.0f * shrink;
        const float g = (0.5f + 0.5f * frame.userIntensity) * brightness;
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float hy = cy + 0.1f * S;

        for (int i = 0; i < 6; ++i)
        {
            const float band = (hy - area.y) / 6.0f;
            canvas.fill ({ area.x, area.y + (float) i * band, w, band }, withAlpha (c.sky * (0.4f + 0.18f * (float) i), g),
                         false);
        }
        canvas.fill ({ area.x, hy, w, area.y + h - hy }, withAlpha (c.dust * 2.5f, g), false);
        canvas.fill ({ area.x, hy - 0.04f * S, w, 0.1f * S }, withAlpha (c.sky * (0.6f + 0.6f * bass), 0.8f * g), false);

        // the craters stream toward the viewer and start again 40 m ahead
        const float travelled = (float) std::fmod (distance, 40.0);
        // The distance wraps at 7200, which is 180 times 40, so the craters do not jump there.
        // Their depth and side are hashed from k and stay the same from frame to frame.
        for (std::uint32_t k = 0; k < 14; ++k)
        {
            // Adding 40 keeps the argument of fmod from going negative, and adding 2 keeps the
            // divisor C at 2 or more. A random value of 0.25 with 30 travelled gives 10 - 30 + 40
            // = 20, so C = 22.
            const float C = std::fmod (40.0f * randU (9u + 17u * k) - travelled + 40.0f, 40.0f) + 2.0f;
            const float x0 = cx + (2.0f * randU (3u + 11u * k) - 1.0f) * 8.0f / C * 1.7f * S;
            const float y0 = hy + 0.935f / C * S;
            const float halfWidth = 1.2f / C * 1.7f * S;
            // Uses the same 0.55 and 1.7 whose product is the 0.935 in y0, so the ellipse flattens
            // with distance in step with its place on the plain.
            const float halfHeight = halfWidth * 0.55f / C * 1.7f;
            for (int j = 0; j < 17; ++j)
            {
                const float a = twoPi * (float) j / 16.0f;
                points[(size_t) j * 2] = x0 + halfWidth * std::cos (a);
                points[(size_t) j * 2 + 1] = y0 + halfHeight * std::sin (a);
            }
            canvas.polyline (points.data(), 17, 1.5f, withAlpha (c.warmSun * 0.25f, 0.35f * g), true);
        }

        const float sunX = cx + 0.62f * S, sunY = hy - 0.05f * S;
        for (int i = 0; i < 5; ++i)
        {
            const float e = (float) i / 4.0f;
            canvas.circle (sunX, sunY, ((0.2f * flareEnvelope + 0.25f) * e * e + 0.03f) * S,
                           withAlpha (c.warmSun, (0.05f * flareEnvelope + 0.05f) * (1.0f - e) * g), true, 0.0f, true);
        }
        canvas.circle (sunX, sunY, 0.025f * S, withAlpha (c.warmSun, 0.9f * g), true, 0.0f, true);
        canvas.circle (cx + 0.18f * S, hy - 0.2f * S, 0.04f * S, withAlpha (c.secondSun, 0.12f * g), true, 0.0f, true);
        canvas.circle (cx + 0.18f * S, hy - 0.2f * S, 0.014f * S, withAlpha (c.secondSun, 0.9f * g), true, 0.0f, true);

        // in a tall frame the planet moves into the width and up, and shrinks
        const float tall = std::clamp ((1.0f - (h > 0.0f ? w / h : 1.0f)) * 16.0f / 7.0f, 0.0f, 1.0f);
        // tall is 0 for square or wide areas and 1 from 9:16 on. It brings the planet's centre
        // from 0.72 to 0.30 S left of the middle and its radius from 0.32 to 0.27 S, so the ring
        // fits the narrow width.
        const float px = cx + (0.42f * tall - 0.72f) * S, py = cy - (0.44f * tall + 0.56f) * S;
        const float R = (0.32f - 0.05f * tall) * S;
        canvas.circle (px, py, R, withAlpha (c.planet * 0.5f, 0.9f * g), true, 0.0f, false);
        canvas.circle (px + 0.25f * R, py + 0.08f * R, 0.8f * R, withAlpha (c.planet, 0.4f * g), true, 0.0f, false);
        const float ct = std::cos (0.42f), st = std::sin (0.42f);
        for (int j = 0; j < 48; ++j)
        {
            // Dividing by 47 puts the last of the 48 points on the first, which closes the ring;
            // the points are then tilted by 0.42 rad.
            const float a = twoPi * (float) j / 47.0f;
            const float ex = 1.8f * R * std::cos (a), ey = 1.8f * R * 0.24f * std::sin (a);
            points[(size_t) j * 2] = px + ct * ex - st * ey;
            points[(size_t) j * 2 + 1] = py + st * ex + ct * ey;
        }
        canvas.polyline (points.data(), 48, 0.06f * R, withAlpha (c.dust * 8.0f, 0.5f * g), true);
    }

    // Scratch space for picture: 48 points of the planet's ring, of which the craters reuse the
    // first 17.
    std::array<float, 96> points {};
    double distance = 0.0;
    float flightSpeed = 1.0f;
    float bass = 0.0f;
    float treble = 0.0f;
    float glintEnvelope = 0.0f;
    float sunEnvelope = 0.0f;
    float flareEnvelope = 0.0f;
    float intensity = 0.3f;
    float swayAngle = 0.0f;
    float swayClock = 0.0f;
    std::uint64_t lastBeat = 0;
    std::int32_t lastOnset = 0;
};
} // namespace

std::unique_ptr<Scene> createAlienDawn()
{
    return std::unique_ptr<Scene> (new (std::nothrow) AlienDawn());
}

} // namespace vek::visual::v1::scenes
