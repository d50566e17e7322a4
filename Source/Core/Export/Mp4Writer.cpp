/*
 * Encodes raw pictures and float sound and muxes them into one file through FFmpeg. Opening checks
 * the settings, builds the container, encoders and reusable frames, and writes the header. Each
 * picture is then copied, sent and drained into the file at once, while sound is dithered to 16
 * bits and gathered until an encoder frame is full. Finishing sends the partial sound frame,
 * flushes both encoders and writes the trailer. A single release routine frees everything on
 * failure, finish and close, so it has to cope with a half-built state.
 */
#include "Mp4Writer.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tavelin::core
{

namespace
{
constexpr const char* videoEncoderName = "libx264";
constexpr const char* audioEncoderName = "aac";
constexpr const char* missingText = "FFmpeg has no H.264 encoder (libx264)";

// Builds the error text from the failing call's name and its FFmpeg code. Text beyond 511 bytes is
// cut off by snprintf, which still ends it with a null.
juce::String failureText (const char* step, int code)
{
    char reason[AV_ERROR_MAX_STRING_SIZE] {};
    av_strerror (code, reason, sizeof (reason));
    char text[512] {};
    std::snprintf (text, sizeof (text), "%s failed (AVERROR %d: %s)", step, code, reason);
    return juce::String::fromUTF8 (text);
}

bool haveEncoders()
{
    return avcodec_find_encoder_by_name (videoEncoderName) != nullptr
           && avcodec_find_encoder_by_name (audioEncoderName) != nullptr
           && av_guess_format ("mp4", nullptr, nullptr) != nullptr;
}
} // namespace

std::int16_t Pcm16Dither::next (float x) noexcept
{
    const std::uint32_t r1 = state * 1664525u + 1013904223u;
    const std::uint32_t r2 = r1 * 1664525u + 1013904223u;
    state = r2;
    constexpr float step = 1.0f / 16777216.0f; // 2^-24
    float value = (static_cast<float> (r1 >> 8) * step - static_cast<float> (r2 >> 8) * step) + x * 32767.0f;
    // Tested before the clamp, which would let NaN through to an integer cast with undefined
    // behaviour. Infinities are caught by the clamp.
    if (std::isnan (value))
        value = 0.0f;
    value = std::clamp (value, -32768.0f, 32767.0f);
    return static_cast<std::int16_t> (std::nearbyint (value)); // ties to even in the default rounding mode
}

struct Mp4Writer::Impl
{
    Settings settings;
    bool isOpen = false;
    Result result = Result::notOpen;
    juce::String encoder;
    bool hardware = false;
    // Pictures encoded so far, which is also the timestamp of the next one.
    std::int64_t videoFrames = 0;
    std::int64_t audioFrames = 0;

    std::vector<std::int16_t> pcm; // the 16-bit sound of one call, kept between calls
    Pcm16Dither dither; // not reset by open: one writer's runs continue the same sequence

    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* videoFrame = nullptr;
    AVFrame* audioFrame = nullptr;
    AVPacket* packet = nullptr;
    int audioFill = 0; // samples waiting in audioFrame
    std::int64_t audioPts = 0; // samples handed to the encoder

    // Works at any stage of opening, since the FFmpeg free calls used here accept null pointers
    // and set them to null. The result, encoder name, frame counts and dither state are left
    // alone, so they can still be read or continued afterwards.
    void release()
    {
        av_frame_free (&videoFrame);
        av_frame_free (&audioFrame);
        av_packet_free (&packet);
        avcodec_free_context (&video);
        avcodec_free_context (&audio);
        if (format != nullptr)
        {
            // Freeing the context does not close its file, so that comes first. After a finish
            // that closed the file, pb is already null and this is skipped.
            if (format->pb != nullptr && (format->oformat->flags & AVFMT_NOFILE) == 0)
                avio_closep (&format->pb);
            avformat_free_context (format);
            format = nullptr;
        }
        // The streams belong to the format context and went with it; just the pointers need
        // clearing.
        videoStream = nullptr;
        audioStream = nullptr;
        audioFill = 0;
        audioPts = 0;
        isOpen = false;
    }

    /** Moves every packet the encoder has ready into the file; 0 or the failing call's code. */
    int drain (AVCodecContext* codec, AVStream* stream, const char*& step)
    {
        // One frame sent may yield no packet or several, hence the loop. EAGAIN means the encoder
        // wants more input and EOF that it is fully flushed; both are normal ends.
        for (;;)
        {
            int r = avcodec_receive_packet (codec, packet);
            if (r == AVERROR (EAGAIN) || r == AVERROR_EOF)
                return 0;
            if (r < 0)
            {
                step = codec == video ? "avcodec_receive_packet (video)" : "avcodec_receive_packet (audio)";
                return r;
            }
            // The muxer may replace the stream's time base when the header is written, so
            // timestamps are converted from the encoder's. For example, picture 3 at 1/60 s
            // becomes 768 if the stream counts in 1/15360 s.
            av_packet_rescale_ts (packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            r = av_interleaved_write_frame (format, packet); // takes the packet's reference in every case
            if (r < 0)
            {
                step = codec == video ? "av_interleaved_write_frame (video)" : "av_interleaved_write_frame (audio)";
                return r;
            }
        }
    }

    // Sends the samples gathered in audioFrame, with the position of the first as timestamp. With
    // a frame size of 1024, 2500 samples go out as 1024 at 0, 1024 at 1024 and, from finish, 452
    // at 2048. A frame shorter than the frame size is acceptable to the encoder only as the last
    // one.
    int sendAudioFrame (const char*& step)
    {
        audioFrame->nb_samples = audioFill;
        audioFrame->pts = audioPts;
        int r = avcodec_send_frame (audio, audioFrame);
        if (r < 0)
        {
            step = "avcodec_send_frame (audio)";
            return r;
        }
        audioPts += audioFill;
        audioFill = 0;
        return drain (audio, audioStream, step);
    }

    // Ends a failed open: frees what was made so far, records code and text, and returns false so
    // that callers can return the call itself.
    bool fail (Result code, const juce::String& text, juce::String& error)
    {
        release();
        result = code;
        error = text;
        return false;
    }

    bool openStreams (juce::String& error);
};

// Builds in the order FFmpeg needs: container and file, opened encoders, stream parameters copied
// from them, reusable frames, and the header last. Each failure goes through fail, which leaves
// nothing allocated. The isOpen flag is left to open.
bool Mp4Writer::Impl::openStreams (juce::String& error)
{
    const auto path = settings.path.toStdString();
    int r = avformat_alloc_output_context2 (&format, nullptr, nullptr, path.c_str());
    if (r < 0 || format == nullptr)
        return fail (Result::writeFailed, failureText ("avformat_alloc_output_context2", r < 0 ? r : AVERROR (EINVAL)),
                     error);
    if ((format->oformat->flags & AVFMT_NOFILE) == 0)
    {
        r = avio_open (&format->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (r < 0)
            return fail (Result::writeFailed, failureText ("avio_open", r) + " (file not writable?)", error);
    }
    // From here on the output exists: what fails is a stream, an encoder or the header.

    const AVCodec* h264 = avcodec_find_encoder_by_name (videoEncoderName);
    videoStream = avformat_new_stream (format, nullptr);
    video = avcodec_alloc_context3 (h264);
    if (videoStream == nullptr || video == nullptr)
        return fail (Result::encoderFailed, failureText ("avformat_new_stream (H.264)", AVERROR (ENOMEM)), error);
    video->width = settings.width;
    video->height = settings.height;
    // The inverse of the frame rate, so a timestamp is simply the picture's number: at 30000/1001
    // one tick lasts 1001/30000 s.
    video->time_base = AVRational { settings.frameRateDenominator, settings.frameRateNumerator };
    video->framerate = AVRational { settings.frameRateNumerator, settings.frameRateDenominator };
    video->pix_fmt = AV_PIX_FMT_NV12;
    video->bit_rate = Mp4Writer::videoBitRateFor (settings);
    video->profile = FF_PROFILE_H264_HIGH;
    video->sample_aspect_ratio = AVRational { 1, 1 };
    video->field_order = AV_FIELD_PROGRESSIVE;
    // These tags describe the colours and convert nothing; the caller's pictures must already be
    // BT.709 in limited range.
    video->color_primaries = AVCOL_PRI_BT709;
    video->color_trc = AVCOL_TRC_BT709;
    video->colorspace = AVCOL_SPC_BT709;
    video->color_range = AVCOL_RANGE_MPEG;
    // Containers such as MP4 keep the codec's parameter sets in the file header. The flag has to
    // be set before the encoder is opened.
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set (&options, "preset", mp4SpeedPreset, 0);
    av_dict_set (&options, "profile", "high", 0);
    r = avcodec_open2 (video, h264, &options);
    // FFmpeg leaves options it did not use in the dictionary, so it is freed before the result is
    // checked, on success and failure alike.
    av_dict_free (&options);
    if (r < 0)
        return fail (Result::encoderFailed, failureText ("avcodec_open2 (NV12 -> H.264)", r), error);
    // Copied after opening, because the encoder fills in its extra header data then.
    r = avcodec_parameters_from_context (videoStream->codecpar, video);
    if (r < 0)
        return fail (Result::encoderFailed, failureText ("avcodec_parameters_from_context (H.264)", r), error);
    videoStream->time_base = video->time_base;
    videoStream->avg_frame_rate = video->framerate;
    videoStream->sample_aspect_ratio = video->sample_aspect_ratio;

    // Without sound, audio stays null, and writeAudio and finish test for that.
    if (settings.sampleRate != 0)
    {
        const AVCodec* aac = avcodec_find_encoder_by_name (audioEncoderName);
        audioStream = avformat_new_stream (format, nullptr);
        audio = avcodec_alloc_context3 (aac);
        if (audioStream == nullptr || audio == nullptr)
            return fail (Result::encoderFailed, failureText ("avformat_new_stream (AAC)", AVERROR (ENOMEM)), error);
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = settings.sampleRate;
        av_channel_layout_default (&audio->ch_layout, settings.channels);
        audio->bit_rate = settings.audioBitrate;
        audio->time_base = AVRational { 1, settings.sampleRate };
        if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        r = avcodec_open2 (audio, aac, nullptr);
        if (r < 0)
            return fail (Result::encoderFailed, failureText ("avcodec_open2 (PCM -> AAC)", r), error);
        r = avcodec_parameters_from_context (audioStream->codecpar, audio);
        if (r < 0)
            return fail (Result::encoderFailed, failureText ("avcodec_parameters_from_context (AAC)", r), error);
        audioStream->time_base = audio->time_base;
    }

    packet = av_packet_alloc();
    videoFrame = av_frame_alloc();
    if (packet == nullptr || videoFrame == nullptr)
        return fail (Result::encoderFailed, failureText ("av_frame_alloc", AVERROR (ENOMEM)), error);
    videoFrame->format = AV_PIX_FMT_NV12;
    videoFrame->width = settings.width;
    videoFrame->height = settings.height;
    videoFrame->color_primaries = AVCOL_PRI_BT709;
    videoFrame->color_trc = AVCOL_TRC_BT709;
    videoFrame->colorspace = AVCOL_SPC_BT709;
    videoFrame->color_range = AVCOL_RANGE_MPEG;
    // Format and size must be set before this call. Rows may be padded for alignment, so linesize
    // can exceed the width.
    r = av_frame_get_buffer (videoFrame, 0);
    if (r < 0)
        return fail (Result::encoderFailed, failureText ("av_frame_get_buffer (video)", r), error);
    if (audio != nullptr)
    {
        audioFrame = av_frame_alloc();
        if (audioFrame == nullptr)
            return fail (Result::encoderFailed, failureText ("av_frame_alloc", AVERROR (ENOMEM)), error);
        audioFrame->format = AV_SAMPLE_FMT_FLTP;
        audioFrame->sample_rate = audio->sample_rate;
        // The encoder's frame size is known once it is open. This is the buffer's capacity, and
        // writeAudio computes its frameSize by the same rule so that it never fills past the end.
        audioFrame->nb_samples = audio->frame_size > 0 ? audio->frame_size : 1024;
        av_channel_layout_copy (&audioFrame->ch_layout, &audio->ch_layout);
        r = av_frame_get_buffer (audioFrame, 0);
        if (r < 0)
            return fail (Result::encoderFailed, failureText ("av_frame_get_buffer (audio)", r), error);
    }

    // Needs the parameters of every stream, so no stream can be added after it.
    r = avformat_write_header (format, nullptr);
    if (r < 0)
        return fail (Result::encoderFailed, failureText ("avformat_write_header", r), error);
    return true;
}

Mp4Writer::Mp4Writer() : impl (std::make_unique<Impl>()) {}

Mp4Writer::~Mp4Writer()
{
    close();
}

const char* Mp4Writer::resultName (Result result)
{
    switch (result)
    {
        case Result::ok: return "ok";
        case Result::mediaFoundationMissing: return "media_foundation_missing";
        case Result::invalidSettings: return "invalid_settings";
        case Result::unsupportedAudioRate: return "unsupported_audio_rate";
        case Result::encoderFailed: return "encoder_failed";
        case Result::writeFailed: return "write_failed";
        case Result::notOpen: return "not_open";
    }
    // Reached for a value outside the enumeration, such as a cast integer.
    return "unknown";
}

bool Mp4Writer::isAvailable (juce::String& why)
{
    if (haveEncoders())
    {
        why.clear();
        return true;
    }
    why = missingText;
    return false;
}

int Mp4Writer::videoBitRateFor (const Settings& s)
{
    if (s.videoBitrate > 0)
        return s.videoBitrate;
    // Callers may pass settings that open has not checked, so a zero denominator falls back to 30
    // fps. 1920 x 1080 at 60 fps gives about 12.4 Mbit/s with factor 0.10, and 1280 x 720 at 30
    // fps about 3.6 Mbit/s with 0.13. 640 x 360 at 30 fps comes to about 0.9 Mbit/s and is raised
    // to 2.
    const double fps = s.frameRateDenominator > 0 ? (double) s.frameRateNumerator / s.frameRateDenominator : 30.0;
    const double factor = fps > 30.5 ? 0.10 : 0.13;
    const double value = std::clamp ((double) s.width * (double) s.height * fps * factor, 2000000.0, 80000000.0);
    return static_cast<int> (value);
}

bool Mp4Writer::open (const Settings& settings, juce::String& error)
{
    auto& d = *impl;
    if (d.isOpen)
        close();
    d.settings = settings;
    d.videoFrames = 0;
    d.audioFrames = 0;
    d.encoder.clear();
    d.hardware = false;
    error.clear();

    const auto& s = d.settings;
    // NV12 stores one chroma pair for each 2 x 2 block of pixels, hence the even sizes. All checks
    // come before openStreams, so rejected settings do not create or truncate a file.
    if (s.width < 16 || s.height < 16 || s.width % 2 != 0 || s.height % 2 != 0 || s.frameRateNumerator < 1
        || s.frameRateDenominator < 1 || s.path.isEmpty())
        return d.fail (Result::invalidSettings, "size must be even (>= 16), frame rate positive, path set", error);

    // With a rate of 0 neither branch applies, and the channel count and audio bit rate go
    // unchecked.
    if (s.sampleRate == 44100 || s.sampleRate == 48000)
    {
        if (s.channels != 1 && s.channels != 2)
            return d.fail (Result::invalidSettings, "1 or 2 audio channels", error);
        if (s.audioBitrate != 96000 && s.audioBitrate != 128000 && s.audioBitrate != 160000 && s.audioBitrate != 192000)
            return d.fail (Result::invalidSettings, "AAC bitrate must be 96, 128, 160 or 192 kbit/s", error);
    }
    else if (s.sampleRate != 0)
    {
        return d.fail (Result::unsupportedAudioRate, "AAC encoder takes 44.1 or 48 kHz; resample first", error);
    }

    if (! haveEncoders())
        return d.fail (Result::mediaFoundationMissing, missingText, error);

    // FFmpeg here has no hardware H.264 encoder: a request for one is met by libx264 without a test encode.
    if (! d.openStreams (error))
        return false;

    d.encoder = "libx264 (software)";
    d.hardware = false;
    // Set once the header is written, because the write calls and finish rely on it.
    d.isOpen = true;
    d.result = Result::ok;
    return true;
}

bool Mp4Writer::writeVideo (const std::uint8_t* nv12, int stride)
{
    auto& d = *impl;
    if (! d.isOpen)
    {
        d.result = Result::notOpen;
        return false;
    }
    const int width = d.settings.width, height = d.settings.height;
    if (nv12 == nullptr || stride < width)
        return false;

    // The encoder may still hold a reference to the previous picture. In that case this gives the
    // frame a buffer of its own, so the copy below does not alter a picture still waiting to be
    // encoded.
    if (av_frame_make_writable (d.videoFrame) < 0)
    {
        d.result = Result::writeFailed;
        return false;
    }
    const auto rowStride = static_cast<std::size_t> (stride);
    // Copied row by row because source and destination strides may differ. At 1920 x 1080 this is
    // 1080 luma rows, then 540 chroma rows of 1920 bytes, each holding 960 Cb and Cr pairs.
    for (int y = 0; y < height; ++y)
        std::memcpy (d.videoFrame->data[0] + (std::size_t) y * (std::size_t) d.videoFrame->linesize[0],
                     nv12 + (std::size_t) y * rowStride, (std::size_t) width);
    const std::uint8_t* chroma = nv12 + (std::size_t) height * rowStride;
    for (int y = 0; y < height / 2; ++y)
        std::memcpy (d.videoFrame->data[1] + (std::size_t) y * (std::size_t) d.videoFrame->linesize[1],
                     chroma + (std::size_t) y * rowStride, (std::size_t) width);
    d.videoFrame->pts = d.videoFrames;

    const char* step = "";
    int r = avcodec_send_frame (d.video, d.videoFrame);
    // Emptying the encoder after each send leaves it ready to accept the next picture.
    if (r >= 0)
        r = d.drain (d.video, d.videoStream, step);
    if (r < 0)
    {
        d.result = Result::writeFailed;
        return false;
    }
    ++d.videoFrames;
    return true;
}

bool Mp4Writer::writeAudio (const float* const* channels, int frames)
{
    auto& d = *impl;
    if (! d.isOpen)
    {
        d.result = Result::notOpen;
        return false;
    }
    if (d.audio == nullptr || frames < 1)
        return true;
    const int count = d.settings.channels;
    // Looks at no more pointers than the configured channel count, so a mono writer ignores a
    // second one. The last result is not changed here.
    if (channels == nullptr || std::any_of (channels, channels + count, [] (const float* c) { return c == nullptr; }))
        return false;

    // interleaved 16-bit first, as the encoder's input is defined; the encoder then takes those values as floats
    d.pcm.resize ((std::size_t) frames * (std::size_t) count);
    // The dither runs sample by sample across the channels, so cutting the same sound into calls
    // of other lengths gives the same 16-bit values.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < count; ++c)
            d.pcm[(std::size_t) i * (std::size_t) count + (std::size_t) c] = d.dither.next (channels[c][i]);

    const int frameSize = d.audio->frame_size > 0 ? d.audio->frame_size : 1024;
    const char* step = "";
    int done = 0;
    // Input lengths need not match the encoder's frame size. With 1000 of 1024 samples waiting, a
    // call with 100 first takes 24, which completes and sends the frame, then starts the next with
    // 76.
    while (done < frames)
    {
        if (d.audioFill == 0)
        {
            // Restored to full size first, since a replacement buffer is sized from nb_samples.
            // This is done just for an empty frame; a partly filled one has not been sent yet.
            d.audioFrame->nb_samples = frameSize;
            if (av_frame_make_writable (d.audioFrame) < 0)
            {
                d.result = Result::writeFailed;
                return false;
            }
        }
        const int take = std::min (frames - done, frameSize - d.audioFill);
        for (int c = 0; c < count; ++c)
        {
            auto* plane = reinterpret_cast<float*> (d.audioFrame->extended_data[c]) + d.audioFill;
            // Undoes the interleaving into one plane per channel. -32768 becomes -1.0 and 32767
            // just under 1.0.
            for (int i = 0; i < take; ++i)
                plane[i] = d.pcm[(std::size_t) (done + i) * (std::size_t) count + (std::size_t) c] * (1.0f / 32768.0f);
        }
        d.audioFill += take;
        done += take;
        if (d.audioFill == frameSize && d.sendAudioFrame (step) < 0)
        {
            d.result = Result::writeFailed;
            return false;
        }
    }
    // Counts samples per channel accepted, including those still waiting in audioFrame. It is not
    // advanced when a send fails.
    d.audioFrames += frames;
    return true;
}

// Runs its steps in order and skips the rest after the first failure, with step naming the call to
// report. The writer is released either way, so a failed finish cannot be retried.
bool Mp4Writer::finish (juce::String& error)
{
    auto& d = *impl;
    if (! d.isOpen)
    {
        error = "not open";
        return false;
    }
    const char* step = "";
    int r = 0;
    if (d.audio != nullptr && d.audioFill > 0)
        r = d.sendAudioFrame (step); // the short last frame
    if (r >= 0 && d.audio != nullptr)
    {
        // A null frame marks the end of input; the encoder then hands over the packets it was
        // holding back.
        r = avcodec_send_frame (d.audio, nullptr);
        if (r < 0)
            step = "avcodec_send_frame (audio flush)";
        else
            r = d.drain (d.audio, d.audioStream, step);
    }
    if (r >= 0)
    {
        r = avcodec_send_frame (d.video, nullptr);
        if (r < 0)
            step = "avcodec_send_frame (video flush)";
        else
            r = d.drain (d.video, d.videoStream, step);
    }
    if (r >= 0)
    {
        // Writes the index that players need to find the samples, so both encoders must be drained
        // by now.
        r = av_write_trailer (d.format);
        if (r < 0)
            step = "av_write_trailer";
    }
    if (r >= 0 && d.format->pb != nullptr && (d.format->oformat->flags & AVFMT_NOFILE) == 0)
    {
        // Closed here and not left to release, because writing the last buffered bytes can fail
        // and release ignores that code.
        r = avio_closep (&d.format->pb);
        if (r < 0)
            step = "avio_closep";
    }
    // The message can still be built afterwards: r is a local copy and step points to a string
    // literal.
    d.release();
    if (r < 0)
    {
        d.result = Result::writeFailed;
        error = failureText (step, r);
        return false;
    }
    error.clear();
    return true;
}

void Mp4Writer::close()
{
    impl->release();
}

Mp4Writer::Result Mp4Writer::lastResult() const
{
    return impl->result;
}

juce::String Mp4Writer::encoderName() const
{
    return impl->encoder;
}

bool Mp4Writer::usesHardwareEncoder() const
{
    return impl->hardware;
}

// Still readable after finish or close; the next open sets it back to zero.
std::int64_t Mp4Writer::audioFramesWritten() const
{
    return impl->audioFrames;
}

} // namespace tavelin::core
