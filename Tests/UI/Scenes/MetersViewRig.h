#pragma once

#include "Source/Core/Playback/MeterTap.h"
#include "Source/UI/Scenes/MetersView.h"

#include <cmath>
#include <memory>
#include <vector>

namespace tavelin::test
{

/** The end of the sink chain: takes every call and keeps nothing. */
struct SilentSink : core::AnalysisSink
{
    void prepare (double) override {}
    void pushPlayed (const float*, const float*, int, int64_t, bool, int64_t) override {}
    void pushLive (const float*, const float*, int, int64_t, double) override {}
};

/** A sine from phase 0, so that a 1 kHz tone at 48 kHz reaches its amplitude exactly. */
inline std::vector<float> sine (double hz, double amplitude, int frames, double rate = 48000.0)
{
    std::vector<float> s ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        s[(size_t) i] = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    return s;
}

/** A meters view on a tap of its own, the tap at 48 kHz. */
struct MetersRig
{
    SilentSink sink;
    std::unique_ptr<core::MeterTap> tapOwner = std::make_unique<core::MeterTap> (sink);
    core::MeterTap& tap = *tapOwner;
    std::unique_ptr<MetersView> viewOwner = std::make_unique<MetersView> (tap);
    MetersView& view = *viewOwner;

    MetersRig() { tap.prepare (48000.0); }

    /** The same samples on both sides, as the player plays them. */
    void push (const std::vector<float>& samples, bool playing = true)
    {
        tap.pushPlayed (samples.data(), samples.data(), (int) samples.size(), 0, playing, 1);
    }

    void update (double seconds) { view.update (seconds); }
    void destroyView() { viewOwner.reset(); }
};

} // namespace tavelin::test
