/*
 * Tests the numeric side of the meters: spectrum bands, the VU needle, peak hold, loudness and the
 * reference level the needle is read against. Sox renders tones and noise to raw float files,
 * which are loaded and fed in as samples, and the readings are compared with levels worked out by
 * hand or reported by ffmpeg. Time arrives as a step in seconds or as a count of samples, so long
 * holds and falls run without waiting. The loudness meter has to be opened before it takes
 * samples, and its short-term reading is what moves the VU reference.
 */
#include "Source/UI/Scenes/MeterMeasurements.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace tavelin
{
namespace
{
constexpr double rate = 48000.0;

// 32-bit float samples (interleaved for two channels) made by sox at 48 kHz
juce::File soxFixture (const juce::String& name, const juce::StringArray& effect, int channels = 1)
{
    // Sox applies options to the file named after them, so the rate, channel and format options
    // after -n describe the output, and the effects have to come last. -R keeps the random
    // generator repeatable, which matters for the pink noise.
    juce::StringArray command { "sox", "-R", "-n", "-r", "48000", "-c", juce::String (channels), "-e",
                                "floating-point", "-b", "32", "{out}" };
    command.addArray (effect);
    return test::fixture (name, command);
}

std::vector<float> soxSamples (const juce::String& name, const juce::StringArray& effect, int channels = 1)
{
    const auto bytes = test::readBytes (soxFixture (name, effect, channels));
    // Integer division drops a trailing part of a sample, and memcpy does not need the bytes to be
    // aligned for float. The copy is skipped when empty because data() may then be null.
    std::vector<float> samples (bytes.getSize() / sizeof (float));
    if (! samples.empty())
        std::memcpy (samples.data(), bytes.getData(), samples.size() * sizeof (float));
    return samples;
}

std::vector<float> fullScaleSine (double seconds)
{
    // The length is part of the name so that sines of different lengths do not share a file.
    return soxSamples ("meters_sine1k_" + juce::String (seconds) + ".f32",
                       { "synth", juce::String (seconds), "sine", "1000" });
}

// Bands are half open, so a frequency on an edge belongs to the band above it; -1 means that no
// band holds it.
int bandOf (double hz)
{
    for (int i = 0; i < SpectrumAnalyser::bandCount; ++i)
        if (hz >= SpectrumAnalyser::bandEdge (i) && hz < SpectrumAnalyser::bandEdge (i + 1))
            return i;
    return -1;
}

TEST (SpectrumAnalyser, FullScaleSineReadsZeroInItsBandAndSilenceTheFloor)
{
    const auto sine = fullScaleSine (0.5);
    ASSERT_GE (sine.size(), (size_t) SpectrumAnalyser::size);

    SpectrumAnalyser spectrum;
    spectrum.setSampleRate (rate);
    spectrum.compute (1.0 / 60.0);
    for (int i = 0; i < SpectrumAnalyser::bandCount; ++i)
        EXPECT_EQ (spectrum.levels[(size_t) i], -100.0f) << "silent band " << i;

    for (float s : sine)
        spectrum.push (s);
    spectrum.compute (1.0 / 60.0);

    const int band = bandOf (1000.0);
    ASSERT_EQ (band, 27);
    EXPECT_NEAR (spectrum.levels[(size_t) band], 0.0f, 1.0f);
    EXPECT_EQ (spectrum.peaks[(size_t) band], spectrum.levels[(size_t) band]);
    // the window keeps the tone out of bands a few steps away
    for (int i : { 0, 10, 20, 34, 40, 47 })
        EXPECT_LT (spectrum.levels[(size_t) i], -60.0f) << "band " << i;

    // a half-scale sine reads 6 dB lower: the scale is amplitude, not power
    SpectrumAnalyser half;
    // half is given no sample rate, so the comparison relies on the default placing 1 kHz in the
    // same band. The 6.02 dB is 20 * log10 (2), and computing with a step of 0 shows that a rise
    // needs no time.
    for (float s : sine)
        half.push (s * 0.5f);
    half.compute (0.0);
    EXPECT_NEAR (half.levels[(size_t) band], spectrum.levels[(size_t) band] - 6.02f, 0.05f);
}

TEST (SpectrumAnalyser, LowBandsReadTheInterpolatedValueAtTheirCentre)
{
    // 20-23 Hz lie between bins at 48 kHz (11.7 Hz apart): a 23.4 Hz tone (bin 2) still shows in them
    const auto tone = soxSamples ("meters_sine23.f32", { "synth", "0.2", "sine", "23.4375" });
    SpectrumAnalyser spectrum;
    for (float s : tone)
        spectrum.push (s);
    spectrum.compute (0.0);
    EXPECT_GT (spectrum.levels[0], -12.0f);
    EXPECT_GT (spectrum.levels[1], -6.0f);
    EXPECT_LT (spectrum.levels[30], -60.0f);
}

TEST (SpectrumAnalyser, BandsFallThirtyDbPerSecondAndPeaksHoldThenFallFifteen)
{
    const auto sine = fullScaleSine (0.5);
    SpectrumAnalyser spectrum;
    spectrum.setSampleRate (rate);
    for (float s : sine)
        spectrum.push (s);
    spectrum.compute (1.0 / 60.0);
    const int band = bandOf (1000.0);
    const float start = spectrum.levels[(size_t) band];

    // Enough zeros to push the whole tone out of the window, so the fall measured below is the
    // ballistics alone and not a fading input.
    for (int i = 0; i < SpectrumAnalyser::size; ++i)
        spectrum.push (0.0f);

    const double step = 1.0 / 60.0;
    double t = 0.0, floorReached = -1.0;
    struct PeakAt
    {
        double seconds;
        float expectedDrop; // below the level before the silence
    };
    // Peaks hold for 0.8 s and then lose 15 dB per second: at 1.3 s that is 0.5 * 15 = 7.5 dB, at
    // 2.8 s it is 2 * 15 = 30 dB. The entry at 0.79 s sits just before the hold ends.
    const PeakAt checks[] = { { 0.5, 0.0f }, { 0.79, 0.0f }, { 1.3, 7.5f }, { 1.8, 15.0f }, { 2.8, 30.0f } };
    size_t next = 0;
    while (t < 5.0)
    {
        spectrum.compute (step);
        t += step;
        if (floorReached < 0.0 && spectrum.levels[(size_t) band] <= -100.0f)
            floorReached = t;
        // The small margin absorbs rounding from adding 1/60 many times, which could otherwise
        // delay a check by a step. One step is worth 0.25 dB of peak fall, within the tolerance of
        // 0.3.
        if (next < std::size (checks) && t >= checks[next].seconds - 1e-9)
        {
            SCOPED_TRACE (checks[next].seconds);
            EXPECT_NEAR (spectrum.peaks[(size_t) band], start - checks[next].expectedDrop, 0.3f);
            EXPECT_NEAR (spectrum.levels[(size_t) band], std::max (start - 30.0f * (float) t, -100.0f), 0.1f);
            ++next;
        }
    }
    EXPECT_EQ (next, std::size (checks));
    EXPECT_NEAR (floorReached, (100.0 + start) / 30.0, 2 * step);
    EXPECT_NEAR (floorReached, 3.3, 0.1);
    EXPECT_EQ (spectrum.levels[(size_t) band], -100.0f);

    // a call without time moves nothing; a negative step counts as none
    const auto before = spectrum.peaks;
    // After about 5 s the peak has fallen 4.2 * 15 = 63 dB and is still above the floor, so a step
    // that wrongly counted would show in the peaks; the level already rests on the floor and could
    // not tell.
    spectrum.compute (0.0);
    spectrum.compute (-1.0);
    EXPECT_EQ (spectrum.levels[(size_t) band], -100.0f);
    EXPECT_EQ (spectrum.peaks, before);

    spectrum.reset();
    for (int i = 0; i < SpectrumAnalyser::bandCount; ++i)
    {
        EXPECT_EQ (spectrum.levels[(size_t) i], -100.0f);
        EXPECT_EQ (spectrum.peaks[(size_t) i], -100.0f);
        EXPECT_EQ (spectrum.holdTimes[(size_t) i], 0.0);
    }
}

TEST (VuNeedle, StepToFullScaleSineReaches99PercentIn300Ms)
{
    const auto sine = fullScaleSine (2.0);
    VuNeedleState needle;
    prepareVuNeedle (needle, rate);
    const VuReference studio { true, 0.0, 0.0 };
    EXPECT_EQ (vuLevel (needle, studio), -60.0);

    // the settled reading of this sine (its sampled mean, times pi/2: about 1)
    VuNeedleState settledNeedle;
    prepareVuNeedle (settledNeedle, rate);
    vuNeedle (settledNeedle, sine.data(), (int) sine.size());
    // A rectified full-scale sine averages 2 / pi, about 0.637; multiplying by pi / 2 turns that
    // mean back into the amplitude.
    const double settled = settledNeedle.stage2 * juce::MathConstants<double>::halfPi;
    ASSERT_NEAR (settled, 1.0, 0.01);

    struct Case
    {
        double ms;
        double low, high; // share of the settled reading
    };
    const Case cases[] = { { 100, 0.5, 0.75 }, { 250, 0.96, 0.985 }, { 300, 0.988, 0.993 }, { 500, 0.999, 1.001 } };
    int fed = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ms);
        // Case times count from the start of the tone. Each round feeds only the samples still
        // due, 4800 for 100 ms and then 7200 more to reach 250 ms, since the needle keeps its
        // state between calls.
        const int upTo = (int) std::lround (c.ms * rate / 1000.0);
        vuNeedle (needle, sine.data() + fed, upTo - fed);
        fed = upTo;
        const double a = needle.stage2 * juce::MathConstants<double>::halfPi;
        EXPECT_GE (a / settled, c.low);
        EXPECT_LE (a / settled, c.high);
        // studio reference: 0 VU at -18 dBFS
        EXPECT_NEAR (vuLevel (needle, studio), 20.0 * std::log10 (a) + 18.0, 1e-9);
    }

    // silence brings both stages to exact zero instead of ever smaller values
    const std::vector<float> silence ((size_t) rate * 4, 0.0f);
    vuNeedle (needle, silence.data(), (int) silence.size());
    EXPECT_EQ (needle.stage1, 0.0);
    EXPECT_EQ (needle.stage2, 0.0);
    EXPECT_EQ (vuLevel (needle, studio), -60.0);
}

TEST (PeakHold, SinglePeakHoldsThenFallsTwentyDbPerSecond)
{
    PeakHold hold;
    EXPECT_EQ (hold.level, -100.0f);
    const double block = 512.0 / rate;
    hold.update (1.0f, block);
    EXPECT_EQ (hold.level, 0.0f);

    struct Case
    {
        double seconds; // after the peak
        float level;
    };
    // The marker stays for 1.5 s and then falls 20 dB per second: at 2.0 s it has fallen for 0.5 s
    // and is at -10, and at 6.49 s it is at -4.99 * 20 = -99.8, just short of the floor.
    const Case cases[] = { { 1.0, 0.0f }, { 1.49, 0.0f }, { 2.0, -10.0f }, { 2.5, -20.0f }, { 4.0, -50.0f },
                           { 6.49, -99.8f }, { 8.0, -100.0f } };
    double t = 0.0;
    for (const auto& c : cases)
    {
        // t counts from the end of the block with the peak. Only whole blocks are fed, so a check
        // can come up to 10.7 ms early, worth 0.21 dB of fall and within the tolerance.
        while (t + block <= c.seconds + 1e-9)
        {
            hold.update (0.0f, block);
            t += block;
        }
        SCOPED_TRACE (c.seconds);
        EXPECT_NEAR (hold.level, c.level, 0.25f);
        EXPECT_GE (hold.level, -100.0f);
    }

    // a falling marker stops at the level that plays now, and a louder block raises it at once
    hold.update (0.5f, block);
    EXPECT_NEAR (hold.level, -6.02f, 0.01f);
    // 400 blocks are about 4.3 s: 1.5 s of hold, 0.7 s to fall from -6 to -20, and the rest to
    // show that the marker stays on the playing level.
    for (int i = 0; i < 400; ++i)
        hold.update (0.1f, block);
    EXPECT_NEAR (hold.level, -20.0f, 0.01f);
}

TEST (VuReference, FollowsTheTrackBetweenMinus18AndMinus6)
{
    struct Case
    {
        const char* name;
        bool studio;
        double lufs; // short-term reading fed for 30 s; NaN feeds nothing
        double expected;
    };
    // Readings outside -18 to -6 are clamped, while one below the gate, minus infinity or NaN is
    // not counted at all, so the start value of -12 remains. In studio mode the reading has no
    // say.
    const Case cases[] = {
        { "before any reading", false, std::nan (""), -12.0 },
        { "studio", true, -4.0, -18.0 },
        { "quiet", false, -30.0, -18.0 },
        { "loud", false, -4.0, -6.0 },
        { "in range", false, -14.0, -14.0 },
        { "below the gate", false, -60.0, -12.0 },
        { "silent reading", false, -std::numeric_limits<double>::infinity(), -12.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VuReference reference;
        reference.studio = c.studio;
        for (int i = 0; i < 300; ++i)
            updateVuReference (reference, c.lufs, 0.1);
        EXPECT_NEAR (vuReference (reference), c.expected, 1e-6);
    }

    // the first 3 s follow the reading, after that a 20 s mean
    VuReference reference;
    updateVuReference (reference, -10.0, 0.0); // no time: ignored
    EXPECT_EQ (vuReference (reference), -12.0);
    for (int i = 0; i < 30; ++i)
        updateVuReference (reference, -10.0, 0.1);
    EXPECT_NEAR (vuReference (reference), -10.0, 1e-9);
    for (int i = 0; i < 200; ++i) // 20 s, one time constant
        updateVuReference (reference, -16.0, 0.1);
    // The mean runs on power, not on decibels: 0.1 is -10 LUFS and 10^-1.6 is -16. One time
    // constant covers 1 - 1/e, or 63 %, of the way, which gives about 0.0527 or -12.8; averaging
    // the decibels would give about -13.8.
    const double expected = 10.0 * std::log10 (0.1 + (std::pow (10.0, -1.6) - 0.1) * (1.0 - std::exp (-1.0)));
    EXPECT_NEAR (vuReference (reference), expected, 0.01);
}

TEST (LoudnessMeter, ReferenceOnSoxTracksOfKnownLoudness)
{
    // 1 kHz sines on both channels: their loudness is their level in dBFS (K-weighting is flat there)
    struct Case
    {
        const char* gain;
        double expected;
    };
    for (const auto& c : { Case { "-30", -18.0 }, Case { "-4", -6.0 } })
    {
        SCOPED_TRACE (c.gain);
        const auto track = soxSamples (juce::String ("meters_track") + c.gain + ".f32",
                                       { "synth", "8", "sine", "1000", "gain", c.gain }, 2);
        std::vector<float> left, right;
        for (size_t i = 0; i + 1 < track.size(); i += 2)
        {
            left.push_back (track[i]);
            right.push_back (track[i + 1]);
        }
        LoudnessMeter meter;
        ASSERT_TRUE (meter.open (rate, 2));
        VuReference reference;
        EXPECT_EQ (vuReference (reference), -12.0);
        const int block = 1600; // 30 frames a second
        for (size_t at = 0; at + block <= left.size(); at += block)
        {
            meter.feed (left.data() + at, right.data() + at, block);
            updateVuReference (reference, meter.shortTerm(), block / rate);
        }
        EXPECT_NEAR (meter.shortTerm(), std::stod (c.gain), 0.3);
        EXPECT_NEAR (vuReference (reference), c.expected, 1e-6);
    }
}

TEST (LoudnessMeter, ShortTermAgreesWithFfmpegEbur128)
{
    if (! test::haveTool ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    // stereo pink noise scaled to about -23 LUFS
    const juce::StringArray noise { "synth", "6", "pinknoise", "gain", "-12.5" };
    const auto path = soxFixture ("meters_pink23.f32", noise, 2);
    const auto track = soxSamples ("meters_pink23.f32", noise, 2);
    ASSERT_TRUE (path.existsAsFile());

    juce::String output;
    ASSERT_EQ (test::runTool ({ "ffmpeg", "-hide_banner", "-nostats", "-f", "f32le", "-ar", "48000", "-ac", "2", "-i",
                                path.getFullPathName(), "-af", "ebur128", "-f", "null", "-" },
                              &output),
               0)
        << output;
    // the last per-step line: "... M: -23.1 S: -23.0 I: ..."
    double ffmpegShortTerm = std::nan ("");
    // Each match overwrites the one before, so the last step wins, whose short-term window ends
    // with the track as the meter's does. getDoubleValue reads the leading number and ignores the
    // text after it. NaN remains if no line matched, and the assertion then prints the output.
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.contains ("t:") && line.contains (" S:"))
            ffmpegShortTerm = line.fromFirstOccurrenceOf (" S:", false, false).trim().getDoubleValue();
    ASSERT_FALSE (std::isnan (ffmpegShortTerm)) << output;

    std::vector<float> left, right;
    for (size_t i = 0; i + 1 < track.size(); i += 2)
    {
        left.push_back (track[i]);
        right.push_back (track[i + 1]);
    }
    LoudnessMeter meter;
    ASSERT_TRUE (meter.open (rate, 2));
    meter.feed (left.data(), right.data(), (int) left.size());
    EXPECT_NEAR (meter.shortTerm(), -23.0, 1.5);
    EXPECT_NEAR (meter.shortTerm(), ffmpegShortTerm, 0.5);
    EXPECT_TRUE (std::isfinite (meter.momentary()));
}

TEST (LoudnessMeter, TruePeakMaximumOnlyRisesUntilReset)
{
    const auto sine = fullScaleSine (0.5);
    auto scaled = [&] (float gain) {
        std::vector<float> out (sine.size());
        for (size_t i = 0; i < sine.size(); ++i)
            out[i] = sine[i] * gain;
        return out;
    };
    LoudnessMeter meter;
    EXPECT_FALSE (meter.isOpen());
    meter.feed (sine.data(), nullptr, (int) sine.size()); // not open: nothing
    EXPECT_EQ (meter.truePeakMax(), -100.0f);
    ASSERT_TRUE (meter.open (rate, 1));
    EXPECT_TRUE (std::isinf (meter.shortTerm()) && meter.shortTerm() < 0);
    EXPECT_TRUE (std::isinf (meter.momentary()) && meter.momentary() < 0);

    struct Step
    {
        float gain;
        float expectedMax; // dBTP
    };
    // A gain of 0.5 is -6.02 dBTP and 0.9 is -0.92. The quieter and silent steps must leave the
    // maximum where the loudest step so far put it.
    const Step steps[] = { { 0.5f, -6.0f }, { 0.1f, -6.0f }, { 0.9f, -0.9f }, { 0.0f, -0.9f }, { 0.5f, -0.9f } };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.gain);
        const auto block = scaled (s.gain);
        meter.feed (block.data(), nullptr, (int) block.size());
        EXPECT_NEAR (meter.truePeakMax(), s.expectedMax, 0.15f);
    }
    meter.reset();
    EXPECT_EQ (meter.truePeakMax(), -100.0f);
    EXPECT_TRUE (std::isinf (meter.shortTerm()));
    const auto quiet = scaled (0.1f);
    meter.feed (quiet.data(), nullptr, (int) quiet.size());
    EXPECT_NEAR (meter.truePeakMax(), -20.0f, 0.15f);

    // opening again with the same format only starts over; another channel count makes a new state
    meter.open (rate + 0.3, 1);
    EXPECT_EQ (meter.truePeakMax(), -100.0f);
    ASSERT_TRUE (meter.open (44100.0, 3)); // clamped to 2
    meter.feed (quiet.data(), nullptr, (int) quiet.size()); // right repeats left
    EXPECT_NEAR (meter.truePeakMax(), -20.0f, 0.15f);
    meter.close();
    EXPECT_FALSE (meter.isOpen());
    meter.feed (quiet.data(), nullptr, (int) quiet.size());
}

TEST (MeterMeasurements, SampleRateZeroIsTakenAs48000)
{
    SpectrumAnalyser spectrum;
    for (double r : { 0.0, -1.0 })
    {
        spectrum.setSampleRate (r);
        EXPECT_EQ (spectrum.sampleRate(), 48000.0);
    }
    spectrum.setSampleRate (44100.0);
    EXPECT_EQ (spectrum.sampleRate(), 44100.0);

    VuNeedleState zero, standard;
    prepareVuNeedle (zero, 0.0);
    prepareVuNeedle (standard, 48000.0);
    EXPECT_EQ (zero.coefficient, standard.coefficient);

    LoudnessMeter meter;
    EXPECT_TRUE (meter.open (0.0, 2));
    const auto sine = fullScaleSine (0.5);
    // The meter is opened for two channels and gets no right pointer, so left is used twice. A 1
    // kHz sine on one channel alone would read 3 dB lower. The 0.5 s fed here is longer than the
    // 400 ms momentary window.
    meter.feed (sine.data(), nullptr, (int) sine.size());
    EXPECT_TRUE (std::isfinite (meter.momentary()));
    EXPECT_NEAR (meter.momentary(), 0.0, 0.3); // both channels at full scale, read as 48 kHz
}

} // namespace
} // namespace tavelin
