#pragma once

#include <cstdint>

namespace vek::visual::v1
{

/** The sound an offline render analyses, read by frame position on the render's thread. */
class AudioReader
{
public:
    virtual ~AudioReader() = default;
    virtual double sampleRate() const = 0;
    /** Only the first two channels are analysed. */
    virtual int numChannels() const = 0;
    virtual std::int64_t lengthInSamples() const = 0;
    /** Copies count frames from start into one buffer per channel; false on failure. */
    virtual bool read (std::int64_t start, int count, float* const* channels) = 0;
    virtual bool isLive() const = 0;
};

} // namespace vek::visual::v1
