/*
 * Checks how quality modes set the limits of the render scale and how the control moves the scale
 * inside them. Each update takes one measured frame time, works it into an average and compares
 * that with the budget; a change then starts a hold that blocks further changes for some updates.
 */
#include "Visual/Engine/Analysis/QualityPreset.h"
#include "Visual/Engine/Render/RenderScaleControl.h"

#include <gtest/gtest.h>

using namespace vek::visual::v1;

TEST (QualityPreset, RowsPerMode)
{
    struct Case
    {
        int mode;
        float maxScale, minScale, detail;
    };

    // Modes outside the table, here 5 and -1, get the same row as mode 2.
    const Case cases[] = {
        { 0, 0.5f, 0.35f, 0.45f }, { 1, 0.75f, 0.5f, 0.7f }, { 2, 1.0f, 0.5f, 1.0f },
        { 5, 1.0f, 0.5f, 1.0f },   { -1, 1.0f, 0.5f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        const auto p = qualityPreset (c.mode);
        EXPECT_EQ (p.maxScale, c.maxScale);
        EXPECT_EQ (p.minScale, c.minScale);
        EXPECT_EQ (p.detail, c.detail);
    }
}

TEST (RenderScaleControl, SetRangeClampsRangeAndScale)
{
    struct Case
    {
        float scaleBefore, minIn, maxIn;
        float minOut, maxOut, scaleOut;
    };

    // The limits are clamped to 0.1 and 1 first. A maximum below the minimum is raised to it, so
    // 0.6..0.4 becomes 0.6..0.6, and the scale is then pulled into the result.
    const Case cases[] = {
        { 1.0f, 0.05f, 2.0f, 0.1f, 1.0f, 1.0f },   { 1.0f, 0.6f, 0.4f, 0.6f, 0.6f, 0.6f },
        { 0.2f, 0.35f, 0.5f, 0.35f, 0.5f, 0.35f }, { 0.75f, 0.5f, 1.0f, 0.5f, 1.0f, 0.75f },
        { 0.9f, 1.5f, 1.5f, 1.0f, 1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.minIn << ".." << c.maxIn);
        RenderScaleControl control;
        control.scale = c.scaleBefore;
        EXPECT_FLOAT_EQ (control.setRange (c.minIn, c.maxIn), c.scaleOut);
        EXPECT_FLOAT_EQ (control.minScale, c.minOut);
        EXPECT_FLOAT_EQ (control.maxScale, c.maxOut);
        EXPECT_FLOAT_EQ (control.scale, c.scaleOut);
    }
}

TEST (RenderScaleControl, StepsAndHolds)
{
    struct Case
    {
        const char* name;
        bool fast;
        float scale, minScale, maxScale, averageMs, measuredMs;
        float expectScale;
        int expectHold;
    };

    // A normal step is 0.125, held for 30 updates after a drop and 120 after a rise. Fast mode
    // scales by the root of budget over time: sqrt(16 / 40) is 0.632, but sqrt(16 / 17) is 0.97,
    // less than a step, so a full step is taken. An average of 0 means none yet and the raw time
    // is used. Otherwise a tenth of the difference is added: 10 and 40 give 13, within the budget,
    // while 30 and 40 give 31.
    const Case cases[] = {
        { "overload drops one step", false, 1.0f, 0.5f, 1.0f, 0.0f, 40.0f, 0.875f, 30 },
        { "fast overload drops in proportion", true, 1.0f, 0.5f, 1.0f, 0.0f, 40.0f, 0.632456f, 2 },
        { "fast small overload still drops a full step", true, 1.0f, 0.5f, 1.0f, 0.0f, 17.0f, 0.875f, 2 },
        { "fast drop stops at the minimum", true, 0.6f, 0.5f, 1.0f, 0.0f, 400.0f, 0.5f, 2 },
        { "overload at the minimum holds nothing", false, 0.5f, 0.5f, 1.0f, 0.0f, 40.0f, 0.5f, 0 },
        { "spare time rises one step", false, 0.5f, 0.5f, 1.0f, 0.0f, 7.0f, 0.625f, 120 },
        { "rise stops at the maximum", false, 0.7f, 0.5f, 0.75f, 0.0f, 7.0f, 0.75f, 120 },
        { "inside the budget nothing moves", false, 0.75f, 0.5f, 1.0f, 0.0f, 12.0f, 0.75f, 0 },
        { "the average smooths a spike away", false, 1.0f, 0.5f, 1.0f, 10.0f, 40.0f, 1.0f, 0 },
        { "the average carries a long overload", false, 1.0f, 0.5f, 1.0f, 30.0f, 40.0f, 0.875f, 30 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RenderScaleControl control;
        control.budgetMs = 16.0f;
        control.fast = c.fast;
        control.minScale = c.minScale;
        control.maxScale = c.maxScale;
        control.scale = c.scale;
        control.averageMs = c.averageMs;

        EXPECT_NEAR (control.update (c.measuredMs), c.expectScale, 1e-5f);
        EXPECT_EQ (control.hold, c.expectHold);
    }
}

TEST (RenderScaleControl, HoldBlocksChangesUntilItRunsOut)
{
    RenderScaleControl control;
    control.budgetMs = 16.0f;
    ASSERT_FLOAT_EQ (control.update (40.0f), 0.875f);

    // thirty further overloaded measurements only count the hold down
    for (int i = 0; i < 30; ++i)
        ASSERT_FLOAT_EQ (control.update (40.0f), 0.875f) << i;
    EXPECT_EQ (control.hold, 0);

    // The hold reached 0 in the last loop pass without a change there; only this next call may
    // drop again.
    EXPECT_FLOAT_EQ (control.update (40.0f), 0.75f);
    EXPECT_EQ (control.hold, 30);
}

TEST (RenderScaleControl, FastModeHoldUsesTheRawTime)
{
    RenderScaleControl control;
    control.budgetMs = 16.0f;
    control.fast = true;
    control.update (40.0f);
    ASSERT_EQ (control.hold, 2);

    // During a fast hold the raw time replaces the average, so the costs from before the drop are
    // forgotten before the next decision.
    control.update (100.0f);
    EXPECT_FLOAT_EQ (control.averageMs, 100.0f); // not 40 + 0.1 x 60
    control.update (100.0f);
    EXPECT_EQ (control.hold, 0);

    // hold over: smoothed again
    control.update (0.0f);
    // One tenth of the way from 100 to 0.
    EXPECT_FLOAT_EQ (control.averageMs, 90.0f);
}
