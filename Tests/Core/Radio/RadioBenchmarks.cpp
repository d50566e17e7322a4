// The http client with the title reader on a 64 MiB ICY answer from the loopback server, read as the station
// thread reads (4096 bytes, 100 ms waits), beside curl fetching the same answer to /dev/null in the same run.
// curl's figure includes starting its process (a few milliseconds).

#include "Source/Core/Radio/ByteSource.h"
#include "Source/Core/Radio/IcyReader.h"
#include "Tests/Support/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"

#include <benchmark/benchmark.h>

namespace
{
using tavelin::core::ByteSource;
using tavelin::core::IcyReader;
using tavelin::test::LoopbackServer;

constexpr int interval = 16000;
constexpr int64_t periods = 4096; // 16,033 bytes each: 64 MiB of audio and titles

/** One metadata period: the audio bytes, a length byte of 2 and a 32-byte title block. */
std::string period()
{
    std::string bytes;
    for (int i = 0; i < interval; ++i)
        bytes += (char) (i * 7);
    std::string title = "StreamTitle='Bench - Mark';";
    title.resize (32, '\0');
    bytes += (char) 2;
    bytes += title;
    return bytes;
}

LoopbackServer& server()
{
    static LoopbackServer instance ([] {
        LoopbackServer::Answer answer;
        answer.steps = { { "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 16000\r\n\r\n" },
                         { period(), 0, periods } };
        return LoopbackServer::always (answer);
    }());
    return instance;
}

void socketSourceWithTitles (benchmark::State& state)
{
    const auto link = server().link ("/live");
    std::atomic<bool> stop { false };
    int64_t audioBytes = 0;
    int titles = 0;
    for (auto _ : state)
    {
        juce::String error;
        tavelin::core::OpenOptions options;
        options.icyMetadata = true;
        auto source = tavelin::core::openByteSource (link, stop, error, 2000, options);
        if (source == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        IcyReader reader (source->header ("icy-metaint").getIntValue());
        reader.onTitle = [&] (const juce::String&) { ++titles; };
        uint8_t in[4096];
        uint8_t out[4096];
        for (;;)
        {
            const int got = source->read (in, sizeof (in), 100);
            if (got < 0)
                break;
            audioBytes += reader.process (in, got, out);
        }
        benchmark::DoNotOptimize (out);
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * periods * (int64_t) period().size());
    state.counters["titles"] = benchmark::Counter ((double) titles / (double) state.iterations());
    state.counters["audio MiB"] = benchmark::Counter ((double) audioBytes / state.iterations() / (1 << 20));
}

void curlToDevNull (benchmark::State& state)
{
    if (! tavelin::test::haveTool ("curl"))
    {
        state.SkipWithError ("curl is not installed");
        return;
    }
    const auto link = server().link ("/live");
    for (auto _ : state)
        if (tavelin::test::runTool ({ "curl", "-s", "-o", "/dev/null", link }) != 0)
        {
            state.SkipWithError ("curl failed");
            return;
        }
    state.SetBytesProcessed ((int64_t) state.iterations() * periods * (int64_t) period().size());
}
} // namespace

BENCHMARK (socketSourceWithTitles)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (curlToDevNull)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK_MAIN();
