// Stations joined where a running server's buffer happens to start: at every offset inside one frame of an MP3 and
// of an ADTS stream, each played through the decoders the format registration installs; and garbage called MP3.

#include "Source/Core/Audio/GaplessProbe.h"
#include "Source/Core/Radio/RadioStream.h"
#include "Source/Platform/MediaFoundationAudioFormat.h"
#include "Tests/Support/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <thread>

using namespace tavelin;
using test::LoopbackServer;

namespace
{
/** Twenty seconds of a tone with noise: the noise makes sync-like pairs inside frames common. */
std::string joinFixture (const char* name, const juce::StringArray& codec)
{
    juce::StringArray cmd { "ffmpeg",
                            "-v",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "aevalsrc=0.3*sin(440*2*PI*t)+0.3*(random(0)-0.5)|0.3*sin(660*2*PI*t)+0.3*(random(1)-0.5)"
                            ":s=48000:d=20" };
    cmd.addArray (codec);
    cmd.add ("{out}");
    const auto bytes = test::readBytes (test::fixture (juce::String ("radio/join_") + name, cmd));
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

struct CodedFrame
{
    size_t start = 0;
    size_t length = 0;
};

/** The frames of a stream that begins at a frame, as their headers give them. */
std::vector<CodedFrame> framesOf (const std::string& s, bool adts)
{
    std::vector<CodedFrame> frames;
    const auto* b = reinterpret_cast<const uint8_t*> (s.data());
    for (size_t at = 0; at + 7 <= s.size();)
    {
        size_t length = 0;
        if (adts && b[at] == 0xFF && (b[at + 1] & 0xF6) == 0xF0)
            length = (size_t) (((b[at + 3] & 3) << 11) | (b[at + 4] << 3) | (b[at + 5] >> 5));
        core::MpegHeader header;
        if (! adts && core::parseMpegHeader (b + at, header))
            length = (size_t) header.frameBytes;
        if (length < 7)
            break;
        frames.push_back ({ at, length });
        at += length;
    }
    return frames;
}

/** A frame whose first sync-like pair after its header looks like the other kind's header: a join before that pair
    is where a rule that takes the first pair goes wrong. */
CodedFrame misleadingFrame (const std::string& s, bool adts)
{
    const auto* b = reinterpret_cast<const uint8_t*> (s.data());
    const auto frames = framesOf (s, adts);
    for (size_t k = 4; k + 8 < frames.size(); ++k)
    {
        const auto& f = frames[k];
        for (size_t i = f.start + 1; i + 2 < f.start + f.length; ++i)
        {
            if (b[i] != 0xFF || (b[i + 1] & 0xF0) != 0xF0)
                continue;
            const bool looksAdts = (b[i + 1] & 0x06) == 0;
            const bool looksMpeg = ! looksAdts && (b[i + 2] & 0xF0) != 0xF0 && (b[i + 2] & 0x0C) != 0x0C;
            if (adts ? looksMpeg : looksAdts)
                return f;
            if (looksAdts || looksMpeg)
                break;
        }
    }
    return {};
}

core::RadioStream::Config joinConfig (const juce::String& link)
{
    core::RadioStream::Config c;
    c.link = link;
    c.connectTimeoutMs = 5000;
    c.stallTimeoutMs = 5000;
    c.bufferMs = 1000;
    c.prefillMs = 100;
    c.retryDelaysMs = { 20 };
    return c;
}
} // namespace

TEST (StationJoins, EveryOffsetInsideAFramePlays)
{
    juce::AudioFormatManager formats;
    platform::addMediaFoundationFormat (formats);

    struct Kind
    {
        const char* name;
        std::string bytes;
        bool adts;
        const char* type;
        const char* codec;
        double rate;
    };
    const Kind kinds[] = {
        { "mp3",
          joinFixture ("tone.mp3", { "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0" }),
          false, "audio/mpeg", "MP3", 48000.0 },
        { "aac", joinFixture ("tone.aac", { "-c:a", "aac", "-b:a", "128k", "-f", "adts" }), true, "audio/aac", "AAC",
          48000.0 },
    };
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.name);
        const auto frame = misleadingFrame (kind.bytes, kind.adts);
        ASSERT_GT (frame.length, 0u) << "the fixture has a frame with a chance sync of the other kind";

        // the server's buffer starts at the offset the link names
        LoopbackServer server ([&] (int, const std::string& request) {
            const auto path = request.substr (4, request.find (' ', 4) - 4);
            const auto from = (size_t) std::stoul (path.substr (path.rfind ('/') + 1));
            return LoopbackServer::reply ("ICY 200 OK\r\nContent-Type: " + std::string (kind.type) + "\r\n\r\n"
                                          + kind.bytes.substr (from, 65536));
        });
        // a few stations at a time: each start mostly waits on its thread
        std::mutex lock;
        juce::StringArray failed;
        std::atomic<size_t> next { frame.start };
        std::vector<std::thread> listeners;
        for (int t = 0; t < 4; ++t)
            listeners.emplace_back ([&] {
                for (size_t at; (at = next++) < frame.start + frame.length;)
                {
                    juce::String error;
                    std::atomic<bool> cancel { false };
                    auto stream = core::startRadioStream (joinConfig (server.link ("/join/" + juce::String ((int) at))),
                                                          cancel, error, 10000);
                    if (stream != nullptr && stream->codecName() == kind.codec && stream->sampleRate() == kind.rate)
                        continue;
                    const std::lock_guard<std::mutex> hold (lock);
                    failed.add (juce::String ((int) (at - frame.start)) + ": "
                                + (stream == nullptr
                                       ? error
                                       : stream->codecName() + " " + juce::String (stream->sampleRate())));
                }
            });
        for (auto& t : listeners)
            t.join();
        failed.sort (true);
        EXPECT_TRUE (failed.isEmpty()) << "joined this far into a frame of " << frame.length << " bytes:\n"
                                       << failed.joinIntoString ("\n");
    }
}

TEST (StationJoins, GarbageCalledMp3CannotBeDecoded)
{
    juce::AudioFormatManager formats;
    platform::addMediaFoundationFormat (formats);
    // noise without a sync but for one ADTS-like header near its start, such as noise may hold by chance
    std::mt19937 random (5);
    std::string noise (1300000, '\0');
    for (auto& c : noise)
        c = (char) random();
    for (size_t i = 0; i + 1 < noise.size(); ++i)
        if ((uint8_t) noise[i] == 0xFF)
            noise[i] = 0; // no other pair comes first
    noise.replace (40, 7, "\xFF\xF1\x50\x80\x2E\x7F\xFC");
    LoopbackServer server (
        LoopbackServer::always (LoopbackServer::reply ("ICY 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + noise)));
    juce::String error;
    std::atomic<bool> cancel { false };
    EXPECT_EQ (core::startRadioStream (joinConfig (server.link ("/noise")), cancel, error), nullptr);
    EXPECT_EQ (error, "The sound of this station cannot be decoded");
}
