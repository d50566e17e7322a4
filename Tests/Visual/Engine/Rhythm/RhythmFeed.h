#pragma once

#include "Tests/Support/TestSupport.h"
#include "Visual/Engine/Analysis/AudioAnalyser.h"
#include "Visual/Engine/Rhythm/RhythmTracker.h"

#include <vector>

namespace vek::visual::v1::test
{

/** Everything one run of a sound through the analyser and tracker produced. */
struct FeedResult
{
    std::vector<RhythmEvent> events;
    std::vector<RhythmState> states; // one per picture frame
    double fps = 60.0;
};

/** Mono float samples of a raw 48 kHz fixture. */
inline std::vector<float> readRaw (const juce::File& file)
{
    const auto block = tavelin::test::readBytes (file);
    std::vector<float> samples (block.getSize() / sizeof (float));
    std::memcpy (samples.data(), block.getData(), samples.size() * sizeof (float));
    return samples;
}

/** Plays the samples through the real analyser in simulated picture frames and drives the tracker once a frame. */
inline FeedResult feed (const std::vector<float>& samples, double frameRate = 60.0)
{
    FeedResult result;
    result.fps = frameRate;
    AudioAnalyser analyser;
    analyser.prepare (48000.0);
    RecordRing ring;
    analyser.setRecordRing (&ring);

    auto tracker = RhythmTracker::create();
    tracker->configure (48000.0, analyser.getHop(), RhythmConfig());

    const auto perFrame = static_cast<std::size_t> (48000.0 / frameRate);
    std::uint64_t position = 0;
    for (std::size_t frame = 0; position < samples.size(); ++frame)
    {
        const auto n = std::min (perFrame, samples.size() - static_cast<std::size_t> (position));
        analyser.setPosition (position);
        analyser.push (samples.data() + position, nullptr, static_cast<int> (n));
        position += n;

        RhythmInput input;
        input.playedRing = &ring;
        input.time = double (frame + 1) / frameRate;
        result.states.push_back (tracker->advance (input));

        RhythmEvent e;
        while (tracker->popEvent (e))
            result.events.push_back (e);
    }
    return result;
}

} // namespace vek::visual::v1::test
