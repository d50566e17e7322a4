/*
 * Flies a camera on an endless tour of nine stations in the solar system and draws the view on the
 * GPU or a CPU canvas. Both drawing paths start with SolarTour::advance, which turns the music
 * into envelopes and a cruise speed, places the bodies, moves the tour, then sets the camera and
 * the far-to-near draw order. For the GPU, fillBlock packs that state relative to the camera into
 * a float block, and SolarPicture reads types and count back from it to pick a program per body.
 * SolarPicture::create has to run before its draw.
 */
#include "SolarSystem.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Engine/Render/DrawCall.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/SolarSystem.frag.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/SolarSystem.vert.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/SolarSystemBlock.glsl.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/SkyNoise.glsl.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <utility>

namespace vek::visual::v1::scenes
{
namespace
{
constexpr float pi = 3.14159265f;
constexpr float degrees = pi / 180.0f;

float smoothS (float x) noexcept
{
    x = std::clamp (x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

Vec3 mixVec (Vec3 a, Vec3 b, float t) noexcept
{
    return a + (b - a) * t;
}

Vec3 planetPosition (int i) noexcept
{
    const auto& b = solarBodies[(size_t) i];
    return { b.orbit * std::cos (b.orbitAngle * degrees), 0.0f, b.orbit * std::sin (b.orbitAngle * degrees) };
}
} // namespace

// Type 7 carries the ring, so it counts as 2.28 x 0.55 = 1.254 radii: a radius of 2 gives 2.508.
// Camera distance, aim and keep-out scale with this.
float solarEffectiveSize (int body) noexcept
{
    const auto& b = solarBodies[(size_t) body];
    return b.type == 7 ? b.radius * 2.28f * 0.55f : b.radius;
}

// Radius of the zone that placeCamera bends the path away from: 2.6 effective sizes, or 3.12 for
// body 0.
float solarKeepOut (int body) noexcept
{
    return solarEffectiveSize (body) * 2.6f * (body == 0 ? 1.2f : 1.0f);
}

// Gives the bodies table positions before the first advance; the Moon's entry is replaced there by
// one that follows body 3.
SolarTour::SolarTour()
{
    for (int i = 0; i < solarBodyCount; ++i)
        positions[(size_t) i] = planetPosition (i);
}

std::span<const SceneParameter> SolarTour::table() noexcept
{
    return parameterRows;
}

void SolarTour::applyParameters (const ParameterValues& values) noexcept
{
    applyValues (values);
    // Rounded, so 2.6 means station 3. Remembering the last start lets other parameters change
    // without pulling the tour back: 3 applied again while the tour is at 5 leaves it at 5.
    const int station = std::clamp ((int) std::lround (start), 0, solarStationCount - 1);
    // only a new start moves the tour; a leg in flight still ends where it was heading
    if (! startApplied || station != appliedStart)
        currentStation = station;
    startApplied = true;
    appliedStart = station;
}

// True also promises that frame.rhythm is not null; advance reads beatIndex and bpm on the
// strength of it.
bool SolarTour::tempoKnown (const FrameContext& frame) const noexcept
{
    return frame.rhythm != nullptr && frame.rhythm->mode != 0 && frame.rhythm->bpm > 40.0f;
}

// The camera's place at time t of the stay at station s. It reads no tour progress, so tourStep
// can ask for the next station before arriving there.
Vec3 SolarTour::stationCamera (int s, float t) const noexcept
{
    const float L = legTime;
    const Vec3 body = positions[(size_t) s];
    float f = 0.94f, g = 0.34f;
    if (s != 0)
    {
        const float l = std::sqrt (body.x * body.x + body.z * body.z);
        // Horizontal unit direction from the body to the origin; a body at the origin has none and
        // takes (0, -1).
        f = l > 1e-6f ? -body.x / l : 0.0f;
        g = l > 1e-6f ? -body.z / l : -1.0f;
    }
    // Sweeps 1.6 radians per legTime, from -0.3 on arrival to 1.3 at t = L; a longer stay keeps
    // turning.
    const float az = 1.6f * t / L - 0.3f;
    const float el = solarBodies[(size_t) s].elevation + 0.06f * std::sin (0.21f * pi * t / L + 0.6f);
    // Arrives at 1.25 times the final distance and settles exponentially: at t = L the factor is
    // about 1.014.
    const float d = (1.0f + 0.25f * std::exp (-t / (0.35f * L))) * orbit * solarEffectiveSize (s) * (s == 0 ? 1.7f : 1.0f);
    const float ce = std::cos (el), cl = std::cos (az), sl = std::sin (az);
    return body + Vec3 { ce * (cl * f - sl * g), std::sin (el), ce * (cl * g + sl * f) } * d;
}

Vec3 SolarTour::lookTarget (int s, float t) const noexcept
{
    const Vec3 body = positions[(size_t) s];
    const Vec3 camera = stationCamera (s, t);
    // Horizontal, at right angles to the line of sight and to the camera's right, so aiming there
    // puts the body left of the centre. A smaller framing brings it back toward the middle.
    const Vec3 side = unit ({ camera.z - body.z, 0.0f, body.x - camera.x });
    return body + side * (framing * 0.45f * solarEffectiveSize (s));
}

Vec3 SolarTour::stationVelocity (int s, float t) const noexcept
{
    // Central difference over 0.1, cut short near arrival because times below 0 are not sampled:
    // the span is 0.05 at t = 0 and 0.07 at t = 0.02.
    const Vec3 ahead = stationCamera (s, t + 0.05f);
    const Vec3 behind = stationCamera (s, std::max (0.0f, t - 0.05f));
    return (ahead - behind) * (1.0f / (t >= 0.05f ? 0.1f : t + 0.05f));
}

void SolarTour::advance (const FrameContext& frame) noexcept
{
    // A refused frame leaves the whole state alone. The order below matters: envelopes set the
    // cruise speed, positions feed the tour and camera, and the draw order needs the final camera.
    if (! guard.begin (frame.frameNumber))
        return;
    framing = 1.0f - 0.8f * tallness (frame.width, std::max (1, frame.height));
    const float dt = sceneStep (frame.dt);
    const SmoothedFeatures& features = featuresOf (frame);
    const RhythmState* rhythm = frame.rhythm;
    const bool tempo = tempoKnown (frame);

    bassEnvelope = easeAttackRelease (bassEnvelope, features.bass, 0.12f, 0.5f, dt);

    // Exponential in dt, so the fade does not depend on the frame rate: about 37 percent is left
    // after 0.35.
    beatPulse *= std::exp (-dt / 0.35f);
    if (tempo)
    {
        if (rhythm->beatIndex != beatMark)
        {
            beatPulse = 1.0f;
            beatMark = rhythm->beatIndex;
        }
    }
    else if (features.onsetCountSeen != onsetMark)
        beatPulse = std::max (0.7f, beatPulse);
    // Kept current even while the beat drives the pulse, so older onsets do not flash when the
    // tempo is lost.
    onsetMark = features.onsetCountSeen;

    const float D = rhythm != nullptr ? rhythm->sinceDrop : 1000000.0f;
    // The negated test also turns the envelope off for a NaN. Otherwise it rises until D = 1 and
    // then decays: D = 4 gives exp (-1), about 0.37, and just before 12 it is near 0.026, so the
    // cut hardly shows.
    if (! (D < 12.0f))
        dropEnvelope = 0.0f;
    else
        dropEnvelope = std::exp (-std::max (0.0f, D - 1.0f) / 3.0f) * smoothS (D);

    // 120 bpm is neutral; 180 would give 1.5 and is held at 1.35.
    const float tempoFactor = tempo ? std::clamp (rhythm->bpm / 120.0f, 0.75f, 1.35f) : 1.0f;
    const float target =
        tempoFactor * speed * (0.85f + 0.3f * features.levelSlow) * (1.0f + 1.2f * dropRush * dropEnvelope);
    // The first frame takes the target at once; later ones close the gap with a time constant of
    // 0.8.
    cruise = cruiseSet ? cruise + (1.0f - std::exp (-dt / 0.8f)) * (target - cruise) : target;
    cruiseSet = true;

    clock = std::fmod (clock + dt, 3600.0f);
    moonAngle = std::fmod (moonAngle + 0.03f * dt * cruise, 2.0f * pi);

    // Leaves out the last body. The Moon is placed afterwards from positions[3], which must be set
    // by then.
    for (int i = 0; i < solarBodyCount - 1; ++i)
        positions[(size_t) i] = planetPosition (i);
    const float m = moonAngle + 2.2f;
    positions[solarMoon] = positions[3] + Vec3 { std::cos (m), 0.08f * std::sin (m), std::sin (m) } * 4.8f;

    for (int i = 0; i < solarBodyCount; ++i)
    {
        const auto& b = solarBodies[(size_t) i];
        const float a = b.orbitAngle * degrees + 1.3f, t = b.tilt * degrees;
        // Straight up, leaned by the tilt toward the heading a. The length is 1 for any tilt,
        // which drawRing needs for an even circle.
        axes[(size_t) i] = { std::cos (a) * std::sin (t), std::cos (t), std::sin (a) * std::sin (t) };
        spinPhases[(size_t) i] = std::fmod (1.7f * (float) i + 2.0f * b.spin * spinClock, 2.0f * pi);
    }
    spinClock = std::fmod (spinClock + dt * cruise, 6283.0f);

    // The tour runs on scaled time: at cruise 1.35 a stay of 20 takes about 14.8 of real time.
    tourStep (dt * cruise, frame, tempo);
    placeCamera();

    for (int i = 0; i < solarBodyCount; ++i)
    {
        distances[(size_t) i] = length (positions[(size_t) i] - cameraPosition);
        drawOrder[(size_t) i] = i;
    }
    // farthest first, equal distances in index order; an insertion sort, since std::stable_sort allocates
    for (size_t i = 1; i < drawOrder.size(); ++i)
        for (size_t j = i; j > 0 && distances[(size_t) drawOrder[j]] > distances[(size_t) drawOrder[j - 1]]; --j)
            std::swap (drawOrder[j], drawOrder[j - 1]);
}

// Alternates between a stay, counted in stationTime, and a flight, counted as a fraction in
// legProgress. A step that starts a flight leaves it at 0; the next step moves it.
void SolarTour::tourStep (float s, const FrameContext& frame, bool tempo) noexcept
{
    const std::uint64_t phrase = frame.rhythm != nullptr ? frame.rhythm->phraseIndex : 0;
    const float L = legTime;
    if (travelling)
    {
        legProgress += s / legDuration;
        if (legProgress >= 1.0f)
        {
            currentStation = nextStation;
            travelling = false;
            // Carries the overshoot into the stay: progress 1.01 on a leg of 10 leaves 0.1, so the
            // motion does not stall on arrival.
            stationTime = (legProgress - 1.0f) * legDuration;
        }
    }
    else
    {
        stationTime += s;
        // With a tempo the tour waits for a phrase change: at legTime 20 it leaves on the first
        // one from 12 on, or at 30 without one. With no tempo it leaves at 20.
        const bool leave = tempo ? stationTime >= 1.5f * L || (phrase != phraseMark && stationTime >= 0.6f * L)
                                 : stationTime >= L;
        if (leave)
        {
            // Adding 8 modulo 9 steps back by one without a negative remainder: 0 goes to 8.
            // Forward, 8 goes to 0.
            nextStation = inward >= 0.5f ? (currentStation + 8) % 9 : (currentStation + 1) % 9;
            departureTime = stationTime;
            legStart = stationCamera (currentStation, stationTime);
            legEnd = stationCamera (nextStation, 0.0f);
            // A distance of 55 takes 9; 10 would take 4.9 and is raised to 6, 200 would take 22
            // and is cut to 16.
            legDuration = std::clamp (length (legEnd - legStart) / 11.0f + 4.0f, 6.0f, 16.0f);
            // The curve runs over 0 .. 1, not over time, so velocities are scaled by the duration;
            // this matches the curve's speed to the stays at both ends.
            startTangent = stationVelocity (currentStation, stationTime) * legDuration;
            endTangent = stationVelocity (nextStation, 0.0f) * legDuration;
            travelling = true;
            legProgress = 0.0f;
        }
    }
    // Updated in flight too, so a phrase that began on the way does not count as new after
    // arrival.
    phraseMark = phrase;
}

void SolarTour::placeCamera() noexcept
{
    if (! travelling)
    {
        cameraPosition = stationCamera (currentStation, stationTime);
        forward = unit (lookTarget (currentStation, stationTime) - cameraPosition);
    }
    else
    {
        // Cubic Hermite curve: legStart and startTangent at t = 0, legEnd and endTangent at t = 1.
        // slope is its derivative, used as the flight direction.
        const float t = legProgress, t2 = t * t, t3 = t2 * t;
        Vec3 p = legStart * (2.0f * t3 - 3.0f * t2 + 1.0f) + startTangent * (t3 - 2.0f * t2 + t)
                 + legEnd * (-2.0f * t3 + 3.0f * t2) + endTangent * (t3 - t2);
        const Vec3 slope = legStart * (6.0f * t2 - 6.0f * t) + startTangent * (3.0f * t2 - 4.0f * t + 1.0f)
                           + legEnd * (-6.0f * t2 + 6.0f * t) + endTangent * (3.0f * t2 - 2.0f * t);
        // the path bends smoothly round a body instead of passing through it
        for (int i = 0; i < solarBodyCount; ++i)
        {
            // Inside the zone the distance r becomes r * r / (2 R) + R / 2: for R = 10, 4 becomes
            // 5.8 and 10 stays 10. Value and slope agree at the edge, so entering the zone makes
            // no kink, and the push ends no closer than R / 2. At the very centre there is no
            // direction to push along, so nothing is done.
            const float R = solarKeepOut (i);
            const Vec3 rel = p - positions[(size_t) i];
            const float r = length (rel);
            if (r < R && r > 0.0001f)
                p = positions[(size_t) i] + rel * ((r * r / (2.0f * R) + R / 2.0f) / r);
        }
        cameraPosition = p;
        const Vec3 a = unit (lookTarget (currentStation, departureTime) - p);
        const Vec3 v = unit (slope);
        const Vec3 b = unit (lookTarget (nextStation, 0.0f) - p);
        // The gaze turns from the body left behind to the flight direction by t = 0.35, holds it
        // until 0.5 and reaches the next body by 0.95. Using departureTime for a lets the flight
        // begin with the stay's last aim.
        forward = unit (mixVec (unit (mixVec (a, v, smoothS (t / 0.35f))), b, smoothS ((t - 0.5f) / 0.45f)));
    }
    const float roll = 0.04f * std::sin (0.05f * clock);
    // Looking straight up or down makes the cross product zero; unit then returns (0, 0, -1),
    // which is still at right angles to forward.
    const Vec3 right0 = unit (cross (forward, { 0.0f, 1.0f, 0.0f }));
    right = unit (right0 * std::cos (roll) - cross (forward, right0) * std::sin (roll));
    up = cross (right, forward);
}

namespace
{
struct PictureProgram
{
    const char* name;
    int pass; // 0 the sky, 1 the Sun's wide glow, 2 the Sun's disc and streamers, 3 a planet, 5 the band's map
    int types; // the surface type codes it draws, as bits
};

// the rocky surfaces share one; Neptune's also draws any type code beyond the table, as one program over all did
constexpr PictureProgram pictureProgram[SolarPicture::programCount] = {
    { "ds_solar_system", 0, 0 },
    { "ds_solar_system_sun_glow", 1, 1 << 0 },
    { "ds_solar_system_sun", 2, 1 << 0 },
    { "ds_solar_system_rocky", 3, (1 << 1) | (1 << 4) },
    { "ds_solar_system_venus", 3, 1 << 2 },
    { "ds_solar_system_earth", 3, 1 << 3 },
    { "ds_solar_system_mars", 3, 1 << 5 },
    { "ds_solar_system_jupiter", 3, 1 << 6 },
    { "ds_solar_system_saturn", 3, 1 << 7 },
    { "ds_solar_system_uranus", 3, 1 << 8 },
    { "ds_solar_system_neptune", 3, 1 << 9 },
    { "ds_solar_system_band_map", 5, 0 },
};
// Row numbers of the table above, like those programFor returns and the bits of draw's mask:
// moving a row means changing them together.
constexpr int skyProgram = 0, glowProgram = 1, mapProgram = 11;
} // namespace

int SolarPicture::programFor (int type) noexcept
{
    switch (type)
    {
        case 0: return 2;
        case 1:
        case 4: return 3;
        case 2: return 4;
        case 3: return 5;
        case 5: return 6;
        case 6: return 7;
        case 7: return 8;
        case 8: return 9;
        default: return 10;
    }
}

const char* SolarPicture::programName (int index) noexcept
{
    return index >= 0 && index < programCount ? pictureProgram[index].name : "";
}

// Can be called again: existing handles are kept, so a call after a failure resumes at the missing
// program. Programs made before a failure stay in handles for release to destroy.
bool SolarPicture::create (render::RenderDevice& device, std::string& error)
{
    for (int i = 0; i < programCount; ++i)
    {
        if (handles[(size_t) i] != 0)
            continue;
        const auto& p = pictureProgram[i];
        // The defines go in front of shared source, so each row compiles its own variant; the
        // rocky one gets SOLAR_PASS 3 and SOLAR_TYPES 18 (2 + 16).
        const std::string defines = "\n#define SOLAR_PASS " + std::to_string (p.pass) + "\n#define SOLAR_TYPES "
                                    + std::to_string (p.types) + "\n#define SOLAR_BAND_FACE " + std::to_string (bandFace)
                                    + "\n";
        const std::string fragment = defines + glsl::SolarSystemBlock_glsl + glsl::SkyNoise_glsl + glsl::SolarSystem_frag;
        const std::string vertex = defines + glsl::SolarSystemBlock_glsl + glsl::SolarSystem_vert;
        // the sky and the map run on the engine's full-screen triangle, the bodies on their own rectangles
        auto& handle = handles[(size_t) i];
        const bool made = p.pass == 0
                              ? makeProgram (device, p.name, nullptr, fragment.c_str(), 3, handle, error, { "uBandMap" })
                              : makeProgram (device, p.name, p.pass == 5 ? nullptr : vertex.c_str(), fragment.c_str(), 3,
                                             handle, error);
        if (! made)
            return false;
    }
    if (bandTarget != 0)
        return true;
    // the band's shape is the same every frame: drawn once into a map of the sky cube's faces, 3 x 2
    // (a device that makes no targets, as a recording one, shows no band)
    device.createTarget (bandTarget, 3 * bandFace, 2 * bandFace, render::TextureFormat::R16f, 0, 0);
    if (bandTarget == 0)
        return true;
    const float clear[4] = { 0, 0, 0, 0 };
    device.beginPass (bandTarget, clear);
    render::DrawCall map;
    // Uses a program made in the loop above, so the map has to be drawn after it.
    map.program = handles[mapProgram];
    map.count = 3;
    map.blend = render::BlendMode::off;
    device.draw (map);
    device.targetTexture (bandTexture, bandTarget);
    return true;
}

void SolarPicture::release (render::RenderDevice& device) noexcept
{
    for (auto& p : handles)
        if (p != 0)
        {
            device.destroyProgram (p);
            p = 0;
        }
    if (bandTarget != 0)
        device.destroyTarget (bandTarget);
    // Zeroed handles make a second release do nothing and let create build everything again.
    bandTarget = bandTexture = 0;
}

void SolarPicture::draw (render::RenderDevice& device, const float* block, std::uint32_t programs) const
{
    render::DrawCall call;
    auto pass = [&] (int program) {
        call.program = handles[(size_t) program];
        // Bit n of programs lets row n draw, so a mask of 1 draws the sky alone.
        if ((programs >> program & 1u) != 0)
            device.draw (call);
    };
    call.primitive = render::Primitive::triangles;
    call.count = 3;
    call.blend = render::BlendMode::additive;
    call.sceneBlock = block;
    call.sceneBlockSize = blockBytes;
    call.textures[0] = bandTexture;
    pass (skyProgram);
    call.textures[0] = 0;

    // each body in draw order changes what lies behind it: drawn premultiplied, colour times (1 - alpha) plus its own
    call.blend = render::BlendMode::premultipliedAlpha;
    call.count = 6;
    // block[11] is the w of fillBlock's member 2. The clamp keeps the loop within the body slots
    // whatever the block holds.
    const int n = std::clamp ((int) (block[11] + 0.5f), 0, solarBodyCount);
    for (int k = 0; k < n; ++k)
    {
        const int type = (int) (block[(size_t) (19 + k) * 4] + 0.5f);
        // Six vertices per slot, so slot 3 starts at vertex 18. The block is the same for every
        // call, so this offset tells the bodies apart.
        call.first = (std::uint32_t) (6 * k);
        if (type == 0)
            pass (glowProgram);
        pass (programFor (type));
    }
}

namespace
{
/** The Sun's colour from the warm one: pulled toward a yellow white, and halfway to white when it is too red. */
Rgb sunColour (Rgb w) noexcept
{
    // Keeps 30 percent of the difference from (1, 0.86, 0.64): (1, 0.5, 0.2) becomes about (1,
    // 0.752, 0.508). The next line scales the largest channel to 1.
    Rgb c { 1.0f + 0.3f * (w.r - 1.0f), 0.86f + 0.3f * (w.g - 0.86f), 0.64f + 0.3f * (w.b - 0.64f) };
    c = c * (1.0f / std::max (0.001f, std::max (c.r, std::max (c.g, c.b))));
    if (c.r / (c.r + c.g + c.b) > 0.55f)
        c = mix (c, { 1.0f, 1.0f, 1.0f }, 0.5f);
    return c;
}

// Indexed by body type in drawCpu without a range check, so a new type needs a row here.
constexpr Rgb planetColours[10] = {
    { 1.0f, 1.0f, 1.0f },    { 0.3f, 0.29f, 0.27f }, { 0.85f, 0.78f, 0.55f }, { 0.1f, 0.25f, 0.6f },
    { 0.33f, 0.32f, 0.3f },  { 0.45f, 0.22f, 0.1f }, { 0.7f, 0.55f, 0.4f },   { 0.8f, 0.7f, 0.48f },
    { 0.5f, 0.74f, 0.78f },  { 0.12f, 0.24f, 0.65f },
};

// the tour holds the parameters and the state; the scene draws it
class SolarSystem final : public TableScene<NoParameters>
{
public:
    bool createGpu (render::RenderDevice& device, std::string& error) override { return picture.create (device, error); }

    void releaseGpu (render::RenderDevice& device) override { picture.release (device); }

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        // Advances the tour and refills the block, so it has to come before the draw.
        fillBlock (frame);
        picture.draw (device, block.data());
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        tour.advance (frame);
        const float w = area.width, h = area.height;
        // Tall areas shrink the scale, but by less than their width: half as wide as high gives
        // 0.6, not 0.5.
        aspectFactor = h > 0.0f && w / h < 1.0f ? 1.0f + 0.8f * (w / h - 1.0f) : 1.0f;
        const float o = aspectFactor;
        const float B = 0.5f * h * o;
        const float cx = area.x + 0.5f * w, cy = area.y + 0.5f * h;
        const float C = (0.6f + 0.4f * frame.userIntensity) * tour.brightness;
        const Rgb sun = sunColour (coolAndWarm (frame, 0.06f, 0.3f).warm);

        // Takes a unit direction from the camera; on false, out is left untouched. The limits
        // reach past the edge, to 1.3 half heights vertically, so a body whose centre is just
        // outside is still drawn.
        auto project = [&] (Vec3 u, CanvasPoint& out) {
            const float z = dot (u, tour.forward);
            if (z <= 0.05f)
                return false;
            const float px = 1.55f * dot (u, tour.right) / z, py = 1.55f * dot (u, tour.up) / z;
            if (std::abs (px) >= 3.0f || std::abs (py) >= 1.3f / o)
                return false;
            out = { cx + px * B, cy - py * B };
            return true;
        };

        if (tour.stars > 0.0f)
            for (std::uint32_t k = 0; k < 260; ++k)
            {
                // Three seeds per star: k = 0 uses 1 to 3, k = 1 uses 4 to 6. Being fixed, they
                // keep each star in its direction, and without the camera position the flight
                // itself does not shift them.
                const std::uint32_t n = 2 + 3 * k;
                const float y = 2.0f * randU (n - 1) - 1.0f;
                const float phi = 2.0f * pi * randU (n);
                const float ring = std::sqrt (std::max (0.0f, 1.0f - y * y));
                CanvasPoint p;
                if (! project ({ std::cos (phi) * ring, y, std::sin (phi) * ring }, p))
                    continue;
                const float r = randU (n + 1);
                canvas.circle (p.x, p.y, 1.2f * r * r + 0.7f,
                               { 0.9f, 0.92f, 1.0f, (0.6f * r * r + 0.25f) * C * tour.stars }, true, 0.0f, true);
            }

        for (const int i : tour.drawOrder)
        {
            const Vec3 rel = tour.positions[(size_t) i] - tour.cameraPosition;
            const float b = length (rel);
            CanvasPoint p;
            if (b <= 0.0f || ! project (rel * (1.0f / b), p))
                continue;
            const float radius = solarBodies[(size_t) i].radius;
            // Size from the angle the body fills: radius 1 at distance 10 with B = 500 gives about
            // 78. The 0.999 keeps asin defined inside a body, and the floor of 1 keeps distant
            // ones visible.
            const float V = std::max (1.0f, 1.55f * std::asin (std::min (0.999f, radius / b)) * B);
            if (i == 0)
            {
                for (int g = 0; g < 6; ++g)
                {
                    const float X = (float) g / 5.0f;
                    canvas.circle (p.x, p.y, (1.0f + 4.0f * X * X) * V,
                                   withAlpha (sun, (0.1f + 0.05f * tour.bassEnvelope) * (1.0f - X) * C * tour.glow), true,
                                   0.0f, true);
                }
                canvas.circle (p.x, p.y, V, withAlpha (sun * 1.4f, C), true, 0.0f, true);
                continue;
            }
            const int type = solarBodies[(size_t) i].type;
            const Rgb base = planetColours[type];
            // The ring goes first, so the opaque disc drawn next covers the part that crosses the
            // body.
            if (type == 7)
                drawRing (canvas, i, radius, base, C, project);
            canvas.circle (p.x, p.y, V, withAlpha (base * 0.06f, 1.0f), true, 0.0f, false);
            const Vec3 toSun = unit (tour.positions[0] - tour.positions[(size_t) i]);
            const float sx = dot (tour.right, toSun), sy = dot (tour.up, toSun);
            // Length of the Sun's direction across the screen; the small addition avoids dividing
            // by zero when the Sun is straight ahead or behind. The bright spot moves toward the
            // Sun by at most 0.35 V.
            const float m = std::sqrt (sx * sx + sy * sy) + 0.0001f;
            const float shift = std::min (1.0f, m) * 0.35f * V;
            canvas.circle (p.x + shift * sx / m, p.y - shift * sy / m, 0.72f * V, withAlpha (base, 0.9f * C), true, 0.0f,
                           true);
        }
    }

    // The base has NoParameters because the tour holds them, so both parameter calls are passed on
    // to it.
    void describeParameters (std::vector<SceneParameter>& rows) override { describeTable (SolarTour::table(), rows); }

    void applyParameters (const ParameterValues& values) override { tour.applyParameters (values); }

private:
    template <typename Project>
    void drawRing (CpuCanvas& canvas, int i, float radius, Rgb base, float C, Project& project)
    {
        const Vec3 axis = tour.axes[(size_t) i];
        // e1 and e2 span the ring's plane. The reference axis changes when the spin axis is close
        // to z, where the cross product would shrink toward zero.
        const Vec3 e1 = unit (cross (axis, std::abs (axis.z) < 0.9f ? Vec3 { 0.0f, 0.0f, 1.0f } : Vec3 { 1.0f, 0.0f, 0.0f }));
        const Vec3 e2 = cross (e1, axis);
        const Vec3 centre = tour.positions[(size_t) i] - tour.cameraPosition;
        int run = 0;
        for (int j = 0; j <= 32; ++j)
        {
            // 33 points with the last on the first close the circle; they just fit the 66 floats
            // of ringPoints.
            const float a = 2.0f * pi * (float) j / 32.0f;
            const Vec3 point = centre + (e1 * std::cos (a) + e2 * std::sin (a)) * (1.9f * radius);
            CanvasPoint p;
            const float l = length (point);
            // a hidden point breaks the ring: only the last continuous visible arc is drawn
            if (l <= 0.0f || ! project (point * (1.0f / l), p))
            {
                run = 0;
                continue;
            }
            ringPoints[(size_t) run * 2] = p.x;
            ringPoints[(size_t) run * 2 + 1] = p.y;
            ++run;
        }
        if (run >= 2)
            canvas.polyline (ringPoints.data(), run, 3.0f, withAlpha (base * 0.8f, 0.45f * C), true);
    }

    void setMember (std::size_t member, float x, float y, float z, float w) noexcept
    {
        block[member * 4] = x;
        block[member * 4 + 1] = y;
        block[member * 4 + 2] = z;
        block[member * 4 + 3] = w;
    }

    void fillBlock (const FrameContext& frame) noexcept
    {
        tour.advance (frame);
        const CoolWarm colours = coolAndWarm (frame, 0.06f, 0.3f);
        const Rgb sun = sunColour (colours.warm);
        auto put = [this] (int member, Vec3 v, float w) { setMember ((std::size_t) member, v.x, v.y, v.z, w); };
        const SolarTour& t = tour;
        put (0, t.right, 1.55f);
        put (1, t.up, 0.0f);
        // This w is the body count that SolarPicture::draw reads back as block[11].
        put (2, t.forward, 10.0f);
        put (3, { t.brightness * (0.8f + 0.2f * frame.userIntensity), t.bassEnvelope * t.bassGlow, t.beatPulse * t.glint },
             t.stretch * 1.6f * t.dropEnvelope);
        put (4, { t.stars, t.milkyWay, t.glow }, t.clock);
        put (5, { sun.r, sun.g, sun.b }, 0.0f);
        put (6, { colours.cool.r, colours.cool.g, colours.cool.b }, 0.0f);
        put (7, { colours.warm.r, colours.warm.g, colours.warm.b }, 0.0f);
        // The Sun's slot below changes with the draw order, so its position also gets a fixed
        // place here.
        put (8, t.positions[0] - t.cameraPosition, 0.0f);
        for (int k = 0; k < solarBodyCount; ++k)
        {
            // Slots follow the draw order, not the body index: SolarPicture::draw walks them from
            // 0 up and relies on the farthest coming first.
            const int i = t.drawOrder[(size_t) k];
            const auto& b = solarBodies[(size_t) i];
            put (9 + k, t.positions[(size_t) i] - t.cameraPosition, b.radius);
            put (19 + k, { (float) b.type, t.spinPhases[(size_t) i], b.atmosphere }, 0.0f);
            put (29 + k, t.axes[(size_t) i], 0.0f);
        }
    }

    SolarTour tour;
    SolarPicture picture;
    // Nine leading members and three groups of ten, four floats each.
    std::array<float, 39 * 4> block {};
    float aspectFactor = 1.0f;
    std::array<float, 66> ringPoints {};
};
} // namespace

std::unique_ptr<Scene> createSolarSystem()
{
    // Empty when the allocation fails, as nothrow new returns null.
    return std::unique_ptr<Scene> (new (std::nothrow) SolarSystem());
}

} // namespace vek::visual::v1::scenes
