/*
 * Checks the analyser's momentary and short-term loudness against libebur128 and at both ends of
 * its range. The same samples go through an AnalyserRig and through the reference meter, and the
 * last frame is compared with the reference's final reading. Both meters look back from the end of
 * the signal, so it has to outlast the longer window of three seconds and end where a hop ends.
 */
#include "AnalysisSignals.h"

#include <gtest/gtest.h>

#include <ebur128.h>

using namespace vek::visual::v1;
using namespace vek::visual::v1::test;

namespace
{
struct Reference
{
    double momentary = 0.0;
    double shortTerm = 0.0;
};

// Feeds the whole signal in one call and reads the meter once, so the result describes the end of
// the signal. A null right is metered as a single channel, not as two equal ones, which would read
// about 3 dB higher.
Reference measureWithLibebur128 (const std::vector<float>& left, const std::vector<float>* right, unsigned rate)
{
    const unsigned channels = right != nullptr ? 2u : 1u;
    auto* state = ebur128_init (channels, rate, EBUR128_MODE_M | EBUR128_MODE_S);
    EXPECT_NE (state, nullptr);

    std::vector<float> interleaved (left.size() * channels);
    for (size_t i = 0; i < left.size(); ++i)
    {
        interleaved[i * channels] = left[i];
        if (right != nullptr)
            interleaved[i * channels + 1] = (*right)[i];
    }

    EXPECT_EQ (ebur128_add_frames_float (state, interleaved.data(), left.size()), EBUR128_SUCCESS);
    Reference r;
    EXPECT_EQ (ebur128_loudness_momentary (state, &r.momentary), EBUR128_SUCCESS);
    EXPECT_EQ (ebur128_loudness_shortterm (state, &r.shortTerm), EBUR128_SUCCESS);
    ebur128_destroy (&state);
    return r;
}
} // namespace

TEST (AudioAnalyserLoudness, AgreesWithLibebur128OnPinkNoise)
{
    struct Case
    {
        const char* name;
        unsigned rate;
        bool stereo;
        float gain;
    };

    const Case cases[] = {
        { "48 kHz stereo", 48000, true, 0.25f },
        { "44.1 kHz mono", 44100, false, 0.25f },
        { "96 kHz stereo, quiet", 96000, true, 0.01f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AnalyserRig rig (c.rate);
        // about four seconds, ending on a hop boundary so both meters end on the same sample
        const int hop = rig.analyser.getHop();
        // At 44.1 kHz, 176400 / 512 gives 344 whole hops, so 176128 samples are used and the
        // analyser has no unfinished hop left over.
        const int count = (int) (4.0 * c.rate) / hop * hop;
        // Different seeds give the two channels unrelated noise, so a mix-up between summing
        // powers and summing samples would show.
        const auto left = pinkNoise (count, 11, c.gain);
        const auto right = pinkNoise (count, 12, c.gain);
        const auto* rightPtr = c.stereo ? &right : nullptr;

        const auto& f = rig.push (left, rightPtr);
        const auto reference = measureWithLibebur128 (left, rightPtr, c.rate);

        EXPECT_NEAR (f.momentaryLoudness, reference.momentary, 0.3);
        EXPECT_NEAR (f.shortTermLoudness, reference.shortTerm, 0.3);
        EXPECT_GT (f.shortTermLoudness, -69.0f);
    }
}

TEST (AudioAnalyserLoudness, FloorAndCeiling)
{
    {
        SCOPED_TRACE ("silence is -70");
        AnalyserRig rig (48000.0);
        const auto& f = rig.push (std::vector<float> (48000, 0.0f));
        EXPECT_EQ (f.momentaryLoudness, -70.0f);
        EXPECT_EQ (f.shortTermLoudness, -70.0f);
    }
    {
        SCOPED_TRACE ("a square wave far above full scale stops at +3");
        AnalyserRig rig (48000.0);
        // Half-periods of 24 samples make a 1 kHz wave, and an amplitude of 4 is about 12 dB over
        // full scale. Four seconds fill the short-term window as well.
        std::vector<float> loud (48000 * 4);
        for (size_t i = 0; i < loud.size(); ++i)
            loud[i] = (i / 24) % 2 == 0 ? 4.0f : -4.0f;
        const auto& f = rig.push (loud, &loud);
        EXPECT_EQ (f.momentaryLoudness, 3.0f);
        EXPECT_EQ (f.shortTermLoudness, 3.0f);
    }
}
