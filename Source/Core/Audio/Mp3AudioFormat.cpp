#include "Source/Core/Audio/Mp3AudioFormat.h"

#include "Source/Core/Audio/ByteOrder.h"
#include "Source/Core/Audio/GaplessProbe.h"
#include "Source/Core/Audio/ReadWindow.h"
#include "Source/Core/Audio/RemoteStream.h"
#include "Source/Core/Files/RandomAccessBytes.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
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

// the largest frame MPEG audio allows (Layer II at 160 kbit/s and 8 kHz, padded)
constexpr int largestFrameBytes = 2881;
// a seek this far past what a lazy index has walked walks on; further it jumps to an estimated place
constexpr int64_t walkAheadBytes = 1048576;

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

    // a stream over the network is indexed as reads need it: the walk goes on from `next`
    bool lazy = false;
    bool walkEnded = true;
    int64_t next = 0;
    int64_t statedFrames = 0; // the length in frames the reader gives: the tag frame's count, else an estimate
    double averageFrameBytes = 0.0; // where a frame far past the walk is looked for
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

/** Walks frame heads from `index.next` until the index holds frame `until` or the walk ends. A frame cut off at the
    end of the file, damaged bytes between frames (skipped up to 64 KiB) and a trailing tag end or interrupt it. */
void walkFrames (ChunkReader& in, FrameIndex& index, int64_t until)
{
    const int64_t end = in.size();
    auto a = index.next;
    while (! index.walkEnded && (int64_t) index.offsets.size() <= until)
    {
        MpegHeader h;
        if (a + 4 > end)
        {
            index.walkEnded = true;
            break;
        }
        if (! headAt (in, a, h) || ! sameStream (h, index.format) || a + h.frameBytes > end)
        {
            a = resync (in, a + 1, 65536, &index.format, h);
            if (a < 0)
            {
                index.walkEnded = true;
                break;
            }
        }
        index.offsets.push_back (a);
        index.sizes.push_back (h.frameBytes);
        a += h.frameBytes;
    }
    index.next = a;
}

/** The frame count a Xing, Info or VBRI frame states, or 0. */
int64_t statedFrameCount (ChunkReader& in, int64_t position, const MpegHeader& h)
{
    const int side = h.mpeg1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
    const int x = side + (h.crc ? 6 : 4);
    const auto* b = in.at (position, juce::jmin (h.frameBytes, 64));
    if (b == nullptr)
        return 0;
    if (x + 12 <= juce::jmin (h.frameBytes, 64)
        && (std::memcmp (b + x, "Xing", 4) == 0 || std::memcmp (b + x, "Info", 4) == 0) && (b[x + 7] & 1) != 0)
        return (int64_t) readBigEndian32 (b + x + 8);
    if (h.frameBytes >= 54 && std::memcmp (b + 36, "VBRI", 4) == 0)
        return (int64_t) readBigEndian32 (b + 36 + 14);
    return 0;
}

/** Finds the first audio frame behind up to four ID3v2 tags and a Xing/Info/VBRI frame. With `lazy` only the
    first frames are walked (the length then comes from the tag frame's count, else from the size and the frames
    seen); otherwise every frame of the stream. */
bool indexFrames (juce::InputStream& stream, FrameIndex& index, bool lazy)
{
    StreamSource source (stream);
    ChunkReader in (stream);
    const int64_t end = in.size();
    MpegHeader first;
    int64_t a = resync (in, juce::jmin (skipId3v2Tags (source), end), 262145, nullptr, first);
    if (a < 0)
        return false;
    index.format = first;
    int64_t stated = 0;
    if (isTagFrame (in, a, first))
    {
        stated = statedFrameCount (in, a, first);
        a += first.frameBytes;
    }
    index.next = a;
    index.walkEnded = false;
    index.lazy = lazy;
    // enough frames for an average of their size; a few kilobytes of a remote stream
    constexpr int64_t framesSeenAtOpen = 32;
    walkFrames (in, index, lazy ? framesSeenAtOpen - 1 : std::numeric_limits<int64_t>::max());
    if (index.offsets.empty())
        return false;
    if (! lazy || index.walkEnded)
    {
        index.lazy = false;
        index.statedFrames = (int64_t) index.offsets.size();
        return true;
    }
    const auto seen = (int64_t) index.offsets.size();
    index.averageFrameBytes =
        (double) (index.offsets.back() + index.sizes.back() - index.offsets.front()) / (double) seen;
    index.statedFrames = stated > 0
        ? stated
        : juce::jmax (seen, (int64_t) std::llround ((double) (end - index.offsets.front()) / index.averageFrameBytes));
    return true;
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
        lengthInSamples = index.statedFrames * frameSamples;
        // the average over the audio frames (the tag frame left out): a short file's size says little of it
        if (lengthInSamples > 0 && sampleRate > 0.0)
        {
            const double frameBytes = index.lazy ? index.averageFrameBytes * (double) index.statedFrames
                                                 : std::accumulate (index.sizes.begin(), index.sizes.end(), 0.0);
            const double seconds = (double) lengthInSamples / sampleRate;
            metadataValues.set ("bitrate", juce::String (std::llround (frameBytes * 8.0 / seconds / 1000.0)));
        }
        // one reference-counted buffer for every packet: the decoder takes a reference instead of a copy; frames a
        // lazy walk finds later may be larger, up to the largest any MPEG audio frame can be
        int largest = index.sizes.empty() ? 0 : *std::max_element (index.sizes.begin(), index.sizes.end());
        if (index.lazy)
            largest = juce::jmax (largest, largestFrameBytes);
        packetBuffer = av_buffer_allocz ((size_t) largest + AV_INPUT_BUFFER_PADDING_SIZE);
        bufferBytes = largest;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
    }

    ~Mp3Reader() override
    {
        av_frame_free (&frame);
        av_buffer_unref (&packetBuffer);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
    }

    bool opened() { return packet != nullptr && frame != nullptr && packetBuffer != nullptr && openCodec(); }

    /** False while the index is still walked as reads need it. */
    bool countedEveryFrame() const { return ! index.lazy; }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int count) override
    {
        if (! clipRead (dest, numDest, offset, start, count))
            return true;
        const int64_t wantedEnd = juce::jmin ((int64_t) lengthInSamples, (int64_t) start + count);
        Target t { reinterpret_cast<float* const*> (dest),
                   juce::jmin (numDest, (int) numChannels),
                   offset,
                   start,
                   start,
                   wantedEnd };
        if (wantedEnd > start)
        {
            // decoding on is cheaper than a seek for a short way ahead
            if (start < carry.first || start > carry.last() + 2 * (int64_t) sampleRate)
                position (start);
            if (t.at < carry.last())
            {
                const int64_t to = juce::jmin (carry.last(), wantedEnd);
                float* out[2];
                t.pointers (t.at, out);
                carry.copyTo (out, t.channels, t.at, to);
                t.at = to;
            }
            carry.dropBefore (t.at);
            while (! failed && t.at < wantedEnd && decodeNext (t))
            {}
        }
        clearRead (dest, numDest, offset + (int) (t.at - start), (int) (start + count - t.at));
        return ! failed && t.at >= wantedEnd;
    }

private:
    /** Where a read writes: the caller's channels from the sample `start` on; `at` is the next sample to write. */
    struct Target
    {
        float* const* dest;
        int channels;
        int offset;
        int64_t start;
        int64_t at;
        int64_t end;

        void pointers (int64_t index, float** out) const
        {
            for (int c = 0; c < channels; ++c)
                out[c] = dest[c] != nullptr ? dest[c] + offset + (index - start) : nullptr;
        }
    };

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

    /** Starts decoding far enough before the frame of `start` that the bit reservoir, the overlap and the
        synthesis filter hold what a straight decode would: at least four frames and 2 KiB of frames back. */
    void position (int64_t start)
    {
        const auto k = (int64_t) (start / frameSamples);
        estimated = false;
        if (index.lazy && ! index.walkEnded && k >= (int64_t) index.offsets.size())
        {
            // a short way on is walked, so that the frame numbers stay exact; further the frame is looked for
            // where the average size puts it, which keeps the download from fetching all that lies between
            const auto gap = (double) (k - (int64_t) index.offsets.size()) * index.averageFrameBytes;
            if (gap <= (double) walkAheadBytes)
                walkFrames (bytes, index, k);
            else if (seekByEstimate (k))
                return;
        }
        int64_t f = juce::jmin (k, (int64_t) index.offsets.size());
        int64_t back = 0;
        for (int n = 0; f > 0 && (n < 4 || back < 2048); ++n)
            back += index.sizes[(size_t) --f];
        nextFrame = f;
        carry.reset (f * frameSamples);
        failed = false;
        // from the start a fresh decoder repeats a straight decode exactly; elsewhere flushing is enough
        if (f == 0)
            failed = ! openCodec();
        else
            avcodec_flush_buffers (codec);
    }

    /** Decodes the next indexed frame; false at the end or when reading failed. A frame the decoder refuses
        becomes silence, so every later sample keeps its place. */
    bool decodeNext (Target& t)
    {
        int64_t offset = 0;
        int32_t size = 0;
        if (! nextFrameBytes (offset, size))
            return false;
        const auto* b = bytes.at (offset, size);
        if (b == nullptr || size > bufferBytes)
        {
            failed = true;
            return false;
        }
        ++nextFrame;
        // the decoder lets go of a packet once it asks for more; should it still hold one, it keeps that copy
        if (av_buffer_make_writable (&packetBuffer) < 0)
        {
            failed = true;
            return false;
        }
        std::memcpy (packetBuffer->data, b, (size_t) size);
        std::memset (packetBuffer->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        // the packet lends our buffer: sending takes the decoder's own reference, so no reference of ours is
        // made and dropped per frame (each costs an aligned allocation)
        packet->buf = packetBuffer;
        packet->data = packetBuffer->data;
        packet->size = size;
        bool any = false;
        const bool sent = avcodec_send_packet (codec, packet) >= 0;
        packet->buf = nullptr;
        packet->data = nullptr;
        packet->size = 0;
        if (sent)
            while (avcodec_receive_frame (codec, frame) == 0)
            {
                if (frame->nb_samples > 0 && frame->ch_layout.nb_channels > 0)
                {
                    deliver (t, planesOf (*frame), frame->ch_layout.nb_channels, frame->nb_samples);
                    any = true;
                }
                av_frame_unref (frame);
            }
        if (! any)
            deliver (t, nullptr, 0, frameSamples);
        return true;
    }

    /** Where the next frame lies: from the index, walking it on when it is lazy, or after an estimated seek from
        the heads that follow the frame found there. */
    bool nextFrameBytes (int64_t& offset, int32_t& size)
    {
        if (estimated)
        {
            MpegHeader h;
            auto a = cursor;
            if (! headAt (bytes, a, h) || ! sameStream (h, index.format) || a + h.frameBytes > bytes.size())
                a = resync (bytes, a + 1, 65536, &index.format, h);
            if (a < 0)
                return false;
            offset = a;
            size = h.frameBytes;
            cursor = a + h.frameBytes;
            return true;
        }
        if (nextFrame >= (int64_t) index.offsets.size() && index.lazy)
            walkFrames (bytes, index, nextFrame);
        if (nextFrame >= (int64_t) index.offsets.size())
            return false;
        offset = index.offsets[(size_t) nextFrame];
        size = index.sizes[(size_t) nextFrame];
        return true;
    }

    /** Starts decoding a few frames before frame `k` at the place the average frame size gives; false when no
        frame is found there. The frame numbers from here on are an estimate. */
    bool seekByEstimate (int64_t k)
    {
        const auto f = juce::jmax ((int64_t) 0, k - 4);
        const auto guess = index.offsets.front() + (int64_t) ((double) f * index.averageFrameBytes);
        MpegHeader h;
        const auto a = resync (bytes, juce::jmin (guess, bytes.size()), 65536, &index.format, h);
        if (a < 0)
            return false;
        estimated = true;
        cursor = a;
        nextFrame = f;
        carry.reset (f * frameSamples);
        failed = false;
        avcodec_flush_buffers (codec);
        return true;
    }

    /** The frame's samples as float planes: the decoder's own for the float decoders, else converted once. */
    const float* const* planesOf (const AVFrame& f)
    {
        const int n = f.nb_samples;
        const int channels = f.ch_layout.nb_channels;
        const auto format = (AVSampleFormat) f.format;
        if (format == AV_SAMPLE_FMT_FLTP)
            return reinterpret_cast<const float* const*> (f.extended_data);
        for (int c = 0; c < juce::jmin (channels, 2); ++c)
        {
            auto& d = scratch[(size_t) c];
            if (d.size() < (size_t) n)
                d.resize ((size_t) n);
            float* to = d.data();
            if (format == AV_SAMPLE_FMT_FLT)
                for (int i = 0; i < n; ++i)
                    to[i] = reinterpret_cast<const float*> (f.data[0])[i * channels + c];
            else if (format == AV_SAMPLE_FMT_S16P)
                for (int i = 0; i < n; ++i)
                    to[i] = reinterpret_cast<const int16_t*> (f.extended_data[c])[i] / 32768.0f;
            else if (format == AV_SAMPLE_FMT_S16)
                for (int i = 0; i < n; ++i)
                    to[i] = reinterpret_cast<const int16_t*> (f.data[0])[i * channels + c] / 32768.0f;
            else
                std::fill (to, to + n, 0.0f);
            scratchPlanes[c] = to;
        }
        return scratchPlanes;
    }

    /** Hands `n` decoded samples on: what the read asks for goes straight to the caller, the rest waits in the
        carry. `source` null is silence; a channel the frame lacks repeats its last one. */
    void deliver (Target& t, const float* const* source, int sourceChannels, int n)
    {
        const int64_t first = carry.last();
        const int64_t end = first + n;
        auto copy = [&] (float* const* out, int64_t from, int64_t to) {
            for (unsigned c = 0; c < numChannels; ++c)
            {
                if (out[c] == nullptr)
                    continue;
                if (source == nullptr)
                    std::fill (out[c], out[c] + (to - from), 0.0f);
                else
                    std::memcpy (out[c], source[juce::jmin ((int) c, sourceChannels - 1)] + (from - first),
                                 sizeof (float) * (size_t) (to - from));
            }
        };
        if (carry.frames() == 0)
        {
            const int64_t from = juce::jmax (first, t.at);
            const int64_t to = juce::jmin (end, t.end);
            if (to > from)
            {
                float* out[2] = { nullptr, nullptr };
                t.pointers (from, out);
                copy (out, from, to);
                t.at = to;
            }
            // a frame wholly before the asked sample is passed over; the carry ends where the decoder stands
            carry.reset (juce::jmin (juce::jmax (first, t.at), end));
        }
        if (end > carry.last())
        {
            const int64_t from = carry.last();
            float* planes[2];
            carry.grow ((int) numChannels, (int) (end - from), planes);
            copy (planes, from, end);
        }
    }

    FrameIndex index;
    ChunkReader bytes;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVBufferRef* packetBuffer = nullptr;
    ReadCarry carry; // decoded samples a read has not taken yet
    std::vector<float> scratch[2];
    const float* scratchPlanes[2] {};
    int64_t nextFrame = 0;
    int frameSamples = 1152;
    bool failed = false;
    int bufferBytes = 0;
    bool estimated = false; // decoding follows the heads from `cursor`, not the index
    int64_t cursor = 0;
};
} // namespace

Mp3AudioFormat::Mp3AudioFormat() : juce::AudioFormat ("MP3 file", ".mp3") {}

bool countsEveryFrame (const juce::AudioFormatReader& reader)
{
    const auto* mp3 = dynamic_cast<const Mp3Reader*> (&reader);
    return mp3 != nullptr && mp3->countedEveryFrame();
}

juce::AudioFormatReader* Mp3AudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    if (source == nullptr)
        return nullptr;
    FrameIndex index;
    if (indexFrames (*source, index, dynamic_cast<RemoteStream*> (source) != nullptr))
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
