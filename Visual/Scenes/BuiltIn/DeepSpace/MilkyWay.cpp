/*
 * Paints a night sky whose band, stars, meteors and skyline follow the music, on the GPU or as a
 * simpler picture on a canvas. Both paths advance the shared state first: step turns features and
 * rhythm into envelopes, counters and meteor records, which the drawing code then only reads.
 * geometry derives the sky's pole, band plane and core from the parameters, and skyAngle turns the
 * sky about that pole. For the GPU, fillBlock packs all of this into one block, and draw hands it
 * to five part programs laid over a grid of tiles.
 */
#include "MilkyWay.h"

#include "Visual/Scenes/BuiltIn/Kit/SkyShared.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/MilkyWay.frag.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/MilkyWay.vert.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/MilkyWayBlock.glsl.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/FullScreenScene.h"
#include "Visual/Scenes/BuiltIn/Kit/SkyNoise.glsl.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <string>

namespace vek::visual::v1::scenes
{
namespace
{
// Each row holds a name, the default, the lowest and highest value and a description. The class
// reads the values as plain members under these names, so a renamed row needs its uses renamed
// too, such as corePos in geometry.
#define MILKY_WAY_PARAMETERS(row) \
    row (tilt, 0.0f, -1.5f, 1.5f, "turn of the Milky Way round the sky's pole (radians)") \
    row (arch, 0.95f, 0.4f, 1.5f, "how high the arch of the Milky Way stands in front (radians above the horizon)") \
    row (corePos, 0.7f, 0.1f, 1.0f, "where the bright core sits along the arch: 0 near its top, 1 at the right horizon") \
    row (rotation, 0.003f, 0.0f, 0.03f, "speed of the sky's rotation (radians per second)") \
    row (pitch, 0.5f, 0.25f, 0.9f, "elevation at the centre of the view (radians): lower shows more ground") \
    row (horizon, 0.0f, 0.0f, 2.0f, "silhouette: 0 rolling hills, 1 spruce tops, 2 mountains") \
    row (brightness, 1.0f, 0.2f, 2.0f, "overall brightness") \
    row (band, 1.0f, 0.0f, 2.5f, "brightness of the Milky Way band") \
    row (dust, 1.0f, 0.0f, 2.0f, "strength of the dark dust lanes") \
    row (stars, 1.0f, 0.2f, 2.0f, "density of the stars") \
    row (twinkle, 1.0f, 0.0f, 3.0f, "how much onsets and beats make single stars flare") \
    row (coreGlow, 1.0f, 0.0f, 3.0f, "how much a drop makes the core glow") \
    row (meteors, 1.0f, 0.0f, 4.0f, "how often a strong onset sends a meteor (0 = never)")
TAVELIN_SCENE_PARAMETERS (MilkyWayParameters, MILKY_WAY_PARAMETERS);

constexpr float pi = 3.14159265f;

struct Meteor
{
    float x = 0.0f, y = 0.0f, dx = 0.0f, dy = -1.0f, length = 0.4f, age = 0.0f, duration = 0.8f, brightness = 1.0f;
    bool active = false;
};

class MilkyWay final : public FullScreenScene<MilkyWayParameters, 68>
{
public:
    // the parts' programs are made in createGpu
    MilkyWay() : FullScreenScene ("ds_milky_way", {}, 3) {}

    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        // one program per part of the frame, each over the tiles it can draw (MilkyWay.vert): most of the sky
        // needs neither the band's clouds nor the silhouette, and solid ground needs only its colour; the sky's
        // parts once more without the meteors and the finest stars, for the frames that show neither
        for (std::size_t i = 0; i < partPrograms.size(); ++i)
        {
            // A program that already has a handle is kept, so a call after a failure continues
            // with the ones still at 0.
            if (*partPrograms[i] != 0)
                continue;
            // Indices 5 to 8 are the lean twins of parts 0 to 3: index 7 builds part 2 with
            // MW_LEAN 1. Part 4, the ground, has no twin.
            const std::size_t part = i < 5 ? i : i - 5;
            const std::string defines = "\n#define MW_PART " + std::to_string (part) + "\n";
            // The defines stand before the shared sources because a macro only affects the text
            // after it. Both stages must get the same MW_PART.
            const std::string fragment = defines + "#define MW_LEAN " + (i < 5 ? "0" : "1") + "\n"
                                         + glsl::SkyNoise_glsl + glsl::MilkyWayBlock_glsl + glsl::MilkyWay_frag;
            const std::string vertex = defines + glsl::MilkyWayBlock_glsl + glsl::MilkyWay_vert;
            if (! makeProgram (device, partNames[i], vertex.c_str(), fragment.c_str(), 3, *partPrograms[i], error))
                return false;
        }
        return true;
    }

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        // The order matters: the block is filled from the advanced state, and the tile count is
        // then read back from the filled block.
        advance (frame);
        fillBlock (frame);
        // Columns and rows travel in the fourth floats of members 4 and 5. A 1920 x 1080 frame
        // gives 60 * 34 = 2040 tiles, so each part draws 12240 vertices, six for the two triangles
        // of a tile.
        const auto tiles = (std::int32_t) (block[4 * 4 + 3] * block[4 * 5 + 3]);
        // The lean programs lack meteors and the finest stars, so they may stand in only while
        // neither could be seen; one active meteor is enough to bring the full programs back.
        const bool lean = ! meteorRecords[0].active && ! meteorRecords[1].active && ! finestStarsShow (frame);
        for (std::size_t part = 0; part < 5; ++part)
        {
            render::DrawCall call;
            call.program = *partPrograms[lean && part < 4 ? part + 5 : part];
            call.primitive = render::Primitive::triangles;
            call.count = 6 * tiles;
            call.blend = render::BlendMode::additive;
            call.sceneBlock = block.data();
            call.sceneBlockSize = (std::uint32_t) sizeof (block);
            device.draw (call);
        }
    }

    // Paints from back to front: glow, band, stars, meteors, ground. It uses the same state as the
    // GPU path but projects directions itself and never touches the block.
    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        advance (frame);
        const Sky sky = geometry();
        const CoolWarm colours = coolAndWarm (frame, 0.06f, 0.3f);
        const float m = (0.6f + 0.4f * frame.userIntensity) * brightness;
        const float w = area.width, h = area.height;
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float T = tallness (area);
        const float o = 1.0f - 0.15f * T;
        const float yaw = 0.04f * std::sin (0.013f * clock) + 0.75f * T;
        // Half the shorter side of the area: h / 2 in landscape, w / h * h / 2 = w / 2 in
        // portrait. Angles are scaled by it on both axes, so the view keeps its proportions.
        const float g = (h > 0.0f && w / h < 1.0f ? w / h : 1.0f) * h / 2.0f;
        auto toCanvas = [&] (float az, float el) {
            return CanvasPoint { cx + (az - yaw) / (0.9f * o) * g, cy - (el - pitch) / (0.62f * o) * g };
        };
        // The margin of 40 keeps discs whose centre lies just outside the area but whose edge
        // still reaches into it.
        auto visible = [&] (CanvasPoint p) {
            return p.x >= area.x - 40.0f && p.x <= area.x + w + 40.0f && p.y >= area.y - 40.0f
                   && p.y <= area.y + h + 40.0f;
        };
        // Straight ahead is -z, so azimuth is 0 there and grows toward +x. The clamp matters
        // because rounding can push d.y slightly past 1, where asin returns NaN.
        auto ofDirection = [&] (Vec3 d) {
            return toCanvas (std::atan2 (d.x, -d.z), std::asin (std::clamp (d.y, -1.0f, 1.0f)));
        };

        // Eight rectangles that all end at the bottom edge but start ever lower, from 0.4 h to
        // 0.82 h. Their overlap makes the glow grow in steps toward the horizon.
        for (int i = 0; i < 8; ++i)
            canvas.fill ({ area.x, area.y + (0.4f + 0.06f * (float) i) * h, w, (0.6f - 0.06f * (float) i) * h },
                         withAlpha (colours.cool * 0.6f, 0.03f * m), true);

        if (band > 0.0f)
        {
            // With the core as first axis, e2 completes a right-angled pair in the band's plane,
            // so cos and sin of L walk round the whole circle.
            const Vec3 e2 = cross (sky.normal, sky.core);
            const Rgb coolBand = mix (colours.cool * 5.0f, { 0.3f, 0.33f, 0.38f }, 0.5f);
            const Rgb warmBand = mix (colours.warm, { 0.4f, 0.35f, 0.3f }, 0.4f);
            for (int j = 0; j < 160; ++j)
            {
                // L runs from -pi to pi and is 0 at the core. G is therefore 1 at the core, about
                // 0.37 at L = 0.55 and practically 0 on the far side, which leaves only the faint
                // 0.014 base there.
                const float L = ((float) j / 159.0f - 0.5f) * 2.0f * pi;
                const Vec3 d = turnAbout (std::sin (L) * e2 + std::cos (L) * sky.core, sky.pole, skyAngle);
                const CanvasPoint p = ofDirection (d);
                if (! visible (p))
                    continue;
                const float G = std::exp (-L * L / 0.3f);
                const float alpha = (0.03f * G * (1.0f + dropEnvelope) + 0.014f) * m * band * (0.6f + 0.6f * growth);
                canvas.circle (p.x, p.y, (0.08f + 0.08f * G) * h / 2.0f, withAlpha (mix (coolBand, warmBand, G), alpha),
                               true, 0.0f, true);
            }
        }

        for (std::uint32_t k = 0; k < 520; ++k)
        {
            // Star k hashes the seeds 11 + 3k, 12 + 3k and 13 + 3k, so no two stars share a seed
            // and each keeps its place from frame to frame.
            const std::uint32_t n = 12 + 3 * k;
            // An even spread of y, not of elevation, covers a sphere evenly; picking the angle
            // evenly would crowd the stars at the poles.
            const float y = 2.0f * randU (n - 1) - 1.0f;
            const float phi = 2.0f * pi * randU (n);
            const float ring = std::sqrt (std::max (0.0f, 1.0f - y * y));
            const Vec3 d = turnAbout ({ std::cos (phi) * ring, y, std::sin (phi) * ring }, sky.pole, skyAngle);
            if (d.y < 0.02f)
                continue;
            const CanvasPoint p = ofDirection (d);
            if (! visible (p))
                continue;
            // Each new onset moves the flare to the next fifth of the stars, since onsetCount % 5
            // picks the group.
            const float f = k % 5 == onsetCount % 5 ? onsetPulse * twinkle : 0.0f;
            const float r = randU (n + 1);
            canvas.circle (p.x, p.y, 1.3f * r * r * (1.0f + 0.4f * f) + 0.6f,
                           { 0.92f, 0.94f, 1.0f, std::min (1.0f, (0.7f * r * r + 0.2f) * m * (1.0f + 2.0f * f)) }, true,
                           0.0f, true);
        }

        for (const auto& meteor : meteorRecords)
        {
            if (! meteor.active)
                continue;
            // step retires a meteor once age reaches duration, so a stays below 1. The tail trails
            // the head by 0.3 of the path, and sin (pi * a) fades the streak in and out, brightest
            // at a = 0.5.
            const float a = meteor.age / meteor.duration;
            const CanvasPoint tail = toPixel (area, meteor.x + meteor.length * meteor.dx * (a - 0.3f),
                                              meteor.y + meteor.length * meteor.dy * (a - 0.3f), 1.0f);
            const CanvasPoint head =
                toPixel (area, meteor.x + meteor.length * meteor.dx * a, meteor.y + meteor.length * meteor.dy * a, 1.0f);
            const float points[4] = { tail.x, tail.y, head.x, head.y };
            canvas.polyline (points, 2, 1.5f, { 1.0f, 0.97f, 0.92f, 0.8f * std::sin (pi * a) * m }, true);
        }

        const int type = horizonType();
        const Rgb ground = paletteColour (frame, 0) * 0.25f;
        for (int n = 0; n < 96; ++n)
        {
            // The 96 columns span azimuths from -1.8 to 1.8 radians. They come last and at full
            // alpha so that they hide sky drawn below the skyline.
            const float az = ((float) n / 95.0f - 0.5f) * 3.6f;
            const float G = 0.03f + 0.045f * (0.5f + 0.5f * std::sin (2.2f * az + 1.0f)) + 0.012f * std::sin (7.0f * az);
            const float top = type == 1   ? 0.03f * randU (1u + 7u * (std::uint32_t) n) + 0.6f * G
                              : type == 2 ? 0.02f + 0.12f * std::abs (std::sin (1.6f * az + 0.3f))
                                          : G;
            const CanvasPoint p = toCanvas (az, top);
            if (! visible (p))
                continue;
            const float cw = w * 1.6f / 96.0f + 2.0f;
            canvas.fill ({ p.x - cw / 2.0f, p.y, cw, area.y + h - p.y }, withAlpha (ground, 1.0f), false);
        }
    }

private:
    GpuHandles handles() noexcept override
    {
        GpuHandles made;
        // The copy below writes one entry per part program, so the target array must have at least
        // as many places; adding parts beyond that stops the build here.
        static_assert (std::tuple_size_v<decltype (partPrograms)> <= std::tuple_size_v<decltype (made.programs)>);
        std::copy (partPrograms.begin(), partPrograms.end(), made.programs.begin());
        return made;
    }

    // Unit directions before the sky's rotation. The pole lies in the band's plane, at right
    // angles to normal, and turning by skyAngle leaves it in place.
    struct Sky
    {
        Vec3 pole, normal, core;
    };

    int horizonType() const noexcept { return (int) std::lround (horizon); }

    /** Whether the program's finest layer of stars (300 cells a cube side) can show: it fades in from 4.5 cells
        a pixel, the pixel's angle found as the program finds it from the frame's size (an engine that draws the
        scene smaller than the frame only makes the pixel larger). */
    static bool finestStarsShow (const FrameContext& frame) noexcept
    {
        const float w = (float) std::max (1, frame.width), h = (float) std::max (1, frame.height);
        const float aspect = w / h;
        const float tall = std::clamp ((1.0f - aspect) * 16.0f / 7.0f, 0.0f, 1.0f);
        const float zoom = tall > 0.0f ? 1.0f - 0.15f * tall : 1.0f;
        // For 1920 x 1080 this is 1.24 / 1080 = 0.00115, and a cell of 2 / 300 covers 5.8 pixels,
        // so the stars show; at 1280 x 720 it covers 3.9 and they don't. The factor 0.98 switches
        // to the full programs slightly before the fade begins, so that no star pops in.
        const float pixel = 2.0f / h / std::min (aspect, 1.0f) * 0.62f * zoom;
        return 2.0f / 300.0f / pixel > 4.5f * 0.98f;
    }

    // Builds the band as a great circle from the left horizon over the arch's top to the right
    // one, then turns it about a pole that lies on it.
    Sky geometry() const noexcept
    {
        const Vec3 top { 0.0f, std::sin (arch), -std::cos (arch) };
        const Vec3 leftHorizon { -1.0f, 0.0f, 0.0f }, rightHorizon { 1.0f, 0.0f, 0.0f };
        const Vec3 n0 = cross (leftHorizon, top);
        // The pole sits 0.35 radians left of the arch's top on the untilted band. Since the tilt
        // turns about this same axis, the band passes through the pole whatever the tilt.
        const Vec3 pole = top * std::cos (0.35f) + leftHorizon * std::sin (0.35f);
        const Vec3 normal = unit (turnAbout (n0, pole, tilt));
        // The right horizon projected onto the band's plane. Within the tilt range of -1.5 to 1.5
        // the normal never lines up with it, so there is a length left to normalise.
        const Vec3 onBand = unit (rightHorizon - normal * dot (rightHorizon, normal));
        Vec3 x = unit (cross (normal, pole));
        // The cross product may point either way along the band; the flip makes the core move from
        // the pole toward the right horizon.
        if (dot (x, onBand) < 0.0f)
            x = x * -1.0f;
        // corePos is a share of the arc from the pole to onBand. At tilt 0 that arc is pi / 2 +
        // 0.35 = 1.92 radians, so 0.7 puts the core 1.34 radians from the pole.
        const float angle = std::acos (std::clamp (dot (onBand, pole), -1.0f, 1.0f)) * corePos;
        return { pole, normal, unit (pole * std::cos (angle) + x * std::sin (angle)) };
    }

    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const SmoothedFeatures& f = featuresOf (frame);
        const RhythmState* rhythm = frame.rhythm;
        clock = std::fmod (clock + dt, 3600.0f);
        skyAngle = std::fmod (skyAngle + dt * rotation, 2.0f * pi);
        growth = easeToward (growth, std::max (rhythm != nullptr ? rhythm->buildUp : 0.0f, f.intensity), 3.0f, dt);
        trebleEnvelope = easeToward (trebleEnvelope, f.treble, 0.25f, dt);
        // Without rhythm the huge value lands in the first branch, which means no drop glow. That
        // branch also catches NaN and infinity.
        const float D = rhythm != nullptr ? rhythm->sinceDrop : 1000000.0f;
        if (D >= 12.0f || ! std::isfinite (D))
            dropEnvelope = 0.0f;
        else
        {
            const float x = std::clamp (D, 0.0f, 1.0f);
            // Rises smoothly during the first second after a drop, then decays: 0 at D = 0, 1 at D
            // = 1, 0.37 at D = 5 and about 0.06 just before the cut at 12.
            dropEnvelope = std::exp (-std::max (0.0f, D - 1.0f) / 4.0f) * x * x * (3.0f - 2.0f * x);
        }
        // Decaying by exp (-dt / tau) makes the fade independent of the frame rate. It comes
        // before the triggers below, so a new hit is shown at its full 1.
        onsetPulse *= std::exp (-dt / 0.22f);
        beatPulse *= std::exp (-dt / 0.25f);
        // A beat is detected by a changed index, so several beats passed between two steps count
        // as one. The mark stays put while the mode is 0 or the tempo is too low.
        if (rhythm != nullptr && rhythm->mode != 0 && rhythm->bpm > 40.0f && rhythm->beatIndex != beatMark)
        {
            ++beatCount;
            beatMark = rhythm->beatIndex;
            beatPulse = 1.0f;
        }
        const bool newOnset = f.onsetCountSeen != onsetMark;
        if (newOnset)
        {
            ++onsetCount;
            onsetPulse = 1.0f;
        }
        onsetMark = f.onsetCountSeen;

        cooldown = std::max (0.0f, cooldown - dt);
        for (auto& meteor : meteorRecords)
            if (meteor.active)
            {
                meteor.age += dt;
                if (meteor.age >= meteor.duration)
                    meteor.active = false;
            }

        // a strong onset may send a meteor; whether it does comes from the attempt's own hash
        if (newOnset && (f.level > 0.62f || f.onsetPulse > 0.9f || dropEnvelope > 0.5f) && cooldown <= 0.0f
            && meteors > 0.0f)
        {
            const std::uint32_t n = serial++;
            // With meteors at 1 the chance is 0.3, at 4 it is capped at 0.95. A failed attempt
            // also raises serial, so the next one draws another number.
            if (std::min (0.95f, 0.3f * meteors) > randU (77u - n * 1640531535u))
                startMeteor (frame);
            // Starts after every attempt, successful or not: 2.5 s with meteors at 1, 0.625 s at
            // 4, and never more than 10 s.
            cooldown = 2.5f / std::max (0.25f, meteors);
        }
    }

    void startMeteor (const FrameContext& frame) noexcept
    {
        // Two slots, matching the two records in the block. With both in use the meteor is dropped
        // rather than cutting a visible one short.
        Meteor* record = ! meteorRecords[0].active ? &meteorRecords[0]
                         : ! meteorRecords[1].active ? &meteorRecords[1]
                                                     : nullptr;
        if (record == nullptr)
            return;
        const std::uint32_t a = serial * 7919u;
        const float g = (float) frame.width / (float) std::max (1, frame.height);
        const float h = std::min (g, 1.0f);
        // Straight down plus or minus 0.8 radians, so dy stays below about -0.69 and a meteor
        // always falls.
        const float angle = -pi / 2.0f + 1.6f * (randU (a + 15) - 0.5f);
        record->x = (1.6f * randU (a + 13) - 0.8f) * g / h;
        record->y = (0.75f * randU (a + 14) + 0.15f) / h;
        record->dx = std::cos (angle);
        record->dy = std::sin (angle);
        record->length = 0.35f + 0.35f * randU (a + 16);
        record->age = 0.0f;
        record->duration = 0.55f + 0.4f * randU (a + 17);
        record->brightness = 0.7f + 0.5f * randU (a + 18);
        record->active = true;
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        const Sky sky = geometry();
        // Members 1 and 2 get no value below, so clearing the block is what defines them.
        block.fill (0.0f);
        auto put = [this] (int member, Vec3 v, float w) { setMember ((std::size_t) member, v.x, v.y, v.z, w); };
        put (0, { 0.04f * std::sin (0.013f * clock), pitch, 0.9f }, 0.62f);
        // Members 3, 4 and 5 carry the x, y and z axes turned by skyAngle, together a rotation
        // matrix. Their fourth floats are used for the horizon type and the tile grid.
        put (3, turnAbout ({ 1.0f, 0.0f, 0.0f }, sky.pole, skyAngle), (float) horizonType());
        // the grid of tiles the parts are drawn over, about 32 pixels each
        put (4, turnAbout ({ 0.0f, 1.0f, 0.0f }, sky.pole, skyAngle), (float) std::max (1, (frame.width + 31) / 32));
        put (5, turnAbout ({ 0.0f, 0.0f, 1.0f }, sky.pole, skyAngle), (float) std::max (1, (frame.height + 31) / 32));
        put (6, { brightness * (0.8f + 0.2f * frame.userIntensity), growth, dropEnvelope * coreGlow }, twinkle);
        put (7, { band, dust, stars }, trebleEnvelope);
        put (8, sky.normal, 0.0f);
        put (9, sky.core, 0.0f);
        // Taken modulo 4096 so that the counts stay small whole numbers, which a float holds
        // exactly.
        put (10, { (float) (onsetCount % 4096u), (float) (beatCount % 4096u), beatPulse }, 0.0f);
        for (int k = 0; k < 2; ++k)
        {
            const Meteor& meteor = meteorRecords[(size_t) k];
            float* pm = block.data() + 4 * (11 + k);
            pm[0] = meteor.x;
            pm[1] = meteor.y;
            pm[2] = meteor.dx;
            pm[3] = meteor.dy;
            put (13 + k, { meteor.active ? meteor.age / meteor.duration : 0.0f, meteor.length, meteor.brightness },
                 meteor.active ? 1.0f : 0.0f);
        }
        const CoolWarm colours = coolAndWarm (frame, 0.06f, 0.3f);
        put (15, { colours.cool.r, colours.cool.g, colours.cool.b }, 0.0f);
        put (16, { colours.warm.r, colours.warm.g, colours.warm.b }, 0.0f);
    }

    // Must keep the order of partPrograms: five full parts, then the lean twins of the first four.
    // draw relies on a twin standing five places after its part.
    static constexpr std::array<const char*, 9> partNames {
        "ds_milky_way",      "ds_milky_way_band",      "ds_milky_way_low",      "ds_milky_way_sky", "ds_milky_way_ground",
        "ds_milky_way_lean", "ds_milky_way_band_lean", "ds_milky_way_low_lean", "ds_milky_way_sky_lean"
    };
    std::array<std::uint32_t, 8> moreParts {};
    // These point into this very object, with the base's program first, so a copy of the scene
    // would still refer to the handles of the original.
    std::array<std::uint32_t*, 9> partPrograms { &program,      &moreParts[0], &moreParts[1], &moreParts[2], &moreParts[3],
                                                 &moreParts[4], &moreParts[5], &moreParts[6], &moreParts[7] };
    std::array<Meteor, 2> meteorRecords {};
    float clock = 0.0f;
    float skyAngle = 0.0f;
    float growth = 0.3f;
    float trebleEnvelope = 0.0f;
    float dropEnvelope = 0.0f;
    float onsetPulse = 0.0f;
    float beatPulse = 0.0f;
    // Starts above zero, so no meteor can appear in the first four seconds.
    float cooldown = 4.0f;
    std::uint32_t onsetCount = 0, beatCount = 0;
    std::int32_t onsetMark = 0;
    std::uint64_t beatMark = 0;
    std::uint32_t serial = 1;
};
} // namespace

// Returns null when the allocation fails, so the caller has to check the result.
std::unique_ptr<Scene> createMilkyWay()
{
    return std::unique_ptr<Scene> (new (std::nothrow) MilkyWay());
}

} // namespace vek::visual::v1::scenes
