/*
 * Tells from a station's first bytes which kind of sound it sends, then builds the matching
 * decoder around the stream. Sniffing looks for container marks, then for two MPEG audio or ADTS
 * headers that follow each other, and uses the content type where the bytes leave doubt. The
 * decoders here take ownership of the stream and must be opened before they are read, which
 * `opened` sees to. Their read gives the number of samples written per side, 0 when there is
 * nothing this time but more may come, and -1 when the sound is over. AAC goes to a factory set
 * from outside and kept under a lock.
 */
#include "RadioDecoder.h"

#include "ParsedAudio.h"
#include "Source/Core/Audio/GaplessProbe.h"

#include <FLAC/stream_decoder.h>
#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tavelin::core
{

namespace
{
// Guards aacFactory, which one thread may set while another makes a decoder.
std::mutex factoryLock;
AacDecoderFactory aacFactory = nullptr;

// A block shorter than `length` never enters the loop and gives false.
bool contains (const uint8_t* bytes, int n, const char* what, int length)
{
    for (int i = 0; i + length <= n; ++i)
        if (std::memcmp (bytes + i, what, (size_t) length) == 0)
            return true;
    return false;
}

/** The bytes a frame header needs to be read: an ADTS header without its CRC, an MPEG audio header. */
int frameSyncBytes (RadioKind kind)
{
    return kind == radioAac ? 7 : 4;
}

struct FrameSync
{
    int length = 0; ///< 0 when no usable header starts here
    // Compared between two headers to tell a true successor from a chance match.
    int stream = 0; ///< the fields every frame of one stream shares
};

/** The ADTS (radioAac) or MPEG audio (radioMp3) header at `i`, when one is whole inside the block. */
FrameSync frameSyncAt (const uint8_t* b, int n, int i, RadioKind kind)
{
    FrameSync sync;
    // Too few bytes for a header look the same to the caller as no header, so it checks the room
    // itself before calling for a successor.
    if (i < 0 || i + frameSyncBytes (kind) > n || b[i] != 0xFF)
        return sync;
    const auto* h = b + i;
    if (kind == radioAac)
    {
        // 12 sync bits and layer 0; rates above index 12 are reserved
        if ((h[1] & 0xF6) != 0xF0 || ((h[2] >> 2) & 0x0F) > 12)
            return sync;
        // Thirteen bits spread over three bytes, counting the header too. With the low bits of
        // h[3] at 0, h[4] = 0x2E and h[5] = 0x60 it is (46 << 3) | 3 = 371 bytes.
        const int length = ((h[3] & 0x03) << 11) | (h[4] << 3) | (h[5] >> 5);
        // A cleared lowest bit in h[1] means that a 2-byte CRC follows the 7 bytes. A frame no
        // longer than its header carries no sound and is refused.
        const int header = (h[1] & 0x01) != 0 ? 7 : 9;
        if (length <= header)
            return sync;
        sync.length = length;
        // The MPEG version bit, the profile and the rate index. The frame length is left out, as
        // it changes from frame to frame.
        sync.stream = ((h[1] & 0x08) << 8) | (h[2] & 0xFC);
        return sync;
    }
    MpegHeader header;
    // All twelve sync bits must be set, which leaves out MPEG 2.5 with its eleven.
    if ((h[1] & 0xF0) != 0xF0 || ! parseMpegHeader (h, header) || header.frameBytes < 24)
        return sync;
    sync.length = header.frameBytes;
    // Version, layer and rate index. Bitrate and padding are left out because they may differ
    // between frames of one stream, as with a variable bitrate.
    sync.stream = ((h[1] & 0x1E) << 8) | (h[2] & 0x0C);
    return sync;
}

//==============================================================================
class Mp3RadioDecoder final : public RadioDecoder
{
public:
    static constexpr int samplesPerRead = 1152;

    explicit Mp3RadioDecoder (std::unique_ptr<RollingStream> s)
        : stream (std::move (s)), audio (*stream, ParsedAudio::Codec::mpegAudio)
    {}

    /** Decodes the first frame: the stream is MP3 only when one decodes at a usable rate. */
    bool open()
    {
        // The frame decoded here stays in `block` with `at` at 0, so the first read delivers it
        // and no sound is lost by the test.
        if (audio.next (block, 256) != ParsedAudio::Result::audio)
            return false;
        rate = block.sampleRate;
        channels = block.channels;
        return rate >= 8000.0 && channels >= 1;
    }

    Format format() const override { return { rate, channels, "MP3" }; }

    int64_t consumedBytes() override { return audio.consumedBytes(); }

    // Hands out the decoded block piece by piece and decodes a new one only when it is used up. A
    // block of 1152 samples read with n = 500 gives 500, 500 and 152.
    int read (float* left, float* right, int n) override
    {
        if (n <= 0)
            return 0;
        if (at >= block.frames)
        {
            const auto result = audio.next (block, 64);
            if (result == ParsedAudio::Result::ended)
                return -1;
            at = 0;
            if (result == ParsedAudio::Result::nothing)
            {
                // The old block is still in place after a call without sound. Emptying it makes
                // the next read decode again instead of playing it a second time.
                block.frames = 0;
                return 0;
            }
        }
        const int k = std::min ({ n, samplesPerRead, block.frames - at });
        std::memcpy (left, block.left.data() + at, sizeof (float) * (size_t) k);
        std::memcpy (right, block.right.data() + at, sizeof (float) * (size_t) k);
        at += k;
        return k;
    }

private:
    // Declared before `audio`, which refers to it: members are built in this order and destroyed
    // in reverse.
    std::unique_ptr<RollingStream> stream;
    ParsedAudio audio;
    ParsedAudio::Block block;
    int at = 0;
    double rate = 0.0;
    int channels = 0;
};

//==============================================================================
class VorbisRadioDecoder final : public RadioDecoder
{
public:
    explicit VorbisRadioDecoder (std::unique_ptr<RollingStream> s) : stream (std::move (s)) {}

    ~VorbisRadioDecoder() override
    {
        if (opened)
            ov_clear (&file);
    }

    // Opens in two steps: the first test reads the headers and shows whether this is Vorbis at
    // all, the second completes the opening.
    bool open()
    {
        // a read callback only: the stream counts as unseekable, as a station is
        ov_callbacks callbacks { &readCallback, nullptr, nullptr, nullptr };
        if (ov_test_callbacks (stream.get(), &file, nullptr, 0, callbacks) != 0)
            return false; // vorbisfile has cleared its state itself
        // From here on the file holds state of its own, which the destructor has to clear even
        // when the second step fails.
        opened = true;
        if (ov_test_open (&file) != 0)
            return false;
        if (const auto* info = ov_info (&file, -1))
            rate = info->rate;
        return true;
    }

    // Always two channels, as read fills both sides for mono too.
    Format format() const override { return { rate, 2, "Ogg Vorbis" }; }

    // Counts what vorbisfile has taken from the stream, including bytes it holds but has not
    // decoded yet.
    int64_t consumedBytes() override { return stream->getPosition(); }

    int read (float* left, float* right, int n) override
    {
        if (n <= 0)
            return 0;
        float** pcm = nullptr;
        int section = 0;
        // `pcm` is pointed at vorbisfile's own buffers, which hold only until the next call, so
        // the samples are copied out at once. `got` counts samples per channel and is at most n.
        const long got = ov_read_float (&file, &pcm, n, &section);
        if (got == 0)
            return -1;
        if (got < 0)
            return 0; // a hole or a damaged page
        // Asked anew for each read, because a chained stream can change its channel count from one
        // link to the next. Without info only pcm[0] is touched.
        const auto* info = ov_info (&file, -1);
        const bool mono = info == nullptr || info->channels < 2;
        std::memcpy (left, pcm[0], sizeof (float) * (size_t) got);
        std::memcpy (right, pcm[mono ? 0 : 1], sizeof (float) * (size_t) got);
        return (int) got;
    }

private:
    // Works like fread: the result counts whole items, not bytes. With a size of 1 a read of 300
    // bytes returns 300. An end or a failure of the stream both become 0.
    static size_t readCallback (void* buffer, size_t size, size_t count, void* source)
    {
        if (size == 0 || count == 0)
            return 0;
        // The cap keeps the product within an int; vorbisfile accepts a short read and asks again.
        const auto want = (int) std::min<size_t> (size * count, 1 << 20);
        const int got = static_cast<RollingStream*> (source)->read (buffer, want);
        return got > 0 ? (size_t) got / size : 0;
    }

    std::unique_ptr<RollingStream> stream;
    OggVorbis_File file {};
    bool opened = false;
    double rate = 44100.0;
};

//==============================================================================
class OpusRadioDecoder final : public RadioDecoder
{
public:
    static constexpr int maxSamples = 2880; // 60 ms at 48 kHz

    explicit OpusRadioDecoder (std::unique_ptr<RollingStream> s) : stream (std::move (s)) {}

    ~OpusRadioDecoder() override
    {
        if (file != nullptr)
            op_free (file);
    }

    bool open()
    {
        // With only a read callback opusfile treats the stream as unseekable. On failure it
        // returns null, and the destructor then has nothing to free.
        OpusFileCallbacks callbacks { &readCallback, nullptr, nullptr, nullptr };
        int error = 0;
        file = op_open_callbacks (stream.get(), &callbacks, nullptr, 0, &error);
        return file != nullptr;
    }

    // Opus is decoded at 48 kHz whatever the rate of the source, and op_read_float_stereo mixes
    // any channel count to two.
    Format format() const override { return { 48000.0, 2, "Opus" }; }

    int64_t consumedBytes() override { return stream->getPosition(); }

    int read (float* left, float* right, int n) override
    {
        if (n <= 0)
            return 0;
        const int want = std::min (n, maxSamples);
        // The buffer size is given in floats for both channels together, the result in samples per
        // channel: n = 1000 offers 2000 floats and gets at most 1000 pairs. What does not fit
        // stays in opusfile for the next read.
        const int got = op_read_float_stereo (file, interleaved, want * 2);
        if (got == 0)
            return -1;
        // A hole is a gap in the pages, after which decoding goes on; other errors end the sound.
        if (got == OP_HOLE)
            return 0;
        if (got < 0)
            return -1;
        for (int i = 0; i < got; ++i)
        {
            left[i] = interleaved[2 * i];
            right[i] = interleaved[2 * i + 1];
        }
        return got;
    }

private:
    // opusfile takes a negative result as a read error, so a failed read is passed on as 0, the
    // end of the stream.
    static int readCallback (void* source, unsigned char* buffer, int n)
    {
        const int got = static_cast<RollingStream*> (source)->read (buffer, n);
        return got > 0 ? got : 0;
    }

    std::unique_ptr<RollingStream> stream;
    OggOpusFile* file = nullptr;
    alignas (32) float interleaved[2 * maxSamples] {};
};

//==============================================================================
class FlacRadioDecoder final : public RadioDecoder
{
public:
    // `u` is null for plain FLAC. For Ogg FLAC it is the same object the unwrapping stream works
    // with, which is how takeTitle gets at what was found there.
    FlacRadioDecoder (std::unique_ptr<RollingStream> s, std::shared_ptr<OggFlacUnwrapper> u, juce::String name)
        : stream (std::move (s)), unwrapper (std::move (u)), codec (std::move (name))
    {}

    ~FlacRadioDecoder() override
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

    // Reads the metadata, which sets sampleRate through metadataCallback, then decodes until there
    // are samples. The stream is accepted only when both succeed, and those first samples wait for
    // the first read.
    bool open()
    {
        decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr)
            return false;
        // `this` is handed to libFLAC as the callbacks' `self`, so the object must stay at its
        // address while the decoder lives.
        if (FLAC__stream_decoder_init_stream (decoder, &readCallback, nullptr, nullptr, nullptr, nullptr,
                                              &writeCallback, &metadataCallback, &errorCallback, this)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;
        if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder))
            return false;
        return sampleRate > 0 && fill();
    }

    Format format() const override { return { (double) sampleRate, channels, codec }; }

    // the unwrapped stream of Ogg FLAC counts other bytes than the connection's
    int64_t consumedBytes() override { return unwrapper != nullptr ? -1 : stream->getPosition(); }

    int read (float* l, float* r, int n) override
    {
        if (n <= 0)
            return 0;
        if (! fill())
            return -1;
        // At most the rest of what is decoded: a FLAC block of 4096 samples read with n = 1024
        // lasts four reads.
        const int k = std::min (n, (int) left.size() - readIndex);
        std::memcpy (l, left.data() + readIndex, sizeof (float) * (size_t) k);
        std::memcpy (r, right.data() + readIndex, sizeof (float) * (size_t) k);
        readIndex += k;
        return k;
    }

    bool takeTitle (juce::String& artist, juce::String& title) override
    {
        return unwrapper != nullptr && unwrapper->takeTitle (artist, title);
    }

private:
    // Makes sure that samples wait at readIndex, decoding more only when all have been read. False
    // means the sound is over, and it stays so through `ended`.
    bool fill()
    {
        // Used samples are dropped before new ones are appended, which keeps the vectors from
        // growing for as long as the station plays.
        if (readIndex >= (int) left.size())
        {
            left.clear();
            right.clear();
            readIndex = 0;
        }
        // One step may give metadata or no samples at all, for instance while libFLAC looks for
        // the next frame, hence the loop.
        while (readIndex >= (int) left.size())
        {
            if (ended)
                return false;
            const bool ok = FLAC__stream_decoder_process_single (decoder);
            const auto state = FLAC__stream_decoder_get_state (decoder);
            // The four states listed are those in which decoding can go on. In any other the
            // stream is finished, but samples that came with this last step are still handed out.
            if (! ok
                || (state != FLAC__STREAM_DECODER_SEARCH_FOR_METADATA && state != FLAC__STREAM_DECODER_READ_METADATA
                    && state != FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC && state != FLAC__STREAM_DECODER_READ_FRAME))
            {
                ended = true;
                if (readIndex < (int) left.size())
                    break;
            }
        }
        return readIndex < (int) left.size();
    }

    static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                       void* self)
    {
        auto& d = *static_cast<FlacRadioDecoder*> (self);
        // At most 4096 bytes are asked for at a time. libFLAC takes fewer than it wanted and calls
        // again.
        const int got = d.stream->read (buffer, (int) std::min<size_t> (*bytes, 4096));
        if (got > 0)
        {
            *bytes = (size_t) got;
            return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        }
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    // Called by libFLAC from inside fill's process_single, once per decoded frame, with one buffer
    // for each channel.
    static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const buffer[], void* self)
    {
        auto& d = *static_cast<FlacRadioDecoder*> (self);
        // The limits keep the shift between 3 and 31. At 16 bits the scale is 1 / 32768, so -32768
        // becomes -1.0 and 16384 becomes 0.5; the 64-bit 1 leaves room for the shift by 31 of
        // 32-bit samples.
        const int bits = juce::jlimit (4, 32, (int) frame->header.bits_per_sample);
        const double scale = 1.0 / (double) ((int64_t) 1 << (bits - 1));
        const auto n = (size_t) frame->header.blocksize;
        const int second = frame->header.channels > 1 ? 1 : 0;
        for (size_t i = 0; i < n; ++i)
        {
            d.left.push_back ((float) (buffer[0][i] * scale));
            d.right.push_back ((float) (buffer[second][i] * scale));
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self)
    {
        auto& d = *static_cast<FlacRadioDecoder*> (self);
        // Runs during open. Without this block sampleRate stays 0 and open refuses the stream.
        if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
        {
            d.sampleRate = (int) metadata->data.stream_info.sample_rate;
            d.channels = (int) metadata->data.stream_info.channels;
        }
    }

    // libFLAC will not start without an error callback. Nothing is done here because it looks for
    // the next frame by itself after damage.
    static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

    std::unique_ptr<RollingStream> stream;
    std::shared_ptr<OggFlacUnwrapper> unwrapper;
    juce::String codec;
    FLAC__StreamDecoder* decoder = nullptr;
    int sampleRate = 0;
    int channels = 2;
    bool ended = false;
    std::vector<float> left, right;
    int readIndex = 0;
};

// Builds a decoder and gives it back only once it has opened, so read never meets one that failed.
// On failure the decoder is destroyed together with the stream it took.
template <typename Decoder, typename... Args> std::unique_ptr<RadioDecoder> opened (Args&&... args)
{
    auto decoder = std::make_unique<Decoder> (std::forward<Args> (args)...);
    if (! decoder->open())
        return {};
    return decoder;
}

/** sniffRadioKind, with where the first frame of MPEG audio or ADTS starts (0 when none was told apart). */
RadioKind sniffWithStart (const uint8_t* b, int n, const juce::String& contentType, int& frameStart)
{
    frameStart = 0;
    // Without bytes the tests below all fail and the content type alone decides.
    if (b == nullptr || n < 0)
        n = 0;
    // The cap also bounds frameStart, which makeRadioDecoder uses as a length for a buffer of
    // peekSize bytes.
    n = std::min (n, RollingStream::peekSize);
    // Ogg is only a container, so the codec's own mark is searched for in the whole block. If none
    // is there the kind is unknown, whatever the content type says.
    if (n >= 4 && std::memcmp (b, "OggS", 4) == 0)
    {
        if (n >= 8 && contains (b, n, "OpusHead", 8))
            return radioOggOpus;
        if (n >= 7 && contains (b, n, "\x01vorbis", 7))
            return radioOggVorbis;
        // The text is in two pieces because a hex escape takes every hex digit after it: in one
        // piece the F of FLAC would become part of the number.
        if (n >= 5
            && contains (b, n,
                         "\x7F"
                         "FLAC",
                         5))
            return radioOggFlac;
        return radioUnknown;
    }
    if (n >= 4 && std::memcmp (b, "fLaC", 4) == 0)
        return radioFlac;

    const auto type = contentType.toLowerCase();
    const bool saysAac = type.contains ("aac") || type.contains ("mp4") || type.contains ("x-m4a");
    const bool saysMpeg = type.contains ("mpeg") || type.contains ("mp3");

    // A listener joins wherever the server's buffer starts, often inside a frame, where a sync-like pair turns up
    // by chance: only a header whose frame length leads to another header of the same stream counts. A header
    // whose successor lies beyond the block can be neither confirmed nor refuted; the content type picks among those.
    int openMpeg = -1, openAdts = -1;
    for (int i = 0; i + 1 < n; ++i)
    {
        if (b[i] != 0xFF || (b[i + 1] & 0xF0) != 0xF0)
            continue;
        for (const auto kind : { radioAac, radioMp3 })
        {
            const auto here = frameSyncAt (b, n, i, kind);
            if (here.length <= 0)
                continue;
            // A header at 100 with a length of 417 needs a matching one at 517. In a block of 519
            // bytes an MPEG header there would end at 521, so the first one stays open.
            const int next = i + here.length;
            if (next + frameSyncBytes (kind) > n)
            {
                auto& open = kind == radioAac ? openAdts : openMpeg;
                // Only the earliest open header of each kind is kept, and the search goes on for a
                // confirmed one.
                if (open < 0)
                    open = i;
                continue;
            }
            const auto then = frameSyncAt (b, n, next, kind);
            if (then.length > 0 && then.stream == here.stream)
            {
                frameStart = i;
                return kind;
            }
        }
    }
    // Tested after the search, so confirmed frames in the block outweigh the tag. Here frameStart
    // is still 0, which leaves the tag in the stream for the decoder.
    if (n >= 3 && std::memcmp (b, "ID3", 3) == 0)
        return saysAac ? radioAac : radioMp3;
    if (openMpeg >= 0 && saysMpeg)
        return radioMp3;
    if (openAdts >= 0 && saysAac)
        return radioAac;
    // When the content type names neither open kind, the one that starts first wins: ADTS at 300
    // against MPEG at 900 gives AAC.
    if (openMpeg >= 0 || openAdts >= 0)
        return openAdts >= 0 && (openMpeg < 0 || openAdts < openMpeg) ? radioAac : radioMp3;
    if (saysAac)
        return radioAac;
    if (saysMpeg)
        return radioMp3;
    return radioUnknown;
}
} // namespace

RadioKind sniffRadioKind (const uint8_t* b, int n, const juce::String& contentType)
{
    int frameStart = 0;
    return sniffWithStart (b, n, contentType, frameStart);
}

// Takes effect for decoders made afterwards. With null, AAC stations are refused with a message.
void setAacDecoderFactory (AacDecoderFactory factory)
{
    const std::lock_guard<std::mutex> hold (factoryLock);
    aacFactory = factory;
}

// Takes the stream over in any case. A null result comes with a text in `error`; on success
// `error` is left alone.
std::unique_ptr<RadioDecoder> makeRadioDecoder (std::unique_ptr<RollingStream> stream, const juce::String& contentType,
                                                juce::String& error)
{
    static const juce::String undecodable ("The sound of this station cannot be decoded");
    if (stream == nullptr)
    {
        error = "The station sent no sound";
        return {};
    }
    const auto head = stream->peek();
    if (head.empty())
    {
        error = "The station sent no sound";
        return {};
    }
    std::unique_ptr<RadioDecoder> decoder;
    int frameStart = 0;
    const auto kind = sniffWithStart (head.data(), (int) head.size(), contentType, frameStart);
    // the rest of a frame joined in its middle may hold a chance sync that would lead the parser astray
    if (frameStart > 0)
    {
        // Moves the stream to the first confirmed frame. frameStart lies inside the peeked block,
        // so it fits this buffer.
        uint8_t skipped[RollingStream::peekSize];
        stream->read (skipped, frameStart);
    }
    switch (kind)
    {
        case radioMp3: decoder = opened<Mp3RadioDecoder> (std::move (stream)); break;
        case radioAac:
        {
            // copied under the lock, called outside it: the factory's first read may wait on the network
            AacDecoderFactory factory = nullptr;
            {
                const std::lock_guard<std::mutex> hold (factoryLock);
                factory = aacFactory;
            }
            if (factory == nullptr)
            {
                error = "This radio stream is AAC, which this computer cannot play";
                return {};
            }
            // the decoder is there: bytes it cannot open are the station's fault, not the computer's
            decoder = factory (std::move (stream));
            break;
        }
        case radioOggVorbis: decoder = opened<VorbisRadioDecoder> (std::move (stream)); break;
        case radioOggOpus: decoder = opened<OpusRadioDecoder> (std::move (stream)); break;
        case radioFlac:
            decoder = opened<FlacRadioDecoder> (std::move (stream), std::shared_ptr<OggFlacUnwrapper>(), "FLAC");
            break;
        case radioOggFlac:
        {
            // Made first because two sides share it: the unwrapping stream and the decoder that
            // asks it for titles.
            auto unwrapper = std::make_shared<OggFlacUnwrapper>();
            decoder = opened<FlacRadioDecoder> (unwrapOggFlac (std::move (stream), unwrapper), unwrapper, "Ogg FLAC");
            break;
        }
        case radioUnknown:
        default: error = "This is not a sound the player knows"; return {};
    }
    // Reached when a decoder was chosen but could not open the stream, the AAC factory's included.
    if (decoder == nullptr)
        error = undecodable;
    return decoder;
}

} // namespace tavelin::core
