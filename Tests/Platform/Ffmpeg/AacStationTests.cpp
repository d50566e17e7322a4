// An AAC station on the loopback server plays through the decoder that the format registration installs.

#include "Source/Core/Radio/RadioStream.h"
#include "Source/Platform/MediaFoundationAudioFormat.h"
#include "Tests/Core/Radio/RadioTestKit.h"
#include "Tests/Support/LoopbackServer.h"

#include <thread>

using namespace tavelin;

TEST (AacStation, PlaysWithCodecAacAndAMonoStationOnBothSides)
{
    juce::AudioFormatManager formats;
    // Has to come before the station is opened: the manager is not passed on, yet its registration
    // supplies the decoder.
    platform::addMediaFoundationFormat (formats);
    const auto file = test::radio::adtsTone ("aac_mono48.aac", 48000, 1);
    const auto bytes = test::readBytes (file);
    std::string body;
    // ADTS frames each carry their own header, so copies placed end to end still form one valid
    // stream.
    for (int i = 0; i < 3; ++i)
        body.append (static_cast<const char*> (bytes.getData()), bytes.getSize());
    test::LoopbackServer server ([&] (int, const std::string&) {
        test::LoopbackServer::Answer a;
        // No length is given and the connection stays open, as with a live station, so the reader
        // cannot wait for an end.
        a.steps = { { "HTTP/1.0 200 OK\r\nContent-Type: audio/aac\r\n\r\n" + body } };
        a.holdOpen = true;
        return a;
    });
    std::atomic<bool> cancel { false };
    juce::String error;
    auto opened = core::openRadioStation (server.link ("/aac"), cancel, error);
    ASSERT_NE (opened.reader, nullptr) << error;
    EXPECT_EQ (opened.stream->codecName(), "AAC");
    EXPECT_EQ (opened.reader->sampleRate, 48000.0);

    std::vector<float> left, right;
    std::vector<float> l (2048), r (2048);
    const auto until = juce::Time::getMillisecondCounter() + 20000;
    // One second of sound is enough; the deadline of 20 seconds turns a stalled stream into a
    // failure instead of a hang.
    while (left.size() < 48000 && juce::Time::getMillisecondCounter() < until)
    {
        // Asks for no more than is ready, and no more than the buffers hold.
        const int n = std::min (opened.stream->available(), 2048);
        if (n <= 0)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            continue;
        }
        float* channels[] = { l.data(), r.data() };
        ASSERT_TRUE (opened.reader->readSamples (reinterpret_cast<int* const*> (channels), 2, 0, 0, n));
        left.insert (left.end(), l.begin(), l.begin() + n);
        right.insert (right.end(), r.begin(), r.begin() + n);
    }
    ASSERT_GE (left.size(), 48000u);
    // Both sides must match exactly, since they come from the same single channel.
    EXPECT_TRUE (left == right);
    const auto reference = test::radio::ffmpegDecode (file, 1);
    EXPECT_GT (test::radio::compare (left, reference[0]).correlation, 0.99);
}
