/*
 * Checks the output stage from the outside: settings go in through setters or a preset, `prepare`
 * fixes the rate and block size, and blocks of noise or sine are processed in place and compared
 * with a copy or an expected level. Settings made before `prepare` are expected to hold from the
 * first sample, while later changes may ramp or fade. Tests of levels therefore measure the later
 * part of the buffer. Others read the stage's public atomics directly to see how setters clamp and
 * replace bad values.
 */
#include "Source/Core/Audio/OutputStage.h"
#include "Source/Core/Eq/EqPreset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using tavelin::core::EqPreset;
using tavelin::core::OutputStage;

namespace
{
constexpr double rate = 48000.0;

// The fixed seed makes the noise the same on every run; tests that need different material in
// successive blocks pass another seed.
juce::AudioBuffer<float> noise (int frames, int channels = 2, int seed = 3)
{
    juce::AudioBuffer<float> b (channels, frames);
    juce::Random random (seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, 2.0f * random.nextFloat() - 1.0f);
    return b;
}

juce::AudioBuffer<float> sine (int frames, double hz, float amplitude = 0.25f)
{
    juce::AudioBuffer<float> b (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto v = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }
    return b;
}

/** Runs the whole buffer through the stage in blocks of `block` frames. */
void run (OutputStage& stage, juce::AudioBuffer<float>& b, int block = 512)
{
    // The last block may be short: 4800 frames in blocks of 512 are nine full blocks and one of
    // 192.
    for (int start = 0; start < b.getNumSamples(); start += block)
        stage.process (b, start, std::min (block, b.getNumSamples() - start));
}

// Measures from frame `from` on, so that fades and the filters' settling at the start do not
// count.
float peakOf (const juce::AudioBuffer<float>& b, int channel, int from)
{
    return b.getMagnitude (channel, from, b.getNumSamples() - from);
}

// Full volume is all a newly built stage needs to pass samples unchanged;
// TransparentSettingsPassSamplesBitForBit asserts this before it relies on it.
void makeTransparent (OutputStage& stage)
{
    stage.setVolume (1.0f, false);
}
} // namespace

TEST (OutputStage, VolumeIsCubed)
{
    OutputStage stage;
    // Set before `prepare`, so no ramp runs at the start and sample 0 can be checked too. 0.5
    // cubed is 0.125.
    stage.setVolume (0.5f, false);
    stage.prepare (rate, 512);
    auto b = noise (4096);
    const auto original = b;
    run (stage, b);
    for (int i = 0; i < 4096; i += 97)
        EXPECT_NEAR (b.getSample (0, i), original.getSample (0, i) * 0.125f, 1e-6f);
}

TEST (OutputStage, TransparentSettingsPassSamplesBitForBit)
{
    OutputStage stage;
    makeTransparent (stage);
    ASSERT_TRUE (stage.isBitTransparent());
    stage.prepare (rate, 480);
    // Ten seconds, or 1000 blocks of 480 frames, so that a slow drift or a late ramp would show as
    // well.
    auto b = noise ((int) rate * 10);
    const auto original = b;
    run (stage, b, 480);
    // Compares bytes, not values: a tolerance would hide rounding, and == would accept -0 for 0.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (b.getReadPointer (c), original.getReadPointer (c),
                                sizeof (float) * (size_t) b.getNumSamples()),
                   0);

    // each of these breaks transparency on its own
    struct Case
    {
        const char* name;
        std::function<void (OutputStage&)> change;
    };
    const Case cases[] = {
        { "equalizer", [] (OutputStage& s) { s.setEqEnabled (true); } },
        { "crossfeed", [] (OutputStage& s) { s.crossfeed.mode.exchange (1); } },
        { "normalisation", [] (OutputStage& s) { s.setNormalisationGain (-1.0f); } },
        { "muted", [] (OutputStage& s) { s.setVolume (1.0f, true); } },
        { "volume", [] (OutputStage& s) { s.setVolume (0.99f, false); } },
        { "dither", [] (OutputStage& s) { s.setDitherBits (24); } },
        { "fade", [] (OutputStage& s) { s.setFade (0.5f); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new stage for each case, so that a single change is in force and must break
        // transparency by itself.
        OutputStage s;
        makeTransparent (s);
        c.change (s);
        EXPECT_FALSE (s.isBitTransparent());
    }
}

TEST (OutputStage, NormalisationJumpHoldsFromTheFirstSample)
{
    OutputStage stage;
    makeTransparent (stage);
    stage.prepare (rate, 512);
    // One block goes through first, so that the gain changes on a running stage and not as part of
    // its initial state.
    auto warm = noise (512);
    stage.process (warm, 0, 512);

    stage.setNormalisationGain (-6.0f);
    auto b = noise (512, 2, 9);
    const auto original = b;
    stage.process (b, 0, 512);
    // About 0.501. Checking index 0 below shows that the gain jumps: a ramp would still be near 1
    // there.
    const float g = std::pow (10.0f, -6.0f / 20.0f);
    for (int i : { 0, 1, 2, 100, 511 })
        EXPECT_NEAR (b.getSample (1, i), original.getSample (1, i) * g, 1e-6f) << i;

    // the ramped form arrives within 0.05 s
    stage.setNormalisationGainRamped (0.0f);
    // 4800 frames are 0.1 s, twice the ramp's length.
    auto r = noise (4800, 2, 11);
    const auto rOriginal = r;
    stage.process (r, 0, 4800);
    // The looser tolerance allows for a ramp that has already taken its first step, about 0.5 /
    // 2400 or 0.0002.
    EXPECT_NEAR (r.getSample (0, 0), rOriginal.getSample (0, 0) * g, 1e-3f);
    EXPECT_NEAR (r.getSample (0, 4799), rOriginal.getSample (0, 4799), 1e-6f);
    // Exact equality, since the gain must land on exactly 1 and not merely close to it.
    EXPECT_EQ (r.getSample (0, 2400), rOriginal.getSample (0, 2400)) << "the ramp is over after 2400 samples";
}

TEST (OutputStage, BalanceActsWithTheEqualizer)
{
    struct Case
    {
        const char* name;
        float balance;
        bool eqOn;
        float leftPeak, rightPeak;
    };
    const Case cases[] = {
        { "+1 silences the left", 1.0f, true, 0.0f, 0.25f },
        { "-1 silences the right", -1.0f, true, 0.25f, 0.0f },
        { "no effect while the equalizer is off", 1.0f, false, 0.25f, 0.25f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OutputStage stage;
        makeTransparent (stage);
        // The rest of the preset keeps its defaults, which leave a 1 kHz tone at its level.
        EqPreset p;
        p.balance = c.balance;
        stage.applyPreset (p);
        stage.setEqEnabled (c.eqOn);
        stage.prepare (rate, 512);
        // 0.2 s of tone; the peaks are taken from the second half, after the equalizer has faded
        // in.
        auto b = sine (9600, 1000.0);
        run (stage, b);
        EXPECT_NEAR (peakOf (b, 0, 4800), c.leftPeak, 0.002f);
        EXPECT_NEAR (peakOf (b, 1, 4800), c.rightPeak, 0.002f);
    }
}

TEST (OutputStage, BandsReachTheRightEffect)
{
    // each band of each channel lifted on its own: a tone at that band's frequency rises by the band's gain
    for (int channel = 0; channel < 2; ++channel)
    {
        for (int band : { 2, 5, 7 })
        {
            SCOPED_TRACE (juce::String (channel) + " " + juce::String (band));
            OutputStage stage;
            makeTransparent (stage);
            stage.setEqEnabled (true);
            stage.setBandGain (channel, band, 6.0f);
            stage.prepare (rate, 256);
            // The frequency comes from the stage's own band table, so the tone stays on the band's
            // centre if that table changes.
            const double hz = tavelin::core::bandFilter (band, 0.0).hz;
            auto b = sine (24000, hz, 0.1f);
            run (stage, b);
            // With 6 dB the 0.1 tone rises to about 0.2. The expected level comes from responseAt,
            // which ties the drawn curve to the sound; the last check pins the curve itself to 6
            // dB, so the two cannot be wrong together.
            const float lifted = 0.1f * std::pow (10.0f, (float) stage.responseAt (hz, channel) / 20.0f);
            EXPECT_NEAR (peakOf (b, channel, 12000), lifted, 0.004f);
            // The other channel must stay at 0.1, which catches swapped or shared gains.
            EXPECT_NEAR (peakOf (b, 1 - channel, 12000), 0.1f, 0.004f);
            EXPECT_NEAR (stage.responseAt (hz, channel), 6.0, 0.5);
        }
    }
}

TEST (OutputStage, PresetsAndSetters)
{
    OutputStage stage;
    const int before = stage.changeCounter.load();
    EqPreset graphic;
    graphic.linked = false;
    graphic.left[0] = 30.0f;
    graphic.right[0] = -3.0f;
    graphic.preamp = -50.0f;
    graphic.balance = NAN;
    stage.applyPreset (graphic);
    // One applied preset moves the counter by 2, and so does setBandGainBoth further down; a call
    // that is ignored leaves it alone.
    EXPECT_EQ (stage.changeCounter.load(), before + 2);
    // Graphic gains are limited to 12 dB, so 30 becomes 12. The parametric preset below has a
    // wider limit and turns the same 30 into 24.
    EXPECT_EQ (stage.bands[0].gainLeft.load(), 12.0f);
    EXPECT_EQ (stage.bands[0].gainRight.load(), -3.0f);
    EXPECT_EQ (stage.preampDb.load(), -24.0f);
    // A balance that is not a number falls back to the centre.
    EXPECT_EQ (stage.balance.load(), 0.0f);

    EqPreset parametric;
    parametric.parametric = true;
    // The first filter has a gain beyond the limit, the second a type outside the known ones,
    // which must read back as type 1. A filter's gain goes to both channels.
    parametric.filters = { { 0, 80.0, 30.0, 0.5 }, { 7, 900.0, -2.0, 3.0 } };
    stage.applyPreset (parametric);
    EXPECT_TRUE (stage.parametric.load());
    EXPECT_EQ (stage.bands[0].type.load(), 0);
    EXPECT_EQ (stage.bands[0].gainLeft.load(), 24.0f);
    EXPECT_EQ (stage.bands[0].gainRight.load(), 24.0f);
    EXPECT_EQ (stage.bands[1].type.load(), 1);
    // Bands beyond the filter list are switched off and put back to 1000 Hz, so nothing is left
    // over from the preset before.
    EXPECT_FALSE (stage.bands[2].enabled.load());
    EXPECT_EQ (stage.bands[2].frequency.load(), 1000.0f);

    stage.setBandGain (0, 1, 5.0f);
    EXPECT_EQ (stage.bands[1].gainLeft.load(), -2.0f) << "ignored while parametric";

    EqPreset emptyParametric;
    emptyParametric.parametric = true;
    // The preset stays linked by default, so the left gain must turn up on the right as well.
    emptyParametric.left[9] = 4.0f;
    stage.applyPreset (emptyParametric);
    EXPECT_FALSE (stage.parametric.load()) << "an empty filter list applies the graphic gains";
    EXPECT_EQ (stage.bands[9].gainRight.load(), 4.0f);
    // Going back to graphic also restores the band's type and enables the bands that the
    // parametric preset had switched off.
    EXPECT_EQ (stage.bands[9].type.load(), 2);
    EXPECT_TRUE (stage.bands[2].enabled.load());

    const int counted = stage.changeCounter.load();
    // Channel 2 and band 10 are each one past the last valid index.
    stage.setBandGain (2, 0, 1.0f);
    stage.setBandGain (0, 10, 1.0f);
    EXPECT_EQ (stage.changeCounter.load(), counted) << "out of range is ignored";
    // A gain that is not a number becomes 0 dB, but unlike an index out of range it still counts
    // as a change.
    stage.setBandGainBoth (4, NAN);
    EXPECT_EQ (stage.changeCounter.load(), counted + 2);
    EXPECT_EQ (stage.bands[4].gainRight.load(), 0.0f);

    // The fallbacks differ on purpose to the setting: a bad volume gives silence, while a bad fade
    // gives 1, which is no fade at all.
    stage.setVolume (NAN, false);
    EXPECT_EQ (stage.volume.load(), 0.0f);
    stage.setFade (NAN);
    EXPECT_EQ (stage.fade.load(), 1.0f);
    // 8 bits is not a supported depth, and 0 switches dither off.
    stage.setDitherBits (8);
    EXPECT_EQ (stage.ditherBits.load(), 0);
    stage.setNormalisationGain (40.0f);
    EXPECT_EQ (stage.normalisationGainDb.load(), 12.0f);
}

TEST (OutputStage, AutoPreampAndResponse)
{
    OutputStage stage;
    EXPECT_EQ (stage.autoPreamp(), 0.0f) << "never above 0 dB";
    // The equalizer is still off here: autoPreamp works from the band gains regardless, while
    // responseAt reports what is in force.
    stage.setBandGain (1, 5, 6.0f);
    EXPECT_NEAR (stage.autoPreamp(), -6.0f, 0.1f) << "the right channel counts";
    EXPECT_EQ (stage.responseAt (1000.0, 1), 0.0) << "0 while the equalizer is off";

    stage.setEqEnabled (true);
    stage.setPreamp (-2.0f);
    stage.balance.exchange (-0.5f);
    // A balance of -0.5 halves the right channel, so 6 - 2 - 6.02 gives about -2.02 dB. The left
    // channel keeps the preamp's -2 dB alone.
    EXPECT_NEAR (stage.responseAt (1000.0, 1), 6.0 - 2.0 + 20.0 * std::log10 (0.5), 0.1);
    EXPECT_NEAR (stage.responseAt (1000.0, 0), -2.0, 0.1);
    stage.balance.exchange (-1.0f);
    // Channel 7 is read as channel 1. Full left balance would be minus infinity in dB, so it is
    // counted as -120, giving -116.
    EXPECT_NEAR (stage.responseAt (1000.0, 7), 6.0 - 2.0 - 120.0, 0.1) << "channel clamped, silence counts -120";
}

TEST (OutputStage, MutingAndDeepCutsLeaveATrace)
{
    struct Case
    {
        const char* name;
        bool muted;
        float normalisation;
    };
    const Case cases[] = { { "muted", true, 0.0f }, { "-100 dB", false, -24.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OutputStage stage;
        makeTransparent (stage);
        stage.setVolume (1.0f, c.muted);
        stage.setEqEnabled (true);
        stage.setPreamp (-24.0f * 4.0f); // clamps to -24; with the normalisation -48 dB
        stage.setNormalisationGain (c.normalisation);
        stage.prepare (rate, 512);
        auto b = noise (1024);
        const auto original = b;
        run (stage, b);
        // Muting leaves a gain of 1e-9 and not 0. The ratio is expected to be the same with the
        // preamp cut in force, so the floor holds for the combined gain. Frame 700 lies in the
        // second block, away from the start.
        if (c.muted)
            EXPECT_NEAR (b.getSample (0, 700) / original.getSample (0, 700), 1e-9f, 1e-10f);
        else
            EXPECT_GT (std::abs (b.getSample (0, 700)), 0.0f);
    }
}

TEST (OutputStage, PrepareAndMeasure)
{
    OutputStage stage;
    auto untouched = noise (64);
    const auto original = untouched;
    stage.process (untouched, 0, 64);
    EXPECT_EQ (std::memcmp (untouched.getReadPointer (0), original.getReadPointer (0), 64 * sizeof (float)), 0)
        << "nothing before the first prepare";

    // A rate of 0 and a block size of 8 must both be survived: the blocks of 100 frames below are
    // far larger than the size promised.
    stage.prepare (0.0, 8);
    makeTransparent (stage);
    stage.setEqEnabled (true);
    auto silence = juce::AudioBuffer<float> (2, 4800);
    silence.clear();
    run (stage, silence, 100);
    // -120 is the meter's floor, the value for pure silence.
    EXPECT_EQ (stage.truePeakDb.load(), -120.0f);

    // 12 kHz is a quarter of the sample rate, so the samples run 0, 0.5, 0, -0.5 and hit the true
    // peak of about -6 dB exactly.
    auto loud = sine (4800, 12000.0, 0.5f);
    run (stage, loud, 100);
    const float peakDb = stage.truePeakDb.load();
    EXPECT_NEAR (peakDb, 20.0f * std::log10 (0.5f), 0.5f);
    // Silence after the tone shows that the meter holds its maximum instead of following the
    // signal.
    run (stage, silence, 100);
    EXPECT_EQ (stage.truePeakDb.load(), peakDb) << "never falls";
    stage.prepare (44100.0, 256);
    EXPECT_EQ (stage.truePeakDb.load(), peakDb) << "survives prepare";

    // a mono buffer takes the left bands
    OutputStage mono;
    makeTransparent (mono);
    mono.setEqEnabled (true);
    // Opposite gains on the two channels make the choice visible: the 0.1 tone comes out near 0.2
    // with the left bands and near 0.05 with the right ones.
    mono.setBandGain (0, 5, 6.0f);
    mono.setBandGain (1, 5, -6.0f);
    mono.prepare (rate, 512);
    juce::AudioBuffer<float> m (1, 24000);
    for (int i = 0; i < 24000; ++i)
        m.setSample (0, i, (float) (0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate)));
    run (mono, m);
    EXPECT_GT (peakOf (m, 0, 12000), 0.18f);
}
