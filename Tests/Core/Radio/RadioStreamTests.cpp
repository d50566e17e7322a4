// A station end to end against the loopback server playing an ICY answer: the reader, states, timed titles, the
// engine playing it; then losses with short pauses: reconnection order, giving up, draining, stopping in a pause,
// another sample rate, and the ring running dry.

#include "Source/Core/Radio/RadioStream.h"
#include "Tests/Core/Playback/EngineTestFiles.h"
#include "Tests/Support/FakeAudioDevice.h"
#include "Tests/Support/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace tavelin;
using core::LiveStream;
using core::RadioStream;
using test::LoopbackServer;

namespace
{
constexpr int metaint = 16000; // one second of 128 kbit/s audio between title blocks

/** Two seconds of a 440 Hz tone as MP3 at `rate` and `kbps`, frames only (no tag, no Xing frame). */
std::string toneMp3 (int rate, int kbps = 128)
{
    const auto file =
        test::fixture ("radio/station_tone" + juce::String (rate)
                           + (kbps == 128 ? juce::String() : "_" + juce::String (kbps) + "k") + ".mp3",
                       juce::StringArray { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                           "sine=frequency=440:sample_rate=" + juce::String (rate) + ":duration=2",
                                           "-ac", "2", "-c:a", "libmp3lame", "-b:a", juce::String (kbps) + "k",
                                           "-write_xing", "0", "-id3v2_version", "0", "{out}" });
    const auto bytes = test::readBytes (file);
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

std::string repeated (const std::string& audio, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += audio;
    return out;
}

/** The audio with a title block after every `metaint` bytes: "Artist - Song m" after block 2m - 1 (m seconds x 2
    of audio), empty blocks between. */
std::string withTitles (const std::string& audio)
{
    std::string out;
    int block = 0;
    for (size_t at = 0; at < audio.size(); at += metaint)
    {
        out += audio.substr (at, metaint);
        if (at + metaint > audio.size())
            break;
        ++block;
        if (block % 2 == 0)
        {
            std::string text = "StreamTitle='Artist - Song " + std::to_string (block / 2) + "';";
            text.resize ((text.size() + 15) / 16 * 16, '\0');
            out += (char) (text.size() / 16);
            out += text;
        }
        else
            out += '\0';
    }
    return out;
}

std::string icyHeader (const char* type = "audio/mpeg", bool titles = false)
{
    std::string h = "ICY 200 OK\r\nContent-Type: " + std::string (type) + "\r\nicy-name: Test FM\r\nicy-br: 128\r\n";
    if (titles)
        h += "icy-metaint: " + std::to_string (metaint) + "\r\n";
    return h + "\r\n";
}

std::string pathOf (const std::string& request)
{
    const auto from = request.find (' ');
    const auto to = request.find (' ', from + 1);
    return from == std::string::npos || to == std::string::npos ? "" : request.substr (from + 1, to - from - 1);
}

LoopbackServer::Answer notFound()
{
    return LoopbackServer::reply ("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
}

/** `seconds` of 44.1 kHz audio, then the connection closes. */
LoopbackServer::Answer playsFor (double seconds, bool hold = false)
{
    LoopbackServer::Answer a;
    a.steps = { { icyHeader() }, { toneMp3 (44100).substr (0, (size_t) (seconds * metaint)) } };
    a.holdOpen = hold;
    return a;
}

/** The request paths in the order they came, with the time each came. */
struct Log
{
    std::mutex lock;
    std::vector<std::string> paths;
    std::vector<double> times;

    void add (const std::string& request)
    {
        const std::lock_guard<std::mutex> hold (lock);
        paths.push_back (pathOf (request));
        times.push_back (juce::Time::getMillisecondCounterHiRes());
    }
    std::vector<std::string> snapshot()
    {
        const std::lock_guard<std::mutex> hold (lock);
        return paths;
    }
};

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

RadioStream::Config quickConfig (const juce::String& link, std::vector<int> delays = { 20 })
{
    RadioStream::Config c;
    c.link = link;
    c.connectTimeoutMs = 3000;
    c.stallTimeoutMs = 3000;
    c.retryDelaysMs = std::move (delays);
    return c;
}

/** Reads `count` samples that the ring really holds (waiting while it has none), as the engine would. */
std::vector<float> take (core::RadioReader& reader, RadioStream& stream, int64_t count, int timeoutMs = 20000)
{
    std::vector<float> left, right (2205);
    std::vector<float> block (2205);
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while ((int64_t) left.size() < count && juce::Time::getMillisecondCounter() < until)
    {
        const int n = (int) std::min<int64_t> ({ (int64_t) stream.available(), 2205, count - (int64_t) left.size() });
        if (n <= 0)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            continue;
        }
        float* channels[] = { block.data(), right.data() };
        reader.readSamples (reinterpret_cast<int* const*> (channels), 2, 0, 0, n);
        left.insert (left.end(), block.begin(), block.begin() + n);
    }
    return left;
}

/** The frequency of a tone from its rising zero crossings. */
double frequencyOf (const std::vector<float>& s, size_t from, size_t count, double rate)
{
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = from + 1; i < from + count && i < s.size(); ++i)
        if (s[i - 1] < 0.0f && s[i] >= 0.0f)
        {
            if (crossings++ == 0)
                first = i;
            last = i;
        }
    return crossings > 1 ? (crossings - 1) * rate / (double) (last - first) : 0.0;
}
} // namespace

TEST (RadioStream, PlaysAnIcyStationWithTimedTitles)
{
    const auto body = withTitles (repeated (toneMp3 (44100), 9));
    LoopbackServer server ([&] (int, const std::string&) {
        LoopbackServer::Answer a;
        // a short pause after the first 0.3 s holds the stream in buffering for a while
        a.steps = { { icyHeader ("audio/mpeg", true) + body.substr (0, 4800), 400 }, { body.substr (4800) } };
        a.holdOpen = true;
        return a;
    });
    auto stream = std::make_shared<RadioStream> (quickConfig (server.link ("/live")));
    EXPECT_EQ (stream->state(), LiveStream::connecting);
    stream->startThread();
    std::vector<int> states { stream->state() };
    ASSERT_TRUE (waitFor (
        [&] {
            if (const int s = stream->state(); s != states.back())
                states.push_back (s);
            return states.back() == LiveStream::onAir;
        },
        10000));
    EXPECT_EQ (states, (std::vector<int> { 0, 2, 1 }));
    EXPECT_TRUE (stream->firstSound().wait (0));

    core::RadioReader reader (stream);
    EXPECT_EQ (reader.getFormatName(), "Internet radio");
    EXPECT_EQ (reader.lengthInSamples, (juce::int64) 1 << 50);
    EXPECT_EQ (reader.sampleRate, 44100.0);
    EXPECT_EQ (reader.numChannels, 2u);
    EXPECT_TRUE (reader.usesFloatingPointData);
    EXPECT_EQ (stream->codecName(), "MP3");
    EXPECT_EQ (stream->bitrate(), 128);
    EXPECT_EQ (stream->nowPlaying().stationName, "Test FM") << "the fourth text is the icy-name";
    EXPECT_EQ (stream->nowPlaying().title, "");

    // 10.05 s read without looking: titles 1 to 5 have passed, the last of them is in force
    const double rate = 44100.0;
    const auto first = take (reader, *stream, (int64_t) (10.05 * rate));
    ASSERT_EQ (first.size(), (size_t) (10.05 * rate));
    auto now = stream->nowPlaying();
    EXPECT_EQ (now.title, "Song 5");
    EXPECT_EQ (now.artist, "Artist");
    EXPECT_EQ (now.stationName, "Test FM");
    EXPECT_TRUE (now.album.isEmpty());
    EXPECT_FALSE (now.hasPicture());

    // a title shows once the samples that followed it are read: song m at about 2m s of audio, never later,
    // and at most the decoder's read-ahead (about a second) sooner
    int64_t played = (int64_t) first.size();
    for (int m = 6; m <= 7; ++m)
    {
        const auto expected = "Song " + juce::String (m);
        while (stream->nowPlaying().title != expected && played < (int64_t) (2 * m + 1) * 44100)
            played += (int64_t) take (reader, *stream, 441).size();
        const double seconds = (double) played / rate;
        EXPECT_EQ (stream->nowPlaying().title, expected);
        EXPECT_GE (seconds, 2 * m - 1.3) << m;
        EXPECT_LE (seconds, 2 * m + 0.02) << m;
    }
}

TEST (RadioStream, TheEnginePlaysTheStation)
{
    const auto body = repeated (toneMp3 (44100), 4);
    LoopbackServer server ([&] (int, const std::string&) {
        LoopbackServer::Answer a;
        a.steps = { { icyHeader() + body } };
        a.holdOpen = true;
        return a;
    });
    test::TestOpener files;
    core::PlaybackEngine engine (files.opener());
    engine.setRadioOpener (&core::openRadioStation);
    test::FakeAudioDevice device (engine, test::deviceOptions (engine));
    core::TrackRequest request;
    request.stationUrl = server.link ("/live");
    request.entryKey = -1;
    engine.play (request, 0.0, true);
    ASSERT_TRUE (test::pullUntil (
        device, [&] { return engine.positionSeconds() > 1.5; }, 48000 * 30));
    ASSERT_NE (engine.currentLiveStream(), nullptr);
    EXPECT_EQ (engine.currentTrackInfo().codecText, "MP3");
    EXPECT_EQ (engine.currentTrackInfo().bitrate, 128);
    const auto out = device.channel (0);
    const auto start = (size_t) device.firstNonSilentFrame();
    ASSERT_LT (start + 24000, out.size());
    const double tone = test::toneAmplitude (out, start + 4800, 19200, 440.0, 48000.0);
    EXPECT_GT (tone, 0.02) << "the tone at the device's rate";
    for (double other : { 220.0, 480.0, 1000.0 })
        EXPECT_LT (test::toneAmplitude (out, start + 4800, 19200, other, 48000.0), tone / 20) << other;
}

TEST (RadioStream, RetriesAlternateAndASoundResetsTheCount)
{
    Log log;
    std::atomic<int> streams { 0 };
    LoopbackServer* self = nullptr;
    LoopbackServer server ([&] (int, const std::string& request) {
        log.add (request);
        const auto path = pathOf (request);
        if (path == "/list.pls")
            return LoopbackServer::reply ("HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\n\r\n[playlist]\nFile1="
                                          + self->link ("/stream").toStdString() + "\nNumberOfEntries=1\n");
        // the first and the third connection to the stream play a second, the others are refused
        const int n = streams++;
        return n == 0 || n == 2 ? playsFor (1.0) : notFound();
    });
    self = &server;
    juce::String error;
    std::atomic<bool> cancel { false };
    auto stream = core::startRadioStream (quickConfig (server.link ("/list.pls"), { 20, 1000 }), cancel, error);
    ASSERT_NE (stream, nullptr) << error;

    // the loss: state 3 and the retry to the stream link found through the list, then the list again
    ASSERT_TRUE (waitFor ([&] { return stream->state() == LiveStream::reconnecting; }, 10000));
    EXPECT_EQ (stream->message(), "The connection was lost; trying again");
    ASSERT_TRUE (waitFor ([&] { return log.snapshot().size() >= 6; }, 10000));
    EXPECT_EQ (log.snapshot(),
               (std::vector<std::string> { "/list.pls", "/stream", "/stream", "/list.pls", "/stream", "/stream" }));
    // the pauses grow (20 ms, then 1000 ms), and the second loss pauses the first delay again
    const std::lock_guard<std::mutex> hold (log.lock);
    EXPECT_GE (log.times[3] - log.times[2], 990.0);
    EXPECT_LT (log.times[5] - log.times[4], 500.0);
}

TEST (RadioStream, EightFailuresEndTheStationAndTheRingDrains)
{
    Log log;
    LoopbackServer server ([&] (int connection, const std::string& request) {
        log.add (request);
        // less than the prefill, so the reader has had nothing yet when the station is lost
        return connection == 0 ? playsFor (0.4) : notFound();
    });
    juce::String error;
    std::atomic<bool> cancel { false };
    auto stream = core::startRadioStream (quickConfig (server.link ("/s"), { 5 }), cancel, error);
    ASSERT_NE (stream, nullptr) << error;
    core::RadioReader reader (stream);
    ASSERT_TRUE (waitFor ([&] { return stream->state() == LiveStream::stopped; }, 10000));
    EXPECT_EQ (stream->message(), "The station was not found (404)") << "the last attempt's error";
    EXPECT_EQ (log.snapshot().size(), 9u) << "one playing connection and eight failed attempts";

    const int left = stream->available();
    EXPECT_GT (left, 4410);
    EXPECT_LT (left, (int) (0.7 * 44100)) << "below the prefill, yet available once the station has ended";
    std::vector<float> l ((size_t) left + 100), r ((size_t) left + 100);
    float* channels[] = { l.data(), r.data() };
    EXPECT_TRUE (reader.readSamples (reinterpret_cast<int* const*> (channels), 2, 0, 0, left + 100));
    EXPECT_EQ (l[(size_t) left + 50], 0.0f) << "the part beyond the ring is silence";
    EXPECT_FALSE (reader.readSamples (reinterpret_cast<int* const*> (channels), 2, 0, 0, 100));
}

TEST (RadioStream, AStationLostInAGapEndsWithoutItsLastFragment)
{
    // a second of sound, then after a pause a fragment below the prefill, then only refusals
    LoopbackServer server ([&] (int connection, const std::string&) {
        return connection == 0 ? playsFor (1.0) : connection == 1 ? playsFor (0.3) : notFound();
    });
    juce::String error;
    std::atomic<bool> cancel { false };
    auto stream = core::startRadioStream (quickConfig (server.link ("/s"), { 400, 5 }), cancel, error);
    ASSERT_NE (stream, nullptr) << error;
    core::RadioReader reader (stream);
    ASSERT_TRUE (waitFor ([&] { return stream->state() == LiveStream::reconnecting; }, 10000));
    for (int n = stream->available(); n > 0; n = stream->available())
        take (reader, *stream, n);
    std::vector<float> l (512), r (512);
    float* channels[] = { l.data(), r.data() };
    EXPECT_TRUE (reader.readSamples (reinterpret_cast<int* const*> (channels), 2, 0, 0, 512));
    EXPECT_EQ (stream->state(), LiveStream::reconnecting) << "the gap is heard while it reconnects";

    ASSERT_TRUE (waitFor ([&] { return stream->state() == LiveStream::stopped; }, 10000));
    EXPECT_EQ (server.connections(), 10);
    EXPECT_EQ (stream->available(), 0) << "the fragment is dropped";
    EXPECT_FALSE (reader.readSamples (reinterpret_cast<int* const*> (channels), 2, 0, 0, 512));
}

TEST (RadioStream, AFailedFirstAttemptEndsAtOnce)
{
    LoopbackServer server (LoopbackServer::always (notFound()));
    RadioStream::Config config;
    config.link = server.link ("/gone");
    juce::String error;
    std::atomic<bool> cancel { false };
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (core::startRadioStream (config, cancel, error), nullptr);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 900.0) << "no pause before giving up";
    EXPECT_EQ (error, "The station was not found (404)");
    EXPECT_EQ (server.connections(), 1);

    const auto opened = core::openRadioStation (server.link ("/gone"), cancel, error);
    EXPECT_EQ (opened.reader, nullptr);
    EXPECT_EQ (opened.stream, nullptr);

    // the caller's cancel flag ends the wait
    LoopbackServer silent ([] (int, const std::string&) {
        LoopbackServer::Answer a;
        a.steps = { { icyHeader() } };
        a.holdOpen = true;
        return a;
    });
    std::atomic<bool> cancelled { true };
    EXPECT_EQ (core::startRadioStream (quickConfig (silent.link ("/quiet")), cancelled, error), nullptr);
    EXPECT_EQ (error, "Stopped");
    std::atomic<bool> notCancelled { false };
    EXPECT_EQ (core::startRadioStream (quickConfig (silent.link ("/quiet")), notCancelled, error, 300), nullptr);
    EXPECT_EQ (error, "The station does not answer");
}

TEST (RadioStream, ReleasingDuringALongPauseEndsAtOnce)
{
    LoopbackServer server (
        [&] (int connection, const std::string&) { return connection == 0 ? playsFor (0.3) : notFound(); });
    juce::String error;
    std::atomic<bool> cancel { false };
    auto stream = core::startRadioStream (quickConfig (server.link ("/s"), { 30000 }), cancel, error);
    ASSERT_NE (stream, nullptr) << error;
    ASSERT_TRUE (waitFor ([&] { return stream->state() == LiveStream::reconnecting; }, 10000));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    stream.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 200.0);
}

TEST (RadioStream, AnotherRateAfterAReconnectIsConverted)
{
    LoopbackServer server ([&] (int connection, const std::string&) {
        if (connection == 0)
            return playsFor (1.5);
        LoopbackServer::Answer a;
        // enough that a reader who emptied the ring early still gets a prefill's worth more
        a.steps = { { icyHeader() + repeated (toneMp3 (48000), 2) } };
        a.holdOpen = true;
        return a;
    });
    juce::String error;
    std::atomic<bool> cancel { false };
    auto stream = core::startRadioStream (quickConfig (server.link ("/s")), cancel, error);
    ASSERT_NE (stream, nullptr) << error;
    core::RadioReader reader (stream);
    const auto samples = take (reader, *stream, 44100 * 3);
    ASSERT_EQ (samples.size(), (size_t) 44100 * 3);
    EXPECT_EQ (stream->sampleRate(), 44100.0);
    EXPECT_EQ (reader.sampleRate, 44100.0);
    EXPECT_NEAR (frequencyOf (samples, 4410, 44100, 44100.0), 440.0, 2.0) << "the first connection";
    // the second connection's tone keeps its pitch at 44,100 Hz (played unconverted it would be 404 Hz)
    EXPECT_NEAR (frequencyOf (samples, 44100 * 2, 44100 / 2, 44100.0), 440.0, 3.0);
}

TEST (RadioStream, ADrainedRingBuffersAgainBeforePlaying)
{
    const auto audio = repeated (toneMp3 (44100), 2);
    LoopbackServer server ([&] (int, const std::string&) {
        LoopbackServer::Answer a;
        a.steps = { { icyHeader() + audio.substr (0, 16000), 1500 }, { audio.substr (16000) } };
        a.holdOpen = true;
        return a;
    });
    juce::String error;
    std::atomic<bool> cancel { false };
    auto stream = core::startRadioStream (quickConfig (server.link ("/s")), cancel, error);
    ASSERT_NE (stream, nullptr) << error;
    core::RadioReader reader (stream);
    // on air with the first second's audio (but the last read, which waits for its 4096 bytes): read all of it
    ASSERT_TRUE (waitFor ([&] { return stream->state() == LiveStream::onAir; }, 10000));
    for (int n = stream->available(); n > 0; n = stream->available())
        take (reader, *stream, n);
    EXPECT_EQ (stream->state(), LiveStream::onAir) << "an emptied ring is no gap while the reader holds sound";

    // asking for more than the ring holds is a gap
    std::vector<float> l (512), r (512);
    float* channels[] = { l.data(), r.data() };
    EXPECT_TRUE (reader.readSamples (reinterpret_cast<int* const*> (channels), 2, 0, 0, 512));
    EXPECT_EQ (stream->state(), LiveStream::buffering);
    EXPECT_EQ (stream->available(), 0);
    bool silent = true;
    int reads = 0;
    while (stream->state() == LiveStream::buffering)
    {
        std::fill (l.begin(), l.end(), 1.0f);
        EXPECT_TRUE (reader.readSamples (reinterpret_cast<int* const*> (channels), 2, 0, 0, 512));
        if (stream->state() == LiveStream::buffering)
        {
            for (float v : l)
                silent = silent && v == 0.0f;
            ++reads;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    EXPECT_GT (reads, 10);
    EXPECT_TRUE (silent) << "silence while buffering, though samples have come";
    EXPECT_EQ (stream->state(), LiveStream::onAir);
    EXPECT_GE (stream->available(), (int) (0.7 * 44100) - 512) << "on air again only with 700 ms buffered";
}

TEST (RadioStream, ATitleInEveryBlockStillLeavesTheLastPassed)
{
    // a title after every 64 bytes: hundreds of titles a second, most of them at the same sample position
    const auto audio = repeated (toneMp3 (44100), 2);
    std::string body;
    int count = 0;
    for (size_t at = 0; at + 64 <= audio.size(); at += 64)
    {
        body += audio.substr (at, 64);
        std::string text = "StreamTitle='Artist - T" + std::to_string (++count) + "';";
        text.resize (48, '\0');
        body += (char) 3;
        body += text;
    }
    LoopbackServer server ([&] (int, const std::string&) {
        LoopbackServer::Answer a;
        a.steps = { { "ICY 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 64\r\n\r\n" + body } };
        a.holdOpen = true;
        return a;
    });
    juce::String error;
    std::atomic<bool> cancel { false };
    auto stream = core::startRadioStream (quickConfig (server.link ("/s")), cancel, error);
    ASSERT_NE (stream, nullptr) << error;
    core::RadioReader reader (stream);
    int last = 0;
    for (int i = 0; i < 6; ++i)
    {
        take (reader, *stream, 44100 / 2);
        const auto title = stream->nowPlaying().title;
        ASSERT_TRUE (title.startsWith ("T")) << title;
        const int k = title.substring (1).getIntValue();
        EXPECT_GT (k, last) << "later titles replace earlier ones in their order";
        EXPECT_LE (k, count);
        last = k;
    }
    EXPECT_GT (last, count / 2);
}

namespace
{
/** A station whose server sends `burst` seconds at once, then a quarter second every quarter second (at the
    test's clock speed), with one pause of `stall` seconds after `stallAfter` seconds of audio. */
LoopbackServer::Answer pacedStation (const std::string& audio, double burst, double stallAfter, double stall,
                                     double speed)
{
    constexpr size_t quarter = metaint / 4; // 128 kbit/s
    LoopbackServer::Answer a;
    const auto first = (size_t) (burst * metaint);
    a.steps.push_back ({ icyHeader() + audio.substr (0, first), (int) (250 / speed) });
    for (size_t at = first; at < audio.size(); at += quarter)
    {
        const bool stallHere = stall > 0 && at < (size_t) (stallAfter * metaint)
            && at + quarter >= (size_t) (stallAfter * metaint);
        a.steps.push_back ({ audio.substr (at, quarter), (int) ((stallHere ? 250 + stall * 1000 : 250) / speed) });
    }
    a.holdOpen = true;
    return a;
}
} // namespace

// The engine reads seconds ahead and so takes everything the ring holds: the ring is empty after nearly every read.
// The state follows what the listener hears: a gap only once the engine's sound has run out. The stream's clock
// runs four times as fast as the wall clock, and so does the server's pace.
TEST (RadioStream, OnAirFollowsWhatTheListenerHears)
{
    constexpr double speed = 4.0;
    const auto audio = repeated (toneMp3 (44100), 12);
    struct Case
    {
        const char* name;
        double burst, stallAfter, stall, listen;
        int gaps;
    } cases[] = {
        { "a station that delivers smoothly", 3.0, 0.0, 0.0, 20.0, 0 },
        { "a station that stalls for 2 s", 1.0, 3.0, 2.0, 9.0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoopbackServer server (
            LoopbackServer::always (pacedStation (audio, c.burst, c.stallAfter, c.stall, speed)));
        const auto zero = juce::Time::getMillisecondCounterHiRes();
        const auto clock = [zero] { return (juce::Time::getMillisecondCounterHiRes() - zero) * speed; };
        auto config = quickConfig (server.link ("/live"));
        config.clockMs = clock;
        juce::String error;
        std::atomic<bool> cancel { false };
        auto stream = core::startRadioStream (config, cancel, error);
        ASSERT_NE (stream, nullptr) << error;
        core::RadioReader reader (stream);

        // the engine: up to 8 s held, heard at the clock's pace from the first sound it took
        const double rate = 44100.0;
        const int64_t ahead = (int64_t) (8 * rate);
        int64_t taken = 0;
        double heard = 0.0, last = clock(), startedAt = -1.0, ranDry = 0.0;
        std::vector<float> l (8192), r (8192);
        float* channels[] = { l.data(), r.data() };
        int reports = 0, previous = stream->state();
        while (startedAt < 0.0 || clock() - startedAt < c.listen * 1000.0)
        {
            const double now = clock();
            if (taken > 0)
            {
                const double due = heard + (now - last) * rate / 1000.0;
                ranDry += std::max (0.0, due - (double) taken) / rate;
                heard = std::min (due, (double) taken);
            }
            last = now;
            const int n = (int) std::min<int64_t> ({ (int64_t) stream->available(), ahead - (taken - (int64_t) heard),
                                                     (int64_t) l.size() });
            if (n > 0)
            {
                reader.readSamples (reinterpret_cast<int* const*> (channels), 2, 0, 0, n);
                taken += n;
                if (startedAt < 0.0)
                    startedAt = now;
            }
            const int state = stream->state();
            if (state != previous && state == LiveStream::buffering && taken > 0)
                ++reports;
            previous = state;
            ASSERT_LT (now, 120000.0) << "the station never played long enough";
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        EXPECT_EQ (reports, c.gaps);
        EXPECT_EQ (stream->state(), LiveStream::onAir);
        if (c.gaps == 0)
        {
            EXPECT_LT (ranDry, 0.05) << "the listener heard no gap";
        }
        else
        {
            EXPECT_GT (ranDry, 0.3) << "the stall was heard";
        }
    }
}

// The engine reads up to 8 s ahead of what is heard: a title shows when the sound it arrived with is heard, one
// interface tick (1/30 s) at a time, not when the engine read it nor when the decoder read its bytes (which at a low
// bit rate are seconds of sound ahead).
TEST (RadioStream, ATitleShowsWhenItsSoundIsHeard)
{
    struct Case
    {
        int kbps, tones, titles;
    };
    for (const auto c : { Case { 128, 4, 3 }, Case { 32, 10, 2 } })
    {
        SCOPED_TRACE (c.kbps);
        // "Song m" after the audio of 2m blocks
        const double secondsPerTitle = 2.0 * metaint * 8.0 / (c.kbps * 1000.0);
        const auto body = withTitles (repeated (toneMp3 (44100, c.kbps), c.tones));
        LoopbackServer server ([&] (int, const std::string&) {
            LoopbackServer::Answer a;
            a.steps = { { icyHeader ("audio/mpeg", true) + body } };
            a.holdOpen = true;
            return a;
        });
        test::TestOpener files;
        core::PlaybackEngine engine (files.opener());
        engine.setRadioOpener (&core::openRadioStation);
        engine.setDecodeAheadSeconds (8.0);
        test::FakeAudioDevice device (engine, test::deviceOptions (engine));
        core::TrackRequest request;
        request.stationUrl = server.link ("/live");
        request.entryKey = -1;
        engine.play (request, 0.0, true);
        ASSERT_TRUE (test::pullUntil (
            device, [&] { return engine.currentLiveStream() != nullptr && engine.positionSeconds() > 0.0; },
            48000 * 30));
        // the engine reads ahead while nothing is heard
        ASSERT_TRUE (waitFor ([&] { return engine.framesAhead() > 48000 * 6; }, 20000));
        const auto live = engine.currentLiveStream();
        ASSERT_LT (engine.positionSeconds(), 1.0) << "the engine holds the first titles' sound before it is heard";

        constexpr int tick = 1600;
        for (int m = 1; m <= c.titles; ++m)
        {
            SCOPED_TRACE (m);
            const auto expected = "Song " + juce::String (m);
            const double at = m * secondsPerTitle;
            double heard = engine.positionSeconds();
            while (live->nowPlayingHeard (heard).title != expected && heard < at + 1)
            {
                const auto until = device.framesPulled() + tick;
                test::pullUntil (
                    device, [&] { return device.framesPulled() >= until; }, tick * 2);
                heard = engine.positionSeconds();
            }
            EXPECT_EQ (live->nowPlayingHeard (heard).title, expected);
            // within the tick its sound starts in: neither with the bytes the decoder reads ahead nor later
            EXPECT_GE (heard, at - (double) tick / 48000.0 - 0.01);
            EXPECT_LE (heard, at + (double) tick / 48000.0 + 0.01);
        }
    }
}
