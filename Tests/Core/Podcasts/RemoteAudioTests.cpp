/*
 * Checks that audio read over HTTP gives the same sound as the same file read from disk, and that
 * opening and seeking fetch little of it. Generated files are served by a loopback server, opened
 * through openRemoteAudio, and compared with openReader's local reader or with numbers worked out
 * from the file's layout. The helpers prepare the bytes, the formats and the sample blocks that
 * the tests compare. The last test passes one RemoteFiles to a row of opens and counts the
 * server's requests, so its cases depend on their order.
 */
#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Podcasts/RemoteAudio.h"
#include "Source/Platform/MediaFoundationAudioFormat.h"
#include "Tests/Core/Podcasts/RangeServer.h"
#include "Tests/Support/ByteWriting.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tavelin::core;
using tavelin::test::LoopbackServer;
using tavelin::test::notCancelled;
using tavelin::test::RangeMode;

namespace
{

// Eight seconds of two rising tones, a different one in each channel, so that swapped channels or
// a wrong position change the samples. At half volume the peaks lie near 0.5, which the tests'
// "louder than 0.1" checks rely on.
juce::File sweepWav()
{
    return tavelin::test::fixture ("podcasts/sweep.wav",
                                   { "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "{out}", "synth", "8", "sine",
                                     "200-5000", "sine", "300-7000", "vol", "0.5" });
}

juce::File encoded (const juce::String& name, juce::StringArray command)
{
    return tavelin::test::fixture ("podcasts/" + name, command);
}

// The bytes are copied into a shared string because serveFile keeps a share of it for the server's
// threads, which may still be sending when the caller's own pointer is gone.
std::shared_ptr<const std::string> bytesOf (const juce::File& file)
{
    const auto block = tavelin::test::readBytes (file);
    return std::make_shared<const std::string> (static_cast<const char*> (block.getData()), block.getSize());
}

// A format manager keeps its formats in the order they were registered, so a test that wants its
// own format asked ahead of the real ones has to register it before calling this.
void registerAll (juce::AudioFormatManager& formats)
{
    registerPlayerFormats (formats);
    tavelin::platform::addMediaFoundationFormat (formats);
}

// Returns the channels one after the other, not interleaved: 4096 frames of a stereo file give
// 8192 floats, the first 4096 of them the left channel. `start` and `count` are in frames.
std::vector<float> samplesAt (juce::AudioFormatReader& reader, int64_t start, int count)
{
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, count);
    reader.read (&buffer, 0, count, start, true, true);
    std::vector<float> all;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        all.insert (all.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + count);
    return all;
}

/** A format that only notes that it was asked, under the MP3 format's name. */
class NotingMp3Format final : public juce::AudioFormat
{
public:
    NotingMp3Format() : juce::AudioFormat ("MP3 file", ".mp3") {}
    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStream) override
    {
        // Counting before anything else records the offer even though it is turned down. The null
        // result lets the search go on to the next format.
        ++asked;
        // By JUCE's contract a format that fails to open a stream deletes it when `deleteStream`
        // is set. Without this each refused offer would leak the stream.
        if (deleteStream)
            delete stream;
        return nullptr;
    }
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;

    // Read by the test through a plain pointer while the format manager owns the object, so it may
    // be looked at only as long as the manager lives.
    int asked = 0;
};
} // namespace

// Each encoding is opened twice, once through the server and once from disk, with the same
// formats. The local reader is the reference, so the test needs no knowledge of what a codec does
// to the samples.
TEST (RemoteAudio, ServedFilesReadLikeLocalOnesAfterASeek)
{
    // Made first, as the encoders in the table below take this file as their input.
    const auto wav = sweepWav().getFullPathName();
    struct Case
    {
        const char* name;
        juce::File file;
        int codec;
    } cases[] = {
        { "wav", sweepWav(), codecOther },
        { "flac", encoded ("sweep.flac", { "flac", "--silent", "-f", "-o", "{out}", wav }), codecOther },
        { "mp3", encoded ("sweep.mp3", { "lame", "--quiet", "-b", "192", wav, "{out}" }), codecMp3 },
        { "opus", encoded ("sweep.opus", { "opusenc", "--quiet", "--bitrate", "96", wav, "{out}" }), codecOpus },
        { "m4a",
          encoded ("sweep.m4a",
                   { "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", "128k", "{out}" }),
          codecMediaFoundation },
    };
    juce::AudioFormatManager formats;
    registerAll (formats);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.file.existsAsFile());
        LoopbackServer server (tavelin::test::serveFile (bytesOf (c.file), RangeMode::partial));
        juce::String error;
        auto remote =
            openRemoteAudio (formats, server.link ("/episode"), notCancelled, error, RangeSource::httpOpener());
        ASSERT_NE (remote.reader, nullptr) << error;
        EXPECT_EQ (remote.codec, c.codec);
        const auto local = openReader (formats, c.file);
        ASSERT_NE (local.reader, nullptr);
        EXPECT_EQ (remote.formatName, local.formatName);
        EXPECT_EQ (remote.reader->sampleRate, local.reader->sampleRate);
        EXPECT_EQ (remote.reader->numChannels, local.reader->numChannels);
        if (c.codec == codecMp3)
        {
            EXPECT_EQ (remote.reader->lengthInSamples, local.reader->lengthInSamples) << "the Info frame's count";
        }

        // Five seconds into an eight second sweep: sample 220,500 at 44.1 kHz. The position is
        // worked out from the reader's own rate, as a codec may decode at another one.
        const auto at = (int64_t) (5.0 * local.reader->sampleRate);
        const auto expected = samplesAt (*local.reader, at, 4096);
        const auto got = samplesAt (*remote.reader, at, 4096);
        ASSERT_EQ (got.size(), expected.size());
        // Differences are counted and checked once, so a bad seek gives one failure instead of
        // thousands. The tolerance of 0.000001 is far below one 16-bit step (1/32768, about
        // 0.00003), so it forgives float rounding only.
        int differing = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (std::abs (got[i] - expected[i]) > 1.0e-6f)
                ++differing;
        EXPECT_EQ (differing, 0);
        // Two silent blocks would also be equal; this rules that out.
        EXPECT_GT (*std::max_element (got.begin(), got.end()), 0.1f) << "the seek lands in the sound";
    }
}

// The noting format stands in front of the real MP3 format and counts how often it is offered a
// stream. WAVE bytes under an ".mp3" link must not reach it, and MP3 bytes under a link without an
// extension must, which shows that the content decides and not the name.
TEST (RemoteAudio, OnlyMpegAudioIsOfferedToTheMp3FormatAndOthersAreRefused)
{
    juce::AudioFormatManager formats;
    // The format manager takes ownership on registering, so there is no delete here, and `noting`
    // stays valid until `formats` goes at the end of the test.
    auto* noting = new NotingMp3Format();
    formats.registerFormat (noting, false);
    registerAll (formats);

    LoopbackServer wavServer (tavelin::test::serveFile (bytesOf (sweepWav()), RangeMode::partial));
    juce::String error;
    auto wav = openRemoteAudio (formats, wavServer.link ("/a.mp3"), notCancelled, error, RangeSource::httpOpener());
    ASSERT_NE (wav.reader, nullptr) << error;
    EXPECT_EQ (wav.formatName, "WAV file");
    EXPECT_EQ (noting->asked, 0);

    // Same name and command as the MP3 case of the test above, so the two have to be changed
    // together. The raw text pointer is good until the end of this statement, which is as long as
    // the temporary string lives.
    const auto mp3 = tavelin::test::fixture (
        "podcasts/sweep.mp3", { "lame", "--quiet", "-b", "192", sweepWav().getFullPathName().toRawUTF8(), "{out}" });
    LoopbackServer mp3Server (tavelin::test::serveFile (bytesOf (mp3), RangeMode::partial));
    auto found = openRemoteAudio (formats, mp3Server.link ("/a"), notCancelled, error, RangeSource::httpOpener());
    EXPECT_EQ (noting->asked, 1);
    ASSERT_NE (found.reader, nullptr) << error;
    EXPECT_EQ (found.formatName, "MP3 file") << "the real MP3 format after the noting one";

    LoopbackServer textServer (tavelin::test::serveFile (tavelin::test::patternFile (100000), RangeMode::partial));
    // Cleared so that the text checked below can only come from this open.
    error = {};
    auto none = openRemoteAudio (formats, textServer.link ("/a.mp3"), notCancelled, error, RangeSource::httpOpener());
    EXPECT_EQ (none.reader, nullptr);
    EXPECT_EQ (error, "This is not an audio file the player can play");

    auto refused = openRemoteAudio (formats, "http://127.0.0.1:" + juce::String (LoopbackServer::unusedPort()) + "/a",
                                    notCancelled, error, RangeSource::httpOpener());
    EXPECT_EQ (refused.reader, nullptr);
    EXPECT_EQ (error, "Cannot connect to the server");
}

// Shows that opening, reading the start and seeking to the middle of a long file each cost far
// less than fetching it. The time limits are wide, yet well below what reading the whole way would
// take at the server's pace.
TEST (RemoteAudio, ALongMp3AtTwoMegabytesASecondOpensWithoutReadingItWhole)
{
    // a short file's frames (no tag frame) repeated to 60 MB
    const auto shortMp3 = tavelin::test::fixture (
        "podcasts/short_notag.mp3",
        { "lame", "--quiet", "-t", "-b", "128", sweepWav().getFullPathName().toRawUTF8(), "{out}" });
    const auto one = bytesOf (shortMp3);
    auto big = std::make_shared<std::string>();
    // The loop may pass 60,000,000 by up to one copy, so room for one more is reserved. Eight
    // seconds at 128 kbit/s are about 128,000 bytes, which makes some 470 copies.
    big->reserve (60000000 + one->size());
    while (big->size() < 60000000)
        big->append (*one);

    juce::AudioFormatManager formats;
    registerAll (formats);
    LoopbackServer server (tavelin::test::serveFile (big, RangeMode::partial, 2000000));
    juce::String error;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto remote = openRemoteAudio (formats, server.link ("/long.mp3"), notCancelled, error, RangeSource::httpOpener());
    const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
    ASSERT_NE (remote.reader, nullptr) << error;
    // the whole file takes 30 s at the server's pace; the open reads its start and end: well under a second on a
    // quiet machine, up to a few under the sanitizers beside a loaded suite
    EXPECT_LT (ms, 5000.0);
    EXPECT_EQ (remote.codec, codecMp3);
    // the length comes from the size and the first frame: within a frame per thousand of the real count
    const auto local = openReader (formats, shortMp3);
    ASSERT_NE (local.reader, nullptr);
    const double copies = (double) big->size() / (double) one->size();
    const double expected = copies * (double) local.reader->lengthInSamples;
    // A thousandth of the length is a little under 4 seconds here, as 60,000,000 bytes at 16,000 a
    // second last about 3750 seconds. The estimate need not be exact, since no tag frame states a
    // count.
    EXPECT_NEAR ((double) remote.reader->lengthInSamples, expected, expected / 1000.0);

    // the first second plays as the short file's does
    const auto first = samplesAt (*remote.reader, 0, 44100);
    // The big file begins with an unchanged copy of the short one, so its first second has to
    // decode to exactly the same floats, with no tolerance.
    const auto reference = samplesAt (*local.reader, 0, 44100);
    EXPECT_EQ (first, reference);

    // half way: the frame is looked for where the average size puts it, not walked to
    const auto seekStart = juce::Time::getMillisecondCounterHiRes();
    // The middle lies about 30 MB in. Fetching everything up to there at 2,000,000 bytes a second
    // would take some 15 seconds, so the limit of 3 seconds holds only for a jump.
    const auto middle = samplesAt (*remote.reader, remote.reader->lengthInSamples / 2, 44100);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - seekStart, 3000.0);
    EXPECT_GT (*std::max_element (middle.begin(), middle.end()), 0.1f);
    EXPECT_LT (server.connections(), 4);
}

namespace
{
/** A server of a 100 MiB WAVE file (16-bit stereo at 44.1 kHz, silence) that is never held in memory: each
    answer is the header's rest and a block of zeros sent again and again. */
constexpr int64_t bigFileSize = 100 * 1048576;

// The data size is the file size less the 44 bytes of the header itself. The offsets in the test
// below count on that length.
std::string bigWaveHeader()
{
    return tavelin::test::pcmWaveHeader (44100, 2, (uint32_t) (bigFileSize - 44));
}

// Builds the answer from `offset` to the file's end. From 0 that is the 44 header bytes, 1599
// blocks of 65,536 zeros and a last piece of 65,492, together 104,857,600. From past the header
// only zeros are sent.
LoopbackServer::Answer bigWaveFrom (int64_t offset)
{
    static const std::string zeros (65536, '\0');
    const auto header = bigWaveHeader();
    // Keeps the stated range inside the file: an offset at or past the end is answered with the
    // last byte.
    offset = juce::jlimit ((int64_t) 0, bigFileSize - 1, offset);
    LoopbackServer::Answer a;
    a.steps.push_back ({ "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string (offset) + "-"
                         + std::to_string (bigFileSize - 1) + "/" + std::to_string (bigFileSize)
                         + "\r\nContent-Length: " + std::to_string (bigFileSize - offset) + "\r\n\r\n" });
    if (offset < (int64_t) header.size())
        a.steps.push_back ({ header.substr ((size_t) offset) });
    const auto from = std::max (offset, (int64_t) header.size());
    const auto left = bigFileSize - from;
    a.steps.push_back ({ zeros, 0, left / (int64_t) zeros.size() });
    a.steps.push_back ({ zeros.substr (0, (size_t) (left % (int64_t) zeros.size())) });
    return a;
}
} // namespace

// The engine opens an episode again for every seek: the kept source answers the reader's header from what it has
// and moves with one ranged request at the target, never asking for the file from its start again.
TEST (RemoteAudio, ASeekOpensOneRangedRequestAtItsTarget)
{
    LoopbackServer server ([] (int, const std::string& request) {
        // A request without a Range line gives -1, which becomes 0 and so the whole file.
        return bigWaveFrom (std::max<int64_t> (0, tavelin::test::requestedOffset (request)));
    });
    juce::AudioFormatManager formats;
    registerAll (formats);
    // Handed to every open below, so that a later open can go on with the source an earlier one
    // used. It therefore has to outlive them all.
    RemoteFiles files;
    // Four bytes a frame (two channels of 16 bits): 104,857,556 data bytes make 26,214,389 frames.
    const auto frames = (bigFileSize - 44) / 4;
    struct Case
    {
        // The rows build on each other. The second lies 1/600 of the file past the first, about
        // 43,690 frames or 171 KiB, which the running download reaches by itself. The third is far
        // behind the window, and the last is served from the kept start.
        const char* name;
        double at; // of the file's length
        bool newRequest;
    } cases[] = {
        { "to 90 %", 0.9, true },
        { "within what was read", 0.9 + 1.0 / 600, false },
        { "back to 10 %", 0.1, true },
        { "to the start, which is kept", 0.0, false },
    };
    juce::String error;
    {
        // The reader goes at the end of this block, so the first case already opens the episode
        // anew.
        auto first = openRemoteAudio (formats, server.link ("/long.wav"), notCancelled, error,
                                      RangeSource::httpOpener(), {}, &files);
        ASSERT_NE (first.reader, nullptr) << error;
        EXPECT_EQ (first.reader->lengthInSamples, frames);
        samplesAt (*first.reader, 0, 4096);
    }
    // the first open asks from the start, and the format's check of a stretch in the middle moves the window
    ASSERT_GE (server.requests().size(), 1u);
    EXPECT_EQ (tavelin::test::requestedOffset (server.requests()[0]), 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Counted before the open, so that requests made by opening and by reading both fall into
        // the difference checked below.
        const auto before = server.requests().size();
        auto opened = openRemoteAudio (formats, server.link ("/long.wav"), notCancelled, error,
                                       RangeSource::httpOpener(), {}, &files);
        ASSERT_NE (opened.reader, nullptr) << error;
        const auto target = (int64_t) (c.at * (double) frames);
        const auto samples = samplesAt (*opened.reader, target, 4096);
        EXPECT_EQ (samples.size(), 8192u);
        const auto requests = server.requests();
        ASSERT_EQ (requests.size(), before + (c.newRequest ? 1 : 0));
        // The first sample sits at 44 header bytes plus 4 per frame. For the 90 % case that is
        // frame 23,592,950 and so byte 94,371,844.
        if (c.newRequest)
            EXPECT_EQ (tavelin::test::requestedOffset (requests.back()), 44 + target * 4) << "ranged at the target";
    }
}
