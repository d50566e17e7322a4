/*
 * Checks the detector that watches a grid of brightness and red values for flashes, the limiter
 * that slows each cell's change, and the averaging that makes the grid from a picture. The
 * detector tests reset it, feed it grids with rising time stamps and read the direction record
 * returns: 1 for a rise, -1 for a fall, 0 for neither. Counts and the flashing state are then
 * asked for at chosen times, since they depend on how long ago the transitions were. The averaging
 * is compared with a reference computed by a Python script.
 */
#include "Tests/Support/TestSupport.h"
#include "Visual/Engine/Post/FlashDetector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace tavelin::test
{
namespace
{
using namespace vek::visual::v1;

/** The first `count` cells at `changed`, the others at `rest`, every red share `red`. */
FlashGrid grid (int count, float changed, float rest, float red = 0.3f)
{
    // The grid holds two runs of flashCells values: brightness per cell first, then the red share
    // per cell.
    FlashGrid g {};
    for (int i = 0; i < flashCells; ++i)
    {
        g[static_cast<size_t> (i)] = i < count ? changed : rest;
        g[static_cast<size_t> (flashCells + i)] = red;
    }
    return g;
}

TEST (FlashDetector, OneJumpIsATransitionWhenEnoughCellsMoveFarEnough)
{
    struct Case
    {
        const char* what;
        int cells;
        float from, to, red;
        int direction;
    };
    // The cases sit on either side of each limit. 15 cells fail where 16 pass; a step of 0.06
    // counts at a red share of 0.8 but not at 0.79; a step of 0.15 counts from 0.2 but not from
    // 0.85. For a fall the lower end decides: down to 0.8 is none, down to 0.79 is one.
    const Case cases[] = {
        { "16 cells rise", 16, 0.2f, 0.35f, 0.3f, 1 },
        { "15 cells are not enough", 15, 0.2f, 0.35f, 0.3f, 0 },
        { "a small step is no rise", 16, 0.2f, 0.26f, 0.3f, 0 },
        { "saturated red counts a small step", 16, 0.2f, 0.26f, 0.8f, 1 },
        { "just below saturated red", 16, 0.2f, 0.26f, 0.79f, 0 },
        { "a rise from a bright low is none", 16, 0.85f, 1.0f, 0.3f, 0 },
        { "16 cells fall", 16, 0.35f, 0.2f, 0.3f, -1 },
        { "a fall that stays bright is none", 16, 1.0f, 0.8f, 0.3f, 0 },
        { "a fall to just below 0.8", 16, 1.0f, 0.79f, 0.3f, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FlashDetector d;
        d.reset (1);
        // The first grid has nothing to be compared with, so it gives 0 whatever its values are.
        // The cells beyond c.cells stay at 0.5 in both grids and add no movement.
        EXPECT_EQ (d.record (grid (c.cells, c.from, 0.5f, c.red), 10.0), 0);
        EXPECT_EQ (d.record (grid (c.cells, c.to, 0.5f, c.red), 10.0 + 1.0 / 60.0), c.direction);
    }

    // the look-back stops at 0.1 s: a slow climb is no transition
    FlashDetector d;
    // The step is the same 0.15 that counted as a rise above, but the earlier grid is 0.2 s old
    // and no longer compared.
    d.reset (1);
    EXPECT_EQ (d.record (grid (64, 0.2f, 0.2f), 0.0), 0);
    EXPECT_EQ (d.record (grid (64, 0.35f, 0.35f), 0.2), 0);
}

// Feeds 60 frames per second from `from` to `to` seconds, all cells at level(t); returns the transitions.
std::vector<std::pair<double, int>> feed (FlashDetector& d, double from, double to,
                                          const std::function<float (double)>& level)
{
    std::vector<std::pair<double, int>> found;
    for (int i = 0;; ++i)
    {
        // Times come from the frame index rather than a running sum, so rounding does not build
        // up; the 1e-9 below keeps a last frame that falls on the end.
        const double t = from + i / 60.0;
        if (t > to + 1e-9)
            break;
        const float v = level (t);
        if (const int dir = d.record (grid (64, v, v), t); dir != 0)
            found.emplace_back (t, dir);
    }
    return found;
}

TEST (FlashDetector, RepeatedRisesNeedHalfASecondOrAFallBetween)
{
    struct Case
    {
        double gap;
        size_t transitions;
    };
    // The level is back near 0.2 after 0.3 s, so both gaps end in a jump of nearly full size and
    // only the time since the first rise differs.
    for (const Case c : { Case { 0.3, 1 }, Case { 0.6, 2 } })
    {
        SCOPED_TRACE (c.gap);
        FlashDetector d;
        d.reset (1);
        // jump up, sink slowly (0.05 per 0.1 s at most, no fall) back to the start, jump up again after the gap
        const double first = 0.505, second = first + c.gap;
        const auto found = feed (d, 0.0, second + 0.05, [&] (double t) {
            if (t < first)
                return 0.2f;
            if (t < second)
                return static_cast<float> (std::max (0.2, 0.35 - (t - first) * 0.5));
            return 0.35f;
        });
        ASSERT_EQ (found.size(), c.transitions);
        for (const auto& [t, dir] : found)
            EXPECT_EQ (dir, 1) << t;
    }
}

TEST (FlashDetector, LevelEnabledAndForcedDecideWhenItFlashes)
{
    // Leaves one rise, stamped 1.017 s, in the detector. The ASSERT inside returns from the lambda
    // only, not from the test.
    const auto oneTransition = [] (FlashDetector& d) {
        d.record (grid (64, 0.2f, 0.2f), 1.0);
        ASSERT_EQ (d.record (grid (64, 0.6f, 0.6f), 1.0 + 1.0 / 60.0), 1);
    };

    FlashDetector gpu;
    gpu.reset (1);
    EXPECT_FALSE (gpu.isFlashing (1.0));
    oneTransition (gpu);
    EXPECT_TRUE (gpu.isFlashing (1.5)) << "level 1: one transition within 1.05 s";
    // The rise at 1.017 s counts for 1.05 s, until 2.067 s, so 2.05 is still flashing and 2.1 is
    // not.
    EXPECT_TRUE (gpu.isFlashing (2.05));
    EXPECT_FALSE (gpu.isFlashing (2.1));
    EXPECT_EQ (gpu.countTransitions (1.0, 1.05), 0) << "not yet at that time";

    FlashDetector cpu;
    cpu.reset (0);
    oneTransition (cpu);
    EXPECT_FALSE (cpu.isFlashing (1.5)) << "level 0 needs two";
    // Keeps a bright grid within the 0.1 s look-back of the fall at 1.2 s. Without it the latest
    // grid would be 0.18 s old and the fall would not be seen.
    cpu.record (grid (64, 0.6f, 0.6f), 1.15);
    ASSERT_EQ (cpu.record (grid (64, 0.2f, 0.2f), 1.2), -1);
    EXPECT_TRUE (cpu.isFlashing (1.5));
    EXPECT_EQ (cpu.countTransitions (1.5, 1.05), 2);

    // Both switches are set, so this shows that disabled wins over forced.
    cpu.enabled = false;
    cpu.forced = true;
    EXPECT_FALSE (cpu.isFlashing (1.5)) << "disabled never flashes";
    FlashDetector quiet;
    quiet.reset (0);
    quiet.forced = true;
    EXPECT_TRUE (quiet.isFlashing (0.0)) << "forced always flashes";

    // reset holds the level within 0 and 1.
    FlashDetector levels;
    levels.reset (7);
    EXPECT_EQ (levels.level(), 1);
    levels.reset (-2);
    EXPECT_EQ (levels.level(), 0);
}

TEST (FlashDetector, LimitStepsLetsEachCellMoveAtItsRate)
{
    struct Case
    {
        float previous, current, dt;
        bool enabled;
        float weight;
    };
    // The weight is the share of the step that may be taken. The cases fit a rate of 0.3 per
    // second: in 0.1 s a cell may move 0.03, so steps of 0.02 and 0.03 pass whole and a step of 1
    // gets 0.03. No time, or time running backwards, gives 0; switched off gives 1. The case
    // without any change must give 1 and not divide by zero.
    const Case cases[] = {
        { 0.5f, 0.5f, 0.1f, true, 1.0f },  { 0.5f, 0.52f, 0.1f, true, 1.0f },
        { 0.5f, 0.53f, 0.1f, true, 1.0f }, { 0.0f, 1.0f, 1.0f / 60.0f, true, 0.005f },
        { 1.0f, 0.0f, 0.1f, true, 0.03f }, { 0.0f, 1.0f, 0.0f, true, 0.0f },
        { 0.2f, 0.4f, -1.0f, true, 0.0f }, { 0.0f, 1.0f, 1.0f / 60.0f, false, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.previous << " -> " << c.current << " dt " << c.dt);
        std::array<float, flashCells> previous {}, current {}, weights {};
        previous.fill (c.previous);
        current.fill (c.current);
        limitSteps (previous, current, c.dt, c.enabled, weights);
        // All cells are filled alike, so one of them is enough to look at.
        EXPECT_NEAR (weights[17], c.weight, 1e-5f);
    }
}

TEST (FlashDetector, AverageGridMatchesTheNumpyReference)
{
    const auto folder = makeTempFolder ("grid");
    const auto script = sourceFolder().getChildFile ("Tests/Visual/Engine/Post/average_grid_reference.py");
    // 203 x 117 does not divide evenly into cells, and 5 x 3 has fewer pixels than there are
    // cells.
    for (const auto& [width, height] : { std::pair { 203, 117 }, std::pair { 640, 360 }, std::pair { 5, 3 } })
    {
        SCOPED_TRACE (testing::Message() << width << "x" << height);
        const auto picture = folder.getChildFile ("picture.f32"), reference = folder.getChildFile ("grid.f32");
        juce::String output;
        // Debian's own interpreter, which has numpy
        ASSERT_EQ (runTool ({ juce::File ("/usr/bin/python3").existsAsFile() ? "/usr/bin/python3" : "python3",
                              script.getFullPathName(), picture.getFullPathName(), reference.getFullPathName(),
                              juce::String (width), juce::String (height) },
                            &output),
                   0)
            << output;
        const auto pixels = readBytes (picture);
        const auto expected = readBytes (reference);
        // The sizes are checked first because averageGrid reads width * height * 3 floats through
        // a bare pointer and the memcpy takes a whole FlashGrid.
        ASSERT_EQ (pixels.getSize(), static_cast<size_t> (width * height * 3) * sizeof (float));
        ASSERT_EQ (expected.getSize(), sizeof (FlashGrid));
        FlashGrid want {}, got {};
        std::memcpy (want.data(), expected.getData(), sizeof (want));
        averageGrid (static_cast<const float*> (pixels.getData()), width, height, got);
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR (got[i], want[i], 1e-5f) << "value " << i;
    }
}

} // namespace
} // namespace tavelin::test
