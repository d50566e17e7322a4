/*
 * Feeds synthetic signals with known answers to AudioAnalyser and checks the frames and records
 * that come out. Samples collect until a hop is full; then one step publishes a frame to the slot
 * and writes a record to the ring, so expected counts and positions follow from the samples pushed
 * divided by the hop. Most tests go through AnalyserRig and look at the last frame, while the hub
 * test checks which outputs a played or a live analyser feeds. Noise comes from fixed seeds, so
 * exact event counts can be expected.
 */
#include "AnalysisSignals.h"

#include "Visual/Engine/Analysis/FeatureHub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>

using namespace vek::visual::v1;
using namespace vek::visual::v1::test;

namespace
{
// The first index wins a tie, so an array of zeros gives 0.
template <typename Array> size_t argMax (const Array& a)
{
    return (size_t) (std::max_element (a.begin(), a.end()) - a.begin());
}
} // namespace

TEST (AudioAnalyser, PrepareChoosesWindowAndHop)
{
    struct Case
    {
        double rate;
        // Zero leaves the choice to prepare.
        int fftSize, hop;
        int expectFft, expectHop;
        double expectRate;
    };

    // The default window doubles with each doubling of the rate, which keeps its length in time
    // about equal, and the hop is a quarter of it. A requested window of 1000 becomes 1024 with
    // hop 256, while an explicit hop of 300 is kept. A rate of zero or below falls back to 48000.
    const Case cases[] = {
        { 44100.0, 0, 0, 2048, 512, 44100.0 },    { 48000.0, 0, 0, 2048, 512, 48000.0 },
        { 48000.5, 0, 0, 2048, 512, 48000.5 },    { 88200.0, 0, 0, 4096, 1024, 88200.0 },
        { 96000.0, 0, 0, 4096, 1024, 96000.0 },   { 192000.0, 0, 0, 8192, 2048, 192000.0 },
        { 0.0, 0, 0, 2048, 512, 48000.0 },        { -5.0, 0, 0, 2048, 512, 48000.0 },
        { 48000.0, 1000, 0, 1024, 256, 48000.0 }, { 48000.0, 4096, 300, 4096, 300, 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " " << c.fftSize << " " << c.hop);
        AudioAnalyser a;
        a.prepare (c.rate, c.fftSize, c.hop);
        EXPECT_EQ (a.getFftSize(), c.expectFft);
        EXPECT_EQ (a.getHop(), c.expectHop);
        EXPECT_EQ (a.getSampleRate(), c.expectRate);
    }
}

TEST (AudioAnalyser, OneFramePerHop)
{
    AnalyserRig rig (48000.0);
    const auto samples = sine (440.0, 48000.0, 1024);

    // One sample short of a hop, so nothing may come out; the single sample pushed next completes
    // it.
    rig.analyser.push (samples.data(), nullptr, 511);
    EXPECT_EQ (rig.slot.publishedCount(), 0u);
    EXPECT_EQ (rig.ring.writtenCount(), 0u);

    rig.analyser.push (samples.data() + 511, nullptr, 1);
    EXPECT_EQ (rig.slot.publishedCount(), 1u);
    EXPECT_EQ (rig.slot.take().frameIndex, 1u);
    EXPECT_EQ (rig.ring.writtenCount(), 1u);

    // one push spanning several hops runs one step per hop
    const auto more = sine (440.0, 48000.0, 512 * 3 + 100);
    // These 1636 samples complete three hops and leave 100 waiting, which takes the count from 1
    // to 4.
    rig.analyser.push (more.data(), nullptr, (int) more.size());
    EXPECT_EQ (rig.slot.publishedCount(), 4u);
    EXPECT_EQ (rig.slot.take().frameIndex, 4u);
}

TEST (AudioAnalyser, IgnoresAbsentInputAndUnpreparedUse)
{
    TripleSlot<AnalysisFrame> slot { AnalysisFrame::silent() };
    const auto samples = sine (440.0, 48000.0, 4096);

    AudioAnalyser unprepared;
    unprepared.setFrameSlot (&slot);
    // Enough samples for eight default hops, so a missing check for prepare would show as
    // published frames.
    unprepared.push (samples.data(), samples.data(), (int) samples.size());
    EXPECT_EQ (slot.publishedCount(), 0u);

    AudioAnalyser a;
    a.setFrameSlot (&slot);
    a.prepare (48000.0);
    // A null left drops the whole push even though right is present; a null right, by contrast,
    // means mono.
    a.push (nullptr, samples.data(), 4096);
    a.push (samples.data(), nullptr, 0);
    a.push (samples.data(), nullptr, -7);
    EXPECT_EQ (slot.publishedCount(), 0u);
}

TEST (AudioAnalyser, PositionCountsSamplesToTheEndOfTheHop)
{
    AnalyserRig rig (48000.0);
    const auto samples = sine (440.0, 48000.0, 512);

    rig.analyser.setPosition (10000);
    rig.analyser.push (samples.data(), nullptr, 300);
    // The new position applies to the next sample pushed, not to the start of the hop: the 300
    // earlier samples no longer count, and the hop ends at 20000 + 212 = 20212.
    rig.analyser.setPosition (20000); // the owner moves the play-head mid-hop
    rig.analyser.push (samples.data() + 300, nullptr, 212);

    EXPECT_EQ (rig.slot.take().position, 20212u);
    AnalysisRecord r;
    // ASSERT rather than EXPECT, since without a record the fields below would mean nothing.
    ASSERT_TRUE (rig.ring.tryRead (r));
    EXPECT_EQ (r.position, 20212u);
    EXPECT_EQ (r.index, 1u);
    EXPECT_EQ (r.hop, 512);
    EXPECT_EQ (r.sampleRate, 48000.0f);
}

TEST (AudioAnalyser, PureTonesFindPitchChromaAndBand)
{
    struct Case
    {
        double frequency;
        double rate;
        double pitchTolerance;
        size_t band;
        size_t pitchClass;
    };

    // 12 log2 (f / 440) + 69 rounded, mod 12: 1000 Hz is B (83), 440 Hz and 110 Hz are A.
    const Case cases[] = {
        { 1000.0, 48000.0, 2.0, 4, 11 },  { 1000.0, 44100.0, 2.0, 4, 11 }, { 1000.0, 96000.0, 2.0, 4, 11 },
        { 1000.0, 192000.0, 2.0, 4, 11 }, { 440.0, 48000.0, 1.0, 3, 9 },   { 110.0, 48000.0, 0.5, 1, 9 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.frequency << " Hz at " << c.rate);
        AnalyserRig rig (c.rate);
        // One second, which is not a whole number of hops at these rates; the tail stays in the
        // analyser and has no part in the frame.
        const auto signal = sine (c.frequency, c.rate, (int) c.rate);
        const auto& f = rig.push (signal);

        // level is the RMS over the last complete hop
        const int hop = rig.analyser.getHop();
        // At 48 kHz, 48000 / 512 gives 93 hops, so the last one ends at sample 47616. Summing up
        // to the end of the signal would measure other samples than the analyser did.
        const size_t end = signal.size() / (size_t) hop * (size_t) hop;
        double sum = 0.0;
        for (size_t i = end - (size_t) hop; i < end; ++i)
            sum += (double) signal[i] * signal[i];

        EXPECT_NEAR (f.pitch, c.frequency, c.pitchTolerance);
        EXPECT_GT (f.pitchClarity, 0.95f);
        EXPECT_EQ (argMax (f.chroma), c.pitchClass);
        // Exact, because chroma is scaled so that its strongest class is 1.
        EXPECT_EQ (f.chroma[c.pitchClass], 1.0f);
        EXPECT_EQ (argMax (f.bands), c.band);
        EXPECT_NEAR (f.level, std::sqrt (sum / hop), 1e-4);
    }
}

TEST (AudioAnalyser, BandAndDisplayLevelsFollowDecibels)
{
    // A sine's band level is (20 log10 (amplitude) + 60) / 60: 1 at full scale, 0 at -60 dB.
    struct Case
    {
        float amplitude;
        float expect;
    };

    // By the formula, 0.1 is -20 dB and gives 40 / 60, and 0.01 is -40 dB and gives 20 / 60.
    // 0.0005 is about -66 dB, which would be negative and is held at 0.
    const Case cases[] = { { 1.0f, 1.0f }, { 0.1f, 2.0f / 3.0f }, { 0.01f, 1.0f / 3.0f }, { 0.0005f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.amplitude);
        AnalyserRig rig (48000.0);
        const auto& f = rig.push (sine (1000.0, 48000.0, 24000, c.amplitude));
        EXPECT_NEAR (f.bands[4], c.expect, 0.01f);

        // 1 kHz lies in display bin 17 (30 x 533.333^(17/32) = 838 Hz up to 1000.9 Hz)
        if (c.expect > 0.0f)
        {
            EXPECT_EQ (argMax (f.spectrum), 17u);
            EXPECT_NEAR (f.centroid, 0.537f, 0.01f); // the log position of 1 kHz
        }
    }
}

TEST (AudioAnalyser, SilenceGivesTheSilentFrame)
{
    AnalyserRig rig (48000.0);
    const std::vector<float> zeros (48000, 0.0f);
    const auto& f = rig.push (zeros, &zeros);

    EXPECT_EQ (f.level, 0.0f);
    EXPECT_EQ (f.peak, 0.0f);
    EXPECT_EQ (f.left, 0.0f);
    EXPECT_EQ (f.right, 0.0f);
    EXPECT_EQ (f.width, 0.0f);
    // Silence counts as fully correlated, like a mono signal, not as 0.
    EXPECT_EQ (f.correlation, 1.0f);
    EXPECT_EQ (f.centroid, 0.0f);
    EXPECT_EQ (f.pitch, 0.0f);
    EXPECT_EQ (f.pitchClarity, 0.0f);
    EXPECT_EQ (f.onsetCount, 0);
    EXPECT_EQ (f.onsetStrength, 0.0f);
    // -1 stands for no note, since 0 is a valid note number.
    EXPECT_EQ (f.noteNumber, -1);
    EXPECT_EQ (f.momentaryLoudness, -70.0f);
    EXPECT_EQ (f.shortTermLoudness, -70.0f);
    // Counts cannot be negative, so a zero sum means that all three are zero.
    EXPECT_EQ (f.kickCount + f.snareCount + f.hatCount, 0);

    for (const float v : f.bands)
        EXPECT_EQ (v, 0.0f);
    for (const float v : f.spectrum)
        EXPECT_EQ (v, 0.0f);
    for (const float v : f.chroma)
        EXPECT_EQ (v, 0.0f);

    AnalysisRecord r;
    // Drains the ring, so the hops before the last one are checked too, not just the final frame.
    while (rig.ring.tryRead (r))
    {
        ASSERT_EQ (r.flux, 0.0f);
        ASSERT_EQ (r.levelDb, -60.0f);
        ASSERT_EQ (r.lowDb, -60.0f);
        ASSERT_EQ (r.highDb, -60.0f);
    }
}

TEST (AudioAnalyser, StereoImage)
{
    // 375 Hz has a period of 128 samples, so a hop of 512 holds exactly four cycles and the RMS is
    // 1 / sqrt (2) = 0.7071 without an error from cut-off cycles.
    const auto s = sine (375.0, 48000.0, 4096);
    std::vector<float> inverted (s.size());
    std::transform (s.begin(), s.end(), inverted.begin(), [] (float x) { return -x; });
    const std::vector<float> zeros (s.size(), 0.0f);

    struct Case
    {
        const char* name;
        const std::vector<float>* rightInput; // null: mono push
        bool sameBuffer;
        float level, left, right, width, correlation;
    };

    // The level is that of the mid signal (left + right) / 2: opposite channels cancel to 0, and
    // left alone is halved to 0.3536. With left alone, mid and side are equally strong, hence
    // width 0.5. A silent channel leaves the correlation at 1.
    const Case cases[] = {
        { "mono, right null", nullptr, false, 0.7071f, 0.7071f, 0.7071f, 0.0f, 1.0f },
        { "mono, right is left", nullptr, true, 0.7071f, 0.7071f, 0.7071f, 0.0f, 1.0f },
        { "identical copies", &s, false, 0.7071f, 0.7071f, 0.7071f, 0.0f, 1.0f },
        { "opposite polarity", &inverted, false, 0.0f, 0.7071f, 0.7071f, 1.0f, -1.0f },
        { "left only", &zeros, false, 0.3536f, 0.7071f, 0.0f, 0.5f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AnalyserRig rig (48000.0);

        for (size_t start = 0; start < s.size(); start += 512)
        {
            // A null right has to reach the analyser as null, so the offset is added only where
            // there is a buffer.
            const float* right =
                c.sameBuffer ? s.data() + start : (c.rightInput != nullptr ? c.rightInput->data() + start : nullptr);
            rig.analyser.push (s.data() + start, right, 512);
        }

        const auto& f = rig.slot.take();
        EXPECT_NEAR (f.level, c.level, 0.002f);
        EXPECT_NEAR (f.left, c.left, 0.002f);
        EXPECT_NEAR (f.right, c.right, 0.002f);
        EXPECT_NEAR (f.width, c.width, 0.002f);
        EXPECT_NEAR (f.correlation, c.correlation, 0.002f);
    }
}

TEST (AudioAnalyser, WaveformAveragesTheHopIntoRuns)
{
    // At 96 kHz the hop is 1024 samples, so each of the 256 points is the mean of four.
    AnalyserRig rig (96000.0);
    std::vector<float> left (1024), right (1024);
    for (size_t i = 0; i < left.size(); ++i)
    {
        // A ramp, whose mean over samples 4i to 4i + 3 is (4i + 1.5) / 1024. Picking one sample of
        // each four would miss this by at least 0.5 / 1024, far beyond the tolerance.
        left[i] = (float) i / 1024.0f;
        // The pattern +1, +1, -1, -1 averages to 0 in each run, while a picked sample or a peak
        // would give 1 or -1.
        right[i] = (i % 4 < 2) ? 1.0f : -1.0f;
    }

    const auto& f = rig.push (left, &right, 1024);
    for (size_t i = 0; i < 256; ++i)
    {
        ASSERT_NEAR (f.waveLeft[i], (4.0f * i + 1.5f) / 1024.0f, 1e-6f) << i;
        ASSERT_NEAR (f.waveRight[i], 0.0f, 1e-6f) << i;
    }
}

TEST (AudioAnalyser, OnsetsCountNoiseBurstsOnly)
{
    // Four 40 ms noise bursts half a second apart, over silence.
    const double rate = 48000.0;
    // The last burst starts at 1.6 s and ends at 1.64 s, so the copies below stay inside the 2.2
    // s.
    std::vector<float> signal ((size_t) (rate * 2.2), 0.0f);
    const auto noise = pinkNoise ((int) signal.size(), 7, 2.0f);

    for (int burst = 0; burst < 4; ++burst)
    {
        const auto start = (size_t) (rate * (0.1 + 0.5 * burst));
        for (size_t i = 0; i < (size_t) (rate * 0.04); ++i)
            signal[start + i] = noise[start + i];
    }

    AnalyserRig rig (rate);
    const auto& f = rig.push (signal);
    EXPECT_EQ (f.onsetCount, 4);

    // the count survives a new prepare; the frame numbering starts again
    rig.analyser.prepare (rate);
    // Exactly one hop, enough to get one frame after the new prepare.
    const auto& after = rig.push (std::vector<float> (512, 0.0f));
    EXPECT_EQ (after.onsetCount, 4);
    EXPECT_EQ (after.frameIndex, 1u);
}

TEST (AudioAnalyser, DrumDetectorsTellDrumsApart)
{
    const double rate = 48000.0;
    // The last hit starts at 0.2 + 3 * 0.45 = 1.55 s and lasts 0.3 s, so it ends at 1.85 s, inside
    // the buffers.
    const int length = (int) (rate * 2.1);

    // Every hit rises in 2 ms, decays exponentially and fades out smoothly, so no edge clicks across the spectrum.
    auto envelope = [] (double t, double decay, double duration) {
        // Half a cosine over the last 30 ms: 1 where it starts, 0.5 after 15 ms and 0 at the full
        // duration.
        const double fadeOut =
            t > duration - 0.03 ? 0.5 + 0.5 * std::cos (std::numbers::pi * (t - duration + 0.03) / 0.03) : 1.0;
        // The attack is a straight line from 0, at 0.5 after 1 ms. The decay runs from the start
        // of the hit, so the peak stays slightly below 1.
        return std::min (1.0, t / 0.002) * std::exp (-t / decay) * fadeOut;
    };

    // A kick: a 55 Hz tone decaying over 120 ms. A hat: a 30 ms burst of noise above 7 kHz, made by
    // differentiating white noise twice. A snare: a 230 Hz body under a 2 to 6 kHz crack of forty partials.
    std::vector<float> kicks ((size_t) length, 0.0f);
    std::vector<float> hats ((size_t) length, 0.0f);
    std::vector<float> snares ((size_t) length, 0.0f);
    std::mt19937 random (3);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    std::uniform_real_distribution<double> crackFrequency (2100.0, 5900.0);
    std::array<double, 40> partials {};
    for (auto& p : partials)
        p = crackFrequency (random);

    for (int hit = 0; hit < 4; ++hit)
    {
        const int start = (int) (rate * (0.2 + 0.45 * hit));

        for (int i = 0; i < (int) (rate * 0.3); ++i)
        {
            const double t = i / rate;
            kicks[(size_t) (start + i)] =
                (float) (0.9 * envelope (t, 0.12, 0.3) * std::sin (2.0 * std::numbers::pi * 55.0 * t));

            double crack = 0.0;
            // The frequency doubles as the phase in radians. This spreads the partials, which
            // would otherwise all start at zero together and add up to a sharp click.
            for (const double p : partials)
                crack += std::sin (2.0 * std::numbers::pi * p * t + p);
            snares[(size_t) (start + i)] =
                (float) (envelope (t, 0.1, 0.3) * (0.5 * std::sin (2.0 * std::numbers::pi * 230.0 * t) + 0.05 * crack));
        }

        // The two previous values start at zero for each hit, so one burst does not carry over
        // into the next.
        float a = 0.0f, b = 0.0f;
        for (int i = 0; i < (int) (rate * 0.03); ++i)
        {
            const float w = white (random);
            const float d1 = w - a;
            // Together the two steps give w[n] - 2 w[n-1] + w[n-2], which is 0 for a constant and
            // largest for fast changes. Both differences have to be taken before a and b are
            // overwritten.
            const float d2 = d1 - b;
            a = w;
            b = d1;
            // With white noise within 1, the second difference stays within 4, so the hat stays
            // within 0.2.
            hats[(size_t) (start + i)] = 0.05f * d2;
        }
    }

    {
        SCOPED_TRACE ("kicks");
        AnalyserRig rig (rate);
        const auto& f = rig.push (kicks);
        EXPECT_EQ (f.kickCount, 4);
        EXPECT_EQ (f.hatCount, 0);
        EXPECT_EQ (f.snareCount, 0);
        EXPECT_GT (f.kickStrength, 0.35f);
        EXPECT_LE (f.kickStrength, 1.0f);
    }
    {
        SCOPED_TRACE ("hats");
        AnalyserRig rig (rate);
        const auto& f = rig.push (hats);
        EXPECT_EQ (f.hatCount, 4);
        EXPECT_EQ (f.kickCount, 0);
        EXPECT_EQ (f.snareCount, 0);
    }
    {
        // the body also reaches the kick's range; what matters is that the crack is not taken for a hat
        SCOPED_TRACE ("snares");
        AnalyserRig rig (rate);
        const auto& f = rig.push (snares);
        EXPECT_EQ (f.snareCount, 4);
        EXPECT_EQ (f.hatCount, 0);
    }
}

TEST (AudioAnalyser, LightModeSkipsPitchChromaLoudnessAndWaveform)
{
    AnalyserRig rig (48000.0, true);
    EXPECT_TRUE (rig.analyser.isLight());
    const auto& f = rig.push (sine (1000.0, 48000.0, 24000));

    // Bands and level are still measured in light mode; the fields checked below keep the values
    // of a silent frame.
    EXPECT_NEAR (f.bands[4], 1.0f, 0.01f);
    // A hop of 512 samples holds about 10.67 cycles of 1 kHz, so its RMS varies a little with the
    // phase, hence the wider tolerance.
    EXPECT_NEAR (f.level, 0.7071f, 0.01f);
    EXPECT_EQ (f.pitch, 0.0f);
    EXPECT_EQ (f.pitchClarity, 0.0f);
    EXPECT_EQ (f.momentaryLoudness, -70.0f);
    EXPECT_EQ (f.shortTermLoudness, -70.0f);
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ (f.chroma[i], 0.0f);
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ (f.waveLeft[i], 0.0f);
}

TEST (AudioAnalyser, BrokenSamplesDoNotPoisonTheAnalysis)
{
    AnalyserRig rig (48000.0);
    // Eight hops of NaN, with one infinity and one value so small that its square underflows to
    // zero in a float. A NaN that entered a recursive filter or a running sum would stay there for
    // good.
    std::vector<float> broken (4096, std::numeric_limits<float>::quiet_NaN());
    broken[100] = std::numeric_limits<float>::infinity();
    broken[200] = 1e-35f;
    rig.push (broken, &broken);

    // A second of clean tone is longer than the 400 ms momentary window, so the final reading
    // should hold nothing of the broken input.
    const auto& f = rig.push (sine (1000.0, 48000.0, 48000));
    EXPECT_NEAR (f.pitch, 1000.0f, 2.0f);
    EXPECT_NEAR (f.bands[4], 1.0f, 0.01f);
    EXPECT_TRUE (std::isfinite (f.momentaryLoudness));
    EXPECT_GT (f.momentaryLoudness, -10.0f);

    for (const float v : f.spectrum)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (AudioAnalyser, DeliversThroughTheHubByRole)
{
    struct Case
    {
        const char* name;
        bool live;
    };

    for (const auto c : { Case { "played", false }, Case { "live", true } })
    {
        SCOPED_TRACE (c.name);
        auto hub = std::make_unique<FeatureHub>();
        // Index 0 is the channel that inputsFor reads below, so the test cannot go on with another
        // one.
        ASSERT_EQ (hub->claimChannel (4), 0);
        auto in = hub->inputsFor (0);

        AudioAnalyser a;
        // The flag picks the role: a played analyser publishes frames and fills the played
        // history, while a live one fills the live history alone.
        a.setHub (hub.get(), c.live);
        a.setLightMode (c.live);
        a.prepare (48000.0);
        const auto s = sine (200.0, 48000.0, 512 * 3);
        a.push (s.data(), nullptr, (int) s.size());

        EXPECT_EQ (in.frames->publishedCount(), c.live ? 0u : 3u);
        EXPECT_EQ (in.playedHistory->writtenCount(), c.live ? 0u : 3u);
        EXPECT_EQ (in.liveHistory->writtenCount(), c.live ? 3u : 0u);

        AnalysisRecord r;
        auto* ring = c.live ? in.liveHistory : in.playedHistory;
        // No position was set, so counting starts at 0 and the three records end at 512, 1024 and
        // 1536. Reading them in turn also shows that the ring returns the oldest first.
        for (std::uint64_t n = 1; n <= 3; ++n)
        {
            ASSERT_TRUE (ring->tryRead (r));
            EXPECT_EQ (r.index, n);
            EXPECT_EQ (r.position, n * 512);
        }
    }
}
