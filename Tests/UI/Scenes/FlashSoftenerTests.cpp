/*
 * Runs a table of named cases against FlashSoftener, with a new object for each case. A case feeds
 * in brightness grids with a time step and checks the returned amount: 1 lets the new picture
 * through in full, 0 holds the shown one. What was let through stays in the softener as the shown
 * estimate, next to a baseline, a clock and the flashes counted so far, so the order of steps
 * within a case matters.
 */
#include "Source/UI/Scenes/FlashSoftener.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace
{
using tavelin::FlashSoftener;

std::vector<float> grid (size_t n, float value)
{
    return std::vector<float> (n, value);
}

// Starting from 0.0 makes the sum a double. An empty grid gives 0 and avoids dividing by zero.
double mean (const std::vector<float>& v)
{
    return v.empty() ? 0.0 : std::accumulate (v.begin(), v.end(), 0.0) / static_cast<double> (v.size());
}

struct SoftenerCase
{
    std::string name;
    std::function<void (FlashSoftener&)> run;
};

// The lambdas capture nothing and return void, which the ASSERT macros need. A failed ASSERT
// leaves just that case, and the next one still runs.
const std::vector<SoftenerCase> softenerCases = {
    { "empty grid returns 1 and changes nothing",
      [] (FlashSoftener& s) {
          s.step (grid (4, 0.5f), 0.1);
          const auto shown = s.shownEstimate();
          EXPECT_FLOAT_EQ (s.step ({}, 0.2), 1.0f);
          EXPECT_EQ (s.shownEstimate(), shown);
          EXPECT_DOUBLE_EQ (s.clockSeconds(), 0.1);
      } },
    { "a frame step of 2 s counts as 0.25 s",
      [] (FlashSoftener& s) {
          // the mean may move 1.5 x 0.25 = 0.375, not 3
          EXPECT_FLOAT_EQ (s.step (grid (4, 1.0f), 2.0), 0.375f);
          EXPECT_DOUBLE_EQ (s.clockSeconds(), 0.25);
      } },
    { "a negative step gives 0 for any change of the mean",
      [] (FlashSoftener& s) {
          // The step counts as no time at all, so the allowed change is 1.5 x 0 = 0 and the
          // picture stays black.
          EXPECT_FLOAT_EQ (s.step (grid (4, 0.01f), -0.5), 0.0f);
          EXPECT_DOUBLE_EQ (s.clockSeconds(), 0.0);
          EXPECT_EQ (s.shownEstimate(), grid (4, 0.0f));
      } },
    { "a steady picture gives 1",
      [] (FlashSoftener& s) {
          for (int i = 0; i < 90; ++i)
              EXPECT_FLOAT_EQ (s.step (grid (16, 0.0f), 1.0 / 60.0), 1.0f);
      } },
    { "a black-to-white cut moves the mean by at most 0.025 per frame at 60 fps",
      [] (FlashSoftener& s) {
          double before = 0.0;
          for (int i = 0; i < 120; ++i)
          {
              // 1.5 / 60 = 0.025 a frame. That limit alone could reach white after 40 frames, yet
              // the mean is still short of it after 120.
              s.step (grid (64, 1.0f), 1.0 / 60.0);
              const double now = mean (s.shownEstimate());
              EXPECT_LE (now - before, 0.025 + 1e-6) << "frame " << i;
              EXPECT_GE (now, before);
              before = now;
          }
          EXPECT_LT (before, 1.0);
      } },
    { "two flashes within a second pass, a third is limited, a second after the first one counts again",
      [] (FlashSoftener& s) {
          // An eighth of a second is exact in binary, so the clock can be compared with 1.0
          // exactly further down.
          const double dt = 0.125; // mean limit 0.1875
          EXPECT_FLOAT_EQ (s.step (grid (8, 1.0f), dt), 0.1875f);
          EXPECT_EQ (s.countedFlashes().size(), 1u);
          // Going back from 0.1875 to 0 is just within the mean limit, so it passes in full and
          // counts as the second flash.
          EXPECT_FLOAT_EQ (s.step (grid (8, 0.0f), dt), 1.0f);
          EXPECT_EQ (s.countedFlashes().size(), 2u);
          // third: every cell may move 0.05 x 0.999 away from its baseline (0)
          EXPECT_NEAR (s.step (grid (8, 1.0f), dt), 0.04995f, 1e-6f);
          EXPECT_EQ (s.countedFlashes().size(), 2u);
          // Feeding back the shown picture changes nothing and lets the time pass, from 0.375 s to
          // 1.0 s in five steps.
          while (s.clockSeconds() < 1.0)
              EXPECT_FLOAT_EQ (s.step (s.shownEstimate(), dt), 1.0f);
          ASSERT_DOUBLE_EQ (s.clockSeconds(), 1.0);
          const double shownMean = mean (s.shownEstimate());
          // at 1.125 s the flash of 0.125 s has left the window
          EXPECT_NEAR (s.step (grid (8, 1.0f), dt), 0.1875 / (1.0 - shownMean), 1e-5);
          EXPECT_EQ (s.countedFlashes().size(), 2u);
          // A counted flash makes the shown picture the new baseline.
          EXPECT_EQ (s.baselineEstimate(), s.shownEstimate());
      } },
    { "exactly a quarter of the cells is not a flash",
      [] (FlashSoftener& s) {
          std::vector<float> y = grid (8, 0.0f);
          y[0] = y[1] = 1.0f;
          // The mean rises by 2 / 8 = 0.25, below the limit of 1.5 x 0.25 = 0.375, so the mean
          // limit plays no part.
          EXPECT_FLOAT_EQ (s.step (y, 0.25), 1.0f);
          EXPECT_TRUE (s.countedFlashes().empty());
      } },
    { "one cell more than a quarter is a flash",
      [] (FlashSoftener& s) {
          std::vector<float> y = grid (8, 0.0f);
          y[0] = y[1] = y[2] = 1.0f;
          EXPECT_FLOAT_EQ (s.step (y, 0.25), 1.0f);
          EXPECT_EQ (s.countedFlashes().size(), 1u);
      } },
    { "a cell already 0.05 from its baseline gets 0 in limitedAmount",
      [] (FlashSoftener& s) {
          // The mean may move 0.15 here, so 0.09 passes in full. It is not counted as a flash, and
          // the baseline stays at 0.
          s.step ({ 0.09f }, 0.1);
          ASSERT_GE (s.shownEstimate()[0] - s.baselineEstimate()[0], 0.05f);
          EXPECT_FLOAT_EQ (s.limitedAmount ({ 1.0f }, 0.05f), 0.0f);
          EXPECT_FLOAT_EQ (s.limitedAmount ({ 0.0f }, 0.05f), 0.0f);
          EXPECT_FLOAT_EQ (s.limitedAmount ({ s.shownEstimate()[0] }, 0.05f), 1.0f); // not moving
      } },
    { "limitedAmount returns the quarter quantile of the allowed amounts",
      [] (FlashSoftener& s) {
          s.step (grid (4, 0.0f), 0.1);
          // allowed: 0.04995 / step for steps 1, 0.5, 0.1 and one still cell
          EXPECT_NEAR (s.limitedAmount ({ 1.0f, 0.5f, 0.1f, 0.0f }, 0.05f), 0.0999f, 1e-6f);
      } },
    { "after reset the picture rises from 0 at the mean-rate limit",
      [] (FlashSoftener& s) {
          for (int i = 0; i < 200; ++i)
              s.step (grid (16, 0.5f), 1.0 / 60.0);
          ASSERT_NEAR (mean (s.shownEstimate()), 0.5, 1e-3);
          s.reset();
          EXPECT_TRUE (s.shownEstimate().empty());
          EXPECT_DOUBLE_EQ (s.clockSeconds(), 0.0);
          // The new rise has to start at 0 again, giving 0.025 after the first frame and 0.25
          // after the tenth.
          for (int i = 1; i <= 10; ++i)
          {
              s.step (grid (16, 0.5f), 1.0 / 60.0);
              EXPECT_NEAR (mean (s.shownEstimate()), 0.025 * i, 1e-5) << "frame " << i;
          }
      } },
    { "values that are not finite count as black",
      [] (FlashSoftener& s) {
          EXPECT_FLOAT_EQ (s.step ({ NAN, INFINITY, -1.0f, 0.0f }, 0.1), 1.0f);
          EXPECT_EQ (s.shownEstimate(), grid (4, 0.0f));
      } },
};

TEST (FlashSoftener, Cases)
{
    for (const auto& c : softenerCases)
    {
        SCOPED_TRACE (c.name);
        FlashSoftener softener;
        c.run (softener);
    }
}

} // namespace
