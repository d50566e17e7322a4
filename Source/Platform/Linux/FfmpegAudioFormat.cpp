#include "Source/Platform/MediaFoundationAudioFormat.h"

#include "Source/Core/Audio/GaplessProbe.h"
#include "Source/Core/Audio/ReadWindow.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cstring>
#include <numeric>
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

/** One open demuxer/decoder/resampler chain over a borrowed stream. Reading happens on one thread at a time, and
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
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    int channels = 0;
    int sampleRate = 0;
    AVRational timeBase { 1, 1 };
    bool drained = false;

    // How stamps map to frame indices; set once by start() and copied to a reopened decoder.
    bool stampsUsable = false;
    int64_t originFrames = 0;
    int64_t firstStamp = AV_NOPTS_VALUE; // of the stream's first packet, where a seek to the start goes
    int64_t blockFrames = 0; // > 0 only when a stamp is coarser than one frame
    int64_t lastStamp = AV_NOPTS_VALUE; // of the frame decodeInto delivered last

    ~Decoder()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        swr_free (&swr);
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
        // same file. Other containers have no such probe, so the decoder's own skip applies there.
        if (isMp4())
            codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
        return avcodec_open2 (codec, decoder, nullptr) >= 0;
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
    bool start (std::vector<float>& head, bool& failed)
    {
        const bool coarse = (int64_t) timeBase.num * sampleRate > (int64_t) timeBase.den;
        int64_t block = 0;
        int64_t headStamp = AV_NOPTS_VALUE;
        for (int frames = 0; frames < (coarse ? 8 : 1);)
        {
            const auto before = head.size();
            if (! decodeInto (head, failed))
                break;
            const auto got = (int64_t) ((head.size() - before) / (size_t) channels);
            if (got == 0)
                continue;
            if (frames++ == 0)
                headStamp = lastStamp;
            block = std::gcd (block, got);
        }
        if (head.empty())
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
        if (av_seek_frame (format, streamIndex, stamp, AVSEEK_FLAG_BACKWARD) < 0)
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
        if (swr != nullptr && swr_init (swr) < 0)
            swr_free (&swr);
        drained = false;
        lastStamp = AV_NOPTS_VALUE;
        return true;
    }

    /** Appends the next decoded frame as interleaved float; false at the end or on an error. */
    bool decodeInto (std::vector<float>& out, bool& failed)
    {
        for (;;)
        {
            const int r = avcodec_receive_frame (codec, frame);
            if (r == 0)
            {
                lastStamp = frame->best_effort_timestamp;
                if (! convert (out))
                {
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

    bool convert (std::vector<float>& out)
    {
        if (frame->nb_samples <= 0)
        {
            av_frame_unref (frame);
            return true;
        }
        if (swr == nullptr)
        {
            if (swr_alloc_set_opts2 (&swr, &frame->ch_layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, &frame->ch_layout,
                                     (AVSampleFormat) frame->format, frame->sample_rate, 0, nullptr)
                    < 0
                || swr_init (swr) < 0)
                return false;
        }
        if (frame->ch_layout.nb_channels != channels)
            return false;
        const auto old = out.size();
        out.resize (old + (size_t) frame->nb_samples * (size_t) channels);
        uint8_t* dest[1] = { reinterpret_cast<uint8_t*> (out.data() + old) };
        const int n =
            swr_convert (swr, dest, frame->nb_samples, (const uint8_t**) frame->extended_data, frame->nb_samples);
        av_frame_unref (frame);
        if (n < 0)
            return false;
        out.resize (old + (size_t) n * (size_t) channels);
        return true;
    }
};

class FfmpegReader final : public juce::AudioFormatReader
{
public:
    FfmpegReader (juce::InputStream* in, std::unique_ptr<Decoder> d, std::vector<float> head, int64_t frames,
                  const juce::String& codecText, int bitrate, int sourceBits)
        : juce::AudioFormatReader (in, "Media Foundation"), decoder (std::move (d)), decoded (std::move (head))
    {
        sampleRate = decoder->sampleRate;
        numChannels = (unsigned int) decoder->channels;
        bitsPerSample = (unsigned int) sourceBits;
        lengthInSamples = frames;
        usesFloatingPointData = true;
        metadataValues.set ("codec", codecText);
        metadataValues.set ("bitrate", juce::String (bitrate));
        // Opening decoded the first frames, so a read from the start goes on from them.
        positioned = true;
        framesLeft = lengthInSamples + 4 * (int64_t) decoder->sampleRate;
    }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int count) override
    {
        if (! core::clearAndClipRead (dest, numDest, offset, start, count))
            return true;
        const int64_t rate = decoder->sampleRate;
        // Nothing more than two seconds past the stated length is decoded.
        const int64_t wantedEnd = std::min<int64_t> (lengthInSamples + 2 * rate, start + count);
        if (wantedEnd <= start)
            return true;
        const bool continues = positioned && ! ended && bufferStart <= start && start <= decodedEnd() + 2 * rate;
        const bool useDecoded = positioned && ended && start >= bufferStart;
        if (! continues && ! useDecoded)
            position (start);
        while (! failed && ! ended && (timestampPending || decodedEnd() < wantedEnd))
            decodeChunk (start);

        const int64_t from = std::max<int64_t> (start, bufferStart);
        const int64_t to = std::min (decodedEnd(), wantedEnd);
        const int channels = decoder->channels;
        for (int64_t f = from; f < to; ++f)
        {
            const float* frameData = decoded.data() + (size_t) (f - bufferStart) * (size_t) channels;
            for (int c = 0; c < std::min (numDest, channels); ++c)
                if (dest[c] != nullptr)
                    reinterpret_cast<float*> (dest[c])[offset + (f - start)] = frameData[c];
        }
        if (to > from)
            dropBefore (to);
        if (failed)
            return false;
        return ! (ended && to <= from && start < lengthInSamples);
    }

private:
    int64_t decodedEnd() const { return bufferStart + (int64_t) (decoded.size() / (size_t) decoder->channels); }

    void dropBefore (int64_t frameIndex)
    {
        const int channels = decoder->channels;
        const int64_t n = std::min<int64_t> (frameIndex - bufferStart, (int64_t) (decoded.size() / (size_t) channels));
        if (n <= 0)
            return;
        decoded.erase (decoded.begin(), decoded.begin() + (ptrdiff_t) (n * channels));
        bufferStart += n;
    }

    void position (int64_t start)
    {
        seekTarget = start <= leadInFrames ? 0 : start - leadInFrames;
        decoded.clear();
        ended = false;
        failed = false;
        positioned = true;
        emptyReads = 1000;
        framesLeft = lengthInSamples + 4 * (int64_t) decoder->sampleRate;
        if (decoder->seekTo (seekTarget))
        {
            bufferStart = seekTarget;
            timestampPending = true;
        }
        else
        {
            reopen();
        }
    }

    /** Decoding afresh from the start, for when the container cannot seek or its stamps cannot be trusted. */
    void reopen()
    {
        decoded.clear();
        bufferStart = 0;
        timestampPending = false;
        auto fresh = std::make_unique<Decoder>();
        if (! fresh->open (*input) || fresh->channels != decoder->channels || fresh->sampleRate != decoder->sampleRate)
        {
            failed = true;
            return;
        }
        fresh->copyMapping (*decoder);
        decoder = std::move (fresh);
    }

    void decodeChunk (int64_t keepFrom)
    {
        chunk.clear();
        if (! decoder->decodeInto (chunk, failed))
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
        const auto frames = (int64_t) (chunk.size() / (size_t) decoder->channels);
        if (frames == 0)
        {
            if (--emptyReads <= 0)
                failed = true;
            return;
        }
        emptyReads = 1000;
        framesLeft -= frames;
        if (timestampPending)
        {
            timestampPending = false;
            int64_t index = 0;
            // A demuxer that lands after the lead-in (or gives no stamp) is not trusted with the position.
            if (! decoder->indexOf (decoder->lastStamp, index) || index > seekTarget + leadInFrames / 2)
            {
                reopen();
                return;
            }
            decoded.clear();
            bufferStart = index;
        }
        decoded.insert (decoded.end(), chunk.begin(), chunk.end());
        if (framesLeft <= 0)
            ended = true;
        dropBefore (keepFrom);
    }

    std::unique_ptr<Decoder> decoder;
    std::vector<float> decoded; // interleaved, starting at bufferStart
    std::vector<float> chunk;
    int64_t bufferStart = 0;
    int64_t seekTarget = 0;
    int64_t framesLeft = 0;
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
    std::vector<float> scratch;
    bool failed = false;
    int64_t frames = 0;
    while (d.decodeInto (scratch, failed))
    {
        frames += (int64_t) (scratch.size() / (size_t) d.channels);
        scratch.clear();
    }
    return frames;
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
    figure (ASF counts milliseconds, and the decoder drops its start-up frames) is not exact. */
int64_t countFromTail (juce::InputStream& input, const Decoder& mapping, int64_t stated)
{
    Decoder d;
    if (stated <= 0 || ! d.open (input))
        return -1;
    d.copyMapping (mapping);
    if (! d.seekTo (std::max<int64_t> (0, stated - 3 * (int64_t) d.sampleRate)))
        return -1;
    std::vector<float> scratch;
    bool failed = false;
    int64_t end = -1;
    while (d.decodeInto (scratch, failed))
    {
        const auto frames = (int64_t) (scratch.size() / (size_t) d.channels);
        scratch.clear();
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
} // namespace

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
    int64_t offset = 0;
    for (int i = 0; i < 4096 && offset + 8 <= total; ++i)
    {
        uint8_t h[16] {};
        if (! stream.setPosition (offset))
            return false;
        const int got = stream.read (h, 16);
        if (got < 8)
            return false;
        uint64_t size = bigEndian (h, 4);
        if (size == 1)
        {
            if (got < 16)
                return false;
            size = bigEndian (h + 8, 8);
        }
        else if (size == 0)
            size = (uint64_t) (total - offset);
        if (size < 8 || size > (uint64_t) (total - offset))
            return false;
        if (std::memcmp (h + 4, "moov", 4) == 0)
            return true;
        offset += (int64_t) size;
    }
    return false;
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
    std::vector<float> head;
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
    return new FfmpegReader (stream, std::move (decoder), std::move (head), frames, codecName (par->codec_id),
                             (int) std::lround (bps / 1000.0), bits);
}

void addMediaFoundationFormat (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new MediaFoundationAudioFormat(), false);
}

} // namespace tavelin::platform
