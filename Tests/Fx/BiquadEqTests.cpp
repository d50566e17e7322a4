/*
 * Checks an equaliser effect from the outside, through its parameter table, its coefficient design
 * and the samples it produces. makeEq sets the section count and parameters first and prepares
 * last; run then feeds a mono signal in place, block by block, so filter state carries over and a
 * test can change a parameter between two slices of one tone. Levels are judged by RMS, and the
 * smoothness of a change by the largest sample-to-sample step. Where samples must match, floats
 * are compared exactly with the input or with a second equaliser fed the same blocks.
 */
#include "Fx/BiquadEq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using vek::fx::BiquadEq;
using vek::fx::EffectSpec;
using vek::fx::ProcessContext;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;

// Bands count from 0 here but from 1 in the parameter ids: row (1, type) is 5, which is
// "eq.band2.type".
int row (int band, int field)
{
    return BiquadEq::rowsPerBand * band + field;
}
// The values are offsets within a band's rows, so they must follow the order of the parameter
// table.
enum Field
{
    type = 0,
    frequency = 1,
    gain = 2,
    quality = 3,
    enabled = 4
};

// Types are 0 low shelf, 1 peak, 2 high shelf, 3 low cut, 4 high cut and 5 notch. The enabled row
// is not part of this and makeEq leaves it as it is.
struct Band
{
    int type;
    float frequency, gainDb, q;
};

/** An equaliser prepared at 48 kHz with the given bands (the rest at 0 dB). */
std::unique_ptr<BiquadEq> makeEq (std::initializer_list<Band> bands, int channels = 1, int sections = 8)
{
    auto eq = std::make_unique<BiquadEq>();
    eq->setNumSections (sections);
    // Covers every band the effect can hold, whatever the section count, so a band that a test
    // does not list adds no gain of its own.
    for (int b = 0; b < BiquadEq::maxSections; ++b)
        eq->setParameter (row (b, gain), 0.0f);
    int b = 0;
    for (const auto& band : bands)
    {
        eq->setParameter (row (b, type), (float) band.type);
        eq->setParameter (row (b, frequency), band.frequency);
        eq->setParameter (row (b, gain), band.gainDb);
        eq->setParameter (row (b, quality), band.q);
        ++b;
    }
    // An ASSERT macro returns without a value and so cannot be used in a function that returns the
    // equaliser; a failed prepare is reported here and the test goes on.
    EXPECT_TRUE (eq->prepare ({ rate, 512, channels, 0x54415645 }));
    return eq;
}

// The phase starts at 0 on each call, so tests that change a parameter mid-tone slice one long
// sine instead of calling this twice.
std::vector<float> sine (int frames, double hz, double amplitude)
{
    std::vector<float> out ((size_t) frames);
    for (int n = 0; n < frames; ++n)
        out[(size_t) n] = (float) (amplitude * std::sin (2.0 * pi * hz * n / rate));
    return out;
}

// Filters in place through the first channel only, so the equaliser should be prepared for mono.
// The last block may be short: 300 samples at the default size go in as 256 and 44. A block must
// not exceed the 512 frames makeEq prepares for.
void run (BiquadEq& eq, std::vector<float>& samples, int block = 256)
{
    for (size_t start = 0; start < samples.size(); start += (size_t) block)
    {
        float* channels[] = { samples.data() + start };
        eq.process (channels, 1, (int) std::min<size_t> ((size_t) block, samples.size() - start), ProcessContext {});
    }
}

double rms (const float* x, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / count);
}

/** The level change of a sine through the equaliser, measured over whole cycles after it settled. */
double measuredGainDb (BiquadEq& eq, double hz)
{
    // One second, of which the first half is left to settle. The second half holds hz / 2 cycles,
    // so an even whole frequency gives whole cycles: 1000 Hz gives 500. Dividing by the input's
    // RMS over the same window cancels the amplitude.
    const int frames = 48000;
    auto in = sine (frames, hz, 0.1);
    auto out = in;
    run (eq, out);
    const int start = frames / 2;
    return 20.0 * std::log10 (rms (out.data() + start, frames - start) / rms (in.data() + start, frames - start));
}

// Looks at the steps that end at samples from up to, but not including, to. Since each needs its
// predecessor, from is raised to at least 1; to must not exceed the size.
double maxStep (const std::vector<float>& x, size_t from, size_t to)
{
    double worst = 0.0;
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        worst = std::max (worst, (double) std::abs (x[i] - x[i - 1]));
    return worst;
}
} // namespace

TEST (BiquadEq, ParameterTable)
{
    BiquadEq eq;
    // Eight bands of five rows fill 0 to 39, then come output gain, mix and mix law at 40 to 42.
    // The assertion stops the test before rows are read from a table of another size.
    ASSERT_EQ (eq.numParameters(), 43);
    EXPECT_STREQ (eq.name(), "eq");

    struct Case
    {
        int row;
        const char* id;
        const char* displayName;
        float minValue, maxValue, defaultValue;
        int kind;
    };
    const Case cases[] = {
        { 0, "eq.band1.type", "Band 1 type", 0, 5, 0, 3 },
        { 1, "eq.band1.freqHz", "Band 1 frequency", 20, 20000, 100, 1 },
        { 3, "eq.band1.q", "Band 1 Q", 0.1f, 18, 0.7071f, 1 },
        { 5, "eq.band2.type", "Band 2 type", 0, 5, 1, 3 },
        { 11, "eq.band3.freqHz", "Band 3 frequency", 20, 20000, 2500, 1 },
        { 15, "eq.band4.type", "Band 4 type", 0, 5, 2, 3 },
        { 16, "eq.band4.freqHz", "Band 4 frequency", 20, 20000, 8000, 1 },
        { 18, "eq.band4.q", "Band 4 Q", 0.1f, 18, 0.7071f, 1 },
        { 21, "eq.band5.freqHz", "Band 5 frequency", 20, 20000, 1000, 1 },
        { 37, "eq.band8.gainDb", "Band 8 gain", -24, 24, 0, 2 },
        { 38, "eq.band8.q", "Band 8 Q", 0.1f, 18, 1, 1 },
        { 39, "eq.band8.enabled", "Band 8 on", 0, 1, 1, 4 },
        { 40, "eq.outputGainDb", "Output", -24, 12, 0, 2 },
        { 41, "eq.mix", "Mix", 0, 1, 1, 0 },
        { 42, "eq.mixLaw", "Mix law", 0, 1, 0, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto& info = eq.parameterInfo (c.row);
        EXPECT_STREQ (info.id, c.id);
        EXPECT_STREQ (info.displayName, c.displayName);
        EXPECT_FLOAT_EQ (info.minValue, c.minValue);
        EXPECT_FLOAT_EQ (info.maxValue, c.maxValue);
        EXPECT_FLOAT_EQ (info.defaultValue, c.defaultValue);
        EXPECT_FLOAT_EQ (eq.getParameter (c.row), c.defaultValue);
        EXPECT_EQ (info.kind, c.kind);
        EXPECT_TRUE (info.realtime);
        // Kinds 0, 1 and 2 are the continuous values (mix, frequency and Q, gains) and glide over
        // 20 ms. Kinds 3 and 4 are choices and switches, which have no in-between values to
        // smooth.
        const bool smoothed = c.kind == 0 || c.kind == 1 || c.kind == 2;
        EXPECT_FLOAT_EQ (info.smoothingSeconds, smoothed ? 0.02f : 0.0f);
    }
    EXPECT_STREQ (eq.parameterInfo (0).choices[5], "notch");
    EXPECT_STREQ (eq.parameterInfo (42).choices[1], "linear");
    // A row outside the table yields the first row's info, so the returned reference is valid for
    // any index.
    EXPECT_STREQ (eq.parameterInfo (99).id, "eq.band1.type");
    EXPECT_STREQ (eq.parameterInfo (-1).id, "eq.band1.type");
}

TEST (BiquadEq, ParameterLookupByName)
{
    BiquadEq eq;
    struct Case
    {
        const char* id;
        int expected;
    };
    // The "eq." prefix may be left out, but the rest must match whole and in the same case: "q"
    // alone finds nothing. Band 3's Q is 5 * 2 + 3 = 13.
    const Case cases[] = {
        { "eq.band1.type", 0 },
        { "eq.band3.q", 13 },
        { "band3.q", 13 },
        { "band8.enabled", 39 },
        { "mixLaw", 42 },
        { "eq.mix", 41 },
        { "eq.band9.q", -1 },
        { "q", -1 },
        { "", -1 },
        { "reverb.mix", -1 },
        { "EQ.band1.type", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (eq.parameterIndex (c.id), c.expected) << c.id;
    EXPECT_EQ (eq.parameterIndex (nullptr), -1);
}

TEST (BiquadEq, SetParameterRoundsClampsAndIgnores)
{
    BiquadEq eq;
    struct Case
    {
        int row;
        float value, stored;
    };
    // Choices and switches round to the nearest whole value, with a half going up, and continuous
    // values are only clamped. The cases share one equaliser, so each write replaces what an
    // earlier one stored in that row.
    const Case cases[] = {
        { row (1, type), 2.6f, 3.0f },
        { row (1, type), 2.4f, 2.0f },
        { row (1, type), 9.0f, 5.0f },
        { row (0, frequency), 20001.0f, 20000.0f },
        { row (0, frequency), 3.0f, 20.0f },
        { row (0, enabled), 0.7f, 1.0f },
        { row (0, enabled), 0.3f, 0.0f },
        { row (0, gain), -30.0f, -24.0f },
        { 40, 15.0f, 12.0f },
        { 42, 0.5f, 1.0f },
    };
    for (const auto& c : cases)
    {
        eq.setParameter (c.row, c.value);
        EXPECT_FLOAT_EQ (eq.getParameter (c.row), c.stored) << "row " << c.row << " set to " << c.value;
    }

    eq.setParameter (row (0, gain), 3.0f);
    // NaN is ignored rather than clamped, so the 3 dB written just before must still be there.
    eq.setParameter (row (0, gain), std::nanf (""));
    EXPECT_FLOAT_EQ (eq.getParameter (row (0, gain)), 3.0f);
    // Rows just past either end: writes do nothing and reads give 0.
    eq.setParameter (43, 1.0f);
    eq.setParameter (-1, 1.0f);
    EXPECT_FLOAT_EQ (eq.getParameter (43), 0.0f);
    EXPECT_FLOAT_EQ (eq.getParameter (-1), 0.0f);
}

TEST (BiquadEq, SupportsSpecRefusesUnsupportedFormats)
{
    struct Case
    {
        double sampleRate;
        int block, channels;
        bool supported;
    };
    // Rates from 44100 to 192000 inclusive, one or two channels and a block of at least one frame
    // are accepted. NAN is listed separately because every ordered comparison with it is false, so
    // a check written as "too low or too high" would let it through.
    const Case cases[] = {
        { 44100, 512, 2, true },  { 192000, 1, 1, true },    { 96000, 4096, 2, true }, { 32000, 512, 2, false },
        { 44099, 512, 2, false }, { 192001, 512, 2, false }, { 48000, 512, 3, false }, { 48000, 512, 0, false },
        { 48000, 0, 2, false },   { 48000, -5, 2, false },   { NAN, 512, 2, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, block " << c.block << ", " << c.channels << " ch");
        BiquadEq eq;
        // Band 1 is a low shelf at 100 Hz by default, so with 12 dB the 100 Hz tone below would
        // clearly change if an unprepared effect processed it.
        eq.setParameter (row (0, gain), 12.0f);
        const EffectSpec spec { c.sampleRate, c.block, c.channels, 0 };
        EXPECT_EQ (eq.supportsSpec (spec), c.supported);
        EXPECT_EQ (eq.prepare (spec), c.supported);
        EXPECT_EQ (eq.isPrepared(), c.supported);

        if (! c.supported)
        {
            // an unprepared effect leaves the samples alone
            auto samples = sine (300, 100.0, 0.5);
            const auto original = samples;
            float* channels[] = { samples.data(), samples.data() };
            eq.process (channels, 1, 300, ProcessContext {});
            EXPECT_EQ (samples, original);
        }
    }
}

TEST (BiquadEq, DesignClampsItsInputs)
{
    struct Case
    {
        const char* name;
        int type;
        double frequency, gainDb, q, sampleRate;
        int sameType;
        double sameFrequency, sameGainDb, sameQ, sameRate;
    };
    // Each row pairs an out-of-range request with the in-range one that must give identical
    // coefficients. The upper frequency limit follows the sample rate: 0.45 * 48000 = 21600. The
    // peak row is its own equal and shows nothing alone; the EXPECT_NE after the loop completes
    // it.
    const Case cases[] = {
        { "low shelf Q 5 acts as Q 2", 0, 1000, 6, 5.0, 48000, 0, 1000, 6, 2.0, 48000 },
        { "high shelf Q 0.1 acts as Q 0.3", 2, 1000, 6, 0.1, 48000, 2, 1000, 6, 0.3, 48000 },
        { "peak keeps Q 5", 1, 1000, 6, 5.0, 48000, 1, 1000, 6, 5.0, 48000 },
        { "30 kHz at 48 kHz is designed at 21.6 kHz", 1, 30000, 6, 1.0, 48000, 1, 21600, 6, 1.0, 48000 },
        { "0.5 Hz is designed at 1 Hz", 3, 0.5, 0, 0.7, 48000, 3, 1.0, 0, 0.7, 48000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (BiquadEq::design (c.type, c.frequency, c.gainDb, c.q, c.sampleRate),
                   BiquadEq::design (c.sameType, c.sameFrequency, c.sameGainDb, c.sameQ, c.sameRate));
    }
    // Q 5 and Q 2 must differ for a peak, which shows that the shelf limit of 2 is not applied to
    // it.
    EXPECT_NE (BiquadEq::design (1, 1000, 6, 5.0, 48000), BiquadEq::design (1, 1000, 6, 2.0, 48000));

    // 0 dB on the gain types is an exact pass-through
    for (int t : { 0, 1, 2 })
    {
        // The output mixes the input, weighted by m0, with two filter signals weighted by m1 and
        // m2. Exactly 1, 0 and 0 leave the input alone, which the bit-identical test below relies
        // on.
        const auto c = BiquadEq::design (t, 1234, 0.0, 0.9, 48000);
        EXPECT_EQ (c.m0, 1.0) << t;
        EXPECT_EQ (c.m1, 0.0) << t;
        EXPECT_EQ (c.m2, 0.0) << t;
    }
}

TEST (BiquadEq, ZeroDecibelBandsPassSamplesBitIdentically)
{
    for (int t : { 0, 1, 2 })
    {
        SCOPED_TRACE (t);
        // Four bands of one gain type at 0 dB, with differing frequency and Q, so neither may
        // influence the result.
        auto eq = makeEq ({ { t, 100, 0, 0.7f }, { t, 1000, 0, 3 }, { t, 5000, 0, 1 }, { t, 15000, 0, 0.4f } }, 2);
        std::mt19937 random (5);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::vector<float> left (5000), right (5000);
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = noise (random);
            right[i] = noise (random);
        }
        auto outLeft = left, outRight = right;
        for (size_t start = 0; start < left.size(); start += 100)
        {
            float* channels[] = { outLeft.data() + start, outRight.data() + start };
            eq->process (channels, 2, 100, ProcessContext {});
        }
        // Exact equality on purpose: even a rounding error in the last bit counts as a failure.
        EXPECT_EQ (outLeft, left);
        EXPECT_EQ (outRight, right);
    }
}

TEST (BiquadEq, MeasuredResponse)
{
    struct Case
    {
        const char* name;
        Band band;
        double probeHz, expectedDb, tolerance;
    };
    // Low cut at its corner has a gain equal to Q, and 20 log10 (0.7071) = -3.01 dB; a decade
    // below, 12 dB per octave makes -40. The high cut shows the frequency warping of the digital
    // design: tan (15 deg) / tan (3.75 deg) = 4.088, and 10 log10 (1 + 4.088^4) = 24.48 dB, where
    // an analogue filter would give 24.10.
    const Case cases[] = {
        { "+6 dB peak at 1 kHz, Q 1.2", { 1, 1000, 6, 1.2f }, 1000, 6.0, 0.05 },
        { "-9 dB peak, an octave away", { 1, 1000, -9, 4.0f }, 4000, 0.0, 0.3 },
        { "+12 dB low shelf below its corner", { 0, 1000, 12, 0.7071f }, 40, 12.0, 0.1 },
        { "low shelf at its corner is half way", { 0, 1000, 12, 0.7071f }, 1000, 6.0, 0.1 },
        { "-6 dB high shelf above its corner", { 2, 1000, -6, 0.7071f }, 15000, -6.0, 0.1 },
        { "low cut at its corner, Q 0.7071", { 3, 1000, 0, 0.7071f }, 1000, -3.01, 0.05 },
        { "low cut well below its corner", { 3, 1000, 0, 0.7071f }, 100, -40.0, 0.2 },
        { "high cut two octaves above its corner", { 4, 1000, 0, 0.7071f }, 4000, -24.48, 0.05 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // With a single section, the band under test is the only one measured.
        auto eq = makeEq ({ c.band }, 1, 1);
        EXPECT_NEAR (measuredGainDb (*eq, c.probeHz), c.expectedDb, c.tolerance);
    }

    auto notch = makeEq ({ { 5, 1000, 0, 2 } }, 1, 1);
    // An ideal notch has no output at its centre, so there is no finite level to compare with,
    // only an upper limit.
    EXPECT_LT (measuredGainDb (*notch, 1000), -60.0);

    // the output gain adds to a +12 dB peak at its centre
    auto eq = makeEq ({ { 1, 1000, 12, 1 } }, 1, 1);
    // This is set after prepare and so glides to its target; the half second that measuredGainDb
    // discards covers that.
    eq->setParameter (40, -4.0f);
    EXPECT_NEAR (measuredGainDb (*eq, 1000), 8.0, 0.05);
}

TEST (BiquadEq, TypeSwitchCrossfadesWithoutSteps)
{
    // a +12 dB peak becomes a -12 dB high shelf while a 1 kHz tone plays
    const double hz = 1000.0;
    auto eq = makeEq ({ { 1, 1000, 12, 1 } }, 1, 1);
    auto signal = sine (48000, hz, 0.2);
    const size_t switchAt = 24000;
    std::vector<float> first (signal.begin(), signal.begin() + (long) switchAt);
    std::vector<float> second (signal.begin() + (long) switchAt, signal.end());
    run (*eq, first, 64);
    // Both changes are made before the next block, so the type fade and the gain glide start
    // together.
    eq->setParameter (row (0, type), 2.0f);
    eq->setParameter (row (0, gain), -12.0f);
    run (*eq, second, 64);

    std::vector<float> out (first);
    out.insert (out.end(), second.begin(), second.end());

    // the steepest a sine of the larger amplitude can move per sample; nothing in the fade may step beyond it
    const double bigger = 0.2 * std::pow (10.0, 12.0 / 20.0);
    // Neighbouring samples of a sine of amplitude A differ by at most 2 A sin (pi f / rate). Here
    // A is 0.2 * 3.98 = 0.796, which gives 0.104 per sample. The window checked next also spans
    // the join between the two runs.
    const double steepest = 2.0 * bigger * std::sin (pi * hz / rate);
    EXPECT_LT (maxStep (out, switchAt - 1000, switchAt + 4000), steepest * 1.02);

    // the change is spread over the fade: 5 ms in, the output is between the two levels
    const double before = rms (out.data() + switchAt - 960, 960);
    const double halfway = rms (out.data() + switchAt + 192, 96);
    const double after = rms (out.data() + switchAt + 19200, 960); // once the gain smoothing has settled too
    EXPECT_LT (halfway, before * 0.9);
    EXPECT_GT (halfway, after * 1.1);

    // and it is finished after 10 ms plus a control block: from then on the output is the high shelf's
    auto reference = makeEq ({ { 2, 1000, -12, 1 } }, 1, 1);
    EXPECT_NEAR (measuredGainDb (*reference, hz), 20.0 * std::log10 (after / (0.2 / std::sqrt (2.0))), 0.05);
}

TEST (BiquadEq, SwitchingBackDuringTheFadeReusesTheOldSlot)
{
    // peak -> high shelf -> peak within 10 ms: the still-weighted peak slot is reused with its state, so once the
    // fade back is over the output is exactly that of an equaliser that never switched. A cleared slot would ring
    // up again from silence (a 100 Hz, Q 8 peak takes tens of milliseconds).
    auto eq = makeEq ({ { 1, 100, 12, 8 } }, 1, 1);
    auto reference = makeEq ({ { 1, 100, 12, 8 } }, 1, 1);
    auto tone = sine (30000, 100, 0.1);
    auto expected = tone;
    run (*reference, expected, 32);

    std::vector<float> a (tone.begin(), tone.begin() + 24000);
    // Slice b is 128 samples, 2.7 ms, so the switch back comes well inside the 10 ms fade. Both
    // 24000 and 128 are multiples of 32, so the split run has the same block boundaries as the
    // reference, which the exact comparison needs.
    std::vector<float> b (tone.begin() + 24000, tone.begin() + 24128), c (tone.begin() + 24128, tone.end());
    run (*eq, a, 32);
    eq->setParameter (row (0, type), 2.0f);
    run (*eq, b, 32);
    eq->setParameter (row (0, type), 1.0f);
    run (*eq, c, 32);

    EXPECT_NE (b.back(), expected[24127]); // the fade did happen
    // 600 samples are 12.5 ms, which is past the end of the fade back.
    for (size_t i = 600; i < c.size(); ++i)
        ASSERT_EQ (c[i], expected[24128 + i]) << i;
}

TEST (BiquadEq, RapidTypeChangesKeepTheSlotWeightsSummingToOne)
{
    // at 20 kHz, peak, high cut, notch and low shelf (0 dB) all pass DC with gain 1 once settled, so with a
    // constant input the output is the sum of the slot weights. The fourth type arrives while all three slots
    // still sound and must steal one and renormalise the other two.
    auto eq = makeEq ({ { 1, 20000, 0, 1 } }, 1, 1);
    // 0.1 s of constant input lets the first peak settle at 1 before its type changes.
    std::vector<float> settle (4800, 1.0f);
    run (*eq, settle, 32);

    std::vector<float> out;
    for (int t : { 4, 5, 0 })
    {
        eq->setParameter (row (0, type), (float) t);
        // Each type is held for 64 samples, 1.3 ms against a 10 ms fade. When the last type
        // arrives, only 128 samples after the first switch, none of the earlier fades can have
        // finished.
        std::vector<float> piece (64, 1.0f);
        run (*eq, piece, 32);
        out.insert (out.end(), piece.begin(), piece.end());
    }
    std::vector<float> tail (2000, 1.0f);
    run (*eq, tail, 32);
    out.insert (out.end(), tail.begin(), tail.end());

    float worst = 0.0f;
    for (size_t i = 16; i < out.size(); ++i)
        worst = std::max (worst, std::abs (out[i] - 1.0f));
    // During the fades a new slot's filter is still settling, so 1 percent is allowed; the last
    // sample, long after the final fade, is held to 1e-5.
    EXPECT_LT (worst, 0.01f);
    EXPECT_NEAR (out.back(), 1.0f, 1e-5f);
}

TEST (BiquadEq, DisablingABandRampsItOutThenSkipsIt)
{
    auto eq = makeEq ({ { 1, 1000, 12, 1 } }, 1, 1);
    auto signal = sine (12000, 1000, 0.1);
    std::vector<float> first (signal.begin(), signal.begin() + 4800);
    std::vector<float> second (signal.begin() + 4800, signal.end());
    run (*eq, first, 32);
    // Only the enabled row changes, so gain and type stay put and the step limit below can use the
    // +12 dB amplitude.
    eq->setParameter (row (0, enabled), 0.0f);
    run (*eq, second, 32);

    // a ramp, not a jump: no step beyond the boosted tone's own slope
    const double steepest = 2.0 * 0.1 * std::pow (10.0, 12.0 / 20.0) * std::sin (pi * 1000 / rate);
    EXPECT_LT (maxStep (second, 1, 600), steepest * 1.02);

    // the ramp takes 10 ms (480 samples); from the next control block on the band is skipped: exact input
    EXPECT_GT (std::abs (second[400] - signal[4800 + 400]), 1e-3f);
    // The ramp ends at 480, which is 15 blocks of 32, and 512 leaves one block more. Exact
    // equality shows that the band no longer touches the samples, where a filter with a tiny
    // remaining weight would still alter their last bits.
    for (size_t i = 512; i < second.size(); ++i)
        ASSERT_EQ (second[i], signal[4800 + i]) << i;

    // and enabling it again ramps it in
    eq->setParameter (row (0, enabled), 1.0f);
    // The 12000 samples so far are 250 whole cycles, so a new sine at phase 0 continues the tone
    // without a jump.
    auto third = sine (4800, 1000, 0.1);
    run (*eq, third, 32);
    EXPECT_NEAR (20.0 * std::log10 (rms (third.data() + 2400, 2400) / (0.1 / std::sqrt (2.0))), 12.0, 0.1);
}

TEST (BiquadEq, ParameterChangesAreSmoothed)
{
    // a gain jump of 18 dB is smoothed over about 20 ms: no sample-to-sample step beyond the tone's slope
    auto eq = makeEq ({ { 1, 1000, -6, 1 } }, 1, 1);
    auto signal = sine (24000, 1000, 0.1);
    std::vector<float> first (signal.begin(), signal.begin() + 4800);
    std::vector<float> second (signal.begin() + 4800, signal.end());
    run (*eq, first, 32);
    eq->setParameter (row (0, gain), 12.0f);
    run (*eq, second, 32);
    // The larger, final gain sets the limit, since the tone is never meant to be louder than at
    // +12 dB.
    const double steepest = 2.0 * 0.1 * std::pow (10.0, 12.0 / 20.0) * std::sin (pi * 1000 / rate);
    EXPECT_LT (maxStep (second, 1, second.size()), steepest * 1.02);
    // a fifth of the way into the smoothing the level is still well below the target
    EXPECT_LT (rms (second.data() + 96, 96), 0.1 / std::sqrt (2.0) * std::pow (10.0, 9.0 / 20.0));
    // By 375 ms the gain has arrived: the expected RMS is 0.0707 * 3.98 = 0.281, and the tolerance
    // of 0.005 is about 0.15 dB.
    EXPECT_NEAR (rms (second.data() + 18000, 960), 0.1 / std::sqrt (2.0) * std::pow (10.0, 12.0 / 20.0), 0.005);
}

TEST (BiquadEq, ResetClearsTheFilters)
{
    auto eq = makeEq ({ { 1, 200, 12, 1 } }, 1, 1);
    auto first = sine (2000, 200, 0.5);
    run (*eq, first);
    // The filters still hold the 200 Hz tone here. Matching a fresh equaliser bit for bit
    // afterwards requires that no trace of it remains and that the band settings survive the
    // reset.
    eq->reset();

    auto fresh = makeEq ({ { 1, 200, 12, 1 } }, 1, 1);
    auto a = sine (1000, 300, 0.5), b = a;
    run (*eq, a);
    run (*fresh, b);
    EXPECT_EQ (a, b);
}

TEST (BiquadEq, StereoCascadeEqualsTwoMonoRuns)
{
    // stereo steady sections run as one cascade on both channels; each channel must come out as if alone
    const std::initializer_list<Band> bands = {
        { 0, 80, 4, 0.7f }, { 1, 500, -3, 2 }, { 1, 2500, 5, 1 }, { 2, 9000, -4, 0.7f }, { 3, 30, 0, 0.7f }
    };
    // All five sections carry a listed band, and the three equalisers differ only in channel
    // count.
    auto stereo = makeEq (bands, 2, 5);
    auto monoLeft = makeEq (bands, 1, 5);
    auto monoRight = makeEq (bands, 1, 5);

    std::mt19937 random (9);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> left (4000), right (4000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        // The channels get independent noise, so any leak from one into the other would show as a
        // difference.
        left[i] = noise (random);
        right[i] = noise (random);
    }
    auto l = left, r = right;
    for (size_t start = 0; start < l.size(); start += 250)
    {
        float* channels[] = { l.data() + start, r.data() + start };
        stereo->process (channels, 2, 250, ProcessContext {});
    }
    // The mono runs use the same 250-sample blocks as the stereo run, so work done per block falls
    // on the same samples.
    run (*monoLeft, left, 250);
    run (*monoRight, right, 250);
    EXPECT_EQ (l, left);
    EXPECT_EQ (r, right);
}
