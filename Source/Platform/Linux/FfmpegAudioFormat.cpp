#include "Source/Platform/MediaFoundationAudioFormat.h"

#include "MfAacDecoder.h"
#include "Source/Core/Radio/RadioDecoder.h"

#include "Source/Core/Audio/AlternativeDecoder.h"
#include "Source/Core/Audio/GaplessProbe.h"
#include "Source/Core/Audio/ReadWindow.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <array>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <vector>

namespace tavelin::platform
{

namespace
{
uint64_t bigEndian (const uint8_t* b, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | b[i];
    return v;
}

/** Walks an MP4 file's top-level boxes: 1 when one of `type` is there, 0 when the walk ends without one, -1
    when the boxes do not add up. */
int topLevelBox (juce::InputStream& stream, const char* type)
{
    const int64_t total = stream.getTotalLength();
    int64_t offset = 0;
    for (int i = 0; i < 4096 && offset + 8 <= total; ++i)
    {
        uint8_t h[16] {};
        if (! stream.setPosition (offset))
            return -1;
        const int got = stream.read (h, 16);
        if (got < 8)
            return -1;
        uint64_t size = bigEndian (h, 4);
        if (size == 1)
        {
            if (got < 16)
                return -1;
            size = bigEndian (h + 8, 8);
        }
        else if (size == 0)
            size = (uint64_t) (total - offset);
        if (size < 8 || size > (uint64_t) (total - offset))
            return -1;
        if (std::memcmp (h + 4, type, 4) == 0)
            return 1;
        offset += (int64_t) size;
    }
    return offset == total ? 0 : -1;
}

bool isAdts (const uint8_t* b)
{
    return b[0] == 0xFF && (b[1] & 0xF6) == 0xF0;
}

juce::String codecName (AVCodecID id)
{
    switch (id)
    {
        case AV_CODEC_ID_AAC:
        case AV_CODEC_ID_AAC_LATM: return "AAC";
        case AV_CODEC_ID_ALAC: return "ALAC";
        case AV_CODEC_ID_FLAC: return "FLAC";
        case AV_CODEC_ID_MP3:
        case AV_CODEC_ID_MP2: return "MP3";
        case AV_CODEC_ID_OPUS: return "Opus";
        case AV_CODEC_ID_WMALOSSLESS: return "WMA Lossless";
        case AV_CODEC_ID_WMAV1:
        case AV_CODEC_ID_WMAV2:
        case AV_CODEC_ID_WMAPRO:
        case AV_CODEC_ID_WMAVOICE: return "WMA";
        default: break;
    }
    if (const auto* d = avcodec_descriptor_get (id))
        return juce::String (d->name).toUpperCase();
    return "Unknown";
}

bool isLossless (AVCodecID id)
{
    return id == AV_CODEC_ID_ALAC || id == AV_CODEC_ID_FLAC || id == AV_CODEC_ID_WMALOSSLESS
        || (id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT);
}

// Seeks start decoding this many frames before the wanted one, so the decoder's overlap and prediction have
// settled by then and the output equals a straight decode.
constexpr int64_t leadInFrames = 8192;
// A coarse time stamp (ASF counts milliseconds) is taken as the nearest block boundary when it is this close.
constexpr int64_t snapFrames = 64;

int64_t floorDivide (int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

/** `n` integers of one plane to float, scaled: the loop for every instruction set the dispatch below knows. */
template <typename T>
[[gnu::always_inline]] inline void scalePlane (const T* __restrict in, int n, float* __restrict out, float scale)
{
    for (int i = 0; i < n; ++i)
        out[i] = (float) in[i] * scale;
}

[[gnu::target ("avx2")]] void scalePlaneAvx2 (const int16_t* in, int n, float* out, float scale)
{
    scalePlane (in, n, out, scale);
}

[[gnu::target ("avx2")]] void scalePlaneAvx2 (const int32_t* in, int n, float* out, float scale)
{
    scalePlane (in, n, out, scale);
}

// Lossless decoders deliver 16- or 32-bit planes, and this pass touches every sample: AVX2 does it in half the
// instructions. Conversion and a power-of-two scale round alike in every instruction set: the output is the same.
const bool planesOnAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}();

/** Converts `n` samples from `from` of one plane (or one channel of an interleaved frame, `step` apart) to float,
    as libswresample does: integers scaled by a power of two, unsigned 8 bit about 128. */
template <typename T>
void toFloat (const uint8_t* data, int step, int from, int n, float* out, double scale, int bias = 0)
{
    const auto* in = reinterpret_cast<const T*> (data) + (size_t) from * (size_t) step;
    const auto s = (float) scale;
    // unsigned 8 bit is the one offset format; the others convert in one step, which a compiler can vectorise
    auto value = [bias] (T x) {
        if constexpr (std::is_same_v<T, uint8_t>)
            return (float) ((int) x - bias);
        else
            return (float) x;
    };
    if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t>)
    {
        if (step == 1)
        {
            if (planesOnAvx2)
                scalePlaneAvx2 (in, n, out, s);
            else
                scalePlane (in, n, out, s);
            return;
        }
    }
    if (step == 1)
        for (int i = 0; i < n; ++i)
            out[i] = value (in[i]) * s;
    else
        for (int i = 0; i < n; ++i)
            out[i] = value (in[(size_t) i * (size_t) step]) * s;
}

/** One open demuxer/decoder chain over a borrowed stream. Reading happens on one thread at a time, and
    FFmpeg calls the I/O callbacks on that same thread, so the stream needs no lock.

    Frame indices are the reader's: 0 is the first frame the decoder delivers after opening. A time stamp maps
    to an index through `originFrames`, the stamp (in frames) of that first frame, so seeks land where a straight
    decode would have counted. */
struct Decoder
{
    juce::InputStream* stream = nullptr;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    int channels = 0;
    int sampleRate = 0;
    AVRational timeBase { 1, 1 };
    bool drained = false;
    // Ogg: a seek to the start opens the chain afresh, so the start repeats a straight decode exactly
    bool ogg = false;
    // After a seek FFmpeg's Ogg demuxer stamps the Vorbis packets of the first page it reads from the granule
    // less durations it cannot know yet (the block before is unknown), so they can be a block transition off;
    // the pages after are stamped right.
    bool vorbis = false;

    /** How far before the wanted frame a seek goes: past one whole Ogg page for Vorbis. */
    int64_t leadIn() const { return vorbis ? 2 * (int64_t) sampleRate : leadInFrames; }

    // How stamps map to frame indices; set once by start() and copied to a reopened decoder.
    bool stampsUsable = false;
    int64_t originFrames = 0;
    int64_t firstStamp = AV_NOPTS_VALUE; // of the stream's first packet, where a seek to the start goes
    int64_t blockFrames = 0; // > 0 only when a stamp is coarser than one frame
    int64_t lastStamp = AV_NOPTS_VALUE; // of the frame receive delivered last

    // MP4 AAC and ALAC: the packets are read straight from the sample table into one buffer of ours, which
    // they lend to the decoder; the demuxer would allocate a buffer for every packet.
    bool fromTable = false;
    int nextEntry = 0;
    AVBufferRef* packetBuffer = nullptr;

    ~Decoder()
    {
        av_buffer_unref (&packetBuffer);
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_close_input (&format);
        if (io != nullptr)
        {
            av_freep (&io->buffer);
            avio_context_free (&io);
        }
    }

    static int readPacket (void* opaque, uint8_t* buffer, int size)
    {
        auto* s = static_cast<juce::InputStream*> (opaque);
        const int n = s->read (buffer, size);
        return n > 0 ? n : AVERROR_EOF;
    }

    static int64_t seekTo (void* opaque, int64_t offset, int whence)
    {
        auto* s = static_cast<juce::InputStream*> (opaque);
        if (whence & AVSEEK_SIZE)
            return s->getTotalLength();
        whence &= ~AVSEEK_FORCE;
        int64_t target = offset;
        if (whence == SEEK_CUR)
            target += s->getPosition();
        else if (whence == SEEK_END)
            target += s->getTotalLength();
        else if (whence != SEEK_SET)
            return -1;
        if (target < 0 || ! s->setPosition (target))
            return -1;
        return target;
    }

    bool isMp4() const { return juce::String (format->iformat->name).contains ("mp4"); }
    bool isAdts() const { return juce::String (format->iformat->name) == "aac"; }
    AVStream* audioStream() const { return format->streams[streamIndex]; }

    bool open (juce::InputStream& input)
    {
        stream = &input;
        if (! stream->setPosition (0))
            return false;
        constexpr int bufferSize = 65536;
        auto* buffer = static_cast<uint8_t*> (av_malloc (bufferSize));
        if (buffer == nullptr)
            return false;
        io = avio_alloc_context (buffer, bufferSize, 0, stream, readPacket, nullptr, seekTo);
        if (io == nullptr)
        {
            av_free (buffer);
            return false;
        }
        format = avformat_alloc_context();
        if (format == nullptr)
            return false;
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input (&format, nullptr, nullptr, nullptr) < 0)
            return false; // avformat_open_input frees the context on failure
        if (avformat_find_stream_info (format, nullptr) < 0)
            return false;
        const AVCodec* decoder = nullptr;
        streamIndex = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex < 0 || decoder == nullptr)
            return false;
        for (unsigned i = 0; i < format->nb_streams; ++i)
            format->streams[i]->discard = (int) i == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        timeBase = audioStream()->time_base;
        fromTable = sampleTableIsWhole();
        if (timeBase.num <= 0 || timeBase.den <= 0 || ! openCodec (decoder))
            return false;
        channels = codec->ch_layout.nb_channels;
        sampleRate = codec->sample_rate;
        if (channels < 1 || channels > 64 || sampleRate < 1000)
            return false;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        return packet != nullptr && frame != nullptr;
    }

    bool openCodec (const AVCodec* decoder)
    {
        avcodec_free_context (&codec);
        codec = avcodec_alloc_context3 (decoder);
        if (codec == nullptr || avcodec_parameters_to_context (codec, audioStream()->codecpar) < 0)
            return false;
        codec->pkt_timebase = timeBase;
        // MP4 priming stays in the output: playback drops the encoder delay the gapless probe reads from the
        // same file. Other containers have no such probe, so the decoder's own skip applies there. Packets
        // read from the sample table carry no skip, and the ALAC decoder skips nothing of its own, so ALAC
        // does without the flag (with it, every frame gets a note of no skip, one allocation each).
        if (isMp4() && ! (fromTable && decoder->id == AV_CODEC_ID_ALAC))
            codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
        return avcodec_open2 (codec, decoder, nullptr) >= 0;
    }

    /** True for an MP4 AAC or ALAC stream whose sample table lists every packet: an unfragmented file with
        entries in stamp order, each inside the file (a damaged table stays with the demuxer, which reads no more
        than the file holds). Leaves the stream where the demuxer's reading has it. */
    bool sampleTableIsWhole() const
    {
        const auto id = audioStream()->codecpar->codec_id;
        if (! isMp4() || (id != AV_CODEC_ID_AAC && id != AV_CODEC_ID_ALAC) || (io->seekable & AVIO_SEEKABLE_NORMAL) == 0)
            return false;
        auto* st = audioStream();
        const int entries = avformat_index_get_entries_count (st);
        if (entries < 1)
            return false;
        const int64_t total = stream->getTotalLength();
        int64_t last = AV_NOPTS_VALUE;
        for (int i = 0; i < entries; ++i)
        {
            const auto* e = avformat_index_get_entry (st, i);
            if (e == nullptr || e->pos < 0 || e->size <= 0 || e->pos + e->size > total
                || (last != AV_NOPTS_VALUE && e->timestamp < last))
                return false;
            last = e->timestamp;
        }
        const bool whole = topLevelBox (*stream, "moof") == 0;
        return stream->setPosition (io->pos) && whole;
    }

    /** Reads the next packet of the sample table and sends it; false at the end of the table or of the file. */
    bool sendFromTable()
    {
        auto* st = audioStream();
        const int entries = avformat_index_get_entries_count (st);
        if (nextEntry >= entries)
            return false;
        const auto* e = avformat_index_get_entry (st, nextEntry++);
        const auto* next = nextEntry < entries ? avformat_index_get_entry (st, nextEntry) : nullptr;
        const size_t needed = (size_t) e->size + AV_INPUT_BUFFER_PADDING_SIZE;
        // the decoder lets go of a packet once it asks for more; should it still hold one, it keeps that copy
        if (packetBuffer == nullptr || packetBuffer->size < needed)
        {
            av_buffer_unref (&packetBuffer);
            packetBuffer = av_buffer_alloc (std::max<size_t> (needed, 8192));
        }
        else if (av_buffer_make_writable (&packetBuffer) < 0)
            av_buffer_unref (&packetBuffer);
        if (packetBuffer == nullptr)
            return false;
        // a file cut inside its media data ends with its last whole packet
        if (avio_seek (io, e->pos, SEEK_SET) != e->pos || avio_read (io, packetBuffer->data, e->size) != e->size)
            return false;
        std::memset (packetBuffer->data + e->size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        packet->buf = packetBuffer;
        packet->data = packetBuffer->data;
        packet->size = e->size;
        packet->stream_index = streamIndex;
        packet->pts = packet->dts = e->timestamp;
        packet->duration = next != nullptr && next->timestamp >= e->timestamp ? next->timestamp - e->timestamp : 0;
        packet->flags = AV_PKT_FLAG_KEY;
        if (firstStamp == AV_NOPTS_VALUE)
            firstStamp = e->timestamp;
        avcodec_send_packet (codec, packet);
        packet->buf = nullptr;
        packet->data = nullptr;
        packet->size = 0;
        return true;
    }

    /** Takes over how `other` maps stamps to indices (a reopened decoder of the same stream). */
    void copyMapping (const Decoder& other)
    {
        stampsUsable = other.stampsUsable;
        originFrames = other.originFrames;
        firstStamp = other.firstStamp;
        blockFrames = other.blockFrames;
    }

    /** Decodes the first frames after opening into `head` and learns the stamp mapping from them. */
    bool start (core::ReadCarry& head, bool& failed)
    {
        const bool coarse = (int64_t) timeBase.num * sampleRate > (int64_t) timeBase.den;
        int64_t block = 0;
        int64_t headStamp = AV_NOPTS_VALUE;
        head.reset (0);
        for (int frames = 0; frames < (coarse ? 8 : 1);)
        {
            if (! receive (failed))
                break;
            const int got = frame->nb_samples;
            if (got > 0)
            {
                float* planes[64];
                head.grow (channels, got, planes);
                convert (planes, channels, 0, got);
            }
            av_frame_unref (frame);
            if (got == 0)
                continue;
            if (frames++ == 0)
                headStamp = lastStamp;
            block = std::gcd (block, (int64_t) got);
        }
        if (head.frames() == 0)
            return false;
        // The last frame of a stream may be short; a block that small says nothing about the stream.
        if (coarse && block >= 64)
            blockFrames = block;
        stampsUsable =
            headStamp != AV_NOPTS_VALUE && firstStamp != AV_NOPTS_VALUE && (io->seekable & AVIO_SEEKABLE_NORMAL) != 0;
        if (stampsUsable)
            originFrames = snapped (framesOf (headStamp));
        return true;
    }

    int64_t framesOf (int64_t stamp) const
    {
        return av_rescale_q_rnd (stamp, timeBase, AVRational { 1, sampleRate },
                                 (AVRounding) (AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    }

    int64_t snapped (int64_t frames) const
    {
        if (blockFrames <= 0)
            return frames;
        const int64_t nearest = floorDivide (frames + blockFrames / 2, blockFrames) * blockFrames;
        return std::abs (nearest - frames) <= snapFrames ? nearest : frames;
    }

    /** The reader's index of the frame with this stamp; false when it has none. */
    bool indexOf (int64_t stamp, int64_t& index) const
    {
        if (! stampsUsable || stamp == AV_NOPTS_VALUE)
            return false;
        index = snapped (framesOf (stamp)) - originFrames;
        return true;
    }

    /** Positions the demuxer at or before frame `index` and empties the decoder and the resampler. */
    bool seekTo (int64_t index)
    {
        if (! stampsUsable)
            return false;
        int64_t stamp = av_rescale_q_rnd (index + originFrames, AVRational { 1, sampleRate }, timeBase,
                                          (AVRounding) (AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
        stamp = std::max (stamp, firstStamp);
        if (fromTable)
        {
            // as the MP4 demuxer seeks: the last packet at or before the stamp, else the first
            const int entry = av_index_search_timestamp (audioStream(), stamp, AVSEEK_FLAG_BACKWARD);
            nextEntry = std::max (entry, 0);
        }
        else if (av_seek_frame (format, streamIndex, stamp, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        // From the start, a new decoder repeats a straight decode exactly (AAC's noise substitution draws on
        // a generator that flushing keeps going); elsewhere flushing is enough.
        if (index <= 0)
        {
            const auto channelsBefore = channels;
            const auto rateBefore = sampleRate;
            if (! openCodec (codec->codec) || codec->ch_layout.nb_channels != channelsBefore
                || codec->sample_rate != rateBefore)
                return false;
        }
        else
        {
            avcodec_flush_buffers (codec);
        }
        drained = false;
        lastStamp = AV_NOPTS_VALUE;
        return true;
    }

    /** Decodes the next frame into `frame` (its samples stay there until the caller unrefs it); false at the end
        or on an error. A frame of another channel count, or of a sample format we do not convert, is an error. */
    bool receive (bool& failed)
    {
        for (;;)
        {
            const int r = avcodec_receive_frame (codec, frame);
            if (r == 0)
            {
                lastStamp = frame->best_effort_timestamp;
                if (frame->nb_samples < 0)
                    frame->nb_samples = 0;
                if (frame->nb_samples > 0 && (frame->ch_layout.nb_channels != channels || ! convertible()))
                {
                    av_frame_unref (frame);
                    failed = true;
                    return false;
                }
                return true;
            }
            if (r == AVERROR_EOF)
                return false;
            if (r != AVERROR (EAGAIN))
            {
                failed = true;
                return false;
            }
            if (drained)
                return false;
            if (fromTable)
            {
                if (! sendFromTable())
                {
                    drained = true;
                    avcodec_send_packet (codec, nullptr);
                }
                continue;
            }
            const int got = av_read_frame (format, packet);
            if (got < 0)
            {
                drained = true;
                avcodec_send_packet (codec, nullptr);
                continue;
            }
            if (packet->stream_index == streamIndex)
            {
                if (firstStamp == AV_NOPTS_VALUE)
                    firstStamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                // A damaged packet is skipped, as players do, rather than ending the track.
                avcodec_send_packet (codec, packet);
            }
            av_packet_unref (packet);
        }
    }

    /** Frames of the whole stream from here on, counted without converting any. */
    int64_t countRest (bool& failed)
    {
        int64_t frames = 0;
        while (receive (failed))
        {
            frames += frame->nb_samples;
            av_frame_unref (frame);
        }
        return frames;
    }

    bool convertible() const
    {
        switch ((AVSampleFormat) frame->format)
        {
            case AV_SAMPLE_FMT_U8:
            case AV_SAMPLE_FMT_U8P:
            case AV_SAMPLE_FMT_S16:
            case AV_SAMPLE_FMT_S16P:
            case AV_SAMPLE_FMT_S32:
            case AV_SAMPLE_FMT_S32P:
            case AV_SAMPLE_FMT_S64:
            case AV_SAMPLE_FMT_S64P:
            case AV_SAMPLE_FMT_FLT:
            case AV_SAMPLE_FMT_FLTP:
            case AV_SAMPLE_FMT_DBL:
            case AV_SAMPLE_FMT_DBLP: return true;
            default: return false;
        }
    }

    /** Writes samples `from` to `from + n` of the current frame's first `numOut` channels as float to `out` (null
        entries are passed over), straight from the decoder's own buffers. */
    void convert (float* const* out, int numOut, int from, int n) const
    {
        const auto fmt = (AVSampleFormat) frame->format;
        const bool planar = av_sample_fmt_is_planar (fmt) != 0;
        const int step = planar ? 1 : channels;
        for (int c = 0; c < numOut; ++c)
        {
            if (out[c] == nullptr)
                continue;
            const uint8_t* data = planar ? frame->extended_data[c] : frame->extended_data[0];
            const int lane = planar ? 0 : c;
            switch (fmt)
            {
                case AV_SAMPLE_FMT_FLTP:
                    std::memcpy (out[c], reinterpret_cast<const float*> (data) + from, sizeof (float) * (size_t) n);
                    break;
                case AV_SAMPLE_FMT_FLT: toFloat<float> (data + lane * 4, step, from, n, out[c], 1.0); break;
                case AV_SAMPLE_FMT_DBL:
                case AV_SAMPLE_FMT_DBLP: toFloat<double> (data + lane * 8, step, from, n, out[c], 1.0); break;
                case AV_SAMPLE_FMT_S16:
                case AV_SAMPLE_FMT_S16P:
                    toFloat<int16_t> (data + lane * 2, step, from, n, out[c], 1.0 / 32768.0);
                    break;
                case AV_SAMPLE_FMT_S32:
                case AV_SAMPLE_FMT_S32P:
                    toFloat<int32_t> (data + lane * 4, step, from, n, out[c], 1.0 / 2147483648.0);
                    break;
                case AV_SAMPLE_FMT_S64:
                case AV_SAMPLE_FMT_S64P:
                    toFloat<int64_t> (data + lane * 8, step, from, n, out[c], 1.0 / 9223372036854775808.0);
                    break;
                case AV_SAMPLE_FMT_U8:
                case AV_SAMPLE_FMT_U8P: toFloat<uint8_t> (data + lane, step, from, n, out[c], 1.0 / 128.0, 128); break;
                default: std::memset (out[c], 0, sizeof (float) * (size_t) n); break;
            }
        }
    }
};

class FfmpegReader final : public juce::AudioFormatReader
{
public:
    FfmpegReader (juce::InputStream* in, std::unique_ptr<Decoder> d, core::ReadCarry&& head, int64_t frames,
                  const juce::String& formatName, int sourceBits)
        : juce::AudioFormatReader (in, formatName), decoder (std::move (d)), carry (std::move (head))
    {
        sampleRate = decoder->sampleRate;
        numChannels = (unsigned int) decoder->channels;
        bitsPerSample = (unsigned int) sourceBits;
        lengthInSamples = frames;
        usesFloatingPointData = true;
        // Opening decoded the first frames, so a read from the start goes on from them.
        positioned = true;
        framesLeft = lengthInSamples + 4 * (int64_t) decoder->sampleRate;
    }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int count) override
    {
        if (! core::clipRead (dest, numDest, offset, start, count))
            return true;
        Target t { reinterpret_cast<float* const*> (dest), std::min (numDest, decoder->channels), offset, start };
        const int64_t rate = decoder->sampleRate;
        // Nothing more than two seconds past the stated length is decoded, nothing past it where it is exact.
        const int64_t wantedEnd = std::min<int64_t> (lengthInSamples + (lengthIsExact ? 0 : 2 * rate), start + count);
        int64_t at = start;
        bool delivered = false;
        if (wantedEnd > start)
        {
            const bool continues = positioned && ! ended && carry.first <= start && start <= carry.last() + 2 * rate;
            const bool useDecoded = positioned && ended && start >= carry.first;
            if (! continues && ! useDecoded)
                position (start);
            if (! timestampPending && at < carry.last())
            {
                const int64_t to = std::min (carry.last(), wantedEnd);
                float* out[64];
                t.pointers (at, out);
                carry.copyTo (out, t.channels, at, to);
                delivered = to > at;
                at = to;
            }
            carry.dropBefore (at);
            while (! failed && ! ended && at < wantedEnd)
                decodeFrame (t, at, wantedEnd, delivered);
        }
        core::clearRead (dest, numDest, offset + (int) (at - start), (int) (start + count - at));
        if (failed)
            return false;
        return ! (ended && ! delivered && start < lengthInSamples);
    }

private:
    /** Where a read writes: the caller's channels, and the index of its first sample. */
    struct Target
    {
        float* const* dest;
        int channels;
        int offset;
        int64_t start;

        float* at (int c, int64_t index) const { return dest[c] + offset + (index - start); }

        void pointers (int64_t index, float** out) const
        {
            for (int c = 0; c < channels; ++c)
                out[c] = dest[c] != nullptr ? at (c, index) : nullptr;
        }
    };

    void position (int64_t start)
    {
        seekTarget = start <= decoder->leadIn() ? 0 : start - decoder->leadIn();
        carry.reset (seekTarget);
        ended = false;
        failed = false;
        positioned = true;
        emptyReads = 1000;
        framesLeft = lengthInSamples + 4 * (int64_t) decoder->sampleRate;
        if (decoder->ogg && seekTarget == 0)
            reopen();
        else if (decoder->seekTo (seekTarget))
        {
            timestampPending = true;
            restamping = decoder->vorbis;
        }
        else
            reopen();
    }

    /** Decoding afresh from the start, for when the container cannot seek or its stamps cannot be trusted. */
    void reopen()
    {
        carry.reset (0);
        timestampPending = false;
        auto fresh = std::make_unique<Decoder>();
        if (! fresh->open (*input) || fresh->channels != decoder->channels || fresh->sampleRate != decoder->sampleRate)
        {
            failed = true;
            return;
        }
        fresh->copyMapping (*decoder);
        fresh->ogg = decoder->ogg;
        fresh->vorbis = decoder->vorbis;
        restamping = false;
        decoder = std::move (fresh);
    }

    /** Decodes one frame: what of it the read wants goes straight to the caller, what lies beyond waits in the
        carry for the next read. The carry is empty here and ends where the decoder stands. */
    void decodeFrame (const Target& t, int64_t& at, int64_t wantedEnd, bool& delivered)
    {
        if (! decoder->receive (failed))
        {
            // A seek the demuxer accepted but could not read from (the stream refused to go there) falls back
            // to decoding from the start once.
            if (timestampPending)
            {
                failed = false;
                reopen();
                return;
            }
            ended = true;
            return;
        }
        const int64_t frames = decoder->frame->nb_samples;
        if (frames == 0)
        {
            av_frame_unref (decoder->frame);
            if (--emptyReads <= 0)
                failed = true;
            return;
        }
        emptyReads = 1000;
        framesLeft -= frames;
        int64_t first = carry.last();
        if (timestampPending)
        {
            timestampPending = false;
            // A demuxer that lands after the lead-in (or gives no stamp) is not trusted with the position.
            if (! decoder->indexOf (decoder->lastStamp, first) || first > seekTarget + decoder->leadIn() / 2)
            {
                av_frame_unref (decoder->frame);
                reopen();
                return;
            }
        }
        // frames before the asked one are only passed over, so each stamp may correct the count; from the first
        // frame a read takes, the frames follow on
        if (restamping)
        {
            int64_t stamped = 0;
            if (decoder->indexOf (decoder->lastStamp, stamped) && stamped <= at)
                first = stamped;
            if (first + frames > at)
                restamping = false;
        }
        const int64_t end = first + frames;
        // a frame that starts past the asked sample leaves the gap silent, as a straight decode counted it
        if (first > at)
        {
            const int64_t gapEnd = std::min (first, wantedEnd);
            for (int c = 0; c < t.channels; ++c)
                if (t.dest[c] != nullptr)
                    std::memset (t.at (c, at), 0, sizeof (float) * (size_t) (gapEnd - at));
            at = gapEnd;
        }
        const int64_t from = std::max (first, at);
        const int64_t to = std::min (end, wantedEnd);
        if (to > from)
        {
            float* out[64];
            t.pointers (from, out);
            decoder->convert (out, t.channels, (int) (from - first), (int) (to - from));
            delivered = true;
            at = to;
        }
        // a frame wholly before the asked sample is passed over; the carry still ends where the decoder stands
        const int64_t keep = std::min (std::max (first, at), end);
        carry.reset (keep);
        if (end > keep)
        {
            float* planes[64];
            carry.grow (decoder->channels, (int) (end - keep), planes);
            decoder->convert (planes, decoder->channels, (int) (keep - first), (int) (end - keep));
        }
        av_frame_unref (decoder->frame);
        if (framesLeft <= 0)
            ended = true;
    }

public:
    bool lengthIsExact = false;

private:
    std::unique_ptr<Decoder> decoder;
    core::ReadCarry carry;
    int64_t seekTarget = 0;
    int64_t framesLeft = 0;
    bool restamping = false;
    int emptyReads = 1000;
    bool positioned = false;
    bool timestampPending = false;
    bool ended = false;
    bool failed = false;
};

/** Frames of the whole stream as the decoder delivers them. The last resort for a container that states no
    usable length. */
int64_t countByDecoding (juce::InputStream& input)
{
    Decoder d;
    if (! d.open (input))
        return -1;
    bool failed = false;
    return d.countRest (failed);
}

/** ADTS states no length, but every frame header carries its duration: demuxing alone gives the exact count. */
int64_t countByDemuxing (juce::InputStream& input)
{
    Decoder d;
    if (! d.open (input))
        return -1;
    const int64_t frameTicks =
        d.codec->frame_size > 0 ? av_rescale_q (d.codec->frame_size, AVRational { 1, d.sampleRate }, d.timeBase) : 0;
    int64_t ticks = 0;
    while (av_read_frame (d.format, d.packet) >= 0)
    {
        if (d.packet->stream_index == d.streamIndex)
            ticks += d.packet->duration > 0 ? d.packet->duration : frameTicks;
        av_packet_unref (d.packet);
    }
    return d.framesOf (ticks);
}

/** The stream's length as the container states it, in frames; -1 when it states none. */
int64_t statedFrames (const Decoder& d)
{
    const auto* st = d.audioStream();
    if (st->duration > 0)
        return d.framesOf (st->duration);
    if (d.format->duration > 0)
        return av_rescale_q (d.format->duration, AV_TIME_BASE_Q, AVRational { 1, d.sampleRate });
    return -1;
}

/** MP4 lists every packet with its place in the file; the first one that lies past the end of a cut file is
    where its audio stops. */
int64_t cutMp4Frames (Decoder& d, int64_t streamBytes)
{
    auto* st = d.audioStream();
    const int entries = avformat_index_get_entries_count (st);
    for (int i = 0; i < entries; ++i)
    {
        const auto* e = avformat_index_get_entry (st, i);
        if (e != nullptr && e->pos + e->size > streamBytes)
            return d.framesOf (e->timestamp);
    }
    return -1;
}

/** Where the stream ends, found by seeking near the stated end and decoding the rest: the container's own
    figure (ASF counts milliseconds, and the decoder drops its start-up frames) is not exact. It is off by a
    tenth of a second at most, so a second before it is enough; a seek that lands past the end fails the count
    and the caller decodes the whole stream. */
int64_t countFromTail (juce::InputStream& input, const Decoder& mapping, int64_t stated)
{
    Decoder d;
    if (stated <= 0 || ! d.open (input))
        return -1;
    d.copyMapping (mapping);
    if (! d.seekTo (std::max<int64_t> (0, stated - (int64_t) d.sampleRate)))
        return -1;
    bool failed = false;
    int64_t end = -1;
    while (d.receive (failed))
    {
        const int64_t frames = d.frame->nb_samples;
        av_frame_unref (d.frame);
        if (frames == 0)
            continue;
        int64_t index = 0;
        if (end < 0)
        {
            if (! d.indexOf (d.lastStamp, index))
                return -1;
            end = index;
        }
        end += frames;
    }
    return failed ? -1 : end;
}

/** The span of the MP4 edit list exactly as the gapless probe counts it: FFmpeg takes the edit's duration at the
    movie time scale, which is often whole milliseconds. -1 without an edit list. */
int64_t editListFrames (juce::InputStream& input, int sampleRate)
{
    core::StreamSource bytes (input);
    core::GaplessInfo info;
    if (! core::readMp4EditList (bytes, info, sampleRate) || info.length <= 0)
        return -1;
    return info.length;
}

/** The length in frames, as the reader counts them: MP4 gives its edit list's span (the priming the reader
    keeps is not part of it), ADTS is counted frame by frame, other containers are measured at their tail. */
int64_t lengthOf (juce::InputStream& input, Decoder& d)
{
    const int64_t stated = statedFrames (d);
    int64_t frames = -1;
    if (d.isMp4())
    {
        const int64_t edit = editListFrames (input, d.sampleRate);
        frames = edit > 0 ? edit : stated;
        const int64_t cut = cutMp4Frames (d, input.getTotalLength());
        if (cut >= 0 && (frames < 0 || cut < frames))
            frames = cut;
        if (frames < 0)
            frames = countByDemuxing (input);
    }
    else if (d.isAdts())
    {
        frames = countByDemuxing (input);
    }
    else
    {
        frames = countFromTail (input, d, stated);
    }
    if (frames < 0)
        frames = countByDecoding (input);
    return frames;
}

//==============================================================================
// Ogg Vorbis and Ogg Opus through libavcodec's decoders. The length follows the Ogg rules the Xiph libraries
// keep (the last page's granule position, less the Opus pre-skip); where FFmpeg's own count of the stream
// disagrees with that, or where it might lay the stream out otherwise (more than two channels, several logical
// streams), the stream is declined and the format's own reader opens it.

uint32_t oggCrc (const uint8_t* data, size_t n, uint32_t crc = 0)
{
    static const auto table = [] {
        std::array<uint32_t, 256> t {};
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    for (size_t i = 0; i < n; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xff];
    return crc;
}

uint64_t littleEndian (const uint8_t* b, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | b[i];
    return v;
}

/** The granule position of the last whole page (its checksum right) of logical stream `serial` that has one;
    -1 when none is found in the last 16 MiB, or when a page of another stream comes after it (a chained file). */
int64_t lastOggGranule (juce::InputStream& input, uint32_t serial)
{
    const int64_t total = input.getTotalLength();
    constexpr int64_t window = 1 << 17; // twice the largest page
    std::vector<uint8_t> bytes;
    for (int64_t end = total; end > 0 && total - end < (16 << 20); end -= window / 2)
    {
        const int64_t from = std::max<int64_t> (0, end - window);
        bytes.resize ((size_t) (end - from));
        if (! input.setPosition (from) || input.read (bytes.data(), (int) bytes.size()) != (int) bytes.size())
            return -1;
        for (int64_t at = (int64_t) bytes.size() - 27; at >= 0; --at)
        {
            const uint8_t* h = bytes.data() + at;
            if (std::memcmp (h, "OggS", 4) != 0 || h[4] != 0)
                continue;
            const int64_t head = 27 + h[26];
            if (at + head > (int64_t) bytes.size())
                continue;
            int64_t body = 0;
            for (int k = 0; k < h[26]; ++k)
                body += h[27 + k];
            if (at + head + body > (int64_t) bytes.size())
                continue;
            const uint8_t zeroed[4] {};
            uint32_t crc = oggCrc (h, 22);
            crc = oggCrc (zeroed, 4, crc);
            crc = oggCrc (h + 26, (size_t) (head - 26 + body), crc);
            if (crc != (uint32_t) littleEndian (h + 22, 4))
                continue;
            if (littleEndian (h + 14, 4) != serial)
                return -1;
            const auto granule = (int64_t) littleEndian (h + 6, 8);
            if (granule >= 0)
                return granule;
        }
        if (from == 0)
            break;
    }
    return -1;
}

} // namespace

juce::AudioFormatReader* createOggReader (juce::InputStream& stream)
{
    uint8_t first[28];
    if (! stream.setPosition (0) || stream.read (first, 28) != 28 || std::memcmp (first, "OggS", 4) != 0)
        return nullptr;
    const auto serial = (uint32_t) littleEndian (first + 14, 4);
    auto decoder = std::make_unique<Decoder>();
    if (! decoder->open (stream) || juce::String (decoder->format->iformat->name) != "ogg"
        || decoder->format->nb_streams != 1 || decoder->channels > 2)
        return nullptr;
    const auto* par = decoder->audioStream()->codecpar;
    const bool opus = par->codec_id == AV_CODEC_ID_OPUS;
    if (! opus && par->codec_id != AV_CODEC_ID_VORBIS)
        return nullptr;
    int64_t preSkip = 0;
    if (opus)
    {
        if (par->extradata == nullptr || par->extradata_size < 19 || std::memcmp (par->extradata, "OpusHead", 8) != 0)
            return nullptr;
        preSkip = (int64_t) littleEndian (par->extradata + 10, 2);
    }
    decoder->ogg = true;
    decoder->vorbis = ! opus;
    core::ReadCarry head;
    bool failed = false;
    if (! decoder->start (head, failed))
        return nullptr;
    const int64_t granule = lastOggGranule (stream, serial);
    const int64_t frames = granule - preSkip;
    if (granule < 0 || frames < 1)
        return nullptr;
    // FFmpeg trims the end of an Opus stream by its granule, as libopusfile does, but not that of Vorbis: there
    // it decodes at most one block more, which the stated length leaves out
    const int64_t counted = countFromTail (stream, *decoder, frames);
    if ((opus ? counted != frames : (counted < frames || counted - frames > 8192))
        || ! stream.setPosition (decoder->io->pos))
        return nullptr;
    auto* reader = new FfmpegReader (&stream, std::move (decoder), std::move (head), frames,
                                     opus ? "Opus file" : "Ogg-Vorbis file", opus ? 32 : 16);
    reader->lengthIsExact = true;
    return reader;
}

void useFfmpegOggDecoders (juce::AudioFormatManager& formats)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        const auto name = format->getFormatName();
        auto* choice = dynamic_cast<core::AlternativeDecoder*> (format);
        if (choice == nullptr || (name != "Ogg-Vorbis file" && name != "Opus file"))
            continue;
        choice->useDecoder ([name] (juce::InputStream& stream) -> juce::AudioFormatReader* {
            std::unique_ptr<juce::AudioFormatReader> reader (createOggReader (stream));
            // a reader of the other Ogg codec is not this format's; the stream stays the caller's
            if (reader != nullptr && reader->getFormatName() != name)
            {
                reader->input = nullptr;
                return nullptr;
            }
            return reader.release();
        });
    }
}

bool looksLikeMediaFoundationFile (juce::InputStream& stream)
{
    const int64_t total = stream.getTotalLength();
    uint8_t b[24];
    if (total < 24 || ! stream.setPosition (0) || stream.read (b, 24) != 24)
        return false;
    static const uint8_t asf[16] = { 0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                     0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C };
    if (std::memcmp (b, asf, 16) == 0)
    {
        uint64_t size = 0;
        for (int i = 7; i >= 0; --i)
            size = (size << 8) | b[16 + i];
        return size <= (uint64_t) total;
    }
    if (isAdts (b))
        return true;
    if (std::memcmp (b, "ID3", 3) == 0)
    {
        const int64_t p =
            (int64_t) (((b[6] & 0x7F) << 21) | ((b[7] & 0x7F) << 14) | ((b[8] & 0x7F) << 7) | (b[9] & 0x7F)) + 10;
        uint8_t s[2];
        return p + 2 <= total && stream.setPosition (p) && stream.read (s, 2) == 2 && isAdts (s);
    }
    static const char* types[] = { "ftyp", "moov", "mdat", "free", "skip", "wide",
                                   "pnot", "uuid", "moof", "sidx", "styp", "meta" };
    bool mp4 = false;
    for (auto* t : types)
        mp4 = mp4 || std::memcmp (b + 4, t, 4) == 0;
    if (! mp4)
        return false;
    return topLevelBox (stream, "moov") == 1;
}

MediaFoundationAudioFormat::MediaFoundationAudioFormat()
    : juce::AudioFormat ("Media Foundation",
                         juce::StringArray { ".m4a", ".aac", ".mp4", ".alac", ".wma", ".asf", ".m4b" })
{}

MediaFoundationAudioFormat::~MediaFoundationAudioFormat() = default;

juce::Array<int> MediaFoundationAudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
}

juce::Array<int> MediaFoundationAudioFormat::getPossibleBitDepths()
{
    return { 16, 24, 32 };
}

juce::AudioFormatReader* MediaFoundationAudioFormat::createReaderFor (juce::InputStream* stream,
                                                                      bool deleteStreamIfOpeningFails)
{
    if (stream == nullptr)
        return nullptr;
    auto fail = [&]() -> juce::AudioFormatReader* {
        if (deleteStreamIfOpeningFails)
            delete stream;
        return nullptr;
    };
    if (! looksLikeMediaFoundationFile (*stream))
        return fail();
    auto decoder = std::make_unique<Decoder>();
    if (! decoder->open (*stream))
        return fail();
    core::ReadCarry head;
    bool failed = false;
    if (! decoder->start (head, failed))
        return fail();
    // Measuring reads the stream through decoders of its own; the reader's decoder goes on where it was.
    const int64_t frames = lengthOf (*stream, *decoder);
    if (frames < 1 || ! stream->setPosition (decoder->io->pos))
        return fail();
    const auto* par = decoder->audioStream()->codecpar;
    const double seconds = (double) frames / decoder->sampleRate;
    const int64_t bytes = stream->getTotalLength();
    double bps = 0.0;
    if (isLossless (par->codec_id) && bytes > 0)
        bps = (double) bytes * 8.0 / seconds;
    else if (par->bit_rate > 0)
        bps = (double) par->bit_rate;
    else if (bytes > 0)
        bps = (double) bytes * 8.0 / seconds;
    int bits = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : par->bits_per_coded_sample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        bits = 16;
    auto* reader = new FfmpegReader (stream, std::move (decoder), std::move (head), frames, "Media Foundation", bits);
    reader->metadataValues.set ("codec", codecName (par->codec_id));
    reader->metadataValues.set ("bitrate", juce::String ((int) std::lround (bps / 1000.0)));
    return reader;
}

void addMediaFoundationFormat (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new MediaFoundationAudioFormat(), false);
    useFfmpegOggDecoders (formats);
    core::setAacDecoderFactory (&makeMfAacDecoder);
}

} // namespace tavelin::platform
