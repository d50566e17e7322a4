/*
 * Runs the opener and its helper streams and probes over good, cut, mislabelled and hostile files.
 * Most tests take a fixture or build bytes in memory, change a size field or the length, write the
 * result to a temporary file and open it through `Formats`. They then compare the reader's format
 * name, length and samples with those of the intact file. Later tests call the pieces below the
 * opener directly: header recognition, the MPEG check, WAV size repair, padding, payload size and
 * shared file access.
 */
#include "OpenerFixtures.h"

#include "Source/Core/Audio/ExactLength.h"
#include "Source/Core/Audio/GaplessProbe.h"
#include "Source/Core/Audio/OpenFile.h"
#include "Source/Core/Audio/ReaderOpener.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace tavelin;
using namespace tavelin::test;

namespace
{
// Holds the player's own formats without Media Foundation, so these tests do not depend on the
// platform's decoders.
struct Formats
{
    Formats() { core::registerPlayerFormats (manager); }
    core::OpenedReader open (const juce::File& f) { return core::openReader (manager, f); }
    juce::AudioFormatManager manager;
};

// Builds a 16-bit stereo file in which both 32-bit size fields hold 0xffffffff, which in this
// format means that the real sizes are in the ds64 chunk.
std::vector<uint8_t> bw64 (uint32_t frames)
{
    std::vector<uint8_t> v;
    auto text = [&] (const char* t) { v.insert (v.end(), t, t + 4); };
    // Appends the low n bytes of x, lowest first.
    auto le = [&] (uint64_t x, int n) {
        for (int i = 0; i < n; ++i)
            v.push_back ((uint8_t) (x >> (8 * i)));
    };
    const uint64_t data = (uint64_t) frames * 4;
    text ("BW64");
    le (0xffffffff, 4);
    text ("WAVE");
    text ("ds64");
    le (28, 4);
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 36 for ds64, 24 for fmt, 8 for
    // the data header, then the samples. 1000 frames give 4072 in a file of 4080 bytes.
    le (4 + 36 + 24 + 8 + data, 8);
    le (data, 8);
    le (frames, 8);
    // The length of ds64's table of further chunk sizes, which is empty here.
    le (0, 4);
    text ("fmt ");
    le (16, 4);
    le (1, 2);
    le (2, 2);
    le (44100, 4);
    le (44100 * 4, 4);
    le (4, 2);
    le (16, 2);
    text ("data");
    le (0xffffffff, 4);
    for (uint64_t i = 0; i < data; ++i)
        v.push_back ((uint8_t) i);
    return v;
}

size_t findChunk (const std::vector<uint8_t>& v, const char* id)
{
    // A plain byte search from the end of the 12-byte RIFF header, not a walk over the chunks, so
    // the first match wins. A match can never be at 0, which leaves 0 free to mean not found.
    for (size_t i = 12; i + 4 <= v.size(); ++i)
        if (std::memcmp (v.data() + i, id, 4) == 0)
            return i;
    return 0;
}
} // namespace

TEST (ReaderOpener, OpensEachKind)
{
    Formats formats;
    const auto flac = fileBytes (noiseFlac());

    auto cut = flac;
    // Cuts real frames off the end while STREAMINFO still promises 441000 samples.
    cut.resize (flac.size() - 100 * 1024);
    const auto cutFile = writeTemp ("cut.flac", cut);
    {
        auto r = formats.open (cutFile);
        ASSERT_NE (r.reader, nullptr);
        EXPECT_EQ (r.formatName, "FLAC file");
        // The length must come from the frames that are present, not from the header.
        EXPECT_EQ (r.reader->lengthInSamples, core::probeExactLength (cutFile));
        EXPECT_LT (r.reader->lengthInSamples, 441000);
        juce::AudioBuffer<float> all (2, (int) r.reader->lengthInSamples);
        EXPECT_TRUE (r.reader->read (&all, 0, all.getNumSamples(), 0, true, true));
        EXPECT_GT (all.getMagnitude (all.getNumSamples() - 4096, 4096), 0.1f); // real audio up to the end
    }

    auto wav = fileBytes (sourceWav());
    const auto data = findChunk (wav, "data");
    ASSERT_GT (data, 0u);
    // Clears the four size bytes after the "data" id, as in a recording whose writer never came
    // back to fill them in.
    std::fill (wav.begin() + (long) data + 4, wav.begin() + (long) data + 8, 0);
    const auto unfinished = writeTemp ("unfinished.wav", wav);
    {
        core::RepairedWavStream repaired (unfinished);
        // Two patches: the data size and the RIFF size that encloses it.
        EXPECT_EQ (repaired.patchCount(), 2);
        core::RepairedWavStream intact (sourceWav());
        EXPECT_EQ (intact.patchCount(), 0);
        auto r = formats.open (unfinished);
        ASSERT_NE (r.reader, nullptr);
        // 3 s at 44100 Hz, so no sample is lost although the header says 0.
        EXPECT_EQ (r.reader->lengthInSamples, 132300);
    }

    // COMM promises 1000000 frames, but 400000 bytes at 4 bytes per frame hold 100000.
    const auto aiff = writeTemp ("short.aiff", makeAiff (2, 1000000, 400000));
    {
        auto r = formats.open (aiff);
        ASSERT_NE (r.reader, nullptr);
        EXPECT_EQ (r.formatName, "AIFF file");
        EXPECT_EQ (r.reader->lengthInSamples, 100000);
    }
    EXPECT_EQ (formats.open (writeTemp ("nossnd.aiff", makeAiff (2, 1000, 0, false))).reader, nullptr);

    // A FLAC file under an MP3 name: the content must win over the extension.
    const auto disguised = writeTemp ("flac.mp3", flac);
    {
        auto r = formats.open (disguised);
        ASSERT_NE (r.reader, nullptr);
        EXPECT_EQ (r.formatName, "FLAC file");
        // Kind 2 stands for all formats without a kind of their own; NamesAndKinds lists the
        // mapping.
        EXPECT_EQ (r.codec, 2);
    }

    {
        auto r = formats.open (writeTemp ("b.wav", bw64 (1000)));
        ASSERT_NE (r.reader, nullptr);
        EXPECT_EQ (r.formatName, "WAV file");
        EXPECT_EQ (r.reader->lengthInSamples, 1000);
        EXPECT_EQ (r.reader->numChannels, 2u);
    }

    {
        auto r = formats.open (lameMp3());
        ASSERT_NE (r.reader, nullptr);
        EXPECT_EQ (r.formatName, "MP3 file");
        EXPECT_EQ (r.codec, 0);
        auto o = formats.open (opusFile());
        ASSERT_NE (o.reader, nullptr);
        EXPECT_EQ (o.formatName, "Opus file");
        EXPECT_EQ (o.codec, 1);
        EXPECT_EQ (o.reader->sampleRate, 48000.0);
        EXPECT_EQ (o.reader->lengthInSamples, 144000); // pre-skip already removed
    }
}

TEST (ReaderOpener, TrimmedDecodeMatchesSource)
{
    Formats formats;
    auto source = formats.open (sourceWav());
    ASSERT_NE (source.reader, nullptr);
    const auto reference = readMono (*source.reader, 0, 132300);

    struct Case
    {
        juce::File file;
        juce::File sourceFile;
        // The limits differ because the codecs do. MP3 at 320 kb/s stays close to the waveform,
        // while Opus aims at the sound and leaves a much larger difference even when perfectly
        // aligned.
        double maxResidualDb;
    } cases[] = { { lameMp3(), sourceWav(), -60.0 }, { opusFile(), sourceWav48(), -20.0 } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        auto r = formats.open (c.file);
        ASSERT_NE (r.reader, nullptr);
        const auto info = core::readGaplessInfo (c.file, r.codec, r.reader->sampleRate);
        auto src = formats.open (c.sourceFile);
        const int64_t expected = src.reader->lengthInSamples;
        // A negative length means that the file does not state one; then all that follows the
        // delay is taken as audio.
        const int64_t length = info.length >= 0 ? info.length : r.reader->lengthInSamples - info.delay;
        EXPECT_EQ (length, expected);
        // Stops before the reads below could run past the decoder's output.
        ASSERT_LE (info.delay + length, r.reader->lengthInSamples);

        const auto want = readMono (*src.reader, 0, expected);
        const auto got = readMono (*r.reader, info.delay, length);
        // A wrong delay would show here as a shift of that many samples, and more clearly than in
        // the residual.
        EXPECT_EQ (bestLag (want, got, 64), 0);
        double err = 0.0, sig = 0.0;
        for (size_t i = 0; i < want.size(); ++i)
        {
            err += (double) (want[i] - got[i]) * (want[i] - got[i]);
            sig += (double) want[i] * want[i];
        }
        // Error energy over signal energy: -60 dB means a millionth, -20 dB a hundredth.
        EXPECT_LT (10.0 * std::log10 (err / sig), c.maxResidualDb);
    }
    juce::ignoreUnused (reference);
}

TEST (ReaderOpener, BadInputGivesNoReader)
{
    Formats formats;
    juce::Random random (42);
    // The same noise under four extensions, so that each format picked by name has to reject it
    // itself.
    std::vector<uint8_t> noise (70000);
    for (auto& b : noise)
        b = (uint8_t) random.nextInt (256);
    auto head = [] (const juce::File& f, size_t n) {
        auto v = fileBytes (f);
        v.resize (juce::jmin (n, v.size()));
        return v;
    };
    // The cuts fall inside the headers: 30 bytes end within the WAV file's fmt chunk, 40 bytes are
    // two short of FLAC's marker, block header and STREAMINFO (42), 200 bytes are less than one
    // MP3 frame at 320 kb/s, and 30 bytes end within the AIFF file's COMM chunk.
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        { "empty.wav", {} },
        { "noise.mp3", noise },
        { "noise.flac", noise },
        { "noise.wav", noise },
        { "noise.opus", noise },
        { "cut.wav", head (sourceWav(), 30) },
        { "cut.flac", head (noiseFlac(), 40) },
        { "cut.opus", head (opusFile(), 60) },
        { "cut.mp3", head (lameMp3(), 200) },
        { "cut.aiff", head (writeTemp ("a.aiff", makeAiff (1, 10, 20)), 30) },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto r = formats.open (writeTemp (c.name, c.bytes));
        EXPECT_EQ (r.reader, nullptr);
        // On failure the result keeps its neutral values. Kind 2 also belongs to formats that do
        // open, so a caller has to look at the reader.
        EXPECT_EQ (r.codec, 2);
        EXPECT_TRUE (r.formatName.isEmpty());
    }
    EXPECT_EQ (formats.open (juce::File ("/nonexistent/a.wav")).reader, nullptr);

    // named pipes with audio names (each format's own open as well as the shared one) and a device
    const auto folder = tavelin::test::makeTempFolder ("pipes");
    // Opening a named pipe for reading blocks until somebody opens it for writing, so an opener
    // that fails to check the file type first would hang here.
    const auto pipeFlac = folder.getChildFile ("pipe.flac"), pipeWav = folder.getChildFile ("pipe.wav");
    ASSERT_TRUE (tavelin::test::makePipe (pipeFlac) && tavelin::test::makePipe (pipeWav));
    for (const auto& file : { pipeFlac, pipeWav, juce::File ("/dev/zero") })
    {
        SCOPED_TRACE (file.getFullPathName());
        // Starts as true, so that a run which never reaches the assignment fails the last check.
        bool opened = true;
        EXPECT_TRUE (tavelin::test::endsDespitePipes (
            [&] {
                opened = formats.open (file).reader != nullptr;
                core::RepairedWavStream repaired (file);
                core::PaddedStream padded (file, 100);
                // For something that is not a regular file, the repaired stream must be empty and
                // the padded one must still report the length it was given.
                opened = opened || repaired.getTotalLength() > 0 || padded.getTotalLength() != 100;
            },
            { pipeFlac, pipeWav }))
            << "the opener blocked";
        EXPECT_FALSE (opened);
    }
}

TEST (ReaderOpener, HostileHeadersAreRefusedOrOpenedAtOnce)
{
    // only a hang guard, far above the real figures (bench_opener's hostileHeader), so that slow sanitizer
    // builds on a busy machine pass
    constexpr double guardMs = 2000.0;
    Formats formats;
    for (const auto& c : hostileHeaders())
    {
        SCOPED_TRACE (c.name);
        // Guards the table itself: an entry outside 12 to 64 bytes would not test what this test
        // and its benchmark describe.
        ASSERT_GE (c.bytes.size(), 12u);
        ASSERT_LE (c.bytes.size(), 64u);
        const auto file = writeTemp (c.name, c.bytes);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto r = formats.open (file);
        const double ms = juce::Time::getMillisecondCounterHiRes() - start;
        EXPECT_LT (ms, guardMs);
        // The table uses length 0 for a header that must be refused.
        EXPECT_EQ (r.reader == nullptr ? 0 : (int64_t) r.reader->lengthInSamples, c.length);
        if (r.reader == nullptr)
            continue;
        // what opens also reads at once
        juce::AudioBuffer<float> block ((int) r.reader->numChannels, 4096);
        const auto readStart = juce::Time::getMillisecondCounterHiRes();
        r.reader->read (&block, 0, 4096, 0, true, true);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - readStart, guardMs);
    }
}

namespace
{
juce::File ffmpegWav (const char* name, const char* rf64)
{
    // ffmpeg puts a LIST chunk before the data: the data start is found by walking the chunks
    return fixture (juce::String ("opener/") + name,
                    { "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                      "aevalsrc=0.5*sin(440*2*PI*t)|0.4*sin(660*2*PI*t):s=48000:d=2", "-c:a", "pcm_s24le", "-rf64",
                      rf64, "{out}" });
}

// Overwrites n bytes in place, lowest first. The range must already exist, since the vector does
// not grow.
void putLe (std::vector<uint8_t>& v, size_t at, uint64_t x, int n)
{
    for (int i = 0; i < n; ++i)
        v[at + (size_t) i] = (uint8_t) (x >> (8 * i));
}

void putStreamInfoTotal (std::vector<uint8_t>& flac, int64_t total)
{
    // STREAMINFO's body starts at 8, after the 4-byte marker and the 4-byte block header.
    uint8_t* p = flac.data() + 8;
    // The total is a 36-bit number whose top four bits share byte 13 with part of the sample size,
    // so the upper half of that byte must be kept. The other 32 bits follow highest byte first:
    // 882000 is stored as 00 0D 75 50.
    p[13] = (uint8_t) ((p[13] & 0xf0) | ((total >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        p[14 + i] = (uint8_t) (total >> (24 - 8 * i));
}

/** Every sample of every channel. */
juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    // Allocates for the whole stated length, so callers check lengthInSamples first; an overstated
    // one could ask for a huge buffer.
    juce::AudioBuffer<float> all ((int) reader.numChannels, (int) reader.lengthInSamples);
    EXPECT_TRUE (reader.read (&all, 0, all.getNumSamples(), 0, true, true));
    return all;
}
} // namespace

TEST (ReaderOpener, OverstatedSizesPlayTheRealAudioToItsEnd)
{
    Formats formats;
    const auto soxWav = fileBytes (sourceWav());
    const auto ffWav = fileBytes (ffmpegWav ("ff24.wav", "never"));
    const auto ffRf64 = fileBytes (ffmpegWav ("ff24-rf64.wav", "always"));
    const auto flac = fileBytes (noiseFlac());
    // The cases below rely on these chunks. If another ffmpeg stopped writing them, the test
    // should fail here and not pass without covering them.
    ASSERT_GT (findChunk (ffWav, "LIST"), 0u);
    ASSERT_GT (findChunk (ffRf64, "ds64"), 0u);

    struct Case
    {
        const char* name;
        const std::vector<uint8_t>* source;
        uint64_t riffSize, dataSize; // a RIFF file's 32-bit fields, or for RF64 and BW64 the 64-bit ds64 ones
        const char* kind = nullptr; // the first word, when not the source's own
        // A 24-bit stereo frame takes 6 bytes, so 5 stray bytes are an incomplete frame that must
        // not add to the length.
        int strayBytes = 0; // a cut frame at the end
    } cases[] = {
        { "sox, streamed", &soxWav, 0xffffffff, 0xffffffff },
        { "sox, unfinished", &soxWav, 0, 0 },
        { "sox, data streamed, RIFF unfinished", &soxWav, 0, 0xffffffff },
        { "ffmpeg, streamed, cut frame", &ffWav, 0xffffffff, 0xffffffff, nullptr, 5 },
        { "ffmpeg, unfinished, cut frame", &ffWav, 0, 0, nullptr, 5 },
        { "rf64, streamed", &ffRf64, 0x7fffffffffffffff, 0x7ffffffffffffff0 },
        { "bw64, data past the end, cut frame", &ffRf64, 0x7fffffffffffffff, 0xffffffff, "BW64", 5 },
        { "rf64, written to a pipe", &ffRf64, 0, 0 },
        { "bw64, written to a pipe, cut frame", &ffRf64, 0, 0, "BW64", 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = *c.source;
        // The same bytes before any change give the length and samples that the patched copy has
        // to reproduce.
        auto reference = formats.open (writeTemp ("reference.wav", bytes));
        ASSERT_NE (reference.reader, nullptr);
        EXPECT_EQ (reference.reader->lengthInSamples, c.source == &soxWav ? 132300 : 96000);
        if (c.kind != nullptr)
            std::memcpy (bytes.data(), c.kind, 4);
        // With a ds64 chunk the 64-bit fields are patched, the RIFF size 8 bytes after the chunk's
        // id and the data size at 16. The 32-bit fields stay as ffmpeg wrote them.
        if (const auto ds64 = findChunk (bytes, "ds64"); ds64 > 0)
        {
            putLe (bytes, ds64 + 8, c.riffSize, 8);
            putLe (bytes, ds64 + 16, c.dataSize, 8);
        }
        else
        {
            putLe (bytes, 4, c.riffSize, 4);
            putLe (bytes, findChunk (bytes, "data") + 4, c.dataSize, 4);
        }
        // Added after the patching, so no size field accounts for these bytes.
        bytes.insert (bytes.end(), (size_t) c.strayBytes, 0x7f);
        auto r = formats.open (writeTemp ("patched.wav", bytes));
        ASSERT_NE (r.reader, nullptr);
        EXPECT_EQ (r.formatName, "WAV file");
        EXPECT_EQ (r.reader->lengthInSamples, reference.reader->lengthInSamples);
        // Skips the sample comparison when the length is wrong, which has already been reported:
        // readAll would allocate for that length, and memcmp needs buffers of equal size.
        if (r.reader->lengthInSamples != reference.reader->lengthInSamples)
            continue;
        const auto want = readAll (*reference.reader);
        const auto got = readAll (*r.reader);
        for (int ch = 0; ch < want.getNumChannels(); ++ch)
            EXPECT_EQ (std::memcmp (want.getReadPointer (ch), got.getReadPointer (ch),
                                    sizeof (float) * (size_t) want.getNumSamples()),
                       0);
    }

    // a good file keeps its exact length, stray bytes after its data included
    auto trailing = soxWav;
    // If they were counted, 7 bytes would make three more 16-bit mono frames. The data size is
    // right, so they must not count.
    trailing.insert (trailing.end(), 7, 0x11);
    auto r = formats.open (writeTemp ("trailing.wav", trailing));
    ASSERT_NE (r.reader, nullptr);
    EXPECT_EQ (r.reader->lengthInSamples, 132300);

    // a FLAC file whose STREAMINFO promises more than its frames hold takes the frames' length
    auto whole = formats.open (noiseFlac());
    ASSERT_NE (whole.reader, nullptr);
    ASSERT_EQ (whole.reader->lengthInSamples, 441000);
    const auto want = readAll (*whole.reader);
    // One sample too many, twice the real length, and the largest number the 36-bit field can
    // hold.
    for (const int64_t total : { (int64_t) 441001, (int64_t) 882000, ((int64_t) 1 << 36) - 1 })
    {
        SCOPED_TRACE (total);
        auto patched = flac;
        putStreamInfoTotal (patched, total);
        auto f = formats.open (writeTemp ("overstated.flac", patched));
        ASSERT_NE (f.reader, nullptr);
        EXPECT_EQ (f.reader->lengthInSamples, 441000);
        if (f.reader->lengthInSamples != 441000)
            continue;
        const auto got = readAll (*f.reader);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (want.getReadPointer (ch), got.getReadPointer (ch), sizeof (float) * 441000), 0);
    }
    // one that promises less keeps what it promises
    auto understated = flac;
    // Fewer than the 441000 samples present. The frames' length replaces the header's when the
    // header promises too much, not when it promises too little.
    putStreamInfoTotal (understated, 400000);
    auto u = formats.open (writeTemp ("understated.flac", understated));
    ASSERT_NE (u.reader, nullptr);
    EXPECT_EQ (u.reader->lengthInSamples, 400000);
}

TEST (ReaderOpener, NamesAndKinds)
{
    struct Kind
    {
        const char* name;
        int kind;
    } kinds[] = { { "MP3 file", 0 },        { "Opus file", 1 }, { "Media Foundation", 3 },
                  { "Ogg-Vorbis file", 2 }, { "WAV file", 2 },  { "", 2 } };
    // An empty or unlisted name falls into the catch-all kind 2.
    for (auto& k : kinds)
        EXPECT_EQ (core::codecKind (k.name), k.kind) << k.name;

    struct Head
    {
        const char* bytes;
        // The length is given explicitly because the heads contain zero bytes, at which a string
        // function would stop.
        int n;
        const char* name;
    } heads[] = {
        { "fLaC", 4, "FLAC file" },
        { "RIFF\0\0\0\0WAVE", 12, "WAV file" },
        { "BW64\0\0\0\0WAVE", 12, "WAV file" },
        { "RIFF\0\0\0\0AVI ", 12, "" },
        { "FORM\0\0\0\0AIFC", 12, "AIFF file" },
        { "OggS\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0OpusHead", 36, "Opus file" },
        { "OggS\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01vorbis\0", 36, "Ogg-Vorbis file" },
        { "OggS\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 36, "" },
        { "\0\0\0\x20"
          "ftypM4A ",
          12, "Media Foundation" },
        { "\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8, "Media Foundation" },
        { "ID3\x03\0\0\0\0\0\0fLaC", 14, "" },
    };
    // An empty name means that the header alone does not decide. That covers a RIFF file that is
    // not WAVE, an Ogg page with an unknown codec, and an ID3 tag, even with FLAC's marker right
    // behind it. The Ogg codec id is found at byte 28, after the 27-byte page header and one
    // segment size.
    for (auto& h : heads)
        EXPECT_EQ (core::formatForHeader ((const uint8_t*) h.bytes, h.n), juce::String (h.name)) << h.name;

    juce::MemoryOutputStream out;
    const auto mp3 = lameMp3();
    EXPECT_TRUE (core::looksLikeMpegAudio (mp3));
    EXPECT_FALSE (core::looksLikeMpegAudio (noiseFlac()));
    // the count includes the Info frame: delay + length + padding rounded up to whole frames
    const auto count = core::countMpegSamples (mp3);
    // An MPEG-1 Layer III frame holds 1152 samples, so counting whole frames gives a multiple of
    // that.
    EXPECT_EQ (count % 1152, 0);
    // The bounds are 134028 and 136332, which leaves 117 or 118 frames.
    EXPECT_GE (count, 132300 + 576 + 1152);
    EXPECT_LT (count, 132300 + 576 + 3 * 1152);
}

namespace
{
/** A RIFF file with a "fmt " chunk of block align 4 and a data chunk declaring `declared` bytes, followed
    by `present` bytes; the data chunk comes first when `dataFirst`. */
std::vector<uint8_t> riff (uint32_t declared, uint32_t present, bool dataFirst = false)
{
    std::vector<uint8_t> v;
    auto text = [&] (const char* t) { v.insert (v.end(), t, t + 4); };
    auto le = [&] (uint32_t x, int n) {
        for (int i = 0; i < n; ++i)
            v.push_back ((uint8_t) (x >> (8 * i)));
    };
    auto fmt = [&] {
        text ("fmt ");
        le (16, 4);
        le (1, 2);
        le (2, 2);
        le (44100, 4);
        le (44100 * 4, 4);
        le (4, 2);
        le (16, 2);
    };
    text ("RIFF");
    // 36 is WAVE (4), the fmt chunk (24) and the data header (8). The size follows `declared`, so
    // a wrong data size comes with a matching wrong RIFF size.
    le (36 + declared, 4);
    text ("WAVE");
    if (! dataFirst)
        fmt();
    text ("data");
    le (declared, 4);
    for (uint32_t i = 0; i < present; ++i)
        v.push_back ((uint8_t) i);
    if (dataFirst)
        fmt();
    return v;
}

// A reader without a stream, for its metadata alone; a read of samples reports failure.
class TaggedReader final : public juce::AudioFormatReader
{
public:
    TaggedReader() : juce::AudioFormatReader (nullptr, "test") {}
    bool readSamples (int* const*, int, int, juce::int64, int) override { return false; }
};
} // namespace

TEST (ReaderOpener, MpegGateFindsARunOfFourHeadsAnywhereInItsWindow)
{
    // MPEG-1 Layer III, 128 kb/s, 44.1 kHz: 417-byte frames; the bytes between heads are zeros, which never sync
    constexpr int frameBytes = 417;
    // The window is 262144 bytes. A fourth head at 262144 - 4 ends on its last byte and counts;
    // one byte later, its final byte lies outside and the run stops at three.
    struct Case
    {
        const char* what;
        int at; // where the first head lies
        int heads;
        bool expected;
    } cases[] = {
        { "at the start", 0, 4, true },
        { "across the first stretch read", 16000, 4, true },
        { "past the first stretch", 100000, 6, true },
        { "fourth head just inside the window", 262144 - 4 - 3 * frameBytes, 4, true },
        { "fourth head past the window", 262144 - 3 - 3 * frameBytes, 4, false },
        { "three heads only", 20000, 3, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // 300000 spare bytes after the last head, more than the window, so that the end of the
        // data never limits the search.
        std::vector<uint8_t> bytes ((size_t) (c.at + (c.heads + 1) * frameBytes + 300000), 0);
        for (int i = 0; i < c.heads; ++i)
        {
            // Only the four header bytes are written; the frame bodies stay zero, so the check has
            // to go by the heads and their spacing.
            auto* h = bytes.data() + c.at + i * frameBytes;
            h[0] = 0xFF;
            h[1] = 0xFB;
            h[2] = 0x90;
            h[3] = 0x00;
        }
        core::MemorySource source (bytes.data(), (int64_t) bytes.size());
        EXPECT_EQ (core::looksLikeMpegAudio (source), c.expected);
    }
}

TEST (ReaderOpener, WavRepairTable)
{
    // 1002 bytes are present and a frame has 4, so the repaired size is rounded down to 1000. With
    // the data chunk before fmt the frame size is not yet known when the data is reached, and
    // nothing is patched.
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int patches;
        uint32_t dataSize, riffSize;
    } cases[] = {
        { "unfinished", riff (0, 1002), 2, 1000, 36 + 1000 },
        { "too large", riff (5000, 1002), 2, 1000, 36 + 1000 },
        { "fits", riff (1000, 1002), 0, 0, 0 },
        { "data before fmt", riff (0, 1002, true), 0, 0, 0 },
    };
    Formats formats;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeTemp ("r.wav", c.bytes);
        core::RepairedWavStream s (file);
        ASSERT_EQ (s.patchCount(), c.patches);
        if (c.patches == 0)
            continue;
        // Patch 0 is the data size and patch 1 the RIFF size.
        EXPECT_EQ (s.patchValue (0), c.dataSize);
        EXPECT_EQ (s.patchValue (1), c.riffSize);
        // the patched bytes show through reads that start inside them
        uint8_t b[6];
        // The data size lies at bytes 40 to 43. Reading 6 bytes from 38 takes two untouched bytes
        // and then the four patched ones, hence b + 2 below.
        ASSERT_TRUE (s.setPosition (38));
        ASSERT_EQ (s.read (b, 6), 6);
        EXPECT_EQ (core::readLittleEndian (b + 2, 4), c.dataSize);
        auto r = formats.open (file);
        ASSERT_NE (r.reader, nullptr);
        if (c.bytes[40] == 0) // the framework refuses a data size of 0; the repaired view opens with the real frames
        {
            EXPECT_EQ (r.reader->lengthInSamples, 250);
        }
    }

    // RF64 and BW64 sizes live in ds64, 64 bits each
    for (const char* kind : { "RF64", "BW64" })
    {
        SCOPED_TRACE (kind);
        auto v = bw64 (250);
        std::memcpy (v.data(), kind, 4);
        core::RepairedWavStream intact (writeTemp ("intact.wav", v));
        EXPECT_EQ (intact.patchCount(), 0);
        // Bytes 20 to 35 are the RIFF and data sizes in ds64, whose body starts at 20 after the
        // 12-byte header and the chunk's own 8.
        std::fill (v.begin() + 20, v.begin() + 36, 0);
        const auto file = writeTemp ("unfinished.wav", v);
        core::RepairedWavStream s (file);
        // The two 64-bit fields count as four patches.
        ASSERT_EQ (s.patchCount(), 4);
        uint8_t b[16];
        ASSERT_TRUE (s.setPosition (20));
        ASSERT_EQ (s.read (b, 16), 16);
        // 250 frames are 1000 bytes of data, so the RIFF size is 1072 in a file of 1080 bytes.
        EXPECT_EQ (core::readLittleEndian (b, 8), v.size() - 8);
        EXPECT_EQ (core::readLittleEndian (b + 8, 8), 1000u);
        auto r = formats.open (file);
        ASSERT_NE (r.reader, nullptr);
        EXPECT_EQ (r.reader->lengthInSamples, 250);
    }
}

TEST (ReaderOpener, PaddedStreamAndBitrate)
{
    const auto file = writeTemp ("p.bin", { 1, 2, 3 });
    // Three real bytes shown as eight: a read of 16 stops at 8, bytes 3 to 7 read as zero, and the
    // 0xAA beyond them shows that the buffer's rest is left alone.
    core::PaddedStream s (file, 8);
    EXPECT_EQ (s.getTotalLength(), 8);
    uint8_t b[16];
    std::memset (b, 0xAA, sizeof (b));
    EXPECT_EQ (s.read (b, 16), 8);
    EXPECT_EQ (b[2], 3);
    EXPECT_EQ (b[3], 0);
    EXPECT_EQ (b[7], 0);
    EXPECT_EQ (b[8], 0xAA);
    EXPECT_TRUE (s.isExhausted());
    // Positions outside the stream are moved to its nearest end and still succeed, unlike the
    // negative position that OpenFile's streams refuse.
    EXPECT_TRUE (s.setPosition (-5));
    EXPECT_EQ (s.getPosition(), 0);
    EXPECT_TRUE (s.setPosition (100));
    EXPECT_EQ (s.getPosition(), 8);

    TaggedReader tagged;
    tagged.metadataValues.set ("bitrate", "256");
    // The tag wins over the 3-byte file. The result works out as a size in bytes: 256 kb/s for 10
    // s is 2560000 bits, or 320000 bytes.
    EXPECT_EQ (core::averageBitrate (file, tagged, 10.0), 320000);
    TaggedReader plain;
    const auto mp3 = lameMp3();
    const auto payload = core::audioPayloadBytes (mp3);
    EXPECT_GT (payload, 0);
    // Without a tag the file's audio payload is returned as it is, whatever the duration given.
    EXPECT_EQ (core::averageBitrate (mp3, plain, 3.0), payload);
    // -1 sets a file that cannot be read apart from one with an empty payload.
    EXPECT_EQ (core::audioPayloadBytes (juce::File ("/nonexistent")), -1);
    // FLAC: the frames after the metadata blocks
    const auto flac = fileBytes (noiseFlac());
    // The payload must be smaller than the file by its metadata blocks, but by less than 10000
    // bytes, so that skipping real frames would be noticed.
    EXPECT_LT (core::audioPayloadBytes (noiseFlac()), (int64_t) flac.size());
    EXPECT_GT (core::audioPayloadBytes (noiseFlac()), (int64_t) flac.size() - 10000);
}

// The opener gathers gapless and size information while it has the file open. This pins those
// results to what the separate functions find when they open the file again, so callers may use
// either.
TEST (ReaderOpener, ProbesFoundWhileOpenMatchTheirOwnOpens)
{
    Formats formats;
    auto flac = fileBytes (noiseFlac());
    flac.resize (flac.size() - 100 * 1024);
    const juce::File files[] = { sourceWav(), noiseFlac(), writeTemp ("cut.flac", flac),
                                 lameMp3(),   opusFile(),  writeTemp ("short.aiff", makeAiff (2, 1000000, 400000)) };
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        auto r = formats.open (file);
        ASSERT_NE (r.reader, nullptr);
        // Asserted, because the lines below read the optional's content.
        ASSERT_TRUE (r.probes.has_value());
        const auto alone = core::readGaplessInfo (file, r.codec, r.reader->sampleRate);
        EXPECT_EQ (r.probes->gapless.delay, alone.delay);
        EXPECT_EQ (r.probes->gapless.length, alone.length);
        EXPECT_EQ (r.probes->gapless.source, alone.source);
        EXPECT_EQ (r.probes->fileSize, file.getSize());
        const double seconds = (double) r.reader->lengthInSamples / r.reader->sampleRate;
        // Both forms of averageBitrate, from the gathered probes and from the file, must agree for
        // the same reader and duration.
        EXPECT_EQ (core::averageBitrate (*r.probes, *r.reader, seconds),
                   core::averageBitrate (file, *r.reader, seconds));
    }
}

TEST (OpenFile, StreamsKeepTheirOwnPositionsAndTheFileOpen)
{
    const auto file = writeTemp ("o.bin", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 });
    EXPECT_EQ (core::OpenFile::open (juce::File ("/nonexistent/o.bin")), nullptr);

    auto opened = core::OpenFile::open (file);
    ASSERT_NE (opened, nullptr);
    EXPECT_EQ (opened->size(), 10);
    auto a = opened->createStream();
    auto b = opened->createStream();
    opened.reset(); // the streams keep the file open

    uint8_t x[4] {}, y[4] {};
    // Moves b before a has read anything: with a shared position, a would now start at 6 and not
    // at 0.
    ASSERT_TRUE (b->setPosition (6));
    EXPECT_EQ (a->read (x, 2), 2);
    EXPECT_EQ (b->read (y, 4), 4);
    // Carries on from a's own position 2, although b has read up to the end in between.
    EXPECT_EQ (a->read (x + 2, 2), 2);
    EXPECT_EQ (std::vector<uint8_t> (x, x + 4), (std::vector<uint8_t> { 1, 2, 3, 4 }));
    EXPECT_EQ (std::vector<uint8_t> (y, y + 4), (std::vector<uint8_t> { 7, 8, 9, 10 }));
    EXPECT_TRUE (b->isExhausted());
    EXPECT_EQ (b->read (y, 4), 0);
    // A refused seek must also leave the position where it was, at 4 after the two reads.
    EXPECT_FALSE (a->setPosition (-1));
    EXPECT_EQ (a->getPosition(), 4);
    EXPECT_TRUE (a->setPosition (100)); // like a file: past the end reads nothing
    EXPECT_EQ (a->read (x, 4), 0);
    EXPECT_EQ (a->getTotalLength(), 10);
}
