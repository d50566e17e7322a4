#include "Source/Core/Audio/Resampler.h"
#include "SignalFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using tavelin::core::Resampler;

namespace
{
struct Converted
{
    std::vector<float> left, right;
    int fromProcess = 0; // frames produced before the drain
};

/** Runs a whole signal through a converter the way the decode thread does: input in chunks, output in chunks,
    consumed frames added to inputTotal, then a drain. */
Converted convert (Resampler& r, const std::vector<float>& left, const std::vector<float>& right, int inChunk,
                   int outChunk)
{
    Converted result;
    std::vector<float> outLeft ((size_t) outChunk), outRight ((size_t) outChunk);
    int position = 0;
    const int total = (int) left.size();
    while (position < total)
    {
        const int count = std::min (inChunk, total - position);
        int consumed = 0;
        const int produced = r.process (left.data() + position, right.data() + position, count, outLeft.data(),
                                        outRight.data(), outChunk, consumed);
        r.inputTotal += consumed;
        position += consumed;
        result.left.insert (result.left.end(), outLeft.begin(), outLeft.begin() + produced);
        result.right.insert (result.right.end(), outRight.begin(), outRight.begin() + produced);
        if (produced == 0 && consumed == 0)
            break;
    }
    result.fromProcess = (int) result.left.size();

    for (;;)
    {
        const int produced = r.pull (outLeft.data(), outRight.data(), outChunk);
        if (produced == 0)
            break;
        result.left.insert (result.left.end(), outLeft.begin(), outLeft.begin() + produced);
        result.right.insert (result.right.end(), outRight.begin(), outRight.begin() + produced);
    }
    return result;
}

std::vector<float> sine (int frames, double frequency, double rate, double amplitude, double phase = 0.0)
{
    std::vector<float> out ((size_t) frames);
    for (int n = 0; n < frames; ++n)
        out[(size_t) n] = (float) (amplitude * std::sin (2.0 * 3.14159265358979323846 * frequency * n / rate + phase));
    return out;
}

struct RateCase
{
    const char* name;
    double source, target;
    std::int64_t up, down;
    bool exact;
    int taps;
    int phases;
};

const RateCase rateCases[] = {
    { "44.1 to 48", 44100, 48000, 160, 147, true, 192, 160 },
    { "48 to 44.1", 48000, 44100, 147, 160, true, 216, 147 },
    { "44.1 to 47.999", 44100, 47999, 6857, 6300, false, 192, 2048 },
    { "96 to 48", 96000, 48000, 1, 2, true, 384, 1 },
    { "192 to 44.1", 192000, 44100, 147, 640, true, 840, 147 },
    { "22.05 to 96", 22050, 96000, 640, 147, true, 192, 640 },
};
} // namespace

TEST (Resampler, DesignFollowsTheRatePair)
{
    for (const auto& c : rateCases)
    {
        SCOPED_TRACE (c.name);
        Resampler r;
        r.setup (c.source, c.target);
        EXPECT_FALSE (r.isPassThrough());
        EXPECT_EQ (r.getUpFactor(), c.up);
        EXPECT_EQ (r.getDownFactor(), c.down);
        EXPECT_EQ (r.hasExactPhases(), c.exact);
        EXPECT_EQ (r.getTaps(), c.taps);
        EXPECT_EQ (r.getPhases(), c.phases);
        EXPECT_EQ (r.getTable().size(), (size_t) c.taps * (size_t) (c.phases + (c.exact ? 0 : 1)));
        EXPECT_DOUBLE_EQ (r.getRatio(), c.source / c.target);
        EXPECT_TRUE (r.matches (c.source + 0.3, c.target - 0.4));
        EXPECT_FALSE (r.matches (c.source + 1, c.target));
    }
}

TEST (Resampler, DrainGivesExactlyTheFramesTheInputCallsFor)
{
    struct Case
    {
        int frames, inChunk, outChunk;
    };
    const Case chunkings[] = { { 1000, 1000, 4096 }, { 1000, 7, 5 }, { 23456, 4096, 8256 }, { 1, 1, 3 } };

    for (const auto& c : rateCases)
        for (const auto& k : chunkings)
        {
            SCOPED_TRACE (testing::Message()
                          << c.name << ", " << k.frames << " frames in chunks of " << k.inChunk << " / " << k.outChunk);
            Resampler r;
            r.setup (c.source, c.target);
            const auto in = sine (k.frames, 440.0, c.source, 0.5);
            const auto out = convert (r, in, in, k.inChunk, k.outChunk);
            const auto expected = ((std::int64_t) k.frames * c.up + c.down - 1) / c.down;
            EXPECT_EQ ((std::int64_t) out.left.size(), expected);
            EXPECT_EQ (r.getOutputTotal(), expected);

            // a second pull after the drain has nothing more to give
            float l[4], rr[4];
            EXPECT_EQ (r.pull (l, rr, 4), 0);
        }

    Resampler r;
    r.setup (44100, 48000);
    const auto in = sine (1000, 1000.0, 44100, 0.5);
    EXPECT_EQ (convert (r, in, in, 1000, 4096).left.size(), 1089u);
}

TEST (Resampler, ChunkingDoesNotChangeTheOutput)
{
    // the history is compacted whenever new input does not fit; any chunking must give the same frames
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> left (30000), right (30000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = noise (random);
        right[i] = noise (random);
    }

    for (const auto& c : rateCases)
    {
        SCOPED_TRACE (c.name);
        Resampler whole, pieces;
        whole.setup (c.source, c.target);
        pieces.setup (c.source, c.target);
        const auto a = convert (whole, left, right, (int) left.size(), 1 << 17);
        const auto b = convert (pieces, left, right, 1013, 97);
        ASSERT_EQ (a.left.size(), b.left.size());
        EXPECT_EQ (a.left, b.left);
        EXPECT_EQ (a.right, b.right);
    }
}

TEST (Resampler, ConstantInputStaysConstantAndIsNotDelayed)
{
    for (const auto& c : rateCases)
    {
        SCOPED_TRACE (c.name);
        Resampler r;
        r.setup (c.source, c.target);
        const std::vector<float> ones (20000, 1.0f);
        const auto out = convert (r, ones, ones, 4096, 4096);

        // once the first window lies wholly on real input, every output frame is 1
        const int first = (int) std::ceil ((r.getTaps() / 2) * c.target / c.source) + 1;
        ASSERT_GT (out.fromProcess, first + 100);
        float worst = 0.0f;
        for (int n = first; n < out.fromProcess; ++n)
            worst =
                std::max ({ worst, std::abs (out.left[(size_t) n] - 1.0f), std::abs (out.right[(size_t) n] - 1.0f) });
        EXPECT_LT (worst, 1e-6f);
    }
}

TEST (Resampler, OutputIsAlignedWithInput)
{
    // a slow sine comes out on the same time line: output frame n is input time n / target
    for (const auto& c : rateCases)
    {
        SCOPED_TRACE (c.name);
        Resampler r;
        r.setup (c.source, c.target);
        const auto in = sine (20000, 200.0, c.source, 0.5, 0.3);
        const auto out = convert (r, in, in, 4096, 4096);
        const auto expected = sine ((int) out.left.size(), 200.0, c.target, 0.5, 0.3);
        // the window runs over silence near both ends
        const auto edge = (size_t) std::ceil (r.getTaps() * std::max (1.0, c.target / c.source));
        float worst = 0.0f;
        for (size_t n = edge; n + edge < out.left.size(); ++n)
            worst = std::max (worst, std::abs (out.left[n] - expected[n]));
        EXPECT_LT (worst, 1e-5f);
    }
}

TEST (Resampler, EqualRatesPassFramesThrough)
{
    Resampler r;
    r.setup (48000.2, 47999.6);
    EXPECT_TRUE (r.isPassThrough());

    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> left (5000), right (5000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = noise (random);
        right[i] = noise (random);
    }
    const auto out = convert (r, left, right, 333, 100);
    EXPECT_EQ (out.left, left);
    EXPECT_EQ (out.right, right);
}

TEST (Resampler, UnusableRatesFallToOneHertz)
{
    struct Case
    {
        double source, target;
        std::int64_t expectedSource, expectedTarget;
    };
    const Case cases[] = {
        { 0.0, 0.0, 1, 1 }, { -5.0, 44100.0, 1, 44100 }, { NAN, 48000.0, 1, 48000 }, { 44100.4, 0.2, 44100, 1 }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.source << " -> " << c.target);
        Resampler r;
        r.setup (c.source, c.target);
        EXPECT_EQ (r.getSourceRate(), c.expectedSource);
        EXPECT_EQ (r.getTargetRate(), c.expectedTarget);
        EXPECT_EQ (r.isPassThrough(), c.expectedSource == c.expectedTarget);
    }
}

TEST (Resampler, NewConverterIsOneToOneWithItsBuffers)
{
    Resampler r;
    EXPECT_TRUE (r.isPassThrough());
    EXPECT_EQ (r.getSourceRate(), 1);
    EXPECT_TRUE (r.getTable().empty());
    EXPECT_EQ (r.input.getNumChannels(), 2);
    EXPECT_EQ (r.input.getNumSamples(), 13312);
    EXPECT_EQ (r.output.getNumSamples(), 8256);
}

TEST (Resampler, ResetRestartsTheTimeline)
{
    // after a reset the same input gives the same output as a fresh converter
    Resampler used, fresh;
    used.setup (44100, 48000);
    fresh.setup (44100, 48000);
    const auto in = sine (3000, 1234.0, 44100, 0.7);
    convert (used, in, in, 512, 512);
    used.reset();
    EXPECT_EQ (used.inputTotal, 0);
    EXPECT_EQ (used.getOutputTotal(), 0);
    EXPECT_EQ (convert (used, in, in, 512, 512).left, convert (fresh, in, in, 512, 512).left);
}

TEST (Resampler, BesselI0)
{
    struct Case
    {
        double x, expected;
    };
    // reference values of I0
    const Case cases[] = {
        { 0.0, 1.0 }, { 1.0, 1.2660658777520082 }, { 5.0, 27.239871823604442 }, { 12.5, 30596.33515578520 }
    };
    for (const auto& c : cases)
        EXPECT_NEAR (Resampler::besselI0 (c.x), c.expected, c.expected * 1e-9) << c.x;
}

TEST (Resampler, SineConversionQuality)
{
    struct Case
    {
        const char* name;
        double source, target, frequency, limitDb;
    };
    // a 1 kHz tone at -1 dBFS up, and a 20 kHz tone down (its images fold back as aliases if the filter leaks);
    const Case cases[] = { { "1 kHz, 44.1 to 48", 44100, 48000, 1000.0, -100.0 },
                           { "20 kHz, 48 to 44.1", 48000, 44100, 20000.0, -100.0 },
                           { "1 kHz, 44.1 to 47.999", 44100, 47999, 1000.0, -100.0 },
                           { "15 kHz, 192 to 44.1", 192000, 44100, 15000.0, -100.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Resampler r;
        r.setup (c.source, c.target);
        const auto in = sine ((int) c.source, c.frequency, c.source, std::pow (10.0, -1.0 / 20.0));
        const auto out = convert (r, in, in, 4096, 4096);
        const int skip = 2000; // away from the edges, where the window runs over silence
        const int count = (int) out.left.size() - 2 * skip;
        const double residualDb =
            tavelin::test::residualAfterSineDb (out.left.data() + skip, count, c.frequency / c.target);
        std::printf ("[ figure ] %s: residual after the best-fitting sine %.1f dB\n", c.name, residualDb);
        EXPECT_LT (residualDb, c.limitDb);
    }
}

TEST (Resampler, ToneAboveTheNewNyquistIsRemoved)
{
    // 23 kHz does not exist at 44.1 kHz; whatever gets through would alias down to 21.1 kHz
    for (const double source : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (source);
        Resampler r;
        r.setup (source, 44100);
        const auto in = sine ((int) source, 23000.0, source, 1.0);
        const auto out = convert (r, in, in, 4096, 4096);
        double power = 0.0;
        const size_t skip = 2000;
        for (size_t n = skip; n + skip < out.left.size(); ++n)
            power += (double) out.left[n] * out.left[n];
        power /= (double) (out.left.size() - 2 * skip);
        const double db = 10.0 * std::log10 (std::max (power, 1e-30) / 0.5);
        std::printf ("[ figure ] 23 kHz from %.0f Hz to 44.1 kHz: %.1f dB left\n", source, db);
        EXPECT_LT (db, -100.0);
    }
}

namespace
{
/** Gain and what is left beside the tone, for a tone of the given frequency converted with r. */
tavelin::test::SineFit convertTone (Resampler& r, double source, double target, double frequency, double amplitude)
{
    const auto in = sine ((int) source, frequency, source, amplitude);
    const auto out = convert (r, in, in, 4096, 4096);
    const int skip = 4000; // away from the edges, where the window runs over silence
    return tavelin::test::fitSine (out.left.data() + skip, (int) out.left.size() - 2 * skip, frequency / target);
}

double toneLevelDb (Resampler& r, double source, double frequency)
{
    const auto in = sine ((int) source, frequency, source, 1.0);
    const auto out = convert (r, in, in, 4096, 4096);
    double power = 0.0;
    const size_t skip = 4000;
    for (size_t n = skip; n + skip < out.left.size(); ++n)
        power += (double) out.left[n] * out.left[n];
    power /= (double) (out.left.size() - 2 * skip);
    return 10.0 * std::log10 (std::max (power, 1e-30) / 0.5);
}

struct CascadeCase
{
    const char* name;
    double source, target;
    int halfBands;
};

// down by more than half: half-bands while the rate stays at least four times the target, then the fractional stage
const CascadeCase cascadeCases[] = {
    { "96 to 48", 96000, 48000, 0 },       { "192 to 44.1", 192000, 44100, 1 }, { "176.4 to 44.1", 176400, 44100, 1 },
    { "384 to 48", 384000, 48000, 2 },     { "96 to 22.05", 96000, 22050, 1 },  { "192 to 96", 192000, 96000, 0 },
    { "88.2 to 44.1", 88200, 44100, 0 },   { "705.6 to 44.1", 705600, 44100, 3 },
};

/** Every kernel set the processor has, best first; the best is in use again when the test ends. */
struct EachKernelSet
{
    ~EachKernelSet() { Resampler::useKernelSet (Resampler::KernelSet::avx512); }

    std::vector<Resampler::KernelSet> sets() const
    {
        std::vector<Resampler::KernelSet> available;
        for (const auto set : { Resampler::KernelSet::avx512, Resampler::KernelSet::avx2, Resampler::KernelSet::portable })
            if (Resampler::useKernelSet (set) == set)
                available.push_back (set);
        return available;
    }
};
} // namespace

TEST (Resampler, LargeDownConversionsRunTheCascadeOnTheSameTimeline)
{
    for (const auto& c : cascadeCases)
    {
        SCOPED_TRACE (c.name);
        Resampler r;
        r.setup (c.source, c.target);
        EXPECT_EQ (r.getHalfBandStages(), c.halfBands);
        EXPECT_LE (r.getRunningTaps(), r.getTaps());

        // exact drains for awkward lengths and chunkings
        for (const int frames : { 1, 999, 23457 })
        {
            Resampler d;
            d.setup (c.source, c.target);
            const auto in = sine (frames, 440.0, c.source, 0.5);
            const auto out = convert (d, in, in, 777, 333);
            const auto expected = ((std::int64_t) frames * d.getUpFactor() + d.getDownFactor() - 1) / d.getDownFactor();
            EXPECT_EQ ((std::int64_t) out.left.size(), expected) << frames << " frames";
        }

        // a constant settles on 1 no later than with the one-stage window
        const std::vector<float> ones (40000, 1.0f);
        const auto constant = convert (r, ones, ones, 4096, 4096);
        const int first = (int) std::ceil ((r.getTaps() / 2) * c.target / c.source) + 1;
        float worst = 0.0f;
        for (int n = first; n < constant.fromProcess; ++n)
            worst = std::max (worst, std::abs (constant.left[(size_t) n] - 1.0f));
        EXPECT_LT (worst, 1e-6f);

        // no delay: a slow sine comes out on the same time line
        Resampler a;
        a.setup (c.source, c.target);
        const auto in = sine (40000, 200.0, c.source, 0.5, 0.3);
        const auto out = convert (a, in, in, 4096, 4096);
        const auto expected = sine ((int) out.left.size(), 200.0, c.target, 0.5, 0.3);
        const auto edge = (size_t) std::ceil (r.getTaps() * c.target / c.source);
        float error = 0.0f;
        for (size_t n = edge; n + edge < out.left.size(); ++n)
            error = std::max (error, std::abs (out.left[n] - expected[n]));
        EXPECT_LT (error, 1e-5f);
    }
}

TEST (Resampler, CascadeKeepsTheAudioBandAndRemovesWhatWouldFoldIntoIt)
{
    for (const auto& c : cascadeCases)
    {
        SCOPED_TRACE (c.name);
        Resampler r;
        r.setup (c.source, c.target);

        // flat to 20 kHz, or 90.7 % of the new Nyquist frequency when that is lower
        const double top = std::min (20000.0, 0.907 * 0.5 * c.target);
        double worstGain = 0.0;
        for (const double f : { 20.0, 1000.0, 0.5 * top, 0.9 * top, top })
            worstGain = std::max (worstGain, std::abs (20.0 * std::log10 (convertTone (r, c.source, c.target, f, 0.5).amplitude / 0.5)));
        EXPECT_LT (worstGain, 0.01);

        const double residual = convertTone (r, c.source, c.target, 1000.0, std::pow (10.0, -1.0 / 20.0)).residualDb;
        EXPECT_LT (residual, -120.0);

        // tones just above the new Nyquist frequency, across the stopband, and where the first half-band would
        // fold them into the audio band
        double worstAlias = -300.0;
        for (const double f : { 0.5 * c.target + 1000.0, 0.75 * c.target, c.target - 1000.0, 1.5 * c.target,
                                0.5 * c.source - 0.25 * c.target, 0.5 * c.source - 1000.0 })
            if (f < 0.5 * c.source)
                worstAlias = std::max (worstAlias, toneLevelDb (r, c.source, f));
        EXPECT_LT (worstAlias, -110.0);
        std::printf ("[ figure ] %s: flat within %.5f dB to %.0f Hz, 1 kHz residual %.1f dB, alias %.1f dB\n", c.name,
                     worstGain, top, residual, worstAlias);
    }
}

TEST (Resampler, SmallRatiosWithExactPhasesRunAShorterFilterOfTheSameBand)
{
    struct Case
    {
        const char* name;
        double source, target;
        bool shorter; // exact phases run their own, shorter rows; the rest run the table
    };
    const Case cases[] = { { "44.1 to 48", 44100, 48000, true },
                           { "48 to 44.1", 48000, 44100, true },
                           { "32 to 44.1", 32000, 44100, true },
                           { "48 to 32", 48000, 32000, true },
                           { "44.1 to 47.999", 44100, 47999, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Resampler r;
        r.setup (c.source, c.target);
        if (c.shorter)
            EXPECT_LT (r.getRunningTaps(), r.getTaps());
        else
            EXPECT_EQ (r.getRunningTaps(), r.getTaps());

        // flat to 20 kHz, or 90.7 % of the lower Nyquist frequency when that is lower
        const double top = std::min (20000.0, 0.907 * 0.5 * std::min (c.source, c.target));
        double worstGain = 0.0;
        for (const double f : { 20.0, 200.0, 1000.0, 0.5 * top, 0.9 * top, top })
            worstGain = std::max (
                worstGain, std::abs (20.0 * std::log10 (convertTone (r, c.source, c.target, f, 0.5).amplitude / 0.5)));
        EXPECT_LT (worstGain, 0.01);

        const double residual = convertTone (r, c.source, c.target, 1000.0, std::pow (10.0, -1.0 / 20.0)).residualDb;
        EXPECT_LT (residual, -130.0);

        // down: tones the new rate cannot hold; up: the images of the top of the band
        double worstAlias = -300.0;
        if (c.target < c.source)
        {
            for (const double f : { 0.5 * c.target + 1000.0, 0.25 * (c.target + c.source), 0.5 * c.source - 500.0 })
                worstAlias = std::max (worstAlias, toneLevelDb (r, c.source, f));
        }
        else
            worstAlias = convertTone (r, c.source, c.target, top, 0.5).residualDb;
        EXPECT_LT (worstAlias, -125.0);
        std::printf ("[ figure ] %s: %d taps, flat within %.5f dB to %.0f Hz, 1 kHz residual %.1f dB, alias %.1f dB\n",
                     c.name, r.getRunningTaps(), worstGain, top, residual, worstAlias);
    }
}

TEST (Resampler, EveryKernelSetConvertsAlike)
{
    // the portable kernels are what a processor without AVX2 runs; each set must stand on its own
    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> left (30000), right (30000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = noise (random);
        right[i] = noise (random);
    }

    const RateCase pairs[] = { rateCases[0], rateCases[1], rateCases[2], rateCases[4] };
    EachKernelSet kernelSets;
    std::vector<std::vector<float>> reference (std::size (pairs));
    for (const auto set : kernelSets.sets())
    {
        Resampler::useKernelSet (set);
        for (size_t p = 0; p < std::size (pairs); ++p)
        {
            const auto& c = pairs[p];
            SCOPED_TRACE (testing::Message() << c.name << ", kernel set " << (int) set);
            Resampler whole, pieces;
            whole.setup (c.source, c.target);
            pieces.setup (c.source, c.target);
            const auto a = convert (whole, left, right, (int) left.size(), 1 << 17);
            const auto b = convert (pieces, left, right, 1013, 97);
            EXPECT_EQ (a.left, b.left);
            EXPECT_EQ (a.right, b.right);

            // the sets differ only in the order of the additions
            if (reference[p].empty())
                reference[p] = a.left;
            ASSERT_EQ (a.left.size(), reference[p].size());
            float difference = 0.0f;
            for (size_t n = 0; n < a.left.size(); ++n)
                difference = std::max (difference, std::abs (a.left[n] - reference[p][n]));
            EXPECT_LT (difference, 1e-6f);

            Resampler q;
            q.setup (c.source, c.target);
            EXPECT_LT (convertTone (q, c.source, c.target, 1000.0, 0.9).residualDb, -120.0);
        }
    }
}

TEST (Resampler, ConvertersOfOneRatePairShareTheirFilters)
{
    // a rate pair no other test uses, so that its filters are built here
    const double source = 192000, target = 44117;
    Resampler a, b, other;
    a.setup (source, target);
    b.setup (source, target);
    other.setup (source, target + 1);
    ASSERT_FALSE (a.getTable().empty());
    EXPECT_EQ (a.getTable().data(), b.getTable().data());
    EXPECT_NE (a.getTable().data(), other.getTable().data());

    // setting the same pair up again keeps the filters; the history is each converter's own
    const auto* table = a.getTable().data();
    a.setup (source, target);
    EXPECT_EQ (a.getTable().data(), table);
    const auto in = sine (20000, 1000.0, source, 0.5);
    const auto silence = std::vector<float> (20000, 0.0f);
    const auto fromA = convert (a, in, in, 4096, 4096);
    const auto fromB = convert (b, silence, silence, 4096, 4096);
    EXPECT_EQ (fromA.left.size(), fromB.left.size());
    EXPECT_GT (*std::max_element (fromA.left.begin(), fromA.left.end()), 0.4f);
    EXPECT_EQ (*std::max_element (fromB.left.begin(), fromB.left.end()), 0.0f);

    // converters set up at the same time from several threads get one design between them
    const double fresh = 44123;
    std::vector<std::unique_ptr<Resampler>> many;
    for (int i = 0; i < 6; ++i)
        many.push_back (std::make_unique<Resampler>());
    std::vector<std::thread> threads;
    for (auto& r : many)
        threads.emplace_back ([&r, fresh] { r->setup (96000, fresh); });
    for (auto& t : threads)
        t.join();
    for (auto& r : many)
        EXPECT_EQ (r->getTable().data(), many.front()->getTable().data());
}

TEST (Resampler, FiltersStayWithTheirConverterWhenTheCacheMovesOn)
{
    Resampler held, fresh;
    held.setup (88200, 44101);
    const auto in = sine (30000, 440.0, 88200, 0.5);
    const auto before = convert (held, in, in, 4096, 4096);

    // many other pairs push this one out of the shared cache
    for (int i = 0; i < 20; ++i)
    {
        Resampler r;
        r.setup (88200, 44110 + i);
    }
    held.reset();
    const auto after = convert (held, in, in, 4096, 4096);
    EXPECT_EQ (before.left, after.left);

    // a new converter of the pair builds the same filters again
    fresh.setup (88200, 44101);
    EXPECT_EQ (convert (fresh, in, in, 4096, 4096).left, before.left);
}
