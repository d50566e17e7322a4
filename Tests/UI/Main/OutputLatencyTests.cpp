// The output latency the component hands the engine on the shared route: the device's figures at once, the sound
// server's sink once the player's stream has run (asked earlier, an idle sink reports its idle block).
#include "MainTestRig.h"

#include <gtest/gtest.h>

using tavelin::PlayerCore;
using tavelin::test::MainTestRig;

TEST (MainOutputLatency, TheServersSinkIsAskedOnceTheStreamRunsAndCountsAtMostOnePeriod)
{
    struct Case
    {
        const char* name;
        double serverSeconds;
        int serverFrames;
    };
    const Case cases[] = {
        { "a running sink's few milliseconds", 0.002, 96 },
        { "an idle sink's block counts one period", 2.0, 2560 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MainTestRig::Options options;
        options.deviceTypeName = "ALSA";
        options.device.sampleRate = 48000.0;
        options.device.blockSize = 2560;
        options.serverLatency = c.serverSeconds;
        MainTestRig rig (options);
        auto& engine = rig.core().engine();
        // the stand-in reports no latency of its own: the period the framework's ALSA device leaves out
        EXPECT_EQ (engine.getOutputLatency(), 2560);
        ASSERT_TRUE (rig.pumpUntil ([&] { return engine.getOutputLatency() != 2560; },
                                    PlayerCore::serverAskDelayMs + 5000));
        EXPECT_EQ (engine.getOutputLatency(), 2560 + c.serverFrames);
    }
}
