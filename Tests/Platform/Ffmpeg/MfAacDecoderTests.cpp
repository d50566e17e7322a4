// The AAC radio decoder: ADTS pulled in random pieces agrees with FFmpeg's own decode, mono on both sides, the
// first two of six channels, a rate change mid-stream, no decoder for bytes that are not AAC, and the factory that
// the format registration installs.

#include "Source/Platform/Linux/MfAacDecoder.h"
#include "Source/Platform/MediaFoundationAudioFormat.h"
#include "Tests/Core/Radio/RadioTestKit.h"

using namespace tavelin;
using namespace tavelin::test::radio;

namespace
{
juce::File adts (const juce::String& name, int rate, int channels)
{
    return adtsTone (name, rate, channels);
}

/** Reads as the station thread does, noting every rate the format reported. */
Decoded readAll (core::RadioDecoder& decoder, std::vector<double>& rates, int& zeros)
{
    Decoded out;
    std::vector<float> l (4096), r (4096);
    for (;;)
    {
        // read gives the number of frames written, at most the 4096 asked for. A negative number
        // is the end of the stream and the normal way out of this loop.
        const int n = decoder.read (l.data(), r.data(), 4096);
        if (n < 0)
            break;
        // An empty read is counted and the loop goes on. The count is the caller's and is not
        // reset between reads, so the 1001st empty read ends the loop instead of hanging on a
        // decoder that makes no progress.
        zeros += n == 0 ? 1 : 0;
        if (zeros > 1000)
            break;
        out.left.insert (out.left.end(), l.begin(), l.begin() + n);
        out.right.insert (out.right.end(), r.begin(), r.begin() + n);
        // The format is asked after the read, so a new rate is noted with the block that brought
        // it. Only a change from the last entry is stored: blocks at 44100, 44100 and 48000 give {
        // 44100, 48000 }.
        const double rate = decoder.format().sampleRate;
        if (rates.empty() || rates.back() != rate)
            rates.push_back (rate);
    }
    return out;
}
} // namespace

TEST (MfAacDecoder, DecodesLikeFfmpeg)
{
    struct Case
    {
        const char* name;
        int rate;
        int channels;
    };
    for (const auto& c : { Case { "aac_st44.aac", 44100, 2 }, Case { "aac_mono48.aac", 48000, 1 } })
    {
        SCOPED_TRACE (c.name);
        const auto file = adts (c.name, c.rate, c.channels);
        auto decoder = platform::makeMfAacDecoder (inPieces (file));
        ASSERT_NE (decoder, nullptr);
        // Taken before the first read: codec, channels and rate must be known as soon as the
        // decoder exists.
        const auto format = decoder->format();
        EXPECT_EQ (format.codec, "AAC");
        EXPECT_EQ (format.channels, 2) << "always two";
        EXPECT_EQ (format.sampleRate, (double) c.rate);
        std::vector<double> rates;
        int zeros = 0;
        const auto decoded = readAll (*decoder, rates, zeros);
        EXPECT_EQ (zeros, 0) << "a read never gives 0";
        EXPECT_EQ (rates, std::vector<double> { (double) c.rate });
        // The source's own channel count goes in here, 1 for the mono case, although the decoder
        // gives two channels.
        expectLikeFfmpeg (decoded, file, c.channels, 1e-6);
    }
}

TEST (MfAacDecoder, SixChannelsGiveTheirFirstTwo)
{
    // One expression per channel, split by "|". The first two add a sweep to their tone, so a
    // shifted or swapped channel cannot line up with the right one by repetition.
    const auto file = test::fixture (
        "radio/aac_6ch48.aac",
        juce::StringArray {
            "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
            "aevalsrc=0.3*sin(440*2*PI*t)+0.2*sin(2*PI*(300+700*t)*t)|0.3*sin(1250*2*PI*t)+0.2*sin(2*PI*"
            "(2000-500*t)*t)|0.2*sin(660*2*PI*t)|0.2*sin(80*2*PI*t)|0.2*sin(880*2*PI*t)|0.2*sin(990*2*PI*t)"
            ":s=48000:d=1.5:c=5.1",
            "-c:a", "aac", "-b:a", "256k", "-f", "adts", "{out}" });
    auto decoder = platform::makeMfAacDecoder (inPieces (file));
    ASSERT_NE (decoder, nullptr);
    EXPECT_EQ (decoder->format().channels, 2);
    std::vector<double> rates;
    int zeros = 0;
    const auto decoded = readAll (*decoder, rates, zeros);
    // All six channels are decoded, so indexes 0 and 1 are the file's own first two and not a
    // mixdown.
    const auto reference = ffmpegDecode (file, 6);
    for (int c = 0; c < 2; ++c)
    {
        const auto m = compare (c == 0 ? decoded.left : decoded.right, reference[(size_t) c]);
        EXPECT_LE (m.maxDifference, 1e-6) << c;
        // A small difference over a few samples would prove nothing: a reference of 72000 frames
        // asks for more than 64800 compared.
        EXPECT_GT (m.compared, reference[0].size() * 9 / 10);
    }
}

TEST (MfAacDecoder, TheRateFollowsTheBlockThatChangesIt)
{
    auto bytes = test::readBytes (adts ("aac_st44.aac", 44100, 2));
    const auto second = test::readBytes (adts ("aac_mono48.aac", 48000, 1));
    const auto firstSize = bytes.getSize();
    // Each ADTS frame has its own header, so two files laid end to end are one stream. The source
    // changes from stereo to mono here as well as in rate.
    bytes.append (second.getData(), second.getSize());
    juce::ignoreUnused (firstSize);
    auto decoder = platform::makeMfAacDecoder (inPieces (bytes));
    ASSERT_NE (decoder, nullptr);
    std::vector<double> rates;
    int zeros = 0;
    const auto decoded = readAll (*decoder, rates, zeros);
    EXPECT_EQ (rates, (std::vector<double> { 44100.0, 48000.0 }));
    // The floor is 66150 + 67200 = 133350 frames, so both parts must have been decoded nearly
    // whole.
    EXPECT_GT (decoded.left.size(), (size_t) (44100 * 1.5 + 48000 * 1.4));
}

TEST (MfAacDecoder, BytesThatAreNotAacGiveNoDecoder)
{
    // finite garbage, and garbage without end (which must not be read for ever)
    for (const bool endless : { false, true })
    {
        // The lambda holds a copy of this pointer, so the count falls back to 1 only once the
        // stream and its callback are destroyed.
        auto token = std::make_shared<int> (0);
        auto random = std::make_shared<std::mt19937> (5);
        auto given = std::make_shared<int64_t> (0);
        auto stream = std::make_unique<core::RollingStream> ([token, random, given, endless] (void* b, int n) -> int {
            if (! endless && *given >= 100000)
                return 0;
            // The mask clears one bit, which turns 0xFF into 0xEF and leaves no byte that could
            // start an ADTS header.
            for (int i = 0; i < n; ++i)
                static_cast<uint8_t*> (b)[i] = (uint8_t) ((*random)() & 0xEF); // no 0xFF: no sync
            *given += n;
            return n;
        });
        EXPECT_EQ (platform::makeMfAacDecoder (std::move (stream)), nullptr) << endless;
        EXPECT_EQ (token.use_count(), 1) << "the stream is gone";
        EXPECT_LE (*given, core::ParsedAudio::silentByteLimit + 65536);
    }
    EXPECT_EQ (platform::makeMfAacDecoder (nullptr), nullptr);
}

TEST (MfAacDecoder, TheFormatRegistrationInstallsTheFactory)
{
    // Clearing the factory first makes the refusal below independent of what ran before this test.
    core::setAacDecoderFactory (nullptr);
    const auto bytes = test::readBytes (adts ("aac_mono48.aac", 48000, 1));
    juce::String error;
    EXPECT_EQ (core::makeRadioDecoder (inPieces (bytes), "audio/aac", error), nullptr);
    EXPECT_EQ (error, "This radio stream is AAC, which this computer cannot play");

    juce::AudioFormatManager formats;
    platform::addMediaFoundationFormat (formats);
    auto decoder = core::makeRadioDecoder (inPieces (bytes), "audio/aac", error);
    ASSERT_NE (decoder, nullptr) << error;
    EXPECT_EQ (decoder->format().codec, "AAC");
    EXPECT_EQ (decoder->format().sampleRate, 48000.0);
}
