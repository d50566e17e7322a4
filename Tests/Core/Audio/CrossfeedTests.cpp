/*
 * Drives the crossfeed with constant levels and noise and checks the samples, active mode and fade
 * it reports. Most tests set the public mode before prepare, which then starts at that strength;
 * setting it afterwards makes process fade towards it instead. A signal with the left at 1 and the
 * right at 0 makes the crossed path readable straight from the right channel. The last test
 * measures loudness with libebur128 to check the gain that compensates for the added feed.
 */
#include "Source/Core/Audio/Crossfeed.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using tavelin::core::Crossfeed;

namespace
{
struct Stereo
{
    // Both channels must have the same length, since run takes the frame count from left alone.
    std::vector<float> left, right;
};

/** Left at a constant 1, right silent: the crossed path shows in the right channel. */
Stereo leftOnly (int frames)
{
    return { std::vector<float> ((size_t) frames, 1.0f), std::vector<float> ((size_t) frames, 0.0f) };
}

// Processes in place, with filter and fade state carrying over from block to block. The last block
// is shortened to what remains: 1000 frames go through as 256, 256, 256 and 232.
void run (Crossfeed& crossfeed, Stereo& s, int block = 256)
{
    for (size_t start = 0; start < s.left.size(); start += (size_t) block)
        crossfeed.process (s.left.data() + start, s.right.data() + start,
                           (int) std::min<size_t> ((size_t) block, s.left.size() - start));
}
} // namespace

TEST (Crossfeed, OffLeavesSamplesAndStateAlone)
{
    Crossfeed crossfeed;
    crossfeed.prepare (48000.0);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    Stereo s { std::vector<float> (1000), std::vector<float> (1000) };
    for (size_t i = 0; i < 1000; ++i)
    {
        s.left[i] = noise (random);
        s.right[i] = noise (random);
    }
    // The copy is needed because run overwrites its input; the comparison is exact, so even a
    // multiplication that rounds would fail.
    const auto original = s;
    run (crossfeed, s);
    EXPECT_EQ (s.left, original.left);
    EXPECT_EQ (s.right, original.right);
    EXPECT_EQ (crossfeed.getActiveMode(), 0);
    EXPECT_EQ (crossfeed.getFade(), 0.0f);
}

TEST (Crossfeed, StrengthsFeedTheOtherChannelByTheirLevels)
{
    // at DC the crossed path's share is gLow (the shelf passes DC at 1), so the channels differ by about the
    // feed level less the low-pass's small gain; stronger settings feed more
    struct Case
    {
        int mode;
        double feedDb;
    };
    // A smaller feedDb means a stronger feed. The check below turns it into a crossed level of
    // feedDb * -5/6 - 3: 9.5 gives about -10.92 dB, 6.0 gives -8 dB and 4.5 gives -6.75 dB.
    const Case cases[] = { { 1, 9.5 }, { 2, 6.0 }, { 3, 4.5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        Crossfeed crossfeed;
        crossfeed.mode = c.mode;
        crossfeed.prepare (48000.0);
        // One second of constant input lets the filters settle, so the last sample shows their
        // gain at DC.
        auto s = leftOnly (48000);
        run (crossfeed, s);
        const auto& k = crossfeed.getCoefficients (c.mode);
        const double direct = k.a0High + k.a1High;
        // A one-pole low-pass settles at a0 / (1 - b1) for a constant input of 1; the direct path
        // has a second feedforward term, hence the sum of a0High and a1High above.
        const double crossedDc = k.a0Low / (1.0 - k.b1Low);
        EXPECT_NEAR (s.right.back(), crossedDc * k.gain, 1e-5);
        EXPECT_NEAR (s.left.back(), direct / (1.0 - k.b1High) * k.gain, 1e-5);
        // the crossed share at DC is the feed level below the direct share at high frequencies
        EXPECT_NEAR (20.0 * std::log10 (crossedDc), c.feedDb * (-5.0 / 6.0) - 3.0, 1e-9);
        EXPECT_GT (k.gain, 0.5);
        EXPECT_LT (k.gain, 1.0);
    }
}

TEST (Crossfeed, SwitchingOffFadesOverTwentyMillisecondsThenStops)
{
    Crossfeed crossfeed;
    crossfeed.mode = 1;
    crossfeed.prepare (48000.0);
    auto settle = leftOnly (48000);
    run (crossfeed, settle);
    const float crossed = settle.right.back();
    // There must be something to fade, or the search for silence would prove nothing. Mode 1
    // crosses about 0.28 before a gain between 0.5 and 1, so at least 0.14 is expected.
    ASSERT_GT (crossed, 0.1f);

    // switch off in the middle of one block of 2000 samples
    crossfeed.mode = 0;
    auto s = leftOnly (2000);
    crossfeed.process (s.left.data(), s.right.data(), 2000);

    // The right input is 0, so its first exact zero marks the end of the fade: 20 ms at 48 kHz is
    // 960 samples, leaving about 1040 in the same call that must pass untouched.
    size_t silentFrom = 0;
    while (silentFrom < s.right.size() && s.right[silentFrom] != 0.0f)
        ++silentFrom;
    EXPECT_NEAR ((double) silentFrom, 960.0, 2.0);
    for (size_t i = 1; i < silentFrom; ++i)
    {
        ASSERT_LE (s.right[i], s.right[i - 1]) << i;
        // A straight fade drops by crossed / 960 per sample; the 5 % margin allows for rounding
        // but not for a jump that would click.
        ASSERT_LT (s.right[i - 1] - s.right[i], crossed / 960.0f * 1.05f) << i;
    }
    for (size_t i = silentFrom; i < s.right.size(); ++i)
    {
        ASSERT_EQ (s.left[i], 1.0f) << i;
        ASSERT_EQ (s.right[i], 0.0f) << i;
    }
    EXPECT_EQ (crossfeed.getActiveMode(), 0);
}

TEST (Crossfeed, ChangingStrengthFadesOutThenIn)
{
    Crossfeed crossfeed;
    crossfeed.mode = 1;
    crossfeed.prepare (48000.0);
    auto settle = leftOnly (4800);
    run (crossfeed, settle);

    crossfeed.mode = 3;
    // -1 means not seen yet, and left in place it fails the checks after the loop. One sample per
    // call shows the state after each sample; both fades need about 1920 of the 4000.
    int switchedAt = -1, fullAt = -1;
    for (int i = 0; i < 4000; ++i)
    {
        float l = 1.0f, r = 0.0f;
        crossfeed.process (&l, &r, 1);
        if (switchedAt < 0 && crossfeed.getActiveMode() == 3)
            switchedAt = i;
        if (switchedAt >= 0 && fullAt < 0 && crossfeed.getFade() >= 1.0f)
            fullAt = i;
    }
    EXPECT_NEAR (switchedAt, 960, 2);
    EXPECT_NEAR (fullAt - switchedAt, 960, 2);

    // off to on fades in from the untouched signal
    Crossfeed fresh;
    fresh.prepare (44100.0);
    // Set after prepare, so the change is met by process and has to fade in. At 44.1 kHz the fade
    // lasts 882 samples, which is why sample 400 must still be below sample 882.
    fresh.mode = 2;
    auto s = leftOnly (2000);
    fresh.process (s.left.data(), s.right.data(), 2000);
    EXPECT_EQ (s.right[0], 0.0f);
    EXPECT_GT (s.right[1], 0.0f);
    EXPECT_LT (s.right[400], s.right[882]);
}

TEST (Crossfeed, PrepareTakesTheRequestedModeAtOnce)
{
    struct Case
    {
        int mode;
        double rate;
        int active;
        float fade;
    };
    // Mode 9 is limited to the strongest setting, 3, and a rate of 0 still gives a usable state.
    const Case cases[] = {
        { 2, 48000.0, 2, 1.0f }, { 0, 44100.0, 0, 0.0f }, { 3, 0.0, 3, 1.0f }, { 9, 96000.0, 3, 1.0f }
    };
    for (const auto& c : cases)
    {
        Crossfeed crossfeed;
        crossfeed.mode = c.mode;
        crossfeed.prepare (c.rate);
        EXPECT_EQ (crossfeed.getActiveMode(), c.active) << c.mode;
        EXPECT_EQ (crossfeed.getFade(), c.fade) << c.mode;
    }

    // a rate of 0 designs for 48 kHz
    Crossfeed a, b;
    // Both have mode 0, yet the coefficients of mode 1 can be read: prepare designs the strengths
    // whether or not they are active.
    a.prepare (0.0);
    b.prepare (48000.0);
    EXPECT_EQ (a.getCoefficients (1).b1Low, b.getCoefficients (1).b1Low);
}

TEST (Crossfeed, CentredSignalKeepsItsLoudness)
{
    // pink noise equal in both channels spreads its power evenly over log frequency, as the level compensation
    // assumes, so its loudness (BS.1770, measured by libebur128) must come through unchanged
    const int frames = 5 * 48000;
    std::vector<float> pink ((size_t) frames);
    std::mt19937 random (4);
    std::uniform_real_distribution<double> white (-1.0, 1.0);
    double b[7] {};
    for (auto& x : pink)
    {
        // Paul Kellet's pink filter
        const double w = white (random);
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        x = (float) ((b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362) * 0.05);
        // Stored after x is computed, so this term reaches the output one sample later; moving it
        // up would change the filter.
        b[6] = w * 0.115926;
    }

    // Integrated loudness of the whole signal; libebur128 takes interleaved frames, so the two
    // channels are woven together first.
    const auto loudness = [frames] (const std::vector<float>& left, const std::vector<float>& right) {
        ebur128_state* state = ebur128_init (2, 48000, EBUR128_MODE_I);
        std::vector<float> interleaved ((size_t) frames * 2);
        for (int n = 0; n < frames; ++n)
        {
            interleaved[2 * (size_t) n] = left[(size_t) n];
            interleaved[2 * (size_t) n + 1] = right[(size_t) n];
        }
        ebur128_add_frames_float (state, interleaved.data(), (size_t) frames);
        double lufs = 0.0;
        ebur128_loudness_global (state, &lufs);
        ebur128_destroy (&state);
        return lufs;
    };

    const double before = loudness (pink, pink);
    for (int mode = 1; mode <= 3; ++mode)
    {
        Crossfeed crossfeed;
        crossfeed.mode = mode;
        crossfeed.prepare (48000.0);
        // A fresh copy for each mode, since run works in place and before was measured on the
        // untouched noise.
        Stereo s { pink, pink };
        run (crossfeed, s);
        const double after = loudness (s.left, s.right);
        std::printf ("[ figure ] crossfeed mode %d: centred pink noise %.2f LUFS -> %.2f LUFS\n", mode, before, after);
        EXPECT_NEAR (after, before, 0.1) << mode;
    }
}
