#include "FrameScript.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"

#include "Tests/Visual/Engine/Render/RenderTestSupport.h"
#include "Tests/Visual/Scenes/BuiltIn/SolarSystemBefore.frag.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Engine/Frame/FrameBlock.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/SolarSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace vek::visual::v1::test
{
namespace
{
using scenes::Vec3;

/** A scene block written by hand: the camera at the origin looking down -z, the bodies given. */
struct SkyBlock
{
    std::vector<float> f = std::vector<float> (39 * 4, 0.0f);

    SkyBlock()
    {
        set (0, { 1, 0, 0 }, 1.55f);
        set (1, { 0, 1, 0 }, 0.0f);
        set (2, { 0, 0, -1 }, 0.0f);
        set (3, { 1, 0, 0 }, 0.0f); // brightness, no bass, no glint, no stretch
        set (4, { 0, 0, 1 }, 0.0f); // no stars, no band
        set (5, { 1.0f, 0.95f, 0.85f }, 0.0f);
        set (6, { 0.03f, 0.05f, 0.1f }, 0.0f);
        set (7, { 0.8f, 0.6f, 0.3f }, 0.0f);
    }

    void set (int member, Vec3 v, float w)
    {
        f[(size_t) member * 4] = v.x;
        f[(size_t) member * 4 + 1] = v.y;
        f[(size_t) member * 4 + 2] = v.z;
        f[(size_t) member * 4 + 3] = w;
    }

    void body (Vec3 at, float radius, int type, float atmosphere, Vec3 axis)
    {
        const int k = (int) f[11];
        set (9 + k, at, radius);
        set (19 + k, { (float) type, 0.0f, atmosphere }, 0.0f);
        set (29 + k, axis, 0.0f);
        f[11] = (float) (k + 1);
    }
};

struct Picture
{
    std::vector<std::uint8_t> px;
    int w, h;

    float at (int x, int y) const
    {
        const size_t i = (size_t) (y * w + x) * 4;
        return (float) px[i] + (float) px[i + 1] + (float) px[i + 2];
    }

    /** Sum of the pixels above the background, within the radius band (in pixels) round the centre. */
    double lightAbove (const Picture& background, float inner, float outer) const
    {
        double sum = 0.0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const float r = std::hypot ((float) x + 0.5f - (float) w / 2.0f, (float) y + 0.5f - (float) h / 2.0f);
                if (r >= inner && r < outer)
                    sum += std::max (0.0f, at (x, y) - background.at (x, y));
            }
        return sum;
    }
};

/** The tour's passes on the Mesa device, drawn from scene blocks a test writes itself: the picture of states that
    are slow or impossible to reach through the music. */
struct SolarRig
{
    tavelin::test::GlDeviceFixture gl;
    scenes::SolarPicture picture;
    std::uint32_t target = 0;
    int w = 0, h = 0;

    ~SolarRig()
    {
        if (gl.device == nullptr)
            return;
        picture.release (*gl.device);
        if (target != 0)
            gl.device->destroyTarget (target);
    }

    bool open (int width = 320, int height = 180)
    {
        if (! gl.open (tavelin::test::GlTestContext::Api::desktop33))
            return false;
        std::string error;
        if (! picture.create (*gl.device, error))
        {
            ADD_FAILURE() << error;
            return false;
        }
        w = width;
        h = height;
        target = gl.target (w, h);
        return true;
    }

    /** One frame with the frame values of a still frame and the given scene block. */
    Picture draw (const SkyBlock& b)
    {
        ScriptPlayer player;
        player.step ({}, 1.0f / 60.0f, w, h);
        player.values.onsetAges = { 100.0f, 100.0f, 100.0f, 100.0f };
        FrameBlock frame;
        frame.fill (player.values);
        auto& device = *gl.device;
        const float clear[4] = { 0, 0, 0, 1 };
        device.saveHostState (w, h);
        device.beginPass (target, clear);
        device.uploadBlock (frame.bytes(), FrameBlock::byteSize);
        picture.draw (device, b.f.data());
        device.restoreHostState();
        device.finish();
        EXPECT_EQ (device.hadErrors(), 0u);
        return { tavelin::test::readTarget (device, target), w, h };
    }
};

constexpr float pixAng = 2.0f / 180.0f / 1.55f;

TEST (SolarPictures, ADistantPlanetStaysASteadyPointWhoseLightFollowsItsSize)
{
    SolarRig rig;
    ASSERT_TRUE (rig.open());
    const Picture empty = rig.draw (SkyBlock {});
    auto pointLight = [&] (float radiusPx, float shiftPx) {
        SkyBlock b;
        const float dist = 100.0f;
        b.set (8, { 0, 0, 50 }, 0.0f); // the Sun behind the camera: a full phase
        b.body ({ shiftPx * pixAng * dist, 0.3f * shiftPx * pixAng * dist, -dist }, radiusPx * pixAng * dist, 5, 0.0f,
                { 0, 1, 0 });
        return rig.draw (b).lightAbove (empty, 0.0f, 1000.0f);
    };
    double least = 1e18, most = 0.0;
    for (int i = 0; i < 60; ++i)
    {
        const double light = pointLight (0.2f, (float) i * 0.05f); // drifting across three pixels
        least = std::min (least, light);
        most = std::max (most, light);
    }
    EXPECT_GT (least, 0.0) << "it never vanishes";
    EXPECT_LT (most / least, 1.5) << "and does not flicker as it drifts";
    const double small = pointLight (0.1f, 0.3f), twice = pointLight (0.2f, 0.3f);
    EXPECT_NEAR (twice / small, 4.0, 1.0) << "below 0.4 px its light goes with its area";
}

TEST (SolarPictures, SaturnsRingThinsEdgeOnAndDimsFromTheUnlitSide)
{
    SolarRig rig;
    ASSERT_TRUE (rig.open());
    const Picture empty = rig.draw (SkyBlock {});
    const Vec3 centre { 0, 0, -20 };
    auto ring = [&] (Vec3 axis, Vec3 toSun) {
        SkyBlock b;
        b.set (8, centre + toSun * 200.0f, 0.0f);
        b.body (centre, 2.2f, 7, 0.0f, axis);
        // only outside the planet's disc (15 px): the ring alone
        return rig.draw (b).lightAbove (empty, 21.0f, 60.0f);
    };
    const Vec3 tilted = scenes::unit ({ 0, 1, 0.6f });
    const Vec3 sun = scenes::unit ({ 1, 1, 0 });
    const Vec3 mirrored = sun - tilted * (2.0f * dot (sun, tilted)); // the same light on the ring's other face
    const double lit = ring (tilted, sun), unlit = ring (tilted, mirrored), edgeOn = ring (scenes::unit ({ 0, 1, 0.02f }), sun);
    EXPECT_GT (lit, 20000.0);
    EXPECT_NEAR (unlit / lit, 0.35, 0.04);
    EXPECT_LT (edgeOn, 0.01 * lit) << "seen edge-on it thins to nothing";
}

TEST (SolarPictures, NoBandAndNoStarsWhenTheyAreOff)
{
    SolarRig rig;
    ASSERT_TRUE (rig.open());
    struct Case
    {
        float stars, milkyWay;
        bool uniform;
    };
    for (const Case c : { Case { 0, 0, true }, Case { 1, 0, false }, Case { 0, 1, false } })
    {
        SCOPED_TRACE ("stars " + std::to_string (c.stars) + " milkyWay " + std::to_string (c.milkyWay));
        SkyBlock b;
        b.set (4, { c.stars, c.milkyWay, 1 }, 0.0f);
        const Picture p = rig.draw (b);
        long differing = 0;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
                differing += p.at (x, y) != p.at (0, 0) ? 1 : 0;
        if (c.uniform)
            EXPECT_EQ (differing, 0);
        else
            EXPECT_GT (differing, 50);
    }

    // the processor draws its stars only when they are on
    for (const char* preset : { "stars=0", "stars=1" })
    {
        auto scene = scenes::createSolarSystem();
        ParameterValues values;
        ASSERT_TRUE (values.parse (preset));
        scene->applyParameters (values);
        ScriptPlayer player;
        RecordingCanvas canvas (320, 180);
        scene->drawCpu (canvas, { 0, 0, 320, 180 }, player.step ({}, 1.0f / 30.0f, 320, 180));
        int stars = 0;
        for (const auto* s : canvas.ofKind (RecordingCanvas::circleCall))
            stars += s->colour.r == 0.9f && s->colour.g == 0.92f ? 1 : 0;
        if (std::string (preset) == "stars=0")
            EXPECT_EQ (stars, 0);
        else
            EXPECT_GT (stars, 20);
    }
}

/** Squared brightness changes across and along the radius from the centre, outside the given radius. */
void gradients (const Picture& p, float inner, double& across, double& along)
{
    across = along = 0.0;
    for (int y = 1; y + 1 < p.h; ++y)
        for (int x = 1; x + 1 < p.w; ++x)
        {
            const float rx = (float) x + 0.5f - (float) p.w / 2.0f, ry = (float) y + 0.5f - (float) p.h / 2.0f;
            const float r = std::hypot (rx, ry);
            if (r < inner)
                continue;
            const float gx = (p.at (x + 1, y) - p.at (x - 1, y)) / 2.0f, gy = (p.at (x, y + 1) - p.at (x, y - 1)) / 2.0f;
            const float radial = (gx * rx + gy * ry) / r, tangential = (gy * rx - gx * ry) / r;
            along += radial * radial;
            across += tangential * tangential;
        }
}

TEST (SolarPictures, ADropStreaksTheStarsRadiallyAwayFromTheCentreOnly)
{
    SolarRig rig;
    ASSERT_TRUE (rig.open());
    SkyBlock calm;
    calm.set (4, { 2.5f, 0, 1 }, 0.0f);
    calm.set (3, { 3, 0, 0 }, 0.0f);
    SkyBlock drop = calm;
    drop.set (3, { 3, 0, 0 }, 3.0f * 1.6f);
    const Picture a = rig.draw (calm), b = rig.draw (drop);

    // the perspective already draws stars near the edges out a little along the radius: compare with that
    double acrossCalm, alongCalm, acrossDrop, alongDrop;
    gradients (a, 40.0f, acrossCalm, alongCalm);
    gradients (b, 40.0f, acrossDrop, alongDrop);
    ASSERT_GT (alongCalm, 0.0);
    ASSERT_GT (alongDrop, 0.0);
    const double calmRatio = acrossCalm / alongCalm, dropRatio = acrossDrop / alongDrop;
    EXPECT_LT (calmRatio, 1.6) << "round stars";
    EXPECT_GT (dropRatio, 2.0 * calmRatio) << "streaks along the radius change slowly along it";

    // within 0.02 rad of the view centre (under 3 px) nothing changes
    for (int y = 88; y < 92; ++y)
        for (int x = 158; x < 162; ++x)
            EXPECT_EQ (a.at (x, y), b.at (x, y)) << x << ", " << y;
}

/** The scene on the Mesa device beside the program that drew every body in one full-screen pass, before the
    passes were split, fed the twin scene's block of the same frame: the tour must look as it did. */
class BeforeAndAfter
{
public:
    ~BeforeAndAfter()
    {
        if (gl.device == nullptr)
            return;
        scene->releaseGpu (*gl.device);
        twin->releaseGpu (recorder);
        if (reference != 0)
            gl.device->destroyProgram (reference);
        for (const auto& [size, target] : targets)
            gl.device->destroyTarget (target);
    }

    bool open()
    {
        if (! gl.open (tavelin::test::GlTestContext::Api::desktop33))
            return false;
        reference = gl.program (glsl::SolarSystemBefore_frag, nullptr, 3);
        std::string error;
        EXPECT_TRUE (scene->createGpu (*gl.device, error)) << error;
        EXPECT_TRUE (twin->createGpu (recorder, error)) << error;
        return reference != 0 && error.empty();
    }

    void apply (const char* preset)
    {
        ParameterValues values;
        ASSERT_TRUE (values.parse (preset));
        scene->applyParameters (values);
        twin->applyParameters (values);
    }

    /** Moves both scenes on by one frame without a picture. */
    void step (const ScriptFrame& f, float dt, int w, int h)
    {
        RecordingCanvas canvas (w, h);
        canvas.keepCalls = false;
        const auto& c = player.step (f, dt, w, h);
        scene->drawCpu (canvas, { 0, 0, (float) w, (float) h }, c);
        twin->drawCpu (canvas, { 0, 0, (float) w, (float) h }, c);
    }

    /** One frame of both, compared: the pixels where a channel differs by 2 of 255 or more, and the largest
        difference (the passes round through the half-float target between bodies: 1 at most where measured). */
    void shoot (const ScriptFrame& f, float dt, int w, int h, const std::string& name)
    {
        SCOPED_TRACE (name);
        const auto& c = player.step (f, dt, w, h);
        FrameBlock frame;
        frame.fill (player.values);
        auto& device = *gl.device;
        auto& target = targets[{ w, h }];
        if (target == 0)
            target = gl.target (w, h, render::TextureFormat::Rgba16f);
        auto pass = [&] (const std::function<void()>& draw) {
            return tavelin::test::srgbBytes (
                tavelin::test::drawnFloats (device, target, w, h, frame.bytes(), FrameBlock::byteSize, draw));
        };
        const auto after = pass ([&] { scene->draw (device, c); });
        recorder.draws.clear();
        twin->draw (recorder, c);
        ASSERT_FALSE (recorder.draws.empty());
        const auto block = RecordingDevice::blockFloats (recorder.draws.front());
        const auto before = pass ([&] {
            render::DrawCall call;
            call.program = reference;
            call.sceneBlock = block.data();
            call.sceneBlockSize = (std::uint32_t) (block.size() * sizeof (float));
            device.draw (call);
        });
        ASSERT_EQ (after.size(), (size_t) (w * h * 4));
        ASSERT_EQ (before.size(), after.size());
        const auto [off, most] = tavelin::test::pixelsApart (before, after);
        long lit = 0;
        for (size_t i = 0; i + 3 < before.size(); i += 4)
            lit += (before[i] | before[i + 1] | before[i + 2]) != 0 ? 1 : 0;
        ::testing::Test::RecordProperty (name + "_off", std::to_string (off));
        ::testing::Test::RecordProperty (name + "_most", std::to_string (most));
        EXPECT_GT (lit, (long) (w * h) / 4) << "the frame shows the sky";
        EXPECT_LE (off, (long) (w * h) / 5000) << "pixels that changed, the largest by " << most;
        EXPECT_LE (most, 6);
    }

private:
    tavelin::test::GlDeviceFixture gl;
    std::unique_ptr<Scene> scene = scenes::createSolarSystem();
    std::unique_ptr<Scene> twin = scenes::createSolarSystem();
    RecordingDevice recorder;
    ScriptPlayer player;
    std::uint32_t reference = 0;
    std::map<std::pair<int, int>, std::uint32_t> targets;
};

TEST (SolarPictures, TheTourLooksAsWhenOneProgramDrewEveryBody)
{
    BeforeAndAfter rig;
    ASSERT_TRUE (rig.open());
    // the last of the conformance frames: a steady beat from the start at Earth (the old program takes most of a
    // second a frame on one core: a dozen frames in all)
    const auto beat = tempoScript (120.0f, 10);
    for (int i = 0; i < 10; ++i)
        if (i == 9)
            rig.shoot (beat.frames[(size_t) i], 1.0f / 60.0f, 320, 180, "beat" + std::to_string (i));
        else
            rig.step (beat.frames[(size_t) i], 1.0f / 60.0f, 320, 180);
    // every station, the odd ones from as close as the tour comes
    for (int s = 0; s < scenes::solarStationCount; ++s)
    {
        const std::string preset = "start=" + std::to_string (s) + (s % 2 == 1 ? "; orbit=2.2" : "");
        rig.apply (preset.c_str());
        rig.shoot (beat.frames[9], 1.0f / 60.0f, 320, 180, "station" + std::to_string (s));
    }
    // the longest leg, from Neptune back past every orbit to the Sun, in a tall frame
    rig.apply ("start=8; legTime=5; orbit=2.2");
    const ScriptFrame quiet;
    for (int i = 0; i < 60; ++i)
        rig.step (quiet, 0.1f, 180, 320);
    for (int i = 0; i < 60; ++i)
        rig.step (quiet, 0.1f, 180, 320);
    rig.shoot (quiet, 0.1f, 180, 320, "leg");
    // a drop draws the stars out
    const auto drop = dropScript (40, 5);
    for (int i = 0; i < 30; ++i)
        rig.step (drop.frames[(size_t) i], 1.0f / 30.0f, 320, 180);
    rig.shoot (drop.frames[30], 1.0f / 30.0f, 320, 180, "drop");
}

TEST (SolarSystem, TheSkyThenEachBodyFarthestFirstWithOneBlock)
{
    auto scene = scenes::createSolarSystem();
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    std::map<std::uint32_t, std::string> names;
    for (int i = 0; i < scenes::SolarPicture::programCount; ++i)
    {
        const auto* program = device.programNamed (scenes::SolarPicture::programName (i));
        ASSERT_NE (program, nullptr) << scenes::SolarPicture::programName (i);
        const bool fullScreen = i == 0 || i == scenes::SolarPicture::programCount - 1;
        EXPECT_EQ (program->hasVertex, ! fullScreen) << "the sky and the band's map on the engine's full-screen triangle";
        EXPECT_EQ (program->kits, 3);
        names[program->handle] = program->name;
    }
    EXPECT_EQ (names.size(), (size_t) scenes::SolarPicture::programCount);
    ScriptPlayer player;
    ScriptFrame f;
    f.features.bass = 0.8f;
    const auto& c = player.step (f, 0.05f, 320, 180);
    scene->draw (device, c);
    RecordingCanvas canvas (320, 180);
    scene->drawCpu (canvas, { 0, 0, 320, 180 }, c); // the same frame: no second advance
    const size_t perFrame = device.draws.size();
    ASSERT_EQ (perFrame, 12u) << "the sky, ten bodies and the Sun's wide glow";
    scene->draw (device, c);
    ASSERT_EQ (device.draws.size(), 2 * perFrame);

    const auto b = RecordingDevice::blockFloats (device.draws[0]);
    EXPECT_EQ (b, RecordingDevice::blockFloats (device.draws[perFrame]));
    EXPECT_EQ (device.draws[0].call.sceneBlockSize, 624u);
    EXPECT_EQ (b[3], 1.55f);
    EXPECT_EQ (b[11], 10.0f);
    EXPECT_NEAR (b[12], 0.8f + 0.2f * 0.7f, 1e-6f);
    EXPECT_NEAR (b[13], 0.8f * (1.0f - std::exp (-0.05f / 0.12f)), 1e-5f) << "the bass rises with 0.12 s";
    EXPECT_NEAR (b[19], 0.05f, 1e-6f) << "clock";

    const auto& sky = device.draws[0].call;
    EXPECT_EQ (names[sky.program], "ds_solar_system");
    EXPECT_EQ (sky.count, 3);
    EXPECT_EQ (sky.blend, render::BlendMode::additive);
    // then body k of the draw order on vertices 6k to 6k + 5, in its surface's program; the Sun's wide glow first
    static const char* const bodyPrograms[10] = { "sun", "rocky", "venus", "earth", "rocky", "mars", "jupiter",
                                                  "saturn", "uranus", "neptune" };
    float last = 1e9f;
    bool sunSeen = false;
    size_t d = 1;
    for (int k = 0; k < 10; ++k)
    {
        const float* body = &b[(size_t) (9 + k) * 4];
        const float dist = std::sqrt (body[0] * body[0] + body[1] * body[1] + body[2] * body[2]);
        EXPECT_LE (dist, last + 1e-4f) << "farthest first";
        last = dist;
        const int type = (int) b[(size_t) (19 + k) * 4];
        if (type == 0)
        {
            sunSeen = true;
            EXPECT_EQ (body[3], 4.0f);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ (body[i], b[(size_t) (32 + i)]);
            ASSERT_LT (d, perFrame);
            EXPECT_EQ (names[device.draws[d].call.program], "ds_solar_system_sun_glow");
            EXPECT_EQ (device.draws[d].call.first, (std::uint32_t) (6 * k));
            ++d;
        }
        ASSERT_LT (d, perFrame);
        const auto& call = device.draws[d++].call;
        EXPECT_EQ (names[call.program], std::string ("ds_solar_system_") + bodyPrograms[type]) << k;
        EXPECT_EQ (call.first, (std::uint32_t) (6 * k));
        EXPECT_EQ (call.count, 6);
        EXPECT_EQ (call.blend, render::BlendMode::premultipliedAlpha);
        EXPECT_EQ (RecordingDevice::blockFloats (device.draws[d - 1]), b) << "every pass reads the one block";
    }
    EXPECT_TRUE (sunSeen);
    scene->releaseGpu (device);
    EXPECT_EQ (device.liveObjectCount(), 0u);
    scene->releaseGpu (device);
    EXPECT_EQ (device.liveObjectCount(), 0u) << "a second release does nothing";
}

} // namespace
} // namespace vek::visual::v1::test
