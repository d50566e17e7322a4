#pragma once

#include "Source/Core/Playback/PlaybackEngine.h"
#include "Tests/Support/EngineEventRecorder.h"
#include "Tests/Support/FakeAudioDevice.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavelin::test
{

/** Two channels of float frames. */
struct Frames
{
    std::vector<float> left, right;

    int64_t size() const { return (int64_t) left.size(); }
};

/** Generated fixtures: stereo 16-bit sines at half scale (-6 dBFS), cuts of them (frames -1: to the end) and
    their encodings. */
juce::File toneWav (const juce::String& name, double seconds, double hz, int rate = 44100);
juce::File cutWav (const juce::File& source, const juce::String& name, int64_t start, int64_t frames);
juce::File mp3Of (const juce::File& wav, const juce::String& name);
juce::File m4aOf (const juce::File& wav, const juce::String& name);

/** All frames of a file through the framework's own WAV reader. */
Frames readWav (const juce::File& file);

/** The largest difference of both channels of a[i] and b[i + offsetB] over [from, to); infinite when a frame is
    missing. */
float maxDifference (const Frames& a, const Frames& b, int64_t from, int64_t to, int64_t offsetB = 0);

/** The normalised correlation of the left channels of a and b (shifted by lag) over [from, to). */
double correlation (const Frames& a, const Frames& b, int64_t from, int64_t to, int64_t lag = 0);

/** The lag in -maxLag..maxLag with the highest correlation of a against b over [from, to). */
int64_t bestLag (const Frames& a, const Frames& b, int64_t from, int64_t to, int maxLag);

/** The amplitude of a tone in the left channel over n frames from `from` (Goertzel). */
double toneLevel (const Frames& x, int64_t from, int n, double hz, double rate);

/** One engine on a fake device driven from the test thread, with its queue: every need-next request is answered
    with the entry after the asking one (nothing after the last). Frame 0 of the output is the first frame of the
    first entry.
    The output stage is left bit-transparent (volume 1, no equalizer, crossfeed, normalisation or dither). */
class EngineRun
{
public:
    /** `configure` runs before the play command (openers, settings). */
    EngineRun (double deviceRate, std::vector<core::TrackRequest> queue, double crossfadeSeconds = 0.0,
               const std::function<void (core::PlaybackEngine&)>& configure = {});
    ~EngineRun();

    core::PlaybackEngine& engine() { return *player; }
    FakeAudioDevice& device() { return *fake; }
    EngineEventRecorder& recorder() { return *events; }

    /** Pulls one block (waiting for the decoder as a fast device does) and delivers the engine's events. */
    void pull (int frames);
    /** Pulls blocks of `block` frames until `total` frames came out. */
    void pullTo (int64_t total, int block = 512);
    /** Frames pulled since the first entry started. */
    int64_t pulled() const { return fake->framesPulled() - origin; }
    Frames output() const;
    /** Keys of the delivered track-started events, in order. */
    std::vector<int64_t> startedKeys() const;

private:
    juce::AudioFormatManager formats;
    std::vector<core::TrackRequest> entries;
    std::unique_ptr<core::PlaybackEngine> player;
    std::unique_ptr<EngineEventRecorder> events;
    std::unique_ptr<FakeAudioDevice> fake;
    int64_t origin = 0;
};

/** A request for a local file. */
core::TrackRequest entry (const juce::File& file, int64_t key, float gainDb = 0.0f, bool allowCrossfade = true);

/** Plays a queue from its start to `total` frames and answers what came out. */
Frames playQueue (double deviceRate, const std::vector<core::TrackRequest>& queue, int64_t total,
                  double crossfadeSeconds = 0.0);

} // namespace tavelin::test
