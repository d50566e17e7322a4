/*
 * Plays scripted frames through the Milky Way scene and checks both of its paths: the floats of
 * the uniform block that the GPU draws carry, and the shapes that the processor path puts on a
 * recording canvas. A small run helper sets up the scene with a preset and then steps it frame by
 * frame. Meteors, flares and the sky's turn build up over those steps, so the number and order of
 * frames matter in the tests. Where pixels count, a recorded block is patched by hand and drawn by
 * the complete program in a rig, so that two pictures differ only by the patched floats.
 */
#include "FrameScript.h"
#include "ProgramRig.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/MilkyWay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vek::visual::v1::test
{
namespace
{
// float offsets of the block members
constexpr size_t rightAt = 0, skyRowsAt = 12, gridAt = 19, levelsAt = 24, flaresAt = 40, meteorAt = 52;

// One scene with its own device and player. The player keeps the context of its last step, so a
// test can hand drawCpu the very frame that the GPU path has just drawn.
struct SkyRun
{
    std::unique_ptr<Scene> scene = scenes::createMilkyWay();
    RecordingDevice device;
    ScriptPlayer player;

    // The preset is applied before the GPU side is created. The checks are EXPECT because the
    // ASSERT macros return from the function, which a constructor does not allow.
    explicit SkyRun (const char* preset)
    {
        ParameterValues values;
        EXPECT_TRUE (values.parse (preset));
        scene->applyParameters (values);
        std::string error;
        EXPECT_TRUE (scene->createGpu (device, error)) << error;
    }

    // Advances the script by one step and returns the block of the last draw. The parts of a frame
    // share one block, so any of them would do. The recorded draws are cleared afterwards, which
    // keeps back() on the newest frame; tests that inspect the draws themselves call draw
    // directly.
    std::vector<float> frame (const ScriptFrame& f, float dt = 1.0f / 30.0f, int w = 320, int h = 180)
    {
        scene->draw (device, player.step (f, dt, w, h));
        auto b = RecordingDevice::blockFloats (device.draws.back());
        device.draws.clear();
        return b;
    }
};

TEST (MilkyWay, FivePartsOverOneGridAndTheBlock)
{
    SkyRun run ("horizon=1.6; pitch=0.4; brightness=2; twinkle=2.5");
    const char* parts[] = { "ds_milky_way_lean", "ds_milky_way_band_lean", "ds_milky_way_low_lean",
                            "ds_milky_way_sky_lean", "ds_milky_way_ground" };
    // 330 pixels need 11 tiles of 32 (10 full ones and 10 pixels more) and 180 need 6. At six
    // vertices a tile that makes 6 x 11 x 6 = 396 vertices for each part.
    run.scene->draw (run.device, run.player.step ({}, 0.05f, 330, 180));
    ASSERT_EQ (run.device.draws.size(), 5u);
    const auto b = RecordingDevice::blockFloats (run.device.draws.front());
    EXPECT_EQ (b[gridAt], 11.0f) << "tiles of 32 pixels across, the last one part of a tile";
    EXPECT_EQ (b[gridAt + 4], 6.0f);
    for (size_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (parts[i]);
        const auto* program = run.device.programNamed (parts[i]);
        ASSERT_NE (program, nullptr);
        EXPECT_TRUE (program->hasVertex);
        EXPECT_EQ (program->kits, 3);
        const auto& call = run.device.draws[i].call;
        EXPECT_EQ (call.program, program->handle);
        EXPECT_EQ (call.count, 6 * 11 * 6);
        EXPECT_EQ (call.blend, render::BlendMode::additive);
        // 272 bytes are 68 floats, so the highest offset read here, the second meteor's last float
        // at 52 + 7 = 59, lies inside the block.
        EXPECT_EQ (call.sceneBlockSize, 272u);
        EXPECT_EQ (RecordingDevice::blockFloats (run.device.draws[i]), b);
    }
    EXPECT_NEAR (b[rightAt + 1], 0.4f, 1e-6f) << "pitch";
    // A wide frame keeps the plain view scales. A tall one is zoomed by 0.85, which a later test
    // checks.
    EXPECT_EQ (b[rightAt + 2], 0.9f);
    EXPECT_EQ (b[rightAt + 3], 0.62f);
    EXPECT_EQ (b[skyRowsAt + 3], 2.0f) << "the horizon type, rounded";
    EXPECT_NEAR (b[levelsAt], 2.0f * (0.8f + 0.2f * 0.7f), 1e-6f);
    EXPECT_EQ (b[levelsAt + 3], 2.5f) << "twinkle";
    for (size_t i = 0; i < 3; ++i)
    {
        // the sky rows stay a turn: unit length and at right angles
        float n = 0.0f;
        for (size_t k = 0; k < 3; ++k)
            n += b[skyRowsAt + 4 * i + k] * b[skyRowsAt + 4 * i + k];
        EXPECT_NEAR (n, 1.0f, 1e-5f);
    }
}

// The onset number is a running count, not a flag: a frame brings a new onset only when its count
// is higher than the one before. Callers that want an onset every frame therefore pass i + 1.
ScriptFrame onsetFrame (int onsets, float level)
{
    ScriptFrame f;
    f.features.onsetCountSeen = onsets;
    f.features.level = level;
    return f;
}

// The sky's parts leave out the meteors and the finest stars only while no meteor flies and the frame is too small
// for those stars (below 4.5 of their cells a pixel: about 840 pixels high, or 710 wide for a tall frame)
TEST (MilkyWay, LeanPartsOnlyWithoutAMeteorOrTheFinestStars)
{
    struct Case
    {
        const char* preset;
        int w, h;
        bool meteor, lean;
    };
    // 1280 x 720 stays under the height limit and 405 x 720 under the width limit, while 1080
    // passes either one. The last case is small enough for lean parts, but its meteor alone forces
    // the full ones.
    for (const Case c : { Case { "meteors=0", 320, 180, false, true }, Case { "meteors=0", 1280, 720, false, true },
                          Case { "meteors=0", 1920, 1080, false, false }, Case { "meteors=0", 1080, 1920, false, false },
                          Case { "meteors=0", 405, 720, false, true }, Case { "meteors=4", 320, 180, true, false } })
    {
        SCOPED_TRACE (std::string (c.preset) + " " + std::to_string (c.w) + " x " + std::to_string (c.h));
        SkyRun run (c.preset);
        bool flying = false;
        // Without meteors three frames are enough. With them the loop runs for up to 900 frames
        // (30 s) and stops on the first frame that shows one, since none starts in the first 4 s.
        // The draws are cleared before each frame rather than after it, so those of the last frame
        // remain for the checks below.
        for (int i = 0; i < 30 * 30 && (i < 3 || (c.meteor && ! flying)); ++i)
        {
            run.device.draws.clear();
            run.scene->draw (run.device, run.player.step (onsetFrame (i + 1, 0.8f), 1.0f / 30.0f, c.w, c.h));
            const auto b = RecordingDevice::blockFloats (run.device.draws.front());
            // There are two meteor slots of four floats each; the last float of a slot is above
            // 0.5 while its meteor flies.
            flying = b[meteorAt + 3] > 0.5f || b[meteorAt + 7] > 0.5f;
        }
        EXPECT_EQ (flying, c.meteor);
        ASSERT_EQ (run.device.draws.size(), 5u);
        // Each draw is traced back to its program by handle. The fifth part, the ground, has no
        // lean form, so only the first four may carry the suffix.
        for (size_t i = 0; i < 5; ++i)
            for (const auto& program : run.device.programs)
                if (program.handle == run.device.draws[i].call.program)
                {
                    EXPECT_EQ (program.name.find ("_lean") != std::string::npos, c.lean && i < 4) << program.name;
                }
    }
}

TEST (MilkyWay, MeteorsStartOnStrongOnsetsWithTheirChanceAndCooldown)
{
    struct Case
    {
        const char* preset;
        float level; // 0.8 qualifies, 0.3 does not
        float chance, cooldown, tolerance;
    };
    for (const Case c : { Case { "meteors=0", 0.8f, 0.0f, 0.0f, 0.0f }, Case { "meteors=4", 0.3f, 0.0f, 0.0f, 0.0f },
                          Case { "meteors=4", 0.8f, 0.95f, 0.625f, 0.04f }, Case { "meteors=1", 0.8f, 0.3f, 2.5f, 0.12f } })
    {
        SCOPED_TRACE (std::string (c.preset) + " level " + std::to_string (c.level));
        SkyRun run (c.preset);
        const float dt = 1.0f / 30.0f;
        const int frames = 30 * 240;
        int starts = 0, mostActive = 0;
        // The far negative start time makes the gap before the first meteor more than 100 s, so it
        // cannot pass for the shortest one.
        float first = -1.0f, last = -100.0f, shortestGap = 1000.0f;
        for (int i = 0; i < frames; ++i)
        {
            const auto b = run.frame (onsetFrame (i + 1, c.level), dt); // an onset every frame
            int active = 0;
            bool started = false;
            for (size_t k = 0; k < 2; ++k)
            {
                active += b[meteorAt + 4 * k + 3] > 0.5f ? 1 : 0;
                // A flying slot whose first float is still exactly 0 is on its first frame, so
                // each meteor is counted once however long it flies.
                started = started || (b[meteorAt + 4 * k + 3] > 0.5f && b[meteorAt + 4 * k] == 0.0f);
            }
            mostActive = std::max (mostActive, active);
            if (started)
            {
                const float t = (float) (i + 1) * dt;
                if (first < 0.0f)
                    first = t;
                shortestGap = std::min (shortestGap, t - last);
                last = t;
                ++starts;
            }
        }
        EXPECT_LE (mostActive, 2);
        // These cases end here: with a cooldown of 0 the attempt spacing below would be 0 and the
        // division by it meaningless.
        if (c.chance == 0.0f)
        {
            EXPECT_EQ (starts, 0);
            continue;
        }
        EXPECT_GE (first, 4.0f) << "none in the first 4 s";
        EXPECT_GE (shortestGap, c.cooldown - 1e-3f) << "one attempt per cooldown";
        // attempts come every cooldown rounded up to whole frames, from 4 s on
        const float attemptEvery = std::ceil (c.cooldown / dt - 1e-3f) * dt;
        // A cooldown of 0.625 s is 18.75 frames, so attempts come every 19 frames (0.633 s): 236 /
        // 0.633 gives 372, plus the one at 4 s makes 373. For 2.5 s the small subtraction keeps
        // exactly 75 frames from rounding up to 76, which gives 95 attempts. Fewer attempts
        // scatter more, hence the wider tolerance.
        const float attempts = std::floor ((240.0f - 4.0f) / attemptEvery) + 1.0f;
        EXPECT_NEAR ((float) starts / attempts, c.chance, c.tolerance);
    }
}

TEST (MilkyWay, RotationZeroKeepsTheSkyStill)
{
    for (const char* preset : { "rotation=0", "rotation=0.03" })
    {
        SCOPED_TRACE (preset);
        SkyRun run (preset);
        RecordingCanvas canvas (320, 180);
        const auto first = run.frame ({});
        run.scene->drawCpu (canvas, { 0, 0, 320, 180 }, run.player.context);
        const auto starsBefore = canvas.ofKind (RecordingCanvas::circleCall);
        std::vector<float> before;
        for (const auto* s : starsBefore)
            before.push_back (s->points[1]); // heights: the slow yaw sway moves the view sideways
        std::vector<float> b;
        // 60 steps of 0.1 s are 6 s; at 0.03 rad a second the sky turns by 0.18 rad.
        for (int i = 0; i < 60; ++i)
            b = run.frame ({}, 0.1f);
        // The canvas keeps adding calls, so without this the second list would hold the first
        // picture's circles too.
        canvas.calls.clear();
        run.scene->drawCpu (canvas, { 0, 0, 320, 180 }, run.player.context);
        std::vector<float> after;
        for (const auto* s : canvas.ofKind (RecordingCanvas::circleCall))
            after.push_back (s->points[1]);
        const bool still = std::string (preset) == "rotation=0";
        float moved = 0.0f;
        for (size_t i = skyRowsAt; i < skyRowsAt + 12; ++i)
            moved = std::max (moved, std::abs (b[i] - first[i]));
        if (still)
        {
            EXPECT_EQ (moved, 0.0f) << "the sky rows stay";
            EXPECT_EQ (after, before) << "the processor's band and stars stay put";
        }
        else
        {
            EXPECT_GT (moved, 0.05f) << "0.18 rad in 6 s";
            EXPECT_NE (after, before);
        }
    }
}

TEST (MilkyWay, BeatFlaresNeedATempoOnsetFlaresDoNot)
{
    auto script = tempoScript (120.0f, 120, 30.0);
    for (const bool tempo : { true, false })
    {
        SCOPED_TRACE (tempo ? "with a tempo" : "without");
        SkyRun run ("");
        std::vector<float> b;
        float beatPulse = 0.0f;
        for (auto f : script.frames)
        {
            // The loop takes each frame by value, so dropping the rhythm here leaves the script
            // whole. The features, and with them the onsets, stay.
            if (! tempo)
                f.rhythm = {};
            b = run.frame (f);
            // The peak over the whole run is kept because the last frame need not fall on a beat.
            beatPulse = std::max (beatPulse, b[flaresAt + 2]);
        }
        EXPECT_GE (b[flaresAt], 7.0f) << "onsets are counted either way";
        if (tempo)
        {
            EXPECT_GE (b[flaresAt + 1], 7.0f);
            EXPECT_EQ (beatPulse, 1.0f);
        }
        else
        {
            EXPECT_EQ (b[flaresAt + 1], 0.0f);
            EXPECT_EQ (beatPulse, 0.0f);
        }
    }
}

// a still frame's block without its grid of tiles, so that the complete program draws the whole frame
std::vector<float> stillBlock (const char* preset, int w, int h)
{
    SkyRun run (preset);
    std::vector<float> b;
    for (int i = 0; i < 3; ++i)
        b = run.frame ({}, 1.0f / 30.0f, w, h);
    b[gridAt] = b[gridAt + 4] = 0.0f;
    return b;
}

// Draws one block twice with only the horizon type changed, 2 against 0, so every pixel that
// differs belongs to a silhouette. The highest such row then bounds the mountains.
TEST (MilkyWay, MountainPeaksStayBelowTheirHeight)
{
    const float pitch = 0.25f;
    const auto mountains = stillBlock ("pitch=0.25; horizon=2", 320, 180);
    auto hills = mountains;
    hills[skyRowsAt + 3] = 0.0f;
    auto scene = scenes::createMilkyWay();
    ProgramRig rig;
    ASSERT_TRUE (rig.open (*scene, "ds_milky_way", 320, 180));
    const auto a = rig.draw (mountains), b = rig.draw (hills);
    float highest = -1.0f;
    long lowDifferences = 0;
    for (int y = 0; y < 180; ++y)
    {
        // Elevation at the centre of a pixel row, counted from the top: row 0 lies at about 0.87
        // rad and each row is 0.0069 rad lower. The limit below allows two rows of slack, so row
        // 97 is the highest that may differ.
        const float el = pitch + (1.0f - (float) (2 * y + 1) / 180.0f) * 0.62f;
        for (int x = 0; x < 320; ++x)
        {
            const size_t i = (size_t) (y * 320 + x) * 4;
            if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2])
            {
                highest = std::max (highest, el);
                lowDifferences += 1;
            }
        }
    }
    EXPECT_GT (lowDifferences, 500) << "the silhouettes differ";
    EXPECT_LT (highest, 0.19f + 2.0f * 0.62f / 90.0f) << "no mountain pixel above 0.19 rad";
}

TEST (MilkyWay, ATallFrameTurnsTowardTheCoreAndZoomsOnBothPaths)
{
    // GPU: the middle square of a 180 x 320 frame is the 320 x 180 frame turned 0.75 rad and zoomed by 0.85
    const auto tallBlock = stillBlock ("", 180, 320);
    // The block does not hold the tall frame's turn and zoom, as the program adds them itself.
    // Writing them into a copy of the tall block keeps all other values equal in both pictures.
    auto wideBlock = tallBlock;
    wideBlock[rightAt] += 0.75f;
    wideBlock[rightAt + 2] *= 0.85f;
    wideBlock[rightAt + 3] *= 0.85f;
    std::vector<std::uint8_t> tall, wide;
    {
        auto scene = scenes::createMilkyWay();
        ProgramRig rig;
        ASSERT_TRUE (rig.open (*scene, "ds_milky_way", 180, 320));
        tall = rig.draw (tallBlock);
    }
    {
        auto scene = scenes::createMilkyWay();
        ProgramRig rig;
        ASSERT_TRUE (rig.open (*scene, "ds_milky_way", 320, 180));
        wide = rig.draw (wideBlock);
    }
    long off = 0, lit = 0;
    // The middle square starts 70 pixels down in the tall frame and 70 across in the wide one,
    // (320 - 180) / 2 each. Five rows are left out at its top and bottom.
    for (int y = 75; y < 245; ++y)
        for (int x = 0; x < 180; ++x)
            for (int c = 0; c < 3; ++c)
            {
                const int t = tall[(size_t) (y * 180 + x) * 4 + (size_t) c];
                const int w = wide[(size_t) ((y - 70) * 320 + x + 70) * 4 + (size_t) c];
                off += std::abs (t - w) > 2 ? 1 : 0;
                lit += t > 0 ? 1 : 0;
            }
    // Two black pictures would agree as well, so some light is required first. The 400 allowed
    // differences are under half a percent of the 91800 colour values compared.
    EXPECT_GT (lit, 1000);
    EXPECT_LT (off, 400) << "the same view, up to rounding at star cell edges";

    // processor: the horizon column at 0.75 rad stands at the centre of the tall frame, the one at 0 in the wide
    struct Case
    {
        int w, h;
        float yaw, zoom;
    };
    for (const Case c : { Case { 320, 180, 0.0f, 1.0f }, Case { 180, 320, 0.75f, 0.85f } })
    {
        SkyRun run ("");
        // One frame only: the view sways slowly in yaw, and the check below allows just 0.02 of a
        // column, about 0.0008 rad.
        run.frame ({}, 1.0f / 30.0f, c.w, c.h);
        RecordingCanvas canvas (c.w, c.h);
        run.scene->drawCpu (canvas, { 0, 0, (float) c.w, (float) c.h }, run.player.context);
        std::vector<float> centres;
        for (const auto& call : canvas.calls)
            if (call.kind == RecordingCanvas::fillCall && ! call.additive)
                centres.push_back (call.points[0] + call.points[2] / 2.0f);
        ASSERT_GE (centres.size(), 2u);
        const float g = (float) std::min (c.w, c.h) / 2.0f;
        // The 95 column steps span 3.6 rad. With g = 90 in both cases the columns stand 3.79
        // pixels apart in the wide frame and 4.46 in the tall one.
        const float spacing = (3.6f / 95.0f) / (0.9f * c.zoom) * g;
        EXPECT_NEAR (centres[1] - centres[0], spacing, 1e-3f);
        // each column's azimuth read back through the expected yaw and zoom lands on its own grid point
        for (const float x : centres)
        {
            const float az = (x - (float) c.w / 2.0f) / g * 0.9f * c.zoom + c.yaw;
            // A missing turn would show: 0.75 rad is 19.79 columns, which leaves the result about
            // 0.2 away from a whole number.
            const float n = (az / 3.6f + 0.5f) * 95.0f;
            EXPECT_NEAR (n, std::round (n), 0.02f) << x;
        }
    }
}

TEST (MilkyWay, AnOnsetFlaresEveryFifthProcessorStar)
{
    SkyRun run ("rotation=0");
    // Each call steps the player, so the calm frame has to come before the flare: the count going
    // from 0 to 1 is the onset. The red value picks the stars out of the other circles.
    auto starSizes = [&] (const ScriptFrame& f) {
        RecordingCanvas canvas (320, 180);
        run.scene->drawCpu (canvas, { 0, 0, 320, 180 }, run.player.step (f, 1.0f / 30.0f, 320, 180));
        std::vector<float> sizes;
        for (const auto* s : canvas.ofKind (RecordingCanvas::circleCall))
            if (s->colour.r == 0.92f)
                sizes.push_back (s->size);
        return sizes;
    };
    const auto calm = starSizes (onsetFrame (0, 0.2f));
    const auto flare = starSizes (onsetFrame (1, 0.2f));
    // Sizes are compared by index, which needs the same stars in the same order; rotation=0 keeps
    // the sky from turning between the two frames.
    ASSERT_EQ (calm.size(), flare.size());
    size_t grown = 0;
    for (size_t i = 0; i < calm.size(); ++i)
        grown += flare[i] > calm[i] ? 1 : 0;
    EXPECT_GT (calm.size(), 50u) << "stars above the horizon";
    EXPECT_NEAR ((double) grown / (double) calm.size(), 0.2, 0.08);
}

} // namespace
} // namespace vek::visual::v1::test
