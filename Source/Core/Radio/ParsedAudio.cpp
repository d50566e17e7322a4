/*
 * Cuts compressed frames out of a byte stream and decodes them one at a time into left and right
 * floats. Bytes go from the stream into a 4096-byte window, through FFmpeg's parser into a packet,
 * through the decoder into a frame, and then into the caller's block. The decoder is opened late,
 * from the first usable packet, because the layer of MPEG audio decides which one is needed. One
 * state object holds the window, the FFmpeg handles and the flags that make an end or a failure
 * last across calls.
 */
#include "ParsedAudio.h"

#include "Source/Core/Audio/GaplessProbe.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>

namespace tavelin::core
{

namespace
{
const AVCodec* mpegDecoderFor (int layer)
{
    // the floating-point decoders, as for files: FFmpeg's default for Layer II rounds to 16 bits
    const char* name = layer == 3 ? "mp3float" : layer == 2 ? "mp2float" : "mp1float";
    if (const auto* c = avcodec_find_decoder_by_name (name))
        return c;
    return avcodec_find_decoder (layer == 3 ? AV_CODEC_ID_MP3 : layer == 2 ? AV_CODEC_ID_MP2 : AV_CODEC_ID_MP1);
}

// Planar formats keep one plane per channel. Interleaved ones keep everything in data[0], so in
// stereo channel 1 of sample 3 sits at 3 * 2 + 1 = 7. Integers are divided by their full scale, so
// a 16-bit -32768 becomes -1.0. A format not listed reads as silence.
float sampleAt (const AVFrame& f, int channel, int i)
{
    const int channels = f.ch_layout.nb_channels;
    switch ((AVSampleFormat) f.format)
    {
        case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float*> (f.extended_data[channel])[i];
        case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*> (f.data[0])[i * channels + channel];
        case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const int16_t*> (f.extended_data[channel])[i] / 32768.0f;
        case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*> (f.data[0])[i * channels + channel] / 32768.0f;
        // Divided as a double and narrowed last, since a float's 24-bit mantissa cannot hold every
        // 32-bit value.
        case AV_SAMPLE_FMT_S32P:
            return (float) (reinterpret_cast<const int32_t*> (f.extended_data[channel])[i] / 2147483648.0);
        case AV_SAMPLE_FMT_S32:
            return (float) (reinterpret_cast<const int32_t*> (f.data[0])[i * channels + channel] / 2147483648.0);
        default: return 0.0f;
    }
}
} // namespace

struct ParsedAudio::State
{
    RollingStream& stream;
    Codec codec;
    AVCodecParserContext* parser = nullptr;
    AVCodecContext* parseContext = nullptr; // what the parser learns; the decoder has its own
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<uint8_t> input;
    // The bytes from inputAt up to inputEnd are read but not yet parsed. Both start at 0, so the
    // first nextPacket reads from the stream.
    size_t inputAt = 0;
    bool started = false;
    bool sourceEnded = false;
    bool flushed = false;
    // Set on failures that no later call can mend; next then answers ended without touching
    // FFmpeg.
    bool broken = false;
    // Grows with each read in nextPacket and goes back to 0 when takeFrame delivers samples.
    int64_t bytesSinceAudio = 0;

    State (RollingStream& s, Codec c) : stream (s), codec (c)
    {
        // The parser registered for MP3 cuts frames of all three MPEG audio layers.
        parser = av_parser_init (codec == Codec::aac ? AV_CODEC_ID_AAC : AV_CODEC_ID_MP3);
        parseContext = avcodec_alloc_context3 (nullptr);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        broken = parser == nullptr || parseContext == nullptr || packet == nullptr || frame == nullptr;
        // FFmpeg's parsers may read a little past the end of their input, hence the padding after
        // the 4096 usable bytes.
        input.resize (4096 + AV_INPUT_BUFFER_PADDING_SIZE);
    }

    ~State()
    {
        av_parser_close (parser);
        avcodec_free_context (&parseContext);
        avcodec_free_context (&decoder);
        av_packet_free (&packet);
        av_frame_free (&frame);
    }

    /** A tag in front of the first frame is not audio; the parser would take its bytes for a damaged frame. */
    void skipLeadingTag()
    {
        const auto head = stream.peek();
        if (head.size() < 10 || std::memcmp (head.data(), "ID3", 3) != 0)
            return;
        // The size has 7 bits in each of four bytes: 00 00 02 01 gives (2 << 7) | 1 = 257. It
        // leaves out the 10-byte header, and the 10-byte footer that flag 0x10 announces, so both
        // are added: 267 bytes to skip without a footer.
        int64_t size = ((head[6] & 0x7F) << 21) | ((head[7] & 0x7F) << 14) | ((head[8] & 0x7F) << 7) | (head[9] & 0x7F);
        size += 10 + ((head[5] & 0x10) != 0 ? 10 : 0);
        uint8_t scratch[4096];
        while (size > 0)
        {
            const int got = stream.read (scratch, (int) std::min<int64_t> (size, (int64_t) sizeof (scratch)));
            if (got <= 0)
                break;
            size -= got;
        }
    }

    // Opens the decoder that serves the rest of the stream. False has two meanings, which next
    // tells apart by `broken`: unset, this packet was no frame head and a later one may do; set,
    // no decoder can be had.
    bool openDecoder (const uint8_t* data, int size)
    {
        const AVCodec* found = nullptr;
        if (codec == Codec::aac)
            found = avcodec_find_decoder (AV_CODEC_ID_AAC);
        else
        {
            MpegHeader header;
            if (size < 4 || ! parseMpegHeader (data, header))
                return false; // not a frame head: wait for one
            found = mpegDecoderFor (header.layer);
        }
        if (found == nullptr || (decoder = avcodec_alloc_context3 (found)) == nullptr)
        {
            broken = true;
            return false;
        }
        // Only a wish, which a decoder may ignore; takeFrame therefore checks the format of each
        // frame.
        decoder->request_sample_fmt = AV_SAMPLE_FMT_FLTP;
        if (avcodec_open2 (decoder, found, nullptr) < 0)
        {
            broken = true;
            avcodec_free_context (&decoder);
        }
        return decoder != nullptr;
    }

    /** The next parsed frame into `packet`; false at the end of the stream. */
    bool nextPacket()
    {
        for (;;)
        {
            if (inputAt >= inputEnd)
            {
                // endless bytes that never decode would grow the parser's buffer without bound
                if (bytesSinceAudio > silentByteLimit)
                    return false;
                if (sourceEnded)
                {
                    if (flushed)
                        return false;
                    // Parsers often hold the last frame back until they see what follows it. Empty
                    // input tells this one that nothing will, and the flag keeps that from being
                    // asked twice.
                    flushed = true;
                    uint8_t* out = nullptr;
                    int outSize = 0;
                    av_parser_parse2 (parser, parseContext, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE,
                                      0);
                    if (outSize > 0)
                        return lend (out, outSize);
                    return false;
                }
                const int got = stream.read (input.data(), 4096);
                if (got <= 0)
                {
                    // An empty or failed read is taken as the end for good; the loop then goes
                    // round once more to flush the parser.
                    sourceEnded = true;
                    continue;
                }
                // Cleared right behind the bytes just read, because a short read leaves older
                // bytes of the window there.
                std::memset (input.data() + got, 0, AV_INPUT_BUFFER_PADDING_SIZE);
                inputAt = 0;
                inputEnd = (size_t) got;
                // With full reads of 4096 bytes the count stands at 1048576 after 256 reads, which
                // is not yet over the limit; the 257th takes it over, and the next refill is
                // refused.
                bytesSinceAudio += got;
            }
            uint8_t* out = nullptr;
            int outSize = 0;
            const int used = av_parser_parse2 (parser, parseContext, &out, &outSize, input.data() + inputAt,
                                               (int) (inputEnd - inputAt), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0)
            {
                broken = true;
                return false;
            }
            // The parser may stop early when a frame is complete. What it left stays in the window
            // for the next call.
            inputAt += (size_t) used;
            if (outSize > 0)
                return lend (out, outSize);
        }
    }

    // Copies the parser's bytes into `packet`, as they stay valid only until the next parse.
    // av_new_packet also allocates the padding the decoder needs behind them.
    bool lend (uint8_t* data, int size)
    {
        av_packet_unref (packet);
        if (av_new_packet (packet, size) < 0)
        {
            broken = true;
            return false;
        }
        std::memcpy (packet->data, data, (size_t) size);
        return true;
    }

    // Moves the decoder's next frame with samples into `block`, passing over empty ones. False
    // means the decoder has none ready; `block` is then left as it was, which callers can rely on.
    bool takeFrame (Block& block)
    {
        while (avcodec_receive_frame (decoder, frame) == 0)
        {
            const int n = frame->nb_samples;
            const int channels = frame->ch_layout.nb_channels;
            if (n > 0 && channels > 0)
            {
                block.left.resize ((size_t) n);
                block.right.resize ((size_t) n);
                // Mono fills both sides from channel 0; channels beyond the second are dropped.
                const int second = channels > 1 ? 1 : 0;
                if (frame->format == AV_SAMPLE_FMT_FLTP)
                {
                    std::memcpy (block.left.data(), frame->extended_data[0], sizeof (float) * (size_t) n);
                    std::memcpy (block.right.data(), frame->extended_data[second], sizeof (float) * (size_t) n);
                }
                else
                    for (int i = 0; i < n; ++i)
                    {
                        block.left[(size_t) i] = sampleAt (*frame, 0, i);
                        block.right[(size_t) i] = sampleAt (*frame, second, i);
                    }
                block.frames = n;
                block.channels = channels;
                block.sampleRate = frame->sample_rate > 0 ? frame->sample_rate : decoder->sample_rate;
                av_frame_unref (frame);
                bytesSinceAudio = 0;
                return true;
            }
            av_frame_unref (frame);
        }
        return false;
    }

    size_t inputEnd = 0;
};

ParsedAudio::ParsedAudio (RollingStream& stream, Codec codec) : state (std::make_unique<State> (stream, codec)) {}

ParsedAudio::~ParsedAudio() = default;

// The stream's position less what waits in the window: after one read of 4096 bytes of which the
// parser took 417, 4096 - 3679 = 417.
int64_t ParsedAudio::consumedBytes() const
{
    const auto& s = *state;
    return s.stream.getPosition() - (int64_t) (s.inputEnd - s.inputAt);
}

ParsedAudio::Result ParsedAudio::next (Block& block, int packetLimit)
{
    auto& s = *state;
    if (s.broken)
        return Result::ended;
    // The constructor reads nothing; the tag is looked for once, on the first call, while the
    // stream still stands at its start.
    if (! s.started)
    {
        s.started = true;
        s.skipLeadingTag();
    }
    for (int sent = 0; sent < packetLimit;)
    {
        // Taken before anything new is sent, as one packet can yield several frames and a decoder
        // with output waiting may refuse more input.
        if (s.decoder != nullptr && s.takeFrame (block))
            return Result::audio;
        if (! s.nextPacket())
            return Result::ended;
        if (s.decoder == nullptr && ! s.openDecoder (s.packet->data, s.packet->size))
        {
            if (s.broken)
                return Result::ended;
            // Packets dropped before the decoder opens count too, so junk cannot hold the caller
            // past packetLimit.
            ++sent;
            continue;
        }
        ++sent;
        // a damaged frame is passed over; the next one decodes on its own
        avcodec_send_packet (s.decoder, s.packet);
    }
    // The loop ends right after a send, so the last packet's frame is fetched here. With a
    // packetLimit of 1 this is the only place a newly sent packet can give sound.
    if (s.decoder != nullptr && s.takeFrame (block))
        return Result::audio;
    return Result::nothing;
}

} // namespace tavelin::core
