#include "Source/Core/Audio/Mp3AudioFormat.h"

#include "Source/Core/Audio/GaplessProbe.h"
#include "Source/Core/Audio/ReadWindow.h"
#include "Source/Core/Files/RandomAccessBytes.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace tavelin::core
{

namespace
{
/** Reads a stream in large pieces, so that walking thousands of frame heads costs a few reads. */
class ChunkReader
{
public:
    explicit ChunkReader (juce::InputStream& s)
        : stream (s), length (juce::jmax ((int64_t) 0, (int64_t) s.getTotalLength()))
    {}

    int64_t size() const { return length; }

    /** `n` bytes at `position`, valid until the next call; null when they are not all there. */
    const uint8_t* at (int64_t position, int n)
    {
        if (position < 0 || n < 0 || position + n > length)
            return nullptr;
        if (position < chunkStart || position + n > chunkStart + (int64_t) chunk.size())
        {
            // a little behind too: a search tries the head one frame on, then goes on from one byte after
            const int64_t from = juce::jmax ((int64_t) 0, position - 4096);
            const auto want = (int) juce::jmin<int64_t> (position - from + juce::jmax (n, 1 << 16), length - from);
            chunk.resize ((size_t) want);
            chunkStart = from;
            if (! stream.setPosition (from) || stream.read (chunk.data(), want) != want)
            {
                chunk.clear();
                return nullptr;
            }
        }
        return chunk.data() + (position - chunkStart);
    }

private:
    juce::InputStream& stream;
    int64_t length = 0;
    std::vector<uint8_t> chunk;
    int64_t chunkStart = 0;
};

bool sameStream (const MpegHeader& a, const MpegHeader& b)
{
    return a.layer == b.layer && a.sampleRate == b.sampleRate && a.mpeg1 == b.mpeg1 && a.mono == b.mono;
}

bool headAt (ChunkReader& in, int64_t position, MpegHeader& h)
{
    const auto* b = in.at (position, 4);
    return b != nullptr && parseMpegHeader (b, h);
}

/** True when the frame at `position` holds a Xing, Info or VBRI tag rather than audio. */
bool isTagFrame (ChunkReader& in, int64_t position, const MpegHeader& h)
{
    const int side = h.mpeg1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
    const int x = side + (h.crc ? 6 : 4);
    if (h.layer != 3 || h.frameBytes < 40 || x + 4 > h.frameBytes)
        return false;
    const auto* b = in.at (position, juce::jmin (h.frameBytes, 40));
    if (b == nullptr)
        return false;
    return std::memcmp (b + x, "Xing", 4) == 0 || std::memcmp (b + x, "Info", 4) == 0
        || std::memcmp (b + 36, "VBRI", 4) == 0;
}

struct FrameIndex
{
    MpegHeader format;
    std::vector<int64_t> offsets;
    std::vector<int32_t> sizes;
};

/** Where the next run of frames of the stream starts at or after `from`: a head whose successor (or the end of
    the file) lies one frame further. -1 when none lies within `limit` bytes. */
int64_t resync (ChunkReader& in, int64_t from, int64_t limit, const MpegHeader* like, MpegHeader& found)
{
    const int64_t end = in.size();
    for (int64_t a = from; a + 4 <= end && a - from < limit; ++a)
    {
        MpegHeader h, next;
        if (! headAt (in, a, h) || (like != nullptr && ! sameStream (h, *like)) || a + h.frameBytes > end)
            continue;
        const int64_t n = a + h.frameBytes;
        if (n == end || (headAt (in, n, next) && sameStream (h, next)))
        {
            found = h;
            return a;
        }
    }
    return -1;
}

/** Every audio frame of the stream from its heads, behind up to four ID3v2 tags. A frame cut off at the end of
    the file, damaged bytes between frames (skipped up to 64 KiB) and a trailing tag end or interrupt the walk. */
bool indexFrames (juce::InputStream& stream, FrameIndex& index)
{
    StreamSource source (stream);
    ChunkReader in (stream);
    const int64_t end = in.size();
    MpegHeader first;
    int64_t a = resync (in, juce::jmin (skipId3v2Tags (source), end), 262145, nullptr, first);
    if (a < 0)
        return false;
    index.format = first;
    if (isTagFrame (in, a, first))
        a += first.frameBytes;
    while (a + 4 <= end)
    {
        MpegHeader h;
        if (! headAt (in, a, h) || ! sameStream (h, first) || a + h.frameBytes > end)
        {
            a = resync (in, a + 1, 65536, &first, h);
            if (a < 0)
                break;
        }
        index.offsets.push_back (a);
        index.sizes.push_back (h.frameBytes);
        a += h.frameBytes;
    }
    return ! index.offsets.empty();
}

const AVCodec* decoderFor (int layer)
{
    // the floating-point decoders: FFmpeg's default for Layer II is its fixed-point one, which rounds to 16 bits
    const char* name = layer == 3 ? "mp3float" : layer == 2 ? "mp2float" : "mp1float";
    if (const auto* c = avcodec_find_decoder_by_name (name))
        return c;
    return avcodec_find_decoder (layer == 3 ? AV_CODEC_ID_MP3 : layer == 2 ? AV_CODEC_ID_MP2 : AV_CODEC_ID_MP1);
}

class Mp3Reader final : public juce::AudioFormatReader
{
public:
    Mp3Reader (juce::InputStream* in, FrameIndex&& frames)
        : juce::AudioFormatReader (in, "MP3 file"), index (std::move (frames)), bytes (*in)
    {
        const auto& f = index.format;
        sampleRate = f.sampleRate;
        numChannels = f.mono ? 1u : 2u;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        frameSamples = f.samplesPerFrame;
        lengthInSamples = (int64_t) index.offsets.size() * frameSamples;
        packetBytes.resize ((size_t) 2048 + AV_INPUT_BUFFER_PADDING_SIZE);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
    }

    ~Mp3Reader() override
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
    }

    bool opened() { return packet != nullptr && frame != nullptr && openCodec(); }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int count) override
    {
        if (! clearAndClipRead (dest, numDest, offset, start, count))
            return true;
        const int64_t wantedEnd = juce::jmin ((int64_t) lengthInSamples, (int64_t) start + count);
        if (wantedEnd <= start)
            return true;
        // decoding on is cheaper than a seek for a short way ahead
        if (start < bufferStart || start > decodedEnd() + 2 * (int64_t) sampleRate)
            position (start);
        while (! failed && decodedEnd() < wantedEnd && decodeNext())
        {}
        const int64_t from = juce::jmax ((int64_t) start, bufferStart);
        const int64_t to = juce::jmin (decodedEnd(), wantedEnd);
        for (int c = 0; c < juce::jmin (numDest, (int) numChannels); ++c)
            if (dest[c] != nullptr && to > from)
                std::memcpy (reinterpret_cast<float*> (dest[c]) + offset + (from - start),
                             decoded[(size_t) c].data() + (from - bufferStart), sizeof (float) * (size_t) (to - from));
        dropBefore (to);
        return ! failed && to >= wantedEnd;
    }

private:
    int64_t decodedEnd() const { return bufferStart + (int64_t) decoded[0].size(); }

    bool openCodec()
    {
        avcodec_free_context (&codec);
        const auto* decoder = decoderFor (index.format.layer);
        if (decoder == nullptr || (codec = avcodec_alloc_context3 (decoder)) == nullptr)
            return false;
        codec->sample_rate = index.format.sampleRate;
        av_channel_layout_default (&codec->ch_layout, (int) numChannels);
        codec->request_sample_fmt = AV_SAMPLE_FMT_FLTP;
        return avcodec_open2 (codec, decoder, nullptr) >= 0;
    }

    void dropBefore (int64_t sample)
    {
        const auto n = (size_t) juce::jlimit ((int64_t) 0, (int64_t) decoded[0].size(), sample - bufferStart);
        if (n == 0)
            return;
        for (unsigned c = 0; c < numChannels; ++c)
            decoded[c].erase (decoded[c].begin(), decoded[c].begin() + (ptrdiff_t) n);
        bufferStart += (int64_t) n;
    }

    /** Starts decoding far enough before the frame of `start` that the bit reservoir, the overlap and the
        synthesis filter hold what a straight decode would: at least four frames and 2 KiB of frames back. */
    void position (int64_t start)
    {
        const auto k = (int64_t) (start / frameSamples);
        int64_t f = juce::jmin (k, (int64_t) index.offsets.size());
        int64_t back = 0;
        for (int n = 0; f > 0 && (n < 4 || back < 2048); ++n)
            back += index.sizes[(size_t) --f];
        for (auto& d : decoded)
            d.clear();
        nextFrame = f;
        bufferStart = f * frameSamples;
        failed = false;
        // from the start a fresh decoder repeats a straight decode exactly; elsewhere flushing is enough
        if (f == 0)
            failed = ! openCodec();
        else
            avcodec_flush_buffers (codec);
    }

    /** Decodes the next indexed frame onto the end of `decoded`; false at the end or when reading failed. A
        frame the decoder refuses becomes silence, so every later sample keeps its place. */
    bool decodeNext()
    {
        if (nextFrame >= (int64_t) index.offsets.size())
            return false;
        const auto size = index.sizes[(size_t) nextFrame];
        const auto* b = bytes.at (index.offsets[(size_t) nextFrame], size);
        if (b == nullptr)
        {
            failed = true;
            return false;
        }
        ++nextFrame;
        if (packetBytes.size() < (size_t) size + AV_INPUT_BUFFER_PADDING_SIZE)
            packetBytes.resize ((size_t) size + AV_INPUT_BUFFER_PADDING_SIZE);
        std::memcpy (packetBytes.data(), b, (size_t) size);
        std::memset (packetBytes.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        packet->data = packetBytes.data();
        packet->size = size;
        const auto before = decoded[0].size();
        if (avcodec_send_packet (codec, packet) >= 0)
            while (avcodec_receive_frame (codec, frame) == 0)
            {
                append();
                av_frame_unref (frame);
            }
        if (decoded[0].size() == before)
            for (unsigned c = 0; c < numChannels; ++c)
                decoded[c].resize (before + (size_t) frameSamples, 0.0f);
        return true;
    }

    void append()
    {
        const int n = frame->nb_samples;
        const int channels = frame->ch_layout.nb_channels;
        if (n <= 0 || channels < 1)
            return;
        const auto format = (AVSampleFormat) frame->format;
        for (unsigned c = 0; c < numChannels; ++c)
        {
            auto& d = decoded[c];
            const auto old = d.size();
            d.resize (old + (size_t) n);
            float* to = d.data() + old;
            const int source = juce::jmin ((int) c, channels - 1);
            if (format == AV_SAMPLE_FMT_FLTP)
                std::memcpy (to, frame->extended_data[source], sizeof (float) * (size_t) n);
            else if (format == AV_SAMPLE_FMT_FLT)
                for (int i = 0; i < n; ++i)
                    to[i] = reinterpret_cast<const float*> (frame->data[0])[i * channels + source];
            else if (format == AV_SAMPLE_FMT_S16P)
                for (int i = 0; i < n; ++i)
                    to[i] = reinterpret_cast<const int16_t*> (frame->extended_data[source])[i] / 32768.0f;
            else if (format == AV_SAMPLE_FMT_S16)
                for (int i = 0; i < n; ++i)
                    to[i] = reinterpret_cast<const int16_t*> (frame->data[0])[i * channels + source] / 32768.0f;
            else
                std::fill (to, to + n, 0.0f);
        }
    }

    FrameIndex index;
    ChunkReader bytes;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<uint8_t> packetBytes;
    std::vector<float> decoded[2]; // one per channel, starting at bufferStart
    int64_t bufferStart = 0;
    int64_t nextFrame = 0;
    int frameSamples = 1152;
    bool failed = false;
};
} // namespace

Mp3AudioFormat::Mp3AudioFormat() : juce::AudioFormat ("MP3 file", ".mp3") {}

juce::AudioFormatReader* Mp3AudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    if (source == nullptr)
        return nullptr;
    FrameIndex index;
    if (indexFrames (*source, index))
    {
        auto reader = std::make_unique<Mp3Reader> (source, std::move (index));
        if (reader->opened())
            return reader.release();
        // the reader owns the stream now; let go of it when the caller keeps it
        if (! deleteStreamIfOpeningFails)
            reader->input = nullptr;
        return nullptr;
    }
    if (deleteStreamIfOpeningFails)
        delete source;
    return nullptr;
}

} // namespace tavelin::core
