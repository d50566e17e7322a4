#pragma once

#include "Source/Core/Playback/AnalysisSink.h"

#include <cstdint>

namespace tavelin::core
{

/** Turns the interleaved packets of a capture device into blocks of at most 1024 stereo frames for a sink:
    more than two channels are folded to stereo with the WAVE-order down-mix, so the analysers see what the
    speakers play. Used on the capture thread only; nothing here allocates, locks or waits. */
class AnalysisBlock
{
public:
    /** Sample formats of the capture's packets, all little-endian and interleaved. */
    enum Format : int
    {
        floatSamples = 0,
        int16Samples = 1,
        int24Samples = 2, ///< packed in 3 bytes
        int32Samples = 3
    };

    static constexpr int blockFrames = 1024;
    static constexpr int maxChannels = 8;

    /** target: the sink fed (a mono tap), not owned. tag is handed on with every block. */
    explicit AnalysisBlock (AnalysisSink& target, int64_t tag = 0);

    /** Takes the capture's mix format and prepares the target. Refuses (false, and every later push does
        nothing) a channel count outside 1..8 or a rate below 1000 Hz. */
    bool setup (int channels, double sampleRate, int format);

    /** Hands on a packet in blocks of at most 1024 frames; silent (or no data) gives zeros of the same length. */
    void pushFrames (const void* data, int frames, bool silent);
    void pushSilence (int frames);

    /** Folds n frames (at most 1024) at the current packet position, or zeros, and pushes them to the target. */
    void fill (int frames, bool silent);

    /** Tells the target the capture has stopped. */
    void finish();

    bool isReady() const noexcept { return ready; }
    int64_t framesPushed() const noexcept { return position; }

    /** One sample of the given format as a float in -1..1 (0 for an unknown format). */
    static float sampleAt (const uint8_t* bytes, int format) noexcept;
    static int bytesPerSample (int format) noexcept;

private:
    AnalysisSink& target;
    int64_t tag = 0;
    int channels = 0;
    double sampleRate = 0.0;
    int format = floatSamples;
    bool ready = false;
    int64_t position = 0;
    float left[blockFrames] {};
    float right[blockFrames] {};
    float leftGains[maxChannels] {};
    float rightGains[maxChannels] {};
    const uint8_t* cursor = nullptr;
};

} // namespace tavelin::core
