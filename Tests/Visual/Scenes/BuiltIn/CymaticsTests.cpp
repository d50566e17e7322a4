/*
 * Checks the "cymatics" and "caustics" scenes on both drawing paths. GPU tests compare whole
 * pictures drawn by a GpuRig, while processor tests mostly read the recorded canvas calls, where
 * filled cells make up the field. Most tests draw a scene twice with one input changed and bound
 * the largest channel difference from above or below. steadyFrame and atPhase hold the other
 * inputs still, so that a difference can be put down to that one input.
 */
#include "FullScreenTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{

// Column x takes its value from column width - 1 - x, so in a 320 wide picture column 0 reads
// column 319. The three channels keep their order.
Picture mirrored (const Picture& p)
{
    Picture m = p;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int k = 0; k < 3; ++k)
                m.rgb[((size_t) y * (size_t) p.width + (size_t) x) * 3 + (size_t) k] = p.at (p.width - 1 - x, y)[k];
    return m;
}

/** A frame whose features hold still: only the clocks move. */
ScriptFrame steadyFrame()
{
    auto f = busyFrame();
    f.features.treble = 0.0f;
    return f;
}

// The phase stands in both structures a tweak receives, so both are set, or they would disagree
// within one frame. The lambda holds its own copy of the phase.
FrameTweak atPhase (float phase)
{
    return [phase] (FrameContext& c, FrameValues& v) {
        c.phase = phase;
        v.phase = phase;
    };
}

TEST (Cymatics, RimIsARoundedRectangleInATallFrameAndACircleOtherwise)
{
    struct Case
    {
        int width, height;
        float litX, darkX; // columns at mid-height
    };
    // In 360x640 the rim lies at 180 - 165.6 = 14.4 and the dark column 8 pixels further out, at
    // 6.4. In 640x360 the circle's rim is at 320 - 165.6 = 154.4, and the dark column, 25.6, is
    // where a rim at 0.92 of the half width would be.
    const Case cases[] = {
        { 360, 640, 180.0f - 0.92f * 180.0f, 180.0f - 0.92f * 180.0f - 8.0f },
        { 640, 360, 320.0f - 0.92f * 180.0f, 320.0f - 0.92f * 320.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.width) + "x" + std::to_string (c.height));
        auto scene = sceneWith ("cymatics");
        GpuRig gpu;
        ASSERT_TRUE (gpu.open (c.width, c.height));
        const auto drawn = gpu.draw (*scene, steadyFrame());
        const auto processed = drawOnProcessor (*scene, c.width, c.height, steadyFrame());
        for (const auto* p : { &drawn, &processed })
        {
            SCOPED_TRACE (p == &drawn ? "GPU" : "processor");
            const int y = c.height / 2;
            // The brightest of three columns counts, because litX is not a whole number: 14.4
            // looks at columns 13 to 15.
            float rim = 0.0f;
            for (int x = (int) c.litX - 1; x <= (int) c.litX + 1; ++x)
                rim = std::max (rim, p->sum (x, y));
            EXPECT_GT (rim, 0.02f);
            EXPECT_LT (p->sum ((int) c.darkX, y), 0.1f * rim);
        }
    }
}

TEST (Cymatics, ProcessorFieldStaysOnThePlate)
{
    struct Case
    {
        int width, height;
    };
    for (const auto& c : { Case { 640, 360 }, Case { 360, 640 }, Case { 400, 400 } })
    {
        SCOPED_TRACE (c.width);
        auto scene = sceneWith ("cymatics", "scale=2.5");
        const auto canvas = recordProcessor (*scene, c.width, c.height, busyFrame());
        const auto cells = canvas.ofKind (RecordingCanvas::fillCall);
        ASSERT_GT (cells.size(), 200u);
        const float w = (float) c.width, h = (float) c.height;
        const bool tall = w < h;
        const float unit = tall ? w / h : 1.0f;
        // There are 120 columns and at least 20 rows, cut to a whole number: 640x360 gives 67.5,
        // so 67 rows of about 5.37 pixels against columns of 5.33.
        const float cellW = w / 120.0f, cellH = h / (float) std::max (20, (int) (h * 120.0f / w));
        for (const auto* cell : cells)
        {
            EXPECT_NEAR (cell->points[2], 1.05f * cellW, 1e-4f);
            EXPECT_NEAR (cell->points[3], 1.05f * cellH, 1e-4f);
            // The cell's centre, measured from the middle of the frame with y upwards. A tall
            // frame has half its width as the unit, the others half their height.
            const float x = (cell->points[0] + cellW / 2.0f - w / 2.0f) / (h / 2.0f) / unit;
            const float y = (h / 2.0f - cell->points[1] - cellH / 2.0f) / (h / 2.0f) / unit;
            if (tall)
            {
                // Signed distance to a rounded rectangle, negative inside: half width 0.62 + 0.3 =
                // 0.92, corner radius 0.3. In 360x640 its half height is 0.93 / 0.5625 = 1.653,
                // where the frame's own is 1.778.
                const float qx = std::fabs (x) - 0.62f, qy = std::fabs (y) - (0.93f / (w / h) - 0.3f);
                const float d = std::hypot (std::max (qx, 0.0f), std::max (qy, 0.0f))
                                + std::min (std::max (qx, qy), 0.0f) - 0.3f;
                // Cell centres keep 0.06 inside the rim. The circle's limit below is the same
                // margin squared: (0.92 - 0.06)² = 0.7396.
                EXPECT_LE (d, -0.06f + 1e-4f) << x << " " << y;
            }
            else
                EXPECT_LE (x * x + y * y, 0.7396f + 1e-4f) << x << " " << y;
            EXPECT_TRUE (cell->additive);
        }
        // The rim must be the last call, drawn over the cells.
        const auto rim = canvas.calls.back();
        if (tall)
        {
            ASSERT_EQ (rim.kind, RecordingCanvas::polylineCall);
            // 130 numbers are 65 points, the last repeating the first. Index 64 is therefore the x
            // of point 32, halfway round the outline.
            ASSERT_EQ (rim.points.size(), 130u);
            EXPECT_NEAR (rim.points[0], rim.points[128], 1e-3f) << "closed";
            EXPECT_NEAR (rim.points[1], rim.points[129], 1e-3f);
            // the left side runs down the frame's edge at 0.92 of the half width
            EXPECT_NEAR (rim.points[64], w / 2.0f - 0.92f * w / 2.0f, 1e-3f);
        }
        else
        {
            ASSERT_EQ (rim.kind, RecordingCanvas::circleCall);
            EXPECT_NEAR (rim.size, 0.92f * h / 2.0f, 1e-3f);
            EXPECT_FALSE (rim.filled);
        }
    }
}

TEST (Cymatics, SplitZeroLeavesOneLineSet)
{
    GpuRig gpu;
    ASSERT_TRUE (gpu.open (320, 180));
    struct Case
    {
        const char* preset;
        bool same;
    };
    // The second case guards the first: it shows that the two raised features do reach the picture
    // when the split is on.
    for (const auto& c : { Case { "split=0", true }, Case { "split=1", false } })
    {
        SCOPED_TRACE (c.preset);
        auto scene = sceneWith ("cymatics", c.preset);
        // the stereo width and the onset only drive the split of the three copies
        auto narrow = steadyFrame(), wide = steadyFrame();
        wide.features.width = 1.0f;
        wide.features.onsetPulse = 1.0f;
        const float d = gpu.draw (*scene, narrow).maxDifference (gpu.draw (*scene, wide));
        if (c.same)
            EXPECT_LT (d, 1e-4f);
        else
            EXPECT_GT (d, 0.01f);
    }
}

TEST (Cymatics, SpinTurnsThePatternAndItsSignTurnsItBack)
{
    GpuRig gpu;
    ASSERT_TRUE (gpu.open (320, 180));
    auto still = sceneWith ("cymatics", "spin=0"), turning = sceneWith ("cymatics", "spin=0.3"),
         back = sceneWith ("cymatics", "spin=-0.3");
    EXPECT_LT (gpu.draw (*still, steadyFrame(), atPhase (3.0f))
                   .maxDifference (gpu.draw (*still, steadyFrame(), atPhase (5.0f))),
               1e-4f)
        << "spin 0 stops the turning";
    const auto a = gpu.draw (*turning, steadyFrame(), atPhase (3.0f));
    EXPECT_GT (a.maxDifference (gpu.draw (*turning, steadyFrame(), atPhase (5.0f))), 0.01f);
    // the plate is symmetric about the vertical axis, so the other sign shows the mirror picture
    const auto b = gpu.draw (*back, steadyFrame(), atPhase (3.0f));
    // The two signs must differ before they are compared as mirror images, since a picture that is
    // its own mirror would pass the next check without any turning.
    EXPECT_GT (a.maxDifference (b), 0.01f);
    EXPECT_LT (mirrored (a).maxDifference (b), 2e-3f);

    // the processor's cells: the same with spin 0, mirrored with the other sign
    auto cellsOf = [] (Scene& scene, float phase) {
        // Position comes first and alpha last, so sorting orders the cells by x, then by y.
        std::vector<std::array<float, 3>> cells;
        for (const auto& c : recordProcessor (scene, 320, 180, steadyFrame(), atPhase (phase)).calls)
            if (c.kind == RecordingCanvas::fillCall)
                cells.push_back ({ c.points[0], c.points[1], c.colour.a });
        return cells;
    };
    EXPECT_EQ (cellsOf (*still, 3.0f), cellsOf (*still, 5.0f));
    EXPECT_NE (cellsOf (*turning, 3.0f), cellsOf (*turning, 5.0f));
    auto mirror = cellsOf (*turning, 3.0f);
    const float cellW = 320.0f / 120.0f;
    // A cell is stored by its left edge, so the mirrored edge also loses one cell width: a cell at
    // 0 moves to 320 - 2.667 = 317.333.
    for (auto& cell : mirror)
        cell[0] = 320.0f - cell[0] - cellW;
    // Mirroring reverses the order of the columns. Both lists are sorted so that equal indices
    // mean the same cell.
    std::sort (mirror.begin(), mirror.end());
    auto other = cellsOf (*back, 3.0f);
    std::sort (other.begin(), other.end());
    ASSERT_EQ (mirror.size(), other.size());
    for (size_t i = 0; i < mirror.size(); ++i)
    {
        EXPECT_NEAR (mirror[i][0], other[i][0], 1e-3f);
        // Mirroring leaves y untouched, so it is compared exactly, while x and alpha get a
        // tolerance for rounding.
        EXPECT_EQ (mirror[i][1], other[i][1]);
        EXPECT_NEAR (mirror[i][2], other[i][2], 1e-4f);
    }
}

// With "beat" at its default a pulse of 0.5 must change the picture, and with "beat=0" it must
// not. The last check ties both presets together: without a pulse they draw the same picture, so
// "beat" affects nothing else here.
TEST (Caustics, BeatRingOnlyWithAPulseAndABrightness)
{
    GpuRig gpu;
    ASSERT_TRUE (gpu.open (320, 180));
    auto withPulse = [] (float pulse) {
        return [pulse] (FrameContext& c, FrameValues& v) {
            c.beatPulse = pulse;
            v.beatPulse = pulse;
        };
    };
    auto lit = sceneWith ("caustics"), dark = sceneWith ("caustics", "beat=0");
    const auto none = gpu.draw (*lit, busyFrame(), withPulse (0.0f));
    EXPECT_GT (gpu.draw (*lit, busyFrame(), withPulse (0.5f)).maxDifference (none), 0.01f);
    EXPECT_LT (gpu.draw (*dark, busyFrame(), withPulse (0.5f)).maxDifference (gpu.draw (*dark, busyFrame(), withPulse (0.0f))),
               1e-5f);
    EXPECT_LT (gpu.draw (*dark, busyFrame(), withPulse (0.0f)).maxDifference (none), 1e-5f);
}

TEST (Caustics, ProcessorWebFillsTheFrameWithoutAPlate)
{
    auto scene = sceneWith ("caustics");
    const auto canvas = recordProcessor (*scene, 440, 248, busyFrame());
    const auto cells = canvas.ofKind (RecordingCanvas::fillCall);
    ASSERT_GT (cells.size(), 100u);
    // Each recorded call is a filled cell, so no outline was drawn.
    ASSERT_EQ (cells.size(), canvas.calls.size()) << "no rim";
    float right = 0.0f, bottom = 0.0f;
    for (const auto* c : cells)
    {
        EXPECT_NEAR (c->points[2], 1.05f * 4.0f, 1e-4f);
        right = std::max (right, c->points[0]);
        bottom = std::max (bottom, c->points[1]);
    }
    // These are left and top edges. A circle of 0.92 of the half height would end at x = 220 + 114
    // = 334, so passing 400 rules out such a plate.
    EXPECT_GT (right, 400.0f) << "cells reach the corners";
    EXPECT_GT (bottom, 200.0f);
}

} // namespace
} // namespace vek::visual::v1::test
