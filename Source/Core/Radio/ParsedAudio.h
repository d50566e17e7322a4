#pragma once

#include "RollingStream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tavelin::core
{

/** Frames of MPEG audio or ADTS AAC out of a station's bytes: FFmpeg's parser cuts the frames, FFmpeg's
    floating-point decoder decodes them (for MPEG audio the one of the first frame's layer). The stream is not
    owned. One thread. */
class ParsedAudio
{
public:
    enum class Codec
    {
        mpegAudio,
        aac
    };

    /** One decoded frame: the first two channels (a mono frame in both), its rate and channel count. */
    struct Block
    {
        std::vector<float> left, right;
        int frames = 0;
        double sampleRate = 0.0;
        int channels = 0;
    };

    enum class Result
    {
        audio,
        nothing, ///< `packetLimit` frames in a row gave no sound
        ended ///< the stream ended, or failed for good
    };

    /** Bytes without a decoded frame after which the stream counts as no sound of this codec. */
    static constexpr int64_t silentByteLimit = 1 << 20;

    ParsedAudio (RollingStream& stream, Codec codec);
    ~ParsedAudio();

    /** Decodes until a frame with samples is in `block`, the stream ends, or `packetLimit` frames gave none. */
    Result next (Block& block, int packetLimit);

    /** The stream's bytes given to the parser: after next, where the frame of the block ends (the parser hands a
        frame out as its last byte comes). */
    int64_t consumedBytes() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace tavelin::core
