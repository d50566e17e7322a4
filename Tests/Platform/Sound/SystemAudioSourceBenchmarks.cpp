// The system sound capture at 48 kHz stereo: processor time of its thread and the spread of the gaps between its
// pushes, beside `parec --latency-msec=20 > /dev/null` on the same monitor in the same run. Each runs 3 s on a
// PulseAudio server of its own. Build with -DTAVELIN_BENCHMARKS=ON.
#include "Source/Platform/SystemAudioSource.h"
#include "Tests/Support/PulseTestServer.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavelin;

namespace
{
constexpr int runMs = 3000;

/** Time on the processor of one thread of this process, or of a process, in ms: the first field of its
    schedstat (nanoseconds, unlike stat's 10 ms ticks). */
double cpuMs (const std::string& schedstatPath)
{
    std::ifstream in (schedstatPath);
    long long nanoseconds = 0;
    in >> nanoseconds;
    return (double) nanoseconds * 1.0e-6;
}

/** Counts the gaps between pushes: under 5, 5-15, 15-25, 25-50 and over 50 ms. */
class GapSink final : public core::AnalysisSink
{
public:
    void prepare (double) override {}
    void pushPlayed (const float*, const float*, int frames, int64_t, bool, int64_t) override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        thread = (int) ::gettid();
        if (last > 0.0 && frames > 0)
        {
            const auto gap = now - last;
            ++bins[gap < 5 ? 0 : gap < 15 ? 1 : gap < 25 ? 2 : gap < 50 ? 3 : 4];
        }
        last = now;
    }
    void pushLive (const float*, const float*, int, int64_t, double) override {}

    std::atomic<int> bins[5] {};
    std::atomic<int> thread { 0 }; // the capture thread, as the system numbers it

private:
    double last = 0.0;
};

bool serverFor (benchmark::State& state, std::unique_ptr<test::PulseTestServer>& server)
{
    ::unsetenv ("PULSE_SERVER");
    server =
        std::make_unique<test::PulseTestServer> (std::vector<test::PulseTestServer::Sink> { { "bench", 48000, {} } });
    if (! server->ready)
        state.SkipWithError ("no PulseAudio server");
    return server->ready;
}

void captureThread (benchmark::State& state)
{
    test::ScopedTempHome home;
    std::unique_ptr<test::PulseTestServer> server;
    if (! serverFor (state, server))
        return;
    for (auto _ : state)
    {
        GapSink sink;
        auto source = platform::createSystemAudioSource();
        juce::String error;
        if (! source->start (sink, error))
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        while (sink.thread.load() == 0)
            juce::Thread::sleep (5);
        const auto stat = "/proc/self/task/" + std::to_string (sink.thread.load()) + "/schedstat";
        const auto before = cpuMs (stat);
        juce::Thread::sleep (runMs);
        state.counters["cpu_ms_per_s"] = (cpuMs (stat) - before) * 1000.0 / runMs;
        source->stop();
        const char* names[] = { "gaps_under_5ms", "gaps_5_15ms", "gaps_15_25ms", "gaps_25_50ms", "gaps_over_50ms" };
        for (int i = 0; i < 5; ++i)
            state.counters[names[i]] = sink.bins[i].load();
    }
}

void parecReference (benchmark::State& state)
{
    test::ScopedTempHome home;
    std::unique_ptr<test::PulseTestServer> server;
    if (! serverFor (state, server) || ! test::haveTool ("parec"))
        return;
    for (auto _ : state)
    {
        // parec's output goes to /dev/null, as in the shell line
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        const char* argv[] = { "parec", "--latency-msec=20", "--device=bench.monitor", nullptr };
        pid_t pid = 0;
        const auto spawned = posix_spawnp (&pid, "parec", &actions, nullptr, const_cast<char* const*> (argv), environ);
        posix_spawn_file_actions_destroy (&actions);
        if (spawned != 0)
        {
            state.SkipWithError ("parec did not start");
            return;
        }
        const auto stat = "/proc/" + std::to_string (pid) + "/schedstat";
        juce::Thread::sleep (200); // connected and recording
        const auto before = cpuMs (stat);
        juce::Thread::sleep (runMs);
        state.counters["cpu_ms_per_s"] = (cpuMs (stat) - before) * 1000.0 / runMs;
        ::kill (pid, SIGTERM);
        ::waitpid (pid, nullptr, 0);
    }
}
} // namespace

BENCHMARK (captureThread)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (parecReference)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
