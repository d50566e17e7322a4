// The station decoders over short fixtures pulled in random pieces, the choice of decoder from the first bytes, and
// the Ogg FLAC unwrapping with its titles, chains and limits.

#include "RadioTestKit.h"

#include "Source/Core/Radio/ParsedAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <ogg/ogg.h>

using namespace tavelin;
using namespace tavelin::test::radio;

namespace
{
// Turns short tones into station streams with command-line encoders, hands them to
// core::makeRadioDecoder in pieces, and compares what decodeAll collects with FFmpeg's result or
// with the WAV the stream was made from. Sniffing, the failure sentences, the Ogg FLAC unwrapper
// and the comment parser are tested on hand-made bytes. The Ogg helpers take a file apart into
// packets and page them again, so a test can change a header byte and still present pages with
// correct checksums. The AAC decoder factory is shared state: the failure test sets it before each
// group of checks and puts it back to null at the end.
struct DecoderCase
{
    const char* file;
    int rate;
    int channels;
    std::vector<const char*> encode;
    const char* codec;
    double formatRate;
    double exact; // FFmpeg decodes with the same decoder: equal within this
};

// The order matters: other tests pick entries by index, [1] for the 48 kHz stereo MP3 and [7] for
// the 44.1 kHz stereo FLAC. New cases belong at the end.
std::vector<DecoderCase> decoderCases()
{
    return {
        { "mp3_mono44.mp3",
          44100,
          1,
          { "-c:a", "libmp3lame", "-b:a", "96k", "-write_xing", "0", "-id3v2_version", "0" },
          "MP3",
          44100,
          1e-6 },
        { "mp3_st48.mp3",
          48000,
          2,
          { "-c:a", "libmp3lame", "-b:a", "160k", "-write_xing", "0", "-id3v2_version", "0" },
          "MP3",
          48000,
          1e-6 },
        // Layer II through its floating-point decoder; FFmpeg's own choice rounds to 16 bits
        { "mp2_st44.mp2", 44100, 2, { "-c:a", "mp2", "-b:a", "192k" }, "MP3", 44100, 0.0 },
        { "vorbis_st44.ogg", 44100, 2, { "-c:a", "libvorbis", "-q:a", "4" }, "Ogg Vorbis", 44100, 0.0 },
        { "vorbis_mono48.ogg", 48000, 1, { "-c:a", "libvorbis", "-q:a", "3" }, "Ogg Vorbis", 48000, 0.0 },
        { "opus_st48.opus", 48000, 2, { "-c:a", "libopus", "-b:a", "128k" }, "Opus", 48000, 0.0 },
        { "opus_mono48.opus", 48000, 1, { "-c:a", "libopus", "-b:a", "64k" }, "Opus", 48000, 0.0 },
        { "flac_st44.flac", 44100, 2, { "-c:a", "flac" }, "FLAC", 44100, 1e-6 },
        { "flac_mono48.flac", 48000, 1, { "-c:a", "flac" }, "FLAC", 48000, 1e-6 },
    };
}

juce::File encodedFile (const DecoderCase& c)
{
    // The file name goes to toneFile together with the settings, so tests that pick the same case
    // ask for the same fixture.
    juce::StringArray encode;
    for (auto* e : c.encode)
        encode.add (e);
    return toneFile (c.file, c.rate, c.channels, encode);
}

/** A 16-bit WAV of tones and its Ogg FLAC made by the flac tool, with the given serial number and comments. */
juce::File oggFlacFile (const juce::String& name, int rate, int serial, const juce::StringArray& tags,
                        double seconds = 1.0)
{
    // The WAV shares the base name of the .oga, so a test reaches the reference samples with
    // withFileExtension ("wav"). Left carries 440 Hz and right 1250 Hz, so swapped channels would
    // fail a comparison.
    const auto wav = test::fixture ("radio/" + name + ".wav",
                                    juce::StringArray { "sox", "-n", "-r", juce::String (rate), "-c", "2", "-b", "16",
                                                        "{out}", "synth", juce::String (seconds), "sine", "440", "sine",
                                                        "1250", "vol", "0.5" });
    // The serial number identifies the logical stream, so files that are to be chained need
    // different ones.
    juce::StringArray cmd { "flac", "--ogg", "-s", "-f", "--serial-number=" + juce::String (serial) };
    for (const auto& t : tags)
        cmd.addArray ({ "-T", t });
    cmd.addArray ({ "-o", "{out}", wav.getFullPathName() });
    return test::fixture ("radio/" + name + ".oga", cmd);
}

std::unique_ptr<core::RadioDecoder> decoderFor (const juce::MemoryBlock& bytes, const juce::String& type,
                                                juce::String& error)
{
    // On failure the result is null and error holds the sentence for the listener, which the
    // failure test compares word for word.
    return core::makeRadioDecoder (inPieces (bytes), type, error);
}

//==============================================================================
struct OggPacket
{
    // A copy of the data, because the pointer libogg hands out is valid only until the stream is
    // used again.
    std::vector<uint8_t> bytes;
    // The position as libogg reports it, which is -1 for a packet that does not carry its page's
    // position.
    int64_t granule = 0;
};

/** The packets of the first logical stream of an Ogg file. */
std::vector<OggPacket> oggPackets (const juce::MemoryBlock& file)
{
    std::vector<OggPacket> packets;
    ogg_sync_state sync;
    ogg_sync_init (&sync);
    // Room for the whole file in one go, so the page loop needs no refilling.
    char* buffer = ogg_sync_buffer (&sync, (long) file.getSize());
    std::memcpy (buffer, file.getData(), file.getSize());
    ogg_sync_wrote (&sync, (long) file.getSize());
    ogg_stream_state stream;
    bool started = false;
    ogg_page page;
    // 1 is a complete page. 0 (no more data) ends the loop, and so does -1 (bytes had to be
    // skipped to find a page).
    while (ogg_sync_pageout (&sync, &page) == 1)
    {
        if (! started)
        {
            // The first page decides the serial number, since the stream has to be initialised
            // with it before any page goes in.
            ogg_stream_init (&stream, ogg_page_serialno (&page));
            started = true;
        }
        // libogg refuses a page with another serial number, so later streams of a chained file add
        // no packets here.
        ogg_stream_pagein (&stream, &page);
        ogg_packet p;
        while (ogg_stream_packetout (&stream, &p) == 1)
            packets.push_back ({ std::vector<uint8_t> (p.packet, p.packet + p.bytes), p.granulepos });
    }
    // Without a single page the stream was never initialised and must not be cleared.
    if (started)
        ogg_stream_clear (&stream);
    ogg_sync_clear (&sync);
    return packets;
}

/** Pages of one logical stream holding `packets`; the header packets (all before the first frame) on pages of
    their own. */
juce::MemoryBlock oggStream (const std::vector<OggPacket>& packets, int serial)
{
    juce::MemoryBlock out;
    ogg_stream_state stream;
    ogg_stream_init (&stream, serial);
    ogg_page page;
    for (size_t i = 0; i < packets.size(); ++i)
    {
        ogg_packet p {};
        // libogg's field is not const, but ogg_stream_packetin only copies from it, so the
        // caller's packets stay unchanged.
        p.packet = const_cast<unsigned char*> (packets[i].bytes.data());
        p.bytes = (long) packets[i].bytes.size();
        p.b_o_s = i == 0;
        // The last packet marks the end of the logical stream, which lets another one be chained
        // behind it.
        p.e_o_s = i + 1 == packets.size();
        p.granulepos = packets[i].granule;
        p.packetno = (ogg_int64_t) i;
        ogg_stream_packetin (&stream, &p);
        // A FLAC frame starts with the sync byte 0xFF. Header packets start otherwise: the mapping
        // packet with 0x7F, a final comment block with 0x84 (last-block flag 0x80 plus type 4).
        const bool header = packets[i].bytes.size() < 2 || packets[i].bytes[0] != 0xFF;
        // Flush forces a page out however small it is, so no header waits to share a page with the
        // first frame. Pageout lets frames gather until a page is worth sending.
        while (header ? ogg_stream_flush (&stream, &page) : ogg_stream_pageout (&stream, &page))
        {
            out.append (page.header, (size_t) page.header_len);
            out.append (page.body, (size_t) page.body_len);
        }
    }
    // Empties the stream before it is cleared, so no packet waiting for a fuller page is lost.
    while (ogg_stream_flush (&stream, &page))
    {
        out.append (page.header, (size_t) page.header_len);
        out.append (page.body, (size_t) page.body_len);
    }
    ogg_stream_clear (&stream);
    return out;
}

// Returns the whole channel as floats, or an empty vector if the WAV cannot be opened. Two empty
// results compare equal, so a test should make sure that its reference holds samples. The channel
// must exist in the file.
std::vector<float> wavChannel (const juce::File& wav, int channel)
{
    juce::WavAudioFormat format;
    // The reader takes over the released stream, and the true argument has the format delete it if
    // no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    return { buffer.getReadPointer (channel), buffer.getReadPointer (channel) + buffer.getNumSamples() };
}
} // namespace

//==============================================================================
TEST (RadioDecoders, DecodeLikeFfmpegInRandomPieces)
{
    for (const auto& c : decoderCases())
    {
        SCOPED_TRACE (c.file);
        const auto file = encodedFile (c);
        ASSERT_TRUE (file.existsAsFile());
        juce::String error;
        // The second letter of the file name picks the type: 'p' (mp3_, mp2_ and opus_) gives
        // audio/mpeg, the others an empty type. The Opus streams must therefore be recognised by
        // their bytes against the type.
        auto decoder = core::makeRadioDecoder (inPieces (file), c.file[1] == 'p' ? "audio/mpeg" : "", error);
        ASSERT_NE (decoder, nullptr) << error;
        const auto format = decoder->format();
        EXPECT_EQ (format.codec, c.codec);
        EXPECT_EQ (format.sampleRate, c.formatRate);
        const auto decoded = decodeAll (*decoder);
        // Checked apart from the samples, so a decoder that stops without reporting the end is
        // noticed too.
        EXPECT_TRUE (decoded.ended);
        expectLikeFfmpeg (decoded, file, c.channels, c.exact);
    }
}

// An MPEG-1 Layer III frame holds 1152 samples per channel. The buffers have room for more than
// three, so only the decoder itself can keep a read down to one.
TEST (RadioDecoders, MpegReadsAreAtMostOneFrame)
{
    const auto file = encodedFile (decoderCases()[1]);
    juce::String error;
    auto decoder = core::makeRadioDecoder (inPieces (file), "audio/mpeg", error);
    ASSERT_NE (decoder, nullptr) << error;
    std::vector<float> l (4096), r (4096);
    // Twenty reads take at most 23,040 samples, 0.48 s at 48 kHz. The tone has to last longer than
    // that for every read to return something.
    for (int i = 0; i < 20; ++i)
    {
        const int n = decoder->read (l.data(), r.data(), 4096);
        ASSERT_GT (n, 0);
        EXPECT_LE (n, 1152);
    }
}

namespace
{
/** A 2048-byte block of zeros with the bytes of `head` written at their offsets. */
std::vector<uint8_t> sniffBlock (std::vector<std::pair<int, std::vector<uint8_t>>> head)
{
    // The zeros are part of the test: a header whose length points into them finds no second
    // header there. Heads are written in order, so where two overlap the later one wins.
    std::vector<uint8_t> b (2048, 0);
    for (auto& [at, bytes] : head)
        std::copy (bytes.begin(), std::min (bytes.end(), bytes.begin() + (std::ptrdiff_t) (b.size() - (size_t) at)),
                   b.begin() + at);
    return b;
}

/** An ADTS header (AAC LC, 44.1 kHz, stereo, no CRC) of a frame of `length` bytes. */
std::vector<uint8_t> adtsHeader (int length)
{
    // The 13-bit frame length includes the header and is spread over three bytes: two bits, eight
    // bits, three bits. 300 gives 0x80, 0x25, 0x9F, and 4000 gives 0x81, 0xF4, 0x1F. Lengths above
    // 8191 do not fit.
    return { 0xFF,
             0xF1,
             0x50,
             (uint8_t) (0x80 | (length >> 11)),
             (uint8_t) (length >> 3),
             (uint8_t) (((length & 7) << 5) | 0x1F),
             0xFC };
}

/** An MPEG-1 Layer III header at 128 kbit/s and 44.1 kHz: a frame of 417 bytes. */
const std::vector<uint8_t> mpegHeader { 0xFF, 0xFB, 0x90, 0x00 };

/** Headers every `length` bytes from `from` to the block's end. */
std::vector<std::pair<int, std::vector<uint8_t>>> framesFrom (int from, int length, const std::vector<uint8_t>& header)
{
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    // The step has to equal the length the header itself states, or the headers do not confirm
    // each other. From 200 in steps of 417 they lie at 200, 617, 1034, 1451 and 1868.
    for (int at = from; at < 2048; at += length)
        out.push_back ({ at, header });
    return out;
}

// Concatenates the lists in the order of the arguments, so a false header can be put in front of a
// run of real frames.
template <typename... Lists> std::vector<std::pair<int, std::vector<uint8_t>>> joined (Lists... lists)
{
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    (out.insert (out.end(), lists.begin(), lists.end()), ...);
    return out;
}
} // namespace

// Headers that lead to further matching headers decide against the declared type. The type counts
// only when the bytes leave the question open.
TEST (RadioDecoders, SniffTheKindFromBytesAndType)
{
    auto bytes = [] (std::initializer_list<int> head, const char* text = nullptr, int at = 0) {
        std::vector<uint8_t> b (2048, 0);
        size_t i = 0;
        for (int v : head)
            b[i++] = (uint8_t) v;
        if (text != nullptr)
            std::memcpy (b.data() + at, text, std::strlen (text));
        return b;
    };
    // Each mark is copied without its terminating zero. Offset 28 is where the first packet starts
    // in a page with a single segment: 27 bytes of page header and one byte of segment table.
    auto ogg = [&] (std::vector<std::pair<int, const char*>> marks) {
        auto b = bytes ({ 'O', 'g', 'g', 'S' });
        for (auto& [at, text] : marks)
            std::memcpy (b.data() + at, text, std::strlen (text));
        return b;
    };
    const auto adts = framesFrom (0, 300, adtsHeader (300));
    const auto mpeg = framesFrom (0, 417, mpegHeader);
    // a false header: its length leads to zeros
    const std::pair<int, std::vector<uint8_t>> falseAdts { 3, adtsHeader (16) };
    // This header states 417 bytes, so the next one would have to lie at 422. In the case that
    // uses it the ADTS frames lie at 100, 400, 700 and so on, and 422 holds zeros.
    const std::pair<int, std::vector<uint8_t>> falseMpeg { 5, mpegHeader };
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* type;
        core::RadioKind kind;
    };
    // Bits 2 and 3 of the third MPEG byte are the sample-rate index: 0x90 is 44.1 kHz, 0x94 is 48
    // kHz and 0x9C the reserved index 3. The header at 417 is thus in the right place but of the
    // wrong rate. In the unfinished cases the next frames would lie at 100 + 4000 = 4100 and 1800
    // + 417 = 2217, both beyond the 2048 bytes, so neither header is confirmed or refuted.
    const std::vector<Case> cases {
        { "OpusHead wins over vorbis", ogg ({ { 28, "\x01vorbis" }, { 1500, "OpusHead" } }), "audio/ogg",
          core::radioOggOpus },
        { "vorbis", ogg ({ { 28, "\x01vorbis" } }), "", core::radioOggVorbis },
        { "Ogg FLAC",
          ogg ({ { 28,
                   "\x7F"
                   "FLAC" } }),
          "application/ogg", core::radioOggFlac },
        { "Ogg of nothing known", ogg ({}), "audio/ogg", core::radioUnknown },
        { "FLAC", bytes ({ 'f', 'L', 'a', 'C' }), "", core::radioFlac },
        { "ADTS frames under audio/mpeg", sniffBlock (adts), "audio/mpeg", core::radioAac },
        { "MPEG frames under audio/aac", sniffBlock (mpeg), "audio/aac", core::radioMp3 },
        { "MPEG frames behind a false ADTS header",
          sniffBlock (joined (std::vector { falseAdts }, framesFrom (200, 417, mpegHeader))), "", core::radioMp3 },
        { "ADTS frames behind a false MPEG header",
          sniffBlock (joined (std::vector { falseMpeg }, framesFrom (100, 300, adtsHeader (300)))), "audio/aac",
          core::radioAac },
        { "frames of another rate do not follow",
          sniffBlock ({ { 0, mpegHeader }, { 417, { 0xFF, 0xFB, 0x94, 0x00 } } }), "", core::radioUnknown },
        { "a lone header falls to the type", sniffBlock ({ { 0, mpegHeader } }), "audio/aac", core::radioAac },
        { "a lone header without a type", sniffBlock ({ { 0, mpegHeader } }), "", core::radioUnknown },
        { "sample-rate index 3 is no sync", sniffBlock ({ { 0, { 0xFF, 0xFB, 0x9C, 0x00 } } }), "",
          core::radioUnknown },
        // headers whose next frame lies beyond the block: the type chooses, else the first
        { "unfinished frames, audio/mpeg", sniffBlock ({ { 100, adtsHeader (4000) }, { 1800, mpegHeader } }),
          "audio/mpeg", core::radioMp3 },
        { "unfinished frames, audio/aac", sniffBlock ({ { 100, adtsHeader (4000) }, { 1800, mpegHeader } }),
          "audio/aac", core::radioAac },
        { "unfinished frames, no type", sniffBlock ({ { 100, adtsHeader (4000) }, { 1800, mpegHeader } }), "",
          core::radioAac },
        { "no sync, audio/aac", bytes ({}), "audio/aac", core::radioAac },
        { "no sync, audio/x-m4a", bytes ({}), "Audio/X-M4A", core::radioAac },
        { "no sync, audio/mpeg", bytes ({}), "audio/mpeg", core::radioMp3 },
        { "no sync, text/html", bytes ({}), "text/html", core::radioUnknown },
        { "ID3 without a type", bytes ({ 'I', 'D', '3' }), "", core::radioMp3 },
        { "ID3 under audio/aacp", bytes ({ 'I', 'D', '3' }), "audio/aacp", core::radioAac },
    };
    for (const auto& c : cases)
        EXPECT_EQ (core::sniffRadioKind (c.bytes.data(), (int) c.bytes.size(), c.type), c.kind) << c.what;
    // With no bytes the null pointer must not be read, and the type alone decides.
    EXPECT_EQ (core::sniffRadioKind (nullptr, 0, "audio/mpeg"), core::radioMp3);
}

namespace
{
// Only format() matters here: its codec name shows that the AAC factory was asked. read() never
// delivers a sample.
class StubDecoder final : public core::RadioDecoder
{
public:
    Format format() const override { return { 22050.0, 2, "AAC" }; }
    int read (float*, float*, int) override { return -1; }
};

// Stands for a decoder that is present but cannot open the stream, as opposed to no factory at
// all.
std::unique_ptr<core::RadioDecoder> refusingFactory (std::unique_ptr<core::RollingStream>)
{
    return {};
}

// Returns null for a null stream, so the test also proves that the stream is handed over to the
// factory.
std::unique_ptr<core::RadioDecoder> stubFactory (std::unique_ptr<core::RollingStream> stream)
{
    return stream != nullptr ? std::make_unique<StubDecoder>() : nullptr;
}
} // namespace

TEST (RadioDecoders, FailuresHaveTheirSentences)
{
    juce::MemoryBlock zeros (2048, true);
    juce::MemoryBlock adts (2048, true);
    // An ADTS header that states 16 bytes (0x02 shifted left by 3). Only zeros follow at that
    // distance, so it stays unconfirmed and the declared type chooses the decoder.
    static const uint8_t head[] = { 0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC };
    adts.copyFrom (head, 0, sizeof (head));
    juce::MemoryBlock loneAdts (2048, true);
    // At offset 40 its next frame would be at 56, again zeros. Under audio/mpeg the block is
    // therefore treated as MP3 and fails there, without the sentence about missing AAC.
    loneAdts.copyFrom (head, 40, sizeof (head));
    auto flac = test::readBytes (encodedFile (decoderCases()[7]));
    ASSERT_GT (flac.getSize(), 40u);
    // STREAMINFO's sample rate: the 20 bits from its eleventh byte
    auto* b = static_cast<uint8_t*> (flac.getData());
    // "fLaC" and the block header take 8 bytes, so the eleventh byte of STREAMINFO is at 18. The
    // rate fills bytes 18 and 19 and the upper half of 20, whose lower half belongs to the channel
    // count and sample size and is kept.
    b[18] = 0;
    b[19] = 0;
    b[20] &= 0x0F;

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* type;
        const char* error;
    };
    const std::vector<Case> cases {
        { "no bytes", {}, "audio/mpeg", "The station sent no sound" },
        { "a web page", zeros, "text/html", "This is not a sound the player knows" },
        { "AAC without a decoder", adts, "audio/aac", "This radio stream is AAC, which this computer cannot play" },
        { "STREAMINFO rate 0", flac, "audio/flac", "The sound of this station cannot be decoded" },
        { "silence called MP3", zeros, "audio/mpeg", "The sound of this station cannot be decoded" },
        { "a chance ADTS header in garbage called MP3", loneAdts, "audio/mpeg",
          "The sound of this station cannot be decoded" },
    };
    // The "AAC without a decoder" case depends on there being no factory, so it is cleared before
    // the loop.
    core::setAacDecoderFactory (nullptr);
    for (const auto& c : cases)
    {
        // A fresh string for each case, so a sentence left by the one before cannot satisfy the
        // check.
        juce::String error;
        EXPECT_EQ (decoderFor (c.bytes, c.type, error), nullptr) << c.what;
        EXPECT_EQ (error, c.error) << c.what;
    }

    // noise without end under audio/mpeg is given up after a bounded read, not read for ever
    auto given = std::make_shared<int64_t> (0);
    // The callback always fills the whole request and so never signals an end; only the decoder's
    // own limit can stop the reading. The count is shared because the callback moves into the
    // stream and the test reads it afterwards. The fixed seed repeats the same noise in each run.
    auto noise = std::make_unique<core::RollingStream> ([given, random = std::mt19937 (9)] (void* to, int n) mutable {
        for (int i = 0; i < n; ++i)
            static_cast<uint8_t*> (to)[i] = (uint8_t) random();
        *given += n;
        return n;
    });
    juce::String error;
    EXPECT_EQ (core::makeRadioDecoder (std::move (noise), "audio/mpeg", error), nullptr);
    EXPECT_EQ (error, "The sound of this station cannot be decoded");
    // The count is of bytes handed out, so the bound allows 64 KiB above the limit for data
    // fetched beyond it.
    EXPECT_LT (*given, core::ParsedAudio::silentByteLimit + 65536);

    // with a decoder at hand, bytes it cannot open are no fault of the computer's
    core::setAacDecoderFactory (&refusingFactory);
    EXPECT_EQ (decoderFor (adts, "audio/aac", error), nullptr);
    EXPECT_EQ (error, "The sound of this station cannot be decoded");
    core::setAacDecoderFactory (&stubFactory);
    const auto frames = sniffBlock (framesFrom (0, 300, adtsHeader (300)));
    auto decoder = decoderFor (juce::MemoryBlock (frames.data(), frames.size()), "audio/mpeg", error);
    ASSERT_NE (decoder, nullptr) << "ADTS frames are AAC whatever the type says";
    EXPECT_EQ (decoder->format().codec, "AAC");
    // Leaves no stub behind for tests that run later in the same process.
    core::setAacDecoderFactory (nullptr);
}

//==============================================================================
TEST (OggFlac, PlaysWithItsTitle)
{
    const auto wav =
        oggFlacFile ("oggflac_st44", 44100, 11, { "TITLE=Morning", "ARTIST=The Band" }).withFileExtension ("wav");
    const auto file = oggFlacFile ("oggflac_st44", 44100, 11, { "TITLE=Morning", "ARTIST=The Band" });
    juce::String error;
    auto decoder = core::makeRadioDecoder (inPieces (file), "application/ogg", error);
    ASSERT_NE (decoder, nullptr) << error;
    EXPECT_EQ (decoder->format().codec, "Ogg FLAC");
    EXPECT_EQ (decoder->format().sampleRate, 44100.0);
    const auto decoded = decodeAll (*decoder);
    EXPECT_TRUE (decoded.ended);
    // Each entry is the artist, a bar and the title, whatever the order of the tags in the file.
    EXPECT_EQ (decoded.titles, std::vector<juce::String> { "The Band|Morning" }) << "one title per comment block";
    // Exact equality of floats, which also requires the decoder and the WAV reader to scale 16-bit
    // samples in the same way.
    EXPECT_EQ (decoded.left, wavChannel (wav, 0)) << "lossless: the samples of the WAV";
    EXPECT_EQ (decoded.right, wavChannel (wav, 1));
}

// The mapping packet is 0x7F, "FLAC", two version bytes, a big-endian count of the header packets
// that follow, then the native FLAC header. A count of 0 means unknown, so the unwrapper can tell
// the end of the headers only from the first frame.
TEST (OggFlac, AHeaderCountOfZeroEmitsTheHeaderAtTheFirstFrame)
{
    const auto file = oggFlacFile ("oggflac_st44", 44100, 11, { "TITLE=Morning", "ARTIST=The Band" });
    auto packets = oggPackets (test::readBytes (file));
    ASSERT_GT (packets.size(), 3u);
    ASSERT_EQ (packets[0].bytes[0], 0x7F);
    EXPECT_GT (packets[0].bytes[8], 0) << "the tool counts its header packets";
    packets[0].bytes[7] = 0;
    packets[0].bytes[8] = 0;
    juce::String error;
    // Paging the packets again gives the changed header page a valid checksum; editing the file's
    // bytes directly would make libogg drop that page.
    auto decoder = decoderFor (oggStream (packets, 5), "", error);
    ASSERT_NE (decoder, nullptr) << error;
    const auto decoded = decodeAll (*decoder);
    EXPECT_EQ (decoded.left, wavChannel (file.withFileExtension ("wav"), 0));
    EXPECT_EQ (decoded.titles.size(), 1u);
}

TEST (OggFlac, ChainedStreams)
{
    const auto first =
        test::readBytes (oggFlacFile ("oggflac_st44", 44100, 11, { "TITLE=Morning", "ARTIST=The Band" }));
    // No artist tag, so its title is expected as "|Evening", without the artist of the stream
    // before it.
    const auto same = test::readBytes (oggFlacFile ("oggflac_b_st44", 44100, 12, { "TITLE=Evening" }));
    const auto other = test::readBytes (oggFlacFile ("oggflac_st48", 48000, 13, { "TITLE=Night" }));
    // The WAV does not depend on the tags, so they are left out here; the tagged streams are
    // already in memory.
    const auto firstSamples = wavChannel (oggFlacFile ("oggflac_st44", 44100, 11, {}).withFileExtension ("wav"), 0);
    const auto sameSamples = wavChannel (oggFlacFile ("oggflac_b_st44", 44100, 12, {}).withFileExtension ("wav"), 0);
    ASSERT_FALSE (firstSamples.empty());

    {
        juce::MemoryBlock chain (first);
        chain.append (same.getData(), same.getSize());
        juce::String error;
        auto decoder = decoderFor (chain, "", error);
        ASSERT_NE (decoder, nullptr) << error;
        const auto decoded = decodeAll (*decoder);
        EXPECT_EQ (decoded.titles, (std::vector<juce::String> { "The Band|Morning", "|Evening" }));
        auto expected = firstSamples;
        expected.insert (expected.end(), sameSamples.begin(), sameSamples.end());
        EXPECT_EQ (decoded.left.size(), expected.size()) << "the same format plays on";
        // Compared as a bool, so a mismatch does not print tens of thousands of samples. The size
        // check above tells whether samples are missing.
        EXPECT_TRUE (decoded.left == expected);
    }
    {
        juce::MemoryBlock chain (first);
        chain.append (other.getData(), other.getSize());
        juce::String error;
        auto decoder = decoderFor (chain, "", error);
        ASSERT_NE (decoder, nullptr) << error;
        const auto decoded = decodeAll (*decoder);
        EXPECT_TRUE (decoded.ended);
        // The samples of the 48 kHz stream must not be appended, because the decoder has already
        // announced 44.1 kHz as its format.
        EXPECT_EQ (decoded.left.size(), firstSamples.size()) << "another rate ends the stream";
    }
}

// Failure is final: once failed() is true, even a valid stream yields no output.
TEST (OggFlac, GarbageStopsTheUnwrapperForGood)
{
    // 307,200 bytes, enough to pass the limit of 262,144 within the 75 pushes of 4096 bytes.
    std::vector<uint8_t> garbage (300 * 1024);
    std::mt19937 random (3);
    for (auto& g : garbage)
        g = (uint8_t) random();
    core::OggFlacUnwrapper unwrapper;
    std::vector<uint8_t> out;
    for (size_t at = 0; at < garbage.size(); at += 4096)
        unwrapper.push (garbage.data() + at, (int) std::min<size_t> (4096, garbage.size() - at), out);
    EXPECT_TRUE (unwrapper.failed()) << "more than 256 KiB without a FLAC header";
    const auto file = test::readBytes (oggFlacFile ("oggflac_st44", 44100, 11, { "TITLE=Morning", "ARTIST=The Band" }));
    unwrapper.push (file.getData(), (int) file.getSize(), out);
    EXPECT_TRUE (out.empty()) << "nothing more once failed";

    // a mapping header that is not one stops it at once
    core::OggFlacUnwrapper second;
    auto packets = oggPackets (file);
    // Byte 9 is the first letter of "fLaC" inside the mapping packet. The packet still looks like
    // Ogg FLAC at its start, and its page is valid after oggStream, so the failure comes from this
    // letter.
    packets[0].bytes[9] = 'X';
    const auto broken = oggStream (packets, 9);
    second.push (broken.getData(), (int) broken.getSize(), out);
    EXPECT_TRUE (second.failed());
    EXPECT_TRUE (out.empty());
}

TEST (OggFlac, VorbisComments)
{
    // Builds a comment block: vendor length and text, the number of comments, then each comment
    // with its length, all numbers 32-bit little-endian. extraCount makes the stated number larger
    // than what follows.
    auto body = [] (std::vector<std::string> comments, int extraCount = 0) {
        std::vector<uint8_t> b;
        auto put32 = [&] (uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b.push_back ((uint8_t) (v >> (8 * i)));
        };
        put32 (6);
        for (char c : std::string ("vendor"))
            b.push_back ((uint8_t) c);
        put32 ((uint32_t) (comments.size() + (size_t) extraCount));
        for (auto& c : comments)
        {
            put32 ((uint32_t) c.size());
            b.insert (b.end(), c.begin(), c.end());
        }
        return b;
    };
    struct Case
    {
        std::vector<uint8_t> body;
        bool found;
        const char* artist;
        const char* title;
    };
    auto cut = body ({ "ARTIST=Band", "TITLE=Song" });
    // The last comment still states 10 bytes but only 8 are left. The block then counts as having
    // no title, although the artist before it is complete.
    cut.resize (cut.size() - 2);
    // Field names match in any case and spaces around name and value are dropped. The first title
    // that is not empty wins, an artist alone is not enough, and a block that states six comments
    // but holds one still gives its title.
    const std::vector<Case> cases {
        { body ({ "TITLE=Song", "ARTIST=Band" }), true, "Band", "Song" },
        { body ({ "title = Song ", "Artist=Band" }), true, "Band", "Song" },
        { body ({ "ARTIST=Band" }), false, "", "" },
        { body ({ "TITLE=", "TITLE=Second", "TITLE=Third" }), true, "", "Second" },
        { body ({ "NOEQUALS", "TITLE=Song" }), true, "", "Song" },
        { cut, false, "", "" },
        { body ({ "TITLE=Song" }, 5), true, "", "Song" },
        { body ({ "TITLE=Grüße" }), true, "", "Grüße" },
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        juce::String artist, title;
        const auto& c = cases[i];
        EXPECT_EQ (core::parseVorbisComments (c.body.data(), (int) c.body.size(), artist, title), c.found) << i;
        // Without a title the two strings are left unchecked, so callers should rely on the return
        // value first.
        if (c.found)
        {
            EXPECT_EQ (artist, juce::String::fromUTF8 (c.artist)) << i;
            EXPECT_EQ (title, juce::String::fromUTF8 (c.title)) << i;
        }
    }
}
