#pragma once

#include "Source/Core/Export/ExportSource.h"
#include "Visual/Engine/Export/AudioReader.h"

#include <cstdint>

namespace tavelin
{

/** An export source as the renderer and the writer read it: two channels, `frames` long, silence past the
    source, and the last half second faded when the source outlasts the video. Does not own the source. */
class TrackReader final : public vek::visual::v1::AudioReader
{
public:
    TrackReader (core::ExportSource& source, std::int64_t frames) noexcept : source (&source), frames (frames) {}

    double sampleRate() const override { return source->sampleRate; }
    int numChannels() const override { return 2; }
    std::int64_t lengthInSamples() const override { return frames; }
    bool read (std::int64_t start, int count, float* const* channels) override;
    bool isLive() const override { return false; }

private:
    core::ExportSource* source;
    std::int64_t frames;
};

} // namespace tavelin
