#pragma once

#include "Source/Core/Radio/ParsedAudio.h"
#include "Source/Core/Radio/RadioDecoder.h"

#include <memory>
#include <vector>

namespace tavelin::platform
{

/** The AAC radio decoder (AAC-LC and HE-AAC in ADTS frames) behind the radio's AAC factory: FFmpeg's parser and
    AAC decoder over the station's rolling stream. Two float channels (a mono station on both sides, the first
    two of more); the rate follows the block that carries a change. */
class MfAacDecoder final : public core::RadioDecoder
{
public:
    static constexpr int readsWithoutAudio = 200;

    explicit MfAacDecoder (std::unique_ptr<core::RollingStream> stream);
    ~MfAacDecoder() override;

    /** The first block decoded, at 8000 Hz or more. */
    bool isReady() const { return ready; }

    Format format() const override { return { sampleRate, 2, "AAC" }; }

    /** 1 to count pairs, or -1 at the end, after a failure or after 200 frames in a row without sound. */
    int read (float* left, float* right, int count) override;

    int64_t consumedBytes() override { return audio != nullptr ? audio->consumedBytes() : -1; }

private:
    bool fill();

    std::unique_ptr<core::RollingStream> stream;
    std::unique_ptr<core::ParsedAudio> audio;
    core::ParsedAudio::Block block;
    int readIndex = 0;
    bool ready = false;
    double sampleRate = 0.0;
    int channels = 2;
};

/** The factory the radio's decoder choice calls for AAC: empty when the first block does not decode (the stream
    is gone either way). */
std::unique_ptr<core::RadioDecoder> makeMfAacDecoder (std::unique_ptr<core::RollingStream> stream);

} // namespace tavelin::platform
