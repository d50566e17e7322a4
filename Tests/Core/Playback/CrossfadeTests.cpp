// Crossfades and the joins around them: where the overlap lies, how long it is, the equal-power mix with the
// level correction, the gain switch at the crossfade's first frame, and the entries that are never faded into.

#include "HandoverSupport.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavelin;
using namespace tavelin::test;

namespace
{
constexpr double rate = 44100.0;
constexpr int64_t tail = 4096;
constexpr int64_t fadeInFrames = 400; // the device start fades in over 8 ms

// two tones that a Goertzel window of 441 frames separates cleanly (5 and 17 whole periods)
constexpr double toneA = 500.0, toneB = 1700.0;

Frames concat (const Frames& a, const Frames& b)
{
    Frames out = a;
    out.left.insert (out.left.end(), b.left.begin(), b.left.end());
    out.right.insert (out.right.end(), b.right.begin(), b.right.end());
    return out;
}

int64_t firstSoundFrom (const Frames& x, int64_t from)
{
    for (int64_t i = from; i < x.size(); ++i)
        if (x.left[(size_t) i] != 0.0f || x.right[(size_t) i] != 0.0f)
            return i;
    return -1;
}

/** A station that always has frames; its audio comes from a WAV file. */
class SteadyStation final : public core::LiveStream
{
public:
    int state() const override { return 2; }
    juce::String message() const override { return {}; }
    core::NowPlaying nowPlaying() const override { return {}; }
    int available() const override { return 1 << 20; }
    int bitrate() const override { return 128; }
    juce::String codecName() const override { return "PCM"; }
};

core::PlaybackEngine::LinkOpener stationOpener (const juce::File& audio)
{
    return [audio] (const juce::String&, const std::atomic<bool>&, juce::String&) {
        core::OpenedReader opened;
        juce::WavAudioFormat wav;
        opened.reader.reset (wav.createReaderFor (audio.createInputStream().release(), true));
        opened.formatName = wav.getFormatName();
        opened.stream = std::make_shared<SteadyStation>();
        return opened;
    };
}
/** Passes reads through and notes how far into the file they reached. */
class CountingReader final : public juce::AudioFormatReader
{
public:
    CountingReader (std::unique_ptr<juce::AudioFormatReader> r, std::shared_ptr<std::atomic<int64_t>> reached)
        : juce::AudioFormatReader (nullptr, r->getFormatName()), inner (std::move (r)), end (std::move (reached))
    {
        sampleRate = inner->sampleRate;
        bitsPerSample = inner->bitsPerSample;
        lengthInSamples = inner->lengthInSamples;
        numChannels = inner->numChannels;
        usesFloatingPointData = inner->usesFloatingPointData;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        const bool ok =
            inner->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
        end->store (std::max (end->load(), (int64_t) startSampleInFile + numSamples));
        return ok;
    }

private:
    std::unique_ptr<juce::AudioFormatReader> inner;
    std::shared_ptr<std::atomic<int64_t>> end;
};

/** A station whose stream holds one file and is lost for good once all of it was read. */
class EndingStation final : public core::LiveStream
{
public:
    EndingStation (int64_t frames, std::shared_ptr<std::atomic<int64_t>> reached)
        : total (frames), end (std::move (reached))
    {}
    int state() const override { return end->load() >= total ? stopped : 2; }
    juce::String message() const override { return end->load() >= total ? "The station is lost" : ""; }
    core::NowPlaying nowPlaying() const override { return {}; }
    int available() const override { return (int) std::clamp<int64_t> (total - end->load(), 0, 1 << 30); }
    int bitrate() const override { return 128; }
    juce::String codecName() const override { return "PCM"; }

private:
    int64_t total;
    std::shared_ptr<std::atomic<int64_t>> end;
};

core::PlaybackEngine::LinkOpener endingStationOpener (const juce::File& audio)
{
    return [audio] (const juce::String&, const std::atomic<bool>&, juce::String&) {
        core::OpenedReader opened;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (audio.createInputStream().release(), true));
        if (reader == nullptr)
            return opened;
        auto reached = std::make_shared<std::atomic<int64_t>> (0);
        opened.stream = std::make_shared<EndingStation> (reader->lengthInSamples, reached);
        opened.reader = std::make_unique<CountingReader> (std::move (reader), reached);
        opened.formatName = wav.getFormatName();
        return opened;
    };
}

/** The largest difference of the left channel from the equal-power crossfade of x into y that starts at `start`
    and lasts `length` frames, over [from, to). */
float crossfadeError (const Frames& out, const Frames& x, const Frames& y, int64_t start, int64_t length, int64_t from,
                      int64_t to)
{
    float worst = 0.0f;
    for (int64_t p = from; p < to; ++p)
    {
        const int64_t j = p - start;
        const float one = p < x.size() ? x.left[(size_t) p] : 0.0f;
        const float two = j >= 0 && j < y.size() ? y.left[(size_t) j] : 0.0f;
        float e = one;
        if (j >= 0)
        {
            const double w =
                std::min ((double) (j + 1) / (double) (length + 1), 1.0) * juce::MathConstants<double>::pi / 2.0;
            e = (float) std::cos (w) * one + (float) std::sin (w) * two;
        }
        worst = std::max (worst, std::abs (out.left[(size_t) p] - e));
    }
    return worst;
}
} // namespace

TEST (Crossfade, SixSecondsBetweenTenAndFourSecondsOverlapsTwo)
{
    const auto a = toneWav ("a500_10s.wav", 10.0, toneA);
    const auto b = toneWav ("b1700_4s.wav", 4.0, toneB);
    constexpr int64_t total = 441000 + 176400 - 88200;
    const auto out = playQueue (rate, { entry (a, 1), entry (b, 2) }, total + tail, 6.0);

    // envelopes over 10 ms windows; a tone counts as present above 1 % of its full level
    constexpr int window = 441;
    int64_t lastA = -1, firstB = -1, lastB = -1;
    for (int64_t w = 0; w * window < out.size(); ++w)
    {
        const auto from = w * window;
        if (toneLevel (out, from, window, toneA, rate) > 0.005)
            lastA = w;
        if (toneLevel (out, from, window, toneB, rate) > 0.005)
        {
            if (firstB < 0)
                firstB = w;
            lastB = w;
        }
    }
    const auto seconds = [] (int64_t windows) { return (double) windows * window / rate; };
    EXPECT_NEAR (seconds (firstB), 8.0, 0.02);
    EXPECT_NEAR (seconds (lastA + 1), 10.0, 0.02);
    EXPECT_NEAR (seconds (lastA + 1 - firstB), 2.0, 0.03);
    EXPECT_NEAR (seconds (lastB + 1), 12.0, 0.01);
    EXPECT_EQ (firstSoundFrom (out, total), -1);
}

TEST (Crossfade, GainsCorrectTheOutgoingEntryAndSwitchAtTheFirstMixedFrame)
{
    const auto a = toneWav ("a500_10s.wav", 10.0, toneA);
    const auto b = toneWav ("b1700_4s.wav", 4.0, toneB);
    const auto x1 = readWav (a), x2 = readWav (b);
    constexpr int64_t start = 441000 - 88200; // the crossfade record's frame
    constexpr int64_t length = 88200; // half of the 4 s entry
    constexpr int64_t total = 441000 + 176400 - length;

    EngineRun run (rate, { entry (a, 1, -6.0f), entry (b, 2, -2.0f) }, 6.0);
    auto& engine = run.engine();
    // blocks of 512 placed so that one of them holds the record at its frame 100
    constexpr int64_t blockWithRecord = start - 100;
    run.pull ((int) (blockWithRecord % 512));
    while (run.pulled() < blockWithRecord)
        run.pull (512);
    EXPECT_EQ (engine.currentEntry(), 1);
    run.pull (512);
    EXPECT_EQ (engine.currentEntry(), 2);
    EXPECT_DOUBLE_EQ (engine.positionSeconds(), 412.0 / rate);
    run.pullTo (total + tail);
    const auto out = run.output();

    const auto gainOf = [] (double dB) { return (float) std::pow (10.0, dB / 20.0); };
    const float fadeGain = gainOf (-4.0), outgoingGain = gainOf (-6.0), incomingGain = gainOf (-2.0);
    const auto expected = [&] (int64_t p, int c) {
        const auto& one = c == 0 ? x1.left : x1.right;
        const auto& two = c == 0 ? x2.left : x2.right;
        if (p < start)
            return one[(size_t) p] * outgoingGain;
        if (p >= 441000)
            return two[(size_t) (p - start)] * incomingGain;
        const double w =
            std::min ((double) (p - start + 1) / (double) (length + 1), 1.0) * juce::MathConstants<double>::pi / 2.0;
        return ((float) std::cos (w) * fadeGain * one[(size_t) p] + (float) std::sin (w) * two[(size_t) (p - start)])
            * incomingGain;
    };
    // from when the first entry's gain ramp (0.05 s) has settled to the end
    float worst = 0.0f;
    int64_t worstAt = -1;
    for (int64_t p = 4410; p < total; ++p)
        for (int c = 0; c < 2; ++c)
        {
            const float d = std::abs ((c == 0 ? out.left : out.right)[(size_t) p] - expected (p, c));
            if (d > worst)
            {
                worst = d;
                worstAt = p;
            }
        }
    EXPECT_LE (worst, 2.0e-6f) << "worst at frame " << worstAt;
    EXPECT_EQ (firstSoundFrom (out, total), -1);
    EXPECT_EQ (run.startedKeys(), (std::vector<int64_t> { 1, 2 }));
}

TEST (Crossfade, EntriesTooShortForAFadeJoinGaplessly)
{
    // 0.08 s each: half an entry is 0.04 s, below the shortest crossfade of 0.05 s
    const auto a = toneWav ("a500_008.wav", 0.08, toneA);
    const auto b = toneWav ("b1700_008.wav", 0.08, toneB);
    EngineRun run (rate, { entry (a, 1), entry (b, 2) }, 6.0);
    run.pullTo (7056 + tail);
    const auto out = run.output();
    const auto expected = concat (readWav (a), readWav (b));

    EXPECT_EQ (maxDifference (out, expected, fadeInFrames, 7056), 0.0f);
    EXPECT_EQ (firstSoundFrom (out, 7056), -1);
    EXPECT_EQ (run.startedKeys(), (std::vector<int64_t> { 1, 2 }));
}

TEST (Crossfade, FadesIntoTheEntryAfterOneThatFailsToOpen)
{
    const auto a = toneWav ("a500_10s.wav", 10.0, toneA);
    const auto c = toneWav ("b1700_4s.wav", 4.0, toneB);
    const auto broken = makeTempFolder().getChildFile ("broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("RIFF and nothing else"));

    EngineRun run (rate, { entry (a, 1), entry (broken, 2), entry (c, 3) }, 6.0);
    constexpr int64_t total = 441000 + 176400 - 88200;
    run.pullTo (total + tail);
    const auto out = run.output();

    EXPECT_LE (crossfadeError (out, readWav (a), readWav (c), 441000 - 88200, 88200, fadeInFrames, total), 2.0e-6f);
    EXPECT_EQ (firstSoundFrom (out, total), -1);
    EXPECT_EQ (run.startedKeys(), (std::vector<int64_t> { 1, 3 }));
    const auto failed = run.recorder().ofKind (EngineEvent::openFailed);
    ASSERT_EQ (failed.size(), 1u);
    EXPECT_EQ (failed[0].file, broken);
}

TEST (Crossfade, NeverOutOfAStationThatEnds)
{
    // the station's stream is lost after one second: one stream error, then the next entry follows gaplessly
    const auto b = toneWav ("b1700_1s.wav", 1.0, toneB);
    const auto a = toneWav ("a500_1s.wav", 1.0, toneA);
    auto station = entry ({}, 1);
    station.stationUrl = "http://radio.invalid/ending";

    EngineRun run (rate, { station, entry (a, 2) }, 6.0,
                   [&] (core::PlaybackEngine& engine) { engine.setRadioOpener (endingStationOpener (b)); });
    run.pullTo (2 * 44100 + tail);
    const auto out = run.output();

    EXPECT_EQ (maxDifference (out, concat (readWav (b), readWav (a)), fadeInFrames, 2 * 44100), 0.0f);
    EXPECT_EQ (firstSoundFrom (out, 2 * 44100), -1);
    EXPECT_EQ (run.startedKeys(), (std::vector<int64_t> { 1, 2 }));
    const auto errors = run.recorder().ofKind (EngineEvent::streamError);
    ASSERT_EQ (errors.size(), 1u);
    EXPECT_EQ (errors[0].link, station.stationUrl);
    EXPECT_EQ (errors[0].message, "The station is lost");
    EXPECT_EQ (run.engine().currentLiveStream(), nullptr);
}

//==============================================================================
struct NoFadeCase
{
    const char* name;
    bool station;
};

void PrintTo (const NoFadeCase& c, std::ostream* out)
{
    *out << c.name;
}

class CrossfadeNever : public ::testing::TestWithParam<NoFadeCase>
{};

TEST_P (CrossfadeNever, FadesIntoThisEntry)
{
    const auto a = toneWav ("a500_3s.wav", 3.0, toneA);
    const auto b = toneWav ("b1700_1s.wav", 1.0, toneB);
    auto next = entry (b, 2, 0.0f, GetParam().station);
    if (GetParam().station)
        next.stationUrl = "http://radio.invalid/stream";

    // a 6 s setting would fade over 0.5 s (half of the second entry) if it were allowed
    EngineRun run (rate, { entry (a, 1), next }, 6.0,
                   [&] (core::PlaybackEngine& engine) { engine.setRadioOpener (stationOpener (b)); });
    constexpr int64_t total = 132300 + 44100;
    run.pullTo (total);
    const auto out = run.output();

    EXPECT_EQ (maxDifference (out, concat (readWav (a), readWav (b)), fadeInFrames, total), 0.0f);
    EXPECT_EQ (run.engine().currentEntry(), 2);
    EXPECT_EQ (run.engine().currentLiveStream() != nullptr, GetParam().station);
}

INSTANTIATE_TEST_SUITE_P (Requests, CrossfadeNever,
                          ::testing::Values (NoFadeCase { "NotAllowed", false }, NoFadeCase { "Station", true }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (Handover, RateChangeJoinsOnTheFirstConvertedFrame)
{
    // 44.1 kHz then 48 kHz on a 48 kHz device: the first converter is drained to its last frame, and the second
    // entry (passed through) starts on the very next one
    const auto a = toneWav ("a500_1s.wav", 1.0, toneA);
    const auto b = toneWav ("b1700_1s_48k.wav", 1.0, toneB, 48000);
    constexpr int64_t firstLength = 48000;
    const auto single = playQueue (48000.0, { entry (a, 1) }, firstLength + tail);
    ASSERT_EQ (firstSoundFrom (single, firstLength), -1);

    EngineRun run (48000.0, { entry (a, 1), entry (b, 2) });
    // blocks of 700: the join lies inside [47600, 48300)
    while (run.pulled() < 2 * firstLength + tail)
    {
        run.pull (700);
        const auto end = run.pulled();
        if (end <= firstLength)
            ASSERT_EQ (run.engine().currentEntry(), 1) << end;
        else if (end <= 2 * firstLength)
        {
            ASSERT_EQ (run.engine().currentEntry(), 2) << end;
            ASSERT_DOUBLE_EQ (run.engine().positionSeconds(), (double) (end - firstLength) / 48000.0) << end;
        }
    }
    const auto out = run.output();

    EXPECT_LE (maxDifference (out, single, 0, firstLength), 1.0e-6f);
    EXPECT_EQ (maxDifference (out, readWav (b), firstLength, 2 * firstLength, -firstLength), 0.0f);
    EXPECT_EQ (firstSoundFrom (out, 2 * firstLength), -1);
    EXPECT_EQ (run.startedKeys(), (std::vector<int64_t> { 1, 2 }));
}

TEST (Handover, NoMoreThanFifteenRecordsWait)
{
    // forty entries of 441 frames: while the device holds still (the first entry's record applied, nothing
    // played), the decode thread hands over to fifteen more entries and then waits for the audio thread
    const auto tick = toneWav ("tick1000.wav", 0.01, 1000.0);
    std::vector<core::TrackRequest> queue;
    for (int64_t key = 1; key <= 40; ++key)
        queue.push_back (entry (tick, key));
    EngineRun run (rate, queue);
    auto& engine = run.engine();

    ASSERT_TRUE (run.recorder().pumpUntil ([&] { return engine.handoversWaiting() == 15; }, 30000, 5));
    // answers keep coming, yet nothing more is handed over
    run.recorder().pumpFor (200, 5);
    EXPECT_EQ (engine.handoversWaiting(), 15);
    EXPECT_EQ (engine.decodingEntry(), 16);

    int most = 0;
    while (run.pulled() < 40 * 441 + tail)
    {
        run.pull (64);
        most = std::max (most, engine.handoversWaiting());
    }
    EXPECT_LE (most, 15);

    std::vector<int64_t> keys;
    for (int64_t key = 1; key <= 40; ++key)
        keys.push_back (key);
    EXPECT_EQ (run.startedKeys(), keys);

    const auto one = readWav (tick);
    Frames expected;
    for (int i = 0; i < 40; ++i)
        expected = concat (expected, one);
    const auto out = run.output();
    EXPECT_EQ (maxDifference (out, expected, fadeInFrames, 40 * 441), 0.0f);
    EXPECT_EQ (firstSoundFrom (out, 40 * 441), -1);
}

//==============================================================================
// A 48 kHz entry between two 44.1 kHz ones on a 44.1 kHz device: it is faded in through the second converter,
// which then becomes the entry's own, and its converted frames run on unbroken until its end, whether the third
// entry is faded in (the outgoing tail drained into the mix) or joined gaplessly.

struct ConvertedCase
{
    const char* name;
    bool fadeIntoThird;
};

void PrintTo (const ConvertedCase& c, std::ostream* out)
{
    *out << c.name;
}

class CrossfadeConverted : public ::testing::TestWithParam<ConvertedCase>
{};

TEST_P (CrossfadeConverted, EntryRunsThroughBothConverters)
{
    const bool fade = GetParam().fadeIntoThird;
    const auto a = toneWav ("a500_10s.wav", 10.0, toneA);
    const auto b = toneWav ("b1700_4s_48k.wav", 4.0, toneB, 48000);
    const auto c = toneWav ("c3100_4s.wav", 4.0, 3100.0);
    constexpr int64_t length = 88200; // every fade: half of a 4 s entry
    constexpr int64_t bStart = 441000 - length; // the first entry is passed through: exact
    constexpr int64_t bFrames = 176400; // 4 s converted to 44.1 kHz
    const auto x = readWav (a), z = readWav (c);
    // the converted frames of the middle entry, as it plays alone (its first 8 ms faded in by the device start)
    const auto y = playQueue (rate, { entry (b, 2) }, bFrames + tail);
    ASSERT_EQ (firstSoundFrom (y, bFrames), -1);

    const auto out =
        playQueue (rate, { entry (a, 1), entry (b, 2), entry (c, 3, 0.0f, fade) }, 441000 + 2 * bFrames + tail, 6.0);

    const auto weight = [] (int64_t i, int64_t frames, bool in) {
        const double w =
            std::min ((double) (i + 1) / (double) (frames + 1), 1.0) * juce::MathConstants<double>::pi / 2.0;
        return in ? (float) std::sin (w) : (float) std::cos (w);
    };
    // the middle entry's frame k mixed with what fades out before it or in after it; the third entry begins at
    // cStart and fades in over cLength frames
    const auto expected = [&] (int64_t p, int64_t cStart, int64_t cLength) {
        const int64_t k = p - bStart;
        const float mid = k >= 0 && k < bFrames ? y.left[(size_t) k] : 0.0f;
        if (k < 0)
            return x.left[(size_t) p];
        if (k < length)
            return weight (k, length, false) * x.left[(size_t) p] + weight (k, length, true) * mid;
        if (p < cStart)
            return mid;
        const int64_t j = p - cStart;
        const float third = j < (int64_t) z.size() ? z.left[(size_t) j] : 0.0f;
        return fade ? weight (j, cLength, false) * mid + weight (j, cLength, true) * third : third;
    };
    const auto worst = [&] (int64_t cStart, int64_t cLength, int64_t from, int64_t to, int step, int64_t* at) {
        float largest = 0.0f;
        for (int64_t p = from; p < to; p += step)
        {
            if (p >= bStart && p < bStart + fadeInFrames)
                continue; // the reference's own fade-in
            const float d = std::abs (out.left[(size_t) p] - expected (p, cStart, cLength));
            if (d > largest)
            {
                largest = d;
                if (at != nullptr)
                    *at = p;
            }
        }
        return largest;
    };

    // A gapless join falls on the frame after the last converted one. A fade out of a converted entry starts
    // within a few frames of where its rest equals the fade length; the rest counts only what waits in front of
    // the converter, not what its filter history already holds, so the fade may come out up to that history
    // (4096 frames and the taps) shorter, with the outgoing tail mixed in at the end weight.
    int64_t cStart = bStart + bFrames, cLength = length;
    if (fade)
    {
        float best = INFINITY;
        const int64_t nominal = bStart + bFrames - length;
        for (int64_t s = nominal - 4; s <= nominal + 4; ++s)
            for (int64_t l = length - 4400; l <= length; l += 25)
                if (const float e = worst (s, l, nominal, nominal + length, 61, nullptr); e < best)
                {
                    best = e;
                    cStart = s;
                    cLength = l;
                }
        const int64_t coarse = cLength;
        for (int64_t l = std::max<int64_t> (coarse - 25, length - 4400); l <= std::min<int64_t> (coarse + 25, length);
             ++l)
            if (const float e = worst (cStart, l, nominal, nominal + length, 61, nullptr); e <= best)
            {
                best = e;
                cLength = l;
            }
    }
    int64_t at = -1;
    EXPECT_LE (worst (cStart, cLength, fadeInFrames, out.size(), 1, &at), 1.0e-5f)
        << "third entry at " << cStart << " faded in over " << cLength << ", worst at frame " << at;
    EXPECT_EQ (firstSoundFrom (out, cStart + 176400), -1);
}

INSTANTIATE_TEST_SUITE_P (Joins, CrossfadeConverted,
                          ::testing::Values (ConvertedCase { "FadeIntoThird", true },
                                             ConvertedCase { "GaplessThird", false }),
                          [] (const auto& info) { return std::string (info.param.name); });
