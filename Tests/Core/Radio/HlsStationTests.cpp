// An HLS station end to end: a master list on the loopback server whose variant lists ten 1 s transport-stream
// segments that ffmpeg's HLS muxer cut, played by the engine on the fake device.

#include "HlsTestKit.h"
#include "Source/Core/Radio/HlsFeed.h"
#include "Source/Core/Radio/RadioStream.h"
#include "Tests/Core/Playback/EngineTestFiles.h"
#include "Tests/Support/FakeAudioDevice.h"
#include "Tests/Support/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

using namespace tavelin;
using test::LoopbackServer;

namespace
{
// Takes the text between the first two spaces of the request: "GET /live.m3u8 HTTP/1.0" gives
// "/live.m3u8". Fewer than two spaces give an empty path, which matches no stored answer.
std::string requestPath (const std::string& request)
{
    const auto from = request.find (' ');
    const auto to = request.find (' ', from + 1);
    return from == std::string::npos || to == std::string::npos ? "" : request.substr (from + 1, to - from - 1);
}

std::string hlsAnswer (const std::string& type, const std::string& body)
{
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string (body.size())
        + "\r\n\r\n" + body;
}
} // namespace

TEST (HlsStation, TheEnginePlaysAMasterList)
{
    const auto folder = juce::File::createTempFile ("hls-station");
    const auto f = test::hls::makeHls (folder, "mp3", "mpegts", 10.0);
    ASSERT_GE (f.segments.size(), 9u);

    std::map<std::string, std::string> files;
    files["/master.m3u8"] = hlsAnswer ("application/vnd.apple.mpegurl",
                                    "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.34\"\nmedia/list.m3u8\n");
    std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    for (size_t i = 0; i < f.segments.size(); ++i)
    {
        // The keys begin with /media/ because the segment names resolve against the variant's URL,
        // not against that of the master list.
        const auto name = f.segments[i].getFileName().toStdString();
        list += "#EXTINF:1,title=\"Song " + std::to_string (i) + "\" artist=\"Band\"\n" + name + "\n";
        const auto bytes = test::hls::bytesOf (f.segments[i]);
        files["/media/" + name] = hlsAnswer ("video/mp2t", std::string (bytes.begin(), bytes.end()));
    }
    files["/media/list.m3u8"] = hlsAnswer ("application/vnd.apple.mpegurl", list + "#EXT-X-ENDLIST\n");
    // The handler reads `files` by reference, so the map is complete before the server exists and,
    // declared first, outlives it.
    LoopbackServer server ([&] (int, const std::string& request) {
        const auto found = files.find (requestPath (request));
        return LoopbackServer::reply (found != files.end() ? found->second
                                                            : std::string ("HTTP/1.0 404 Not Found\r\n\r\n"));
    });

    test::TestOpener opener;
    core::PlaybackEngine engine (opener.opener());
    // Has to be in place before `play`, whose request names a station URL to open.
    engine.setRadioOpener (&core::openRadioStation);
    test::FakeAudioDevice device (engine, test::deviceOptions (engine));
    core::TrackRequest request;
    request.stationUrl = server.link ("/master.m3u8");
    request.entryKey = -1;
    engine.play (request, 0.0, true);
    // More than 3.5 s played puts the position in the fourth 1 s segment, so titles after "Song 0"
    // must have arrived.
    ASSERT_TRUE (test::pullUntil (device, [&] { return engine.positionSeconds() > 3.5; }, 48000 * 30));
    ASSERT_NE (engine.currentLiveStream(), nullptr);
    EXPECT_EQ (engine.currentTrackInfo().codecText, "MP3");
    EXPECT_EQ (engine.currentTrackInfo().bitrate, 128) << "the variant's bandwidth";
    const auto now = engine.currentLiveStream()->nowPlaying();
    EXPECT_EQ (now.artist, "Band");
    EXPECT_TRUE (now.title.startsWith ("Song ")) << now.title;
    EXPECT_GE (now.title.getTrailingIntValue(), 1) << "the titles move on with the segments";
    const auto out = device.channel (0);
    // The tone is measured from the first frame with sound, as silence may come before it. The
    // window skips 4800 frames and covers 19200, 0.1 and 0.4 s at 48000, for which the check for
    // 48000 further frames leaves room.
    const auto start = (size_t) device.firstNonSilentFrame();
    ASSERT_LT (start + 48000, out.size());
    EXPECT_GT (test::toneAmplitude (out, start + 4800, 19200, 440.0, 48000.0), 0.02);
    engine.stop();
    folder.deleteRecursively();
}

TEST (HlsStation, ALiveWindowPlaysWithoutGaps)
{
    const auto folder = juce::File::createTempFile ("hls-live");
    for (const auto& [codec, type] : { std::pair { "mp3", "mpegts" }, std::pair { "aac", "fmp4" } })
    {
        SCOPED_TRACE (type);
        const auto f = test::hls::makeHls (folder.getChildFile (type), codec, type, 30.0);
        ASSERT_GE (f.segments.size(), 29u);
        const int count = (int) f.segments.size();
        std::map<std::string, std::string> files;
        for (const auto& s : f.segments)
        {
            const auto bytes = test::hls::bytesOf (s);
            // The fMP4 run sends the same Content-Type, so the feed cannot take the kind of a
            // segment from that header.
            files["/" + s.getFileName().toStdString()] = hlsAnswer ("video/mp2t", std::string (bytes.begin(), bytes.end()));
        }
        if (f.init.existsAsFile())
        {
            const auto bytes = test::hls::bytesOf (f.init);
            files["/init.mp4"] = hlsAnswer ("video/mp4", std::string (bytes.begin(), bytes.end()));
        }
        // every fetch of the list moves its three-segment window on by one; the last window ends the list
        std::atomic<int> fetches { 0 };
        // With 30 segments, `window (0)` lists 0 to 2 and `window (27)` lists 27 to 29 with the
        // end tag. The sequence number moves with the window, which lets the feed tell new
        // segments from those it has.
        const auto window = [&] (int first) {
            std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string (first) + "\n";
            if (f.init.existsAsFile())
                list += "#EXT-X-MAP:URI=\"init.mp4\"\n";
            // `std::min` keeps the indices inside `segments` if a fetch comes after the last
            // window.
            for (int i = first; i < std::min (first + 3, count); ++i)
                list += "#EXTINF:1,title=\"Song " + std::to_string (i) + "\"\n" + f.segments[(size_t) i].getFileName().toStdString() + "\n";
            if (first + 3 >= count)
                list += "#EXT-X-ENDLIST\n";
            return list;
        };
        LoopbackServer server ([&] (int, const std::string& request) {
            const auto path = requestPath (request);
            if (path == "/live.m3u8")
                return LoopbackServer::reply (hlsAnswer ("application/vnd.apple.mpegurl", window (fetches++)));
            const auto found = files.find (path);
            return LoopbackServer::reply (found != files.end() ? found->second
                                                                : std::string ("HTTP/1.0 404 Not Found\r\n\r\n"));
        });

        std::atomic<bool> stop { false };
        uint32_t clock = 0;
        std::vector<juce::String> titles;
        core::HlsFeed::Io io;
        // A real request to the loopback server; a source that cannot be opened makes the fetch
        // fail.
        io.fetchText = [&] (juce::String& url, juce::String& body, juce::String& error) {
            std::unique_ptr<core::ByteSource> s (core::openByteSource (url, stop, error, 5000, {}));
            if (s == nullptr)
                return false;
            body = core::readBody (*s, 262144, 6000, stop);
            return true;
        };
        io.open = [&] (const juce::String& url, juce::String& error) {
            return std::shared_ptr<core::ByteSource> (core::openByteSource (url, stop, error, 5000, {}));
        };
        io.stopped = [] { return false; };
        // Pauses only add to `clock`, while the requests go over real connections. The window
        // moves by fetches and not by time, so a slow run loses no segment.
        io.pause = [&] (int ms) { clock += (uint32_t) std::max (0, ms); };
        io.title = [&] (const juce::String&, const juce::String& title) { titles.push_back (title); };
        core::HlsFeed feed (io, 15000, [&] { return clock; });

        juce::String error;
        const auto started = juce::Time::getMillisecondCounter();
        // Window 0 goes in directly and raises `fetches` to 1, so the first reload gets window 1,
        // whose only new segment is 3. A live list is joined three from its end, and with three
        // segments that is the first one, so nothing is skipped.
        ASSERT_TRUE (feed.start (window (fetches++), server.link ("/live.m3u8"), error)) << error;
        std::vector<uint8_t> out;
        uint8_t buffer[4096];
        for (int n; (n = feed.read (buffer, (int) sizeof (buffer))) >= 0;)
            out.insert (out.end(), buffer, buffer + n);
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 20000u) << "an injected clock, not a real one";
        // With 30 segments, windows 1 to 27 have to be fetched before the end tag shows: 27
        // reloads of 500 ms, 13500 in all.
        EXPECT_GE (clock, 500u * (uint32_t) (count - 3)) << "a reload every half segment";
        EXPECT_TRUE (out == test::hls::bytesOf (f.source)) << "no gap at the joins: " << out.size() << " bytes";
        // One title for each segment, although the overlapping windows list most segments more
        // than once.
        ASSERT_EQ ((int) titles.size(), count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ (titles[(size_t) i], "Song " + juce::String (i));
    }
    folder.deleteRecursively();
}
