// Bytes per second through HlsFeed::read from a finished list of 1 s transport-stream segments on the loopback
// server, beside ffmpeg copying the same list to nowhere in the same run. ffmpeg's figure includes starting its
// process and probing the streams.

#include "HlsTestKit.h"
#include "Source/Core/Radio/ByteSource.h"
#include "Source/Core/Radio/HlsFeed.h"
#include "Tests/Support/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <map>

namespace
{
using tavelin::test::LoopbackServer;

// Builds the segments once and serves them from memory, so the disk plays no part in the measured
// reads. The members depend on their order: fixture is made inside folder, and server comes last,
// so it is destroyed before the map its handler reads.
struct Station
{
    juce::File folder = juce::File::createTempFile ("hls-bench");
    tavelin::test::hls::HlsFixture fixture = tavelin::test::hls::makeHls (folder, "mp3", "mpegts", 120.0);
    std::map<std::string, std::string> files;
    int64_t segmentBytes = 0;
    std::unique_ptr<LoopbackServer> server;

    Station()
    {
        std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
        for (const auto& s : fixture.segments)
        {
            const auto bytes = tavelin::test::hls::bytesOf (s);
            segmentBytes += (int64_t) bytes.size();
            files["/" + s.getFileName().toStdString()] = answer ("video/mp2t", std::string (bytes.begin(), bytes.end()));
            list += "#EXTINF:1,\n" + s.getFileName().toStdString() + "\n";
        }
        files["/list.m3u8"] = answer ("application/vnd.apple.mpegurl", list + "#EXT-X-ENDLIST\n");
        // The handler captures this, so a Station must stay at one address while its server lives.
        // The files map is complete by now and is just looked up from here on.
        server = std::make_unique<LoopbackServer> ([this] (int, const std::string& request) {
            // The path is the text between the first two spaces: in "GET /list.m3u8 HTTP/1.0" it
            // starts at 4 and is 10 characters long, which matches a key with its leading slash.
            const auto from = request.find (' ') + 1;
            const auto path = request.substr (from, request.find (' ', from) - from);
            const auto found = files.find (path);
            return LoopbackServer::reply (found != files.end() ? found->second : std::string ("HTTP/1.0 404 x\r\n\r\n"));
        });
    }

    ~Station() { folder.deleteRecursively(); }

    static std::string answer (const std::string& type, const std::string& body)
    {
        return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string (body.size())
            + "\r\n\r\n" + body;
    }
};

// The station is built on the first call and shared by both benchmarks. Each calls this before its
// timing loop, so the encoding is not measured.
Station& station()
{
    static Station instance;
    return instance;
}

void hlsFeedRead (benchmark::State& state)
{
    auto& s = station();
    std::atomic<bool> stop { false };
    int64_t audio = 0;
    for (auto _ : state)
    {
        tavelin::core::HlsFeed::Io io;
        io.fetchText = [&] (juce::String& url, juce::String& body, juce::String& error) {
            std::unique_ptr<tavelin::core::ByteSource> source (tavelin::core::openByteSource (url, stop, error, 5000, {}));
            if (source == nullptr)
                return false;
            body = tavelin::core::readBody (*source, 262144, 6000, stop);
            return true;
        };
        io.open = [&] (const juce::String& url, juce::String& error) {
            return std::shared_ptr<tavelin::core::ByteSource> (tavelin::core::openByteSource (url, stop, error, 5000, {}));
        };
        io.stopped = [] { return false; };
        io.pause = [] (int ms) { juce::Thread::sleep (ms); };
        io.title = [] (const juce::String&, const juce::String&) {};
        // A new feed for every iteration makes each one begin at the start of the list and include
        // opening it.
        tavelin::core::HlsFeed feed (io, 15000);
        juce::String link = s.server->link ("/list.m3u8"), text, error;
        io.fetchText (link, text, error);
        if (! feed.start (text, link, error))
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        uint8_t buffer[4096];
        // A return of 0 is not the end and the loop asks again; a negative value ends it.
        for (int n; (n = feed.read (buffer, (int) sizeof (buffer))) >= 0;)
            audio += n;
        benchmark::DoNotOptimize (buffer);
    }
    // The rate counts transport-stream bytes, as in ffmpegCopy, so the two figures compare. The
    // audio that read delivered is less directly comparable and goes into a counter of its own,
    // averaged per iteration.
    state.SetBytesProcessed ((int64_t) state.iterations() * s.segmentBytes);
    state.counters["audio MiB"] = benchmark::Counter ((double) audio / (double) state.iterations() / (1 << 20));
}

void ffmpegCopy (benchmark::State& state)
{
    auto& s = station();
    const auto link = s.server->link ("/list.m3u8");
    for (auto _ : state)
        if (tavelin::test::runTool ({ "ffmpeg", "-v", "error", "-i", link, "-c", "copy", "-f", "null", "-" }) != 0)
        {
            state.SkipWithError ("ffmpeg failed");
            return;
        }
    state.SetBytesProcessed ((int64_t) state.iterations() * s.segmentBytes);
}
} // namespace

// Wall-clock time is needed because the work includes waiting on the server, and in ffmpegCopy it
// runs in another process whose CPU time would not be counted here.
BENCHMARK (hlsFeedRead)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (ffmpegCopy)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK_MAIN();
