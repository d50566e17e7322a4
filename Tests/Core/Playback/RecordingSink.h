/*
 * Stands at the end of a chain under test and appends one entry per prepare, pushPlayed or
 * pushLive call to a public vector, in call order. Played entries keep the raw pointers for
 * identity checks and a copy of the samples for content checks once the caller has reused its
 * buffers. Live entries keep no samples, so their pointers are for comparing only.
 */
#pragma once

#include "Source/Core/Playback/AnalysisSink.h"

#include <vector>

namespace tavelin::test
{

/** A sink that keeps a copy of every call, for checking what a tap passes on. */
class RecordingSink : public core::AnalysisSink
{
public:
    struct Played
    {
        const float* leftPointer;
        const float* rightPointer;
        std::vector<float> left, right;
        int frames;
        int64_t position;
        bool playing;
        int64_t tag;
    };

    struct Live
    {
        const float* leftPointer;
        const float* rightPointer;
        int frames;
        int64_t position;
        double sampleRate;
    };

    void prepare (double sampleRate) override { prepared.push_back (sampleRate); }

    void pushPlayed (const float* left, const float* right, int frames, int64_t position, bool playing,
                     int64_t tag) override
    {
        // Both vectors start empty, so a null side or a count of zero or less copies nothing,
        // while frames keeps the number as passed, even -5.
        Played p { left, right, {}, {}, frames, position, playing, tag };
        if (left != nullptr && frames > 0)
            p.left.assign (left, left + frames);
        if (right != nullptr && frames > 0)
            p.right.assign (right, right + frames);
        played.push_back (std::move (p));
    }

    void pushLive (const float* left, const float* right, int frames, int64_t position, double sampleRate) override
    {
        live.push_back ({ left, right, frames, position, sampleRate });
    }

    core::PicturePath picturePath() const noexcept override { return picture; }

    core::PicturePath picture; // what the sink says its picture adds
    std::vector<double> prepared;
    std::vector<Played> played;
    std::vector<Live> live;
};

} // namespace tavelin::test
