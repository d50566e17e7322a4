// The sound server's rate, asked of a PulseAudio server of the test's own (null sinks in a fresh runtime folder).
#include "Source/Platform/SoundServer.h"
#include "Tests/Support/PulseTestServer.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using tavelin::platform::soundServerLatency;
using tavelin::platform::soundServerRate;
using tavelin::test::PulseTestServer;
using tavelin::test::runTool;

TEST (SoundServer, RateOfTheDefaultOutput)
{
    if (! PulseTestServer::available())
        GTEST_SKIP() << "needs pulseaudio and pactl";
    ::unsetenv ("PULSE_SERVER");

    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::String, int>> sinks;
        double expected;
    };
    const Case cases[] = {
        { "one sink at 44.1 kHz", { { "low", 44100 } }, 44100.0 },
        { "one sink at 96 kHz", { { "high", 96000 } }, 96000.0 },
        { "the default of two sinks", { { "first", 44100 }, { "second", 48000 } }, 48000.0 },
    };
    for (const auto& c : cases)
    {
        const tavelin::test::ScopedTempHome home; // a runtime folder of its own for each server
        PulseTestServer server (c.sinks);
        ASSERT_TRUE (server.ready) << c.name;
        EXPECT_EQ (soundServerRate (5000), c.expected) << c.name;
        const double latency = soundServerLatency (5000);
        EXPECT_GE (latency, 0.0) << c.name;
        EXPECT_LE (latency, 2.5) << c.name << ": a null sink without clients reports its idle block, 2 s at most";
    }

    // no server in the runtime folder: none is started, the answer is 0
    const tavelin::test::ScopedTempHome empty;
    EXPECT_EQ (soundServerRate (5000), 0.0);
    EXPECT_EQ (soundServerLatency (5000), 0.0);
    EXPECT_NE (runTool ({ "pactl", "info" }, nullptr, 5000), 0) << "the query must not have started a server";
}
