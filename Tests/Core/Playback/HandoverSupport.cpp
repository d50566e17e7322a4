/*
 * Makes the audio files, runs the playback engine against a fake device and measures what comes
 * out, for tests of the change from one track to the next. Command-line encoders build the
 * fixtures. An EngineRun starts its first entry paused, drops the silence pulled meanwhile, then
 * resumes and answers the engine's requests for the next entry from its queue. The collected
 * frames can then be compared with a reference by difference, correlation, lag or tone level.
 */
#include "HandoverSupport.h"

#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Platform/MediaFoundationAudioFormat.h"
#include "Tests/Support/EngineDeviceOptions.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tavelin::test
{

juce::File toneWav (const juce::String& name, double seconds, double hz, int rate)
{
    // -D: no dither, so a cut holds exactly the samples of the uncut file
    return fixture ("handover/" + name,
                    juce::StringArray { "sox", "-D", "-n", "-r", juce::String (rate), "-c", "2", "-b", "16", "{out}",
                                        "synth", juce::String (seconds), "sine", juce::String (hz), "vol", "0.5" });
}

juce::File cutWav (const juce::File& source, const juce::String& name, int64_t start, int64_t frames)
{
    // The "s" suffix makes SoX count samples; a bare number would be seconds, and the cut could
    // not be placed on an exact frame.
    juce::StringArray command { "sox", "-D", source.getFullPathName(), "{out}", "trim", juce::String (start) + "s" };
    // A negative count leaves out the length, so the cut runs to the end of the source.
    if (frames >= 0)
        command.add (juce::String (frames) + "s");
    return fixture ("handover/" + name, command);
}

juce::File mp3Of (const juce::File& wav, const juce::String& name)
{
    // LAME writes its gapless header (delay and padding) by default
    return fixture ("handover/" + name,
                    juce::StringArray { "lame", "--quiet", "-b", "256", wav.getFullPathName(), "{out}" });
}

juce::File m4aOf (const juce::File& wav, const juce::String& name)
{
    // ffmpeg's MP4 muxer states the priming and the real length in an edit list
    return fixture ("handover/" + name,
                    juce::StringArray { "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav.getFullPathName(), "-c:a",
                                        "aac", "-b:a", "192k", "{out}" });
}

Frames readWav (const juce::File& file)
{
    Frames out;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return out;
    }
    const auto n = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> buffer (2, n);
    // With both flags set, a mono file fills both sides.
    reader->read (&buffer, 0, n, 0, true, true);
    out.left.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    out.right.assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
    return out;
}

// Frame i of a is held against frame i + offsetB of b. An index outside either one gives infinity,
// so output that is too short fails a tolerance check instead of being compared over fewer frames.
// An empty range gives 0.
float maxDifference (const Frames& a, const Frames& b, int64_t from, int64_t to, int64_t offsetB)
{
    float worst = 0.0f;
    for (int64_t i = from; i < to; ++i)
    {
        const auto j = i + offsetB;
        if (i < 0 || i >= a.size() || j < 0 || j >= b.size())
            return INFINITY;
        worst = std::max ({ worst, std::abs (a.left[(size_t) i] - b.left[(size_t) j]),
                            std::abs (a.right[(size_t) i] - b.right[(size_t) j]) });
    }
    return worst;
}

// Normalised to -1..1, so a change of gain alone does not lower it. Frames outside either signal
// count as silence, and the result is 0 when either range is silent. Only the left channel is
// used.
double correlation (const Frames& a, const Frames& b, int64_t from, int64_t to, int64_t lag)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int64_t i = from; i < to; ++i)
    {
        const auto j = i + lag;
        const double x = i >= 0 && i < a.size() ? a.left[(size_t) i] : 0.0;
        const double y = j >= 0 && j < b.size() ? b.left[(size_t) j] : 0.0;
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
}

// If b is a delayed by 3 frames, the result is 3. For a steady tone keep maxLag below one period
// (about 44 frames for 997 Hz at 44.1 kHz), or a shift by a whole period matches almost as well.
int64_t bestLag (const Frames& a, const Frames& b, int64_t from, int64_t to, int maxLag)
{
    int64_t best = 0;
    // Below any correlation, so the first lag tried is always taken. Ties keep the earliest lag,
    // so two silent ranges give -maxLag and not 0.
    double bestValue = -2.0;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        const double c = correlation (a, b, from, to, lag);
        if (c > bestValue)
        {
            bestValue = c;
            best = lag;
        }
    }
    return best;
}

// Goertzel filter on the left channel, scaled so that a sine of amplitude 0.5 reads about 0.5 over
// whole cycles. Frames outside the signal count as zero but still count in n, so they lower the
// level.
double toneLevel (const Frames& x, int64_t from, int n, double hz, double rate)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    const double k = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto index = from + i;
        const double v = index >= 0 && index < x.size() ? x.left[(size_t) index] : 0.0;
        const double s = v + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    // Rounding can leave the power slightly below zero, which the square root must not see.
    return 2.0 * std::sqrt (std::max (power, 0.0)) / n;
}

EngineRun::EngineRun (double deviceRate, std::vector<core::TrackRequest> queue, double crossfadeSeconds,
                      const std::function<void (core::PlaybackEngine&)>& configure)
    : entries (std::move (queue))
{
    core::registerPlayerFormats (formats);
    platform::addMediaFoundationFormat (formats);
    // The opener keeps a pointer to this object and uses its formats, so the run must stay at one
    // address while the player lives.
    player = std::make_unique<core::PlaybackEngine> (
        [this] (const juce::File& file) { return core::openReader (formats, file); });
    player->getOutputStage().setVolume (1.0f, false);
    player->setCrossfadeSeconds (crossfadeSeconds);

    events = std::make_unique<EngineEventRecorder> (*player);
    // With keys 11 and 12, a request after 11 queues 12, and one after 12 passes nullopt to end
    // the queue. The first match wins, so keys must be unique: a repeated key would lead back to
    // the earlier entry's successor.
    events->onNeedNext = [this] (int64_t key) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].entryKey == key)
            {
                player->setNextTrack (
                    key, i + 1 < entries.size() ? std::optional<core::TrackRequest> (entries[i + 1]) : std::nullopt);
                return;
            }
    };

    auto options = engineDeviceOptions (*player, deviceRate);
    options.collectLimitFrames = (int64_t) deviceRate * 60;
    fake = std::make_unique<FakeAudioDevice> (*player, options);
    fake->prepare();
    // Runs after the device is prepared and before the first play command, even when the queue is
    // empty.
    if (configure)
        configure (*player);
    if (entries.empty())
        return;

    // The play command flushes through the audio thread, so blocks must be pulled while it runs. It starts paused:
    // the silent blocks read nothing, the entry's record gets applied, and after resume the collected output begins
    // with the entry's first frame, faded in as at a device start.
    player->play (entries.front(), 0.0, false);
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
    // Key 0 means that nothing is playing yet, so an entry with key 0 would wait here until the
    // deadline.
    while (player->isCommandPending() || player->currentEntry() == 0)
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            ADD_FAILURE() << "the first entry did not start";
            break;
        }
        fake->pull (1);
    }
    // The number of blocks pulled while waiting differs from run to run. Clearing them and noting
    // the origin before resuming, with no pull in between, gives each run the same starting point.
    fake->clearCollected();
    origin = fake->framesPulled();
    player->resume();
}

EngineRun::~EngineRun()
{
    // The device and the recorder were both built on the player, so they go first. The formats
    // outlive this body, as the player's opener needs them.
    fake->release();
    fake.reset();
    events.reset();
    player.reset();
}

void EngineRun::pull (int frames)
{
    fake->pull (frames);
    events->pumpOnce();
}

void EngineRun::pullTo (int64_t total, int block)
{
    // The last block is cut to fit: a total of 1000 with blocks of 512 pulls 512, then 488. The
    // block size must be positive or the loop never ends.
    while (pulled() < total)
        pull ((int) std::min<int64_t> (block, total - pulled()));
}

Frames EngineRun::output() const
{
    return { fake->channel (0), fake->channel (1) };
}

std::vector<int64_t> EngineRun::startedKeys() const
{
    std::vector<int64_t> keys;
    for (const auto& e : events->ofKind (EngineEvent::trackStarted))
        keys.push_back (e.key);
    return keys;
}

core::TrackRequest entry (const juce::File& file, int64_t key, float gainDb, bool allowCrossfade)
{
    core::TrackRequest r;
    r.file = file;
    r.entryKey = key;
    r.gainDb = gainDb;
    r.allowCrossfade = allowCrossfade;
    return r;
}

Frames playQueue (double deviceRate, const std::vector<core::TrackRequest>& queue, int64_t total,
                  double crossfadeSeconds)
{
    EngineRun run (deviceRate, queue, crossfadeSeconds);
    run.pullTo (total);
    return run.output();
}

} // namespace tavelin::test
