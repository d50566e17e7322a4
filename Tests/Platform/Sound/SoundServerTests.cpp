// The sound server's rate, asked of a PulseAudio server of the test's own (null sinks in a fresh runtime folder).
#include "Source/Platform/SoundServer.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using tavelin::platform::soundServerRate;
using tavelin::test::haveTool;
using tavelin::test::runTool;

namespace
{
/** A PulseAudio server with the given null sinks (name and rate), the last one made the default; stopped at the
    end. Lives in the runtime folder of the test's temporary home. */
class PulseServer
{
public:
    explicit PulseServer (const std::vector<std::pair<juce::String, int>>& sinks)
    {
        juce::StringArray args { "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--log-level=error",
                                 "-L", "module-native-protocol-unix" };
        for (const auto& [name, rate] : sinks)
            args.addArray ({ "-L", "module-null-sink sink_name=" + name + " rate=" + juce::String (rate) });
        started = process.start (args, 0);
        for (int i = 0; started && i < 100 && ! ready; ++i)
        {
            ready = runTool ({ "pactl", "info" }, nullptr, 5000) == 0;
            if (! ready)
                juce::Thread::sleep (100);
        }
        if (ready && ! sinks.empty())
            ready = runTool ({ "pactl", "set-default-sink", sinks.back().first }, nullptr, 5000) == 0;
    }

    ~PulseServer()
    {
        if (ready)
            runTool ({ "pactl", "exit" }, nullptr, 5000);
        if (process.isRunning() && ! process.waitForProcessToFinish (5000))
            process.kill();
    }

    bool ready = false;

private:
    juce::ChildProcess process;
    bool started = false;
};
} // namespace

TEST (SoundServer, RateOfTheDefaultOutput)
{
    if (! haveTool ("pulseaudio") || ! haveTool ("pactl"))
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
        PulseServer server (c.sinks);
        ASSERT_TRUE (server.ready) << c.name;
        EXPECT_EQ (soundServerRate (5000), c.expected) << c.name;
    }

    // no server in the runtime folder: none is started, the answer is 0
    const tavelin::test::ScopedTempHome empty;
    EXPECT_EQ (soundServerRate (5000), 0.0);
    EXPECT_NE (runTool ({ "pactl", "info" }, nullptr, 5000), 0) << "the query must not have started a server";
}
