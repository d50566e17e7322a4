#include "PatternRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vek::visual::v1::test
{
namespace
{

/** A tunnel class as the family's checks see it: where its block holds the distance, one block value that moves
    without the flight, and a preset that puts its axis at the centre. */
struct TunnelClass
{
    const char* key;
    float speed; // the "speed" default
    double wrap;
    size_t distanceAt;
    size_t freePhaseAt; // moves on at "speed" 0
    const char* straight;
    enum Probe
    {
        rings, // its processor frame draws rings round the axis
        discs, // filled discs at the axis
        polygons // closed polygons round the axis, their middle lift x their half width above it
    } probe;
    float lift = 0.0f;
    // a class whose block holds the flight as the fraction of the spacing between slices
    double period = 0.0; // the period of that block value; 0: the wrap distance
    float perUnit = 1.0f; // block value per unit flown
    bool onPath = false; // its rings follow a winding path: off the centre by offsets that scale with the unit
};

struct AxisShape
{
    float x = 0.0f, y = 0.0f, size = 0.0f;
};

/** The centre and the size of what the processor frame draws round the axis. */
std::vector<AxisShape> aroundTheAxis (const RecordingCanvas& canvas, TunnelClass::Probe probe, float lift)
{
    std::vector<AxisShape> found;
    if (probe == TunnelClass::polygons)
    {
        for (const auto* c : canvas.ofKind (RecordingCanvas::polylineCall))
        {
            const auto& p = c->points;
            const size_t n = p.size() / 2;
            if (n < 4 || p[0] != p[2 * n - 2] || p[1] != p[2 * n - 1])
                continue; // open lines along the tunnel
            float left = p[0], right = p[0], top = p[1], bottom = p[1];
            for (size_t i = 0; i < n; ++i)
            {
                left = std::min (left, p[2 * i]);
                right = std::max (right, p[2 * i]);
                top = std::min (top, p[2 * i + 1]);
                bottom = std::max (bottom, p[2 * i + 1]);
            }
            const float half = (right - left) / 2.0f;
            found.push_back ({ (left + right) / 2.0f, (top + bottom) / 2.0f + lift * half, half });
        }
        return found;
    }
    for (const auto* c : canvas.ofKind (RecordingCanvas::circleCall))
        if (c->filled == (probe == TunnelClass::discs))
            found.push_back ({ c->points[0], c->points[1], c->size });
    return found;
}

void PrintTo (const TunnelClass& t, std::ostream* out)
{
    *out << t.key;
}

class TunnelFlight : public ::testing::TestWithParam<TunnelClass>
{};

TEST_P (TunnelFlight, SpeedSerialWrapAndFrame)
{
    const auto& t = GetParam();
    constexpr float dt = 0.1f;

    // silence: the flight settles at 0.55 x "speed"
    {
        PatternRun run (t.key);
        const float before = run.frames (100, {}, dt)[t.distanceAt];
        const float after = run.frame ({}, dt)[t.distanceAt];
        const float period = t.period > 0.0 ? (float) t.period : (float) t.wrap;
        EXPECT_NEAR (std::fmod (after - before + period, period) / dt / t.perUnit, 0.55f * t.speed, 1e-3f * t.speed)
            << t.key;
    }

    // one step per frame serial: the processor frame first, then the GPU one, as one GPU frame alone
    {
        PatternRun both (t.key), single (t.key);
        const auto script = tempoScript (128.0f, 30);
        for (const auto& f : script.frames)
        {
            const FrameContext c = both.next (f, 1.0f / 60.0f);
            RecordingCanvas canvas (320, 180);
            both.scene->drawCpu (canvas, { 0, 0, 320, 180 }, c);
            both.scene->draw (both.device, c);
            const auto want = single.frame (f);
            ASSERT_EQ (both.device.lastBlock(), want) << t.key;
            both.device.draws.clear();
        }
    }

    // "speed" 0: once the flight has eased to a halt the distance stays, while the phases that do not ride on
    // the flight go on
    {
        PatternRun run (t.key, "speed=0");
        const auto first = run.frames (100, {}, dt);
        const auto later = run.frames (30, {}, dt);
        EXPECT_EQ (later[t.distanceAt], first[t.distanceAt]) << t.key;
        EXPECT_NE (later[t.freePhaseAt], first[t.freePhaseAt]) << t.key;
    }

    // past the wrap distance the flight continues from the remainder, once the flight has settled
    {
        const float period = t.period > 0.0 ? (float) t.period : (float) t.wrap;
        PatternRun run (t.key, "speed=9");
        ScriptFrame loud;
        loud.features.loudness = 1.0f;
        loud.features.bass = 1.0f;
        float last = 0.0f, stepLength = 0.0f;
        bool wrapped = false;
        for (int i = 0; i < 20000 && ! wrapped; ++i)
        {
            const float now = run.frame (loud, dt)[t.distanceAt];
            ASSERT_GE (now, 0.0f);
            ASSERT_LE (now, period);
            if (now < last && i > 100)
            {
                wrapped = true;
                EXPECT_NEAR (now, std::fmod (last + stepLength + period, period), 0.05f) << t.key;
                EXPECT_GT (now, 0.0f) << "not from 0";
            }
            stepLength = now - last;
            last = now;
        }
        EXPECT_TRUE (wrapped) << t.key;
    }

    // 9:16 takes the width as the scene unit on the processor too; the rings stay round the centre
    float wide = 0.0f;
    std::vector<AxisShape> wideShapes;
    for (const auto& [w, h] : { std::pair { 320, 180 }, std::pair { 360, 640 } })
    {
        PatternRun run (t.key, t.straight, w, h);
        run.frames (5);
        const auto canvas = run.picture();
        const auto shapes = aroundTheAxis (canvas, t.probe, t.lift);
        ASSERT_FALSE (shapes.empty()) << t.key;
        float largest = 0.0f;
        if (t.onPath && w < h)
            ASSERT_EQ (shapes.size(), wideShapes.size()) << t.key;
        for (size_t n = 0; n < shapes.size(); ++n)
        {
            const auto& shape = shapes[n];
            if (! t.onPath)
            {
                EXPECT_NEAR (shape.x, (float) w / 2.0f, 1e-2f) << t.key;
                EXPECT_NEAR (shape.y, (float) h / 2.0f, 1e-2f) << t.key;
            }
            else if (w < h)
            {
                EXPECT_NEAR (shape.x - (float) w / 2.0f, 2.0f * (wideShapes[n].x - 160.0f), 1e-2f) << t.key << " ring " << n;
                EXPECT_NEAR (shape.y - (float) h / 2.0f, 2.0f * (wideShapes[n].y - 90.0f), 1e-2f) << t.key << " ring " << n;
            }
            largest = std::max (largest, shape.size);
        }
        if (w > h)
        {
            wide = largest;
            wideShapes = shapes;
        }
        else
            EXPECT_NEAR (largest, 2.0f * wide, 1e-3f * wide) << t.key << ": unit 180 px against 90 px";
    }
}

INSTANTIATE_TEST_SUITE_P (Tunnels, TunnelFlight,
                          ::testing::Values (TunnelClass { "neon_tube", 3.0f, 1100.0, 0, 1, "bend=0", TunnelClass::rings },
                                             TunnelClass { "hex_tunnel", 2.6f, 837.1381644498964, 0, 1, "sway=0", TunnelClass::rings },
                                             TunnelClass { "warp_drive", 16.0f, 1600.0, 0, 1, "", TunnelClass::discs },
                                             TunnelClass { "liquid_tunnel", 2.2f, 256.0, 0, 1, "", TunnelClass::discs },
                                             TunnelClass { "crystal_tunnel", 2.4f, 1100.0, 0, 1, "", TunnelClass::polygons },
                                             TunnelClass { "light_corridor", 2.6f, 1600.0, 0, 10, "", TunnelClass::polygons,
                                                           0.125f / 1.35f },
                                             // no distance in its block: the first layer turns by half of it
                                             TunnelClass { "cable_tunnel", 2.2f, 6.283185307179586, 28, 1, "",
                                                           TunnelClass::discs, 0.0f, 0.0, 0.5f },
                                             TunnelClass { "gyroid_flight", 0.9f, 1000.0, 0, 24, "", TunnelClass::rings,
                                                           0.0f, 1.0, 1.0f / 0.28f, true }),
                          [] (const auto& info) { return std::string (info.param.key); });

} // namespace
} // namespace vek::visual::v1::test
