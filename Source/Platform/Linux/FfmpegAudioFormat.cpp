#include "Source/Platform/MediaFoundationAudioFormat.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cstring>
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

bool isAdts (const uint8_t* b) { return b[0] == 0xFF && (b[1] & 0xF6) == 0xF0; }

juce::String codecName (AVCodecID id)
{
    switch (id)
    {
        case AV_CODEC_ID_AAC: case AV_CODEC_ID_AAC_LATM: return "AAC";
        case AV_CODEC_ID_ALAC: return "ALAC";
        case AV_CODEC_ID_FLAC: return "FLAC";
        case AV_CODEC_ID_MP3: case AV_CODEC_ID_MP2: return "MP3";
        case AV_CODEC_ID_OPUS: return "Opus";
        case AV_CODEC_ID_WMALOSSLESS: return "WMA Lossless";
        case AV_CODEC_ID_WMAV1: case AV_CODEC_ID_WMAV2: case AV_CODEC_ID_WMAPRO: case AV_CODEC_ID_WMAVOICE: return "WMA";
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

/** One open demuxer/decoder/resampler chain over a borrowed stream. Reading happens on one thread at a time, and
    FFmpeg calls the I/O callbacks on that same thread, so the stream needs no lock. */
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
    bool drained = false;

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
        codec = avcodec_alloc_context3 (decoder);
        if (codec == nullptr || avcodec_parameters_to_context (codec, format->streams[streamIndex]->codecpar) < 0)
            return false;
        codec->pkt_timebase = format->streams[streamIndex]->time_base;
        // MP4 priming stays in the output: playback drops the encoder delay the gapless probe reads from the
        // same file. Other containers have no such probe, so the decoder's own skip applies there.
        if (juce::String (format->iformat->name).contains ("mp4"))
            codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
        if (avcodec_open2 (codec, decoder, nullptr) < 0)
            return false;
        channels = codec->ch_layout.nb_channels;
        if (channels < 1 || channels > 64 || codec->sample_rate < 1000)
            return false;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        return packet != nullptr && frame != nullptr;
    }

    /** Appends the next decoded frames as interleaved float; false at the end or on an error. */
    bool decodeInto (std::vector<float>& out, bool& failed)
    {
        for (;;)
        {
            const int r = avcodec_receive_frame (codec, frame);
            if (r == 0)
            {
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
                // A damaged packet is skipped, as players do, rather than ending the track.
                avcodec_send_packet (codec, packet);
            }
            av_packet_unref (packet);
        }
    }

    bool convert (std::vector<float>& out)
    {
        if (frame->nb_samples <= 0)
            return true;
        if (swr == nullptr)
        {
            if (swr_alloc_set_opts2 (&swr, &frame->ch_layout, AV_SAMPLE_FMT_FLT, frame->sample_rate,
                                     &frame->ch_layout, (AVSampleFormat) frame->format, frame->sample_rate,
                                     0, nullptr) < 0
                || swr_init (swr) < 0)
                return false;
        }
        if (frame->ch_layout.nb_channels != channels)
            return false;
        const auto old = out.size();
        out.resize (old + (size_t) frame->nb_samples * (size_t) channels);
        uint8_t* dest[1] = { reinterpret_cast<uint8_t*> (out.data() + old) };
        const int n = swr_convert (swr, dest, frame->nb_samples, (const uint8_t**) frame->extended_data,
                                   frame->nb_samples);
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
    FfmpegReader (juce::InputStream* in, std::unique_ptr<Decoder> d, int64_t frames, int64_t decodable,
                  const juce::String& codecText, int bitrate, int sourceBits)
        : juce::AudioFormatReader (in, "Media Foundation"), decoder (std::move (d)), decodableFrames (decodable)
    {
        sampleRate = decoder->codec->sample_rate;
        numChannels = (unsigned int) decoder->channels;
        bitsPerSample = (unsigned int) sourceBits;
        lengthInSamples = frames;
        usesFloatingPointData = true;
        metadataValues.set ("codec", codecText);
        metadataValues.set ("bitrate", juce::String (bitrate));
    }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int count) override
    {
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                std::memset (dest[c] + offset, 0, sizeof (float) * (size_t) count);
        if (count <= 0 || start + count <= 0)
            return true;
        const int channels = decoder->channels;
        // Up to two seconds past the stated length are served, so a player that skips the priming can still
        // read the stated number of frames after it.
        const int64_t limit = std::min<int64_t> (decodableFrames, lengthInSamples + 2 * (int64_t) sampleRate);
        const int64_t endWanted = std::min<int64_t> (start + count, limit);
        if (start >= endWanted)
            return true;
        // Decoding forward from the start is the only way that is sample-exact for every codec and container
        // (priming, edit lists, WMA blocks); a request behind the decoded range rewinds.
        if (start < bufferStart && ! rewind())
            return false;
        while (! ended && bufferStart + (int64_t) (decoded.size() / (size_t) channels) < endWanted)
        {
            if (! decoder->decodeInto (decoded, failed))
                ended = true;
            dropBefore (std::max<int64_t> (start, 0));
        }
        const int64_t have = bufferStart + (int64_t) (decoded.size() / (size_t) channels);
        const int64_t from = std::max<int64_t> ({ start, bufferStart, 0 });
        const int64_t to = std::min (have, endWanted);
        for (int64_t f = from; f < to; ++f)
        {
            const float* frameData = decoded.data() + (size_t) (f - bufferStart) * (size_t) channels;
            for (int c = 0; c < std::min (numDest, channels); ++c)
                if (dest[c] != nullptr)
                    reinterpret_cast<float*> (dest[c])[offset + (f - start)] = frameData[c];
        }
        dropBefore (to);
        return ! failed;
    }

private:
    void dropBefore (int64_t frameIndex)
    {
        const int channels = decoder->channels;
        const int64_t n = std::min<int64_t> (frameIndex - bufferStart, (int64_t) (decoded.size() / (size_t) channels));
        if (n <= 0)
            return;
        decoded.erase (decoded.begin(), decoded.begin() + (ptrdiff_t) (n * channels));
        bufferStart += n;
    }

    bool rewind()
    {
        auto fresh = std::make_unique<Decoder>();
        if (! fresh->open (*input) || fresh->channels != decoder->channels
            || fresh->codec->sample_rate != decoder->codec->sample_rate)
        {
            failed = true;
            return false;
        }
        decoder = std::move (fresh);
        decoded.clear();
        bufferStart = 0;
        ended = false;
        failed = false;
        return true;
    }

    std::unique_ptr<Decoder> decoder;
    int64_t decodableFrames = 0;
    std::vector<float> decoded;
    int64_t bufferStart = 0;
    bool ended = false;
    bool failed = false;
};

/** Frames of the whole stream as the decoder delivers them, after priming and edit lists. Counting packets
    alone cannot see the trim, so the stream is decoded once. */
int64_t countFrames (juce::InputStream& input)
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
        const int64_t p = (int64_t) (((b[6] & 0x7F) << 21) | ((b[7] & 0x7F) << 14) | ((b[8] & 0x7F) << 7) | (b[9] & 0x7F)) + 10;
        uint8_t s[2];
        return p + 2 <= total && stream.setPosition (p) && stream.read (s, 2) == 2 && isAdts (s);
    }
    static const char* types[] = { "ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "uuid", "moof", "sidx", "styp", "meta" };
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
    : juce::AudioFormat ("Media Foundation", juce::StringArray { ".m4a", ".aac", ".mp4", ".alac", ".wma", ".asf", ".m4b" })
{
}

MediaFoundationAudioFormat::~MediaFoundationAudioFormat() = default;

juce::Array<int> MediaFoundationAudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
}

juce::Array<int> MediaFoundationAudioFormat::getPossibleBitDepths() { return { 16, 24, 32 }; }

juce::AudioFormatReader* MediaFoundationAudioFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    if (stream == nullptr)
        return nullptr;
    auto fail = [&]() -> juce::AudioFormatReader*
    {
        if (deleteStreamIfOpeningFails)
            delete stream;
        return nullptr;
    };
    if (! looksLikeMediaFoundationFile (*stream))
        return fail();
    int64_t frames = countFrames (*stream);
    if (frames < 1)
        return fail();
    auto decoder = std::make_unique<Decoder>();
    if (! decoder->open (*stream))
        return fail();
    const auto* st = decoder->format->streams[decoder->streamIndex];
    const auto* par = st->codecpar;
    // MP4 states the playable span in its edit list (without priming and padding); that is the length.
    const int64_t decodable = frames;
    if (juce::String (decoder->format->iformat->name).contains ("mp4") && st->duration > 0)
    {
        const int64_t stated = av_rescale_q (st->duration, st->time_base, AVRational { 1, decoder->codec->sample_rate });
        if (stated > 0)
            frames = std::min (frames, stated);
    }
    const double seconds = (double) frames / decoder->codec->sample_rate;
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
    return new FfmpegReader (stream, std::move (decoder), frames, decodable, codecName (par->codec_id),
                             (int) std::lround (bps / 1000.0), bits);
}

void addMediaFoundationFormat (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new MediaFoundationAudioFormat(), false);
}

} // namespace tavelin::platform
