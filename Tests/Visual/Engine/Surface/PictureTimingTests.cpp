#include "Visual/Engine/Surface/PictureTiming.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vek::visual::v1;

namespace
{
// takes frames at the given intervals (seconds) from t = 100 s and returns the figure after each
std::vector<float> figures (const std::vector<double>& intervals)
{
    PictureTiming timing;
    std::vector<float> out;
    double t = 100.0;
    timing.frameTaken (t);
    for (const double d : intervals)
        out.push_back (timing.frameTaken (t += d));
    return out;
}

std::vector<double> repeated (double interval, int count)
{
    return std::vector<double> ((size_t) count, interval);
}
} // namespace

TEST (PictureTiming, IsOneAndAHalfFrameIntervalsAndMovesOnlyBeyondItsStep)
{
    // steady 40 ms frames: nothing for the first seven intervals, then 60 ms
    const auto steady = figures (repeated (0.040, 8));
    EXPECT_EQ (steady[6], 0.0f);
    EXPECT_FLOAT_EQ (steady[7], 0.060f);

    struct Case
    {
        const char* name;
        std::vector<double> after; // intervals after 31 steady ones of 40 ms
        float expected;
    };
    const Case cases[] = {
        { "a few slow frames move nothing", { 0.3, 0.2, 0.1, 0.04, 0.04, 0.04, 0.04, 0.04 }, 0.060f },
        { "a pause is not counted", { 2.0, 0.04, 0.04, 0.04, 0.04, 0.04, 0.04, 0.04, 0.04 }, 0.060f },
        { "a change within the step moves nothing", repeated (0.044, 31), 0.060f },
        { "a lasting change beyond it does", repeated (0.020, 31), 0.030f },
    };
    for (const auto& c : cases)
    {
        auto intervals = repeated (0.040, 31);
        intervals.insert (intervals.end(), c.after.begin(), c.after.end());
        EXPECT_FLOAT_EQ (figures (intervals).back(), c.expected) << c.name;
    }
}
