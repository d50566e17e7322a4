/*
 * Opens a file with libavformat, picks its best audio stream and runs every packet of it through
 * the decoder, adding up the samples per channel that come out. The sum over the sample rate is
 * the result; the samples themselves are not kept. Each early return first frees what was opened
 * before it.
 */
#include "LibavcodecReference.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tavelin::test
{
double decodeWithLibavcodec (const std::string& path, std::string& error)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input (&format, path.c_str(), nullptr, nullptr) < 0)
    {
        error = "libavformat did not open the file";
        return -1.0;
    }
    if (avformat_find_stream_info (format, nullptr) < 0)
    {
        avformat_close_input (&format);
        error = "libavformat did not open the file";
        return -1.0;
    }
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    AVCodecContext* codec = index >= 0 ? avcodec_alloc_context3 (decoder) : nullptr;
    // Without an audio stream the index is negative and codec stays null, so the first test keeps
    // streams[index] from being evaluated. Freeing a null context is allowed.
    if (codec == nullptr || avcodec_parameters_to_context (codec, format->streams[index]->codecpar) < 0
        || avcodec_open2 (codec, decoder, nullptr) < 0)
    {
        avcodec_free_context (&codec);
        avformat_close_input (&format);
        error = "libavcodec did not open the stream";
        return -1.0;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t samples = 0;
    auto drain = [&] {
        while (avcodec_receive_frame (codec, frame) == 0)
            samples += frame->nb_samples;
    };
    while (av_read_frame (format, packet) >= 0)
    {
        if (packet->stream_index == index && avcodec_send_packet (codec, packet) >= 0)
            drain();
        av_packet_unref (packet);
    }
    // A null packet tells the decoder that the input has ended, so it hands out the frames it
    // still holds.
    avcodec_send_packet (codec, nullptr);
    drain();
    const double seconds = (double) samples / codec->sample_rate;
    av_frame_free (&frame);
    av_packet_free (&packet);
    avcodec_free_context (&codec);
    avformat_close_input (&format);
    return seconds;
}
} // namespace tavelin::test
