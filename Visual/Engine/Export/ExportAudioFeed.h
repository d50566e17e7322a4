#pragma once

#include "AudioReader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vek::visual::v1
{
class AudioAnalyser;

/** Reads a render's sound into an analyser in blocks of at most 4096 frames, zeros past the end. */
class ExportAudioFeed
{
public:
    static constexpr int blockFrames = 4096;

    explicit ExportAudioFeed (AudioReader& reader);

    /** Feeds from position up to target, moving position along; false when the reader fails. */
    bool feedUntil (AudioAnalyser& analyser, std::int64_t& position, std::int64_t target);

private:
    struct alignas (32) Block
    {
        float samples[blockFrames];
    };

    AudioReader& reader;
    std::int64_t length;
    std::vector<std::unique_ptr<Block>> buffers;
    std::vector<float*> pointers;
};

} // namespace vek::visual::v1
