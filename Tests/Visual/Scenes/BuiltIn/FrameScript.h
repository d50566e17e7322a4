#pragma once

#include "Tests/Support/TestSupport.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Contract/Palette.h"
#include "Visual/Contract/RhythmEvent.h"
#include "Visual/Contract/Scene.h"
#include "Visual/Engine/Analysis/AnalysisFrame.h"
#include "Visual/Engine/Analysis/AudioAnalyser.h"
#include "Visual/Engine/Analysis/FeatureSmoother.h"
#include "Visual/Engine/Frame/FrameBlock.h"
#include "Visual/Engine/Rhythm/RhythmTracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace vek::visual::v1::test
{

/** What a scene sees of the music in one frame. */
struct ScriptFrame
{
    SmoothedFeatures features;
    AnalysisFrame analysis; // waveforms and the onset counter
    RhythmState rhythm;
    std::vector<RhythmEvent> events;
};

/** Frames at a fixed rate, from the real analysis chain or made by hand. */
struct FrameScript
{
    double fps = 60.0;
    std::vector<ScriptFrame> frames;
    std::vector<float> samples; // the interleaved 48 kHz stereo sound the frames came from; empty when hand-made

    /** The first frame with a drop event, -1 when none. */
    int dropFrame() const
    {
        for (size_t i = 0; i < frames.size(); ++i)
            for (const auto& e : frames[i].events)
                if (e.kind == RhythmEvent::drop)
                    return (int) i;
        return -1;
    }

    int frameAt (double seconds) const
    {
        return std::clamp ((int) std::lround (seconds * fps), 0, (int) frames.size() - 1);
    }
};

/** All-zero features, no rhythm. */
inline FrameScript silenceScript (int count)
{
    FrameScript s;
    s.frames.resize ((size_t) count);
    return s;
}

/** A steady beat at bpm with a locked tracker; every beat is also an onset. */
inline FrameScript tempoScript (float bpm, int count, double fps = 60.0)
{
    FrameScript s;
    s.fps = fps;
    s.frames.resize ((size_t) count);
    const double beatSeconds = 60.0 / bpm;
    std::uint64_t beats = 0;
    std::int32_t onsets = 0;
    for (int i = 0; i < count; ++i)
    {
        auto& f = s.frames[(size_t) i];
        const double t = (i + 1) / fps;
        const auto beatNow = (std::uint64_t) std::floor (t / beatSeconds);
        f.rhythm.mode = 1;
        f.rhythm.bpm = bpm;
        f.rhythm.confidence = 0.9f;
        f.rhythm.beatIndex = beatNow;
        f.rhythm.beatPhase = (float) std::fmod (t / beatSeconds, 1.0);
        f.rhythm.barIndex = beatNow / 4;
        f.rhythm.barPhase = (float) std::fmod (t / beatSeconds / 4.0, 1.0);
        if (beatNow > beats || i == 0)
        {
            RhythmEvent e;
            e.kind = RhythmEvent::beat;
            e.index = beatNow;
            e.time = t;
            e.value = 1.0f;
            f.events.push_back (e);
            ++onsets;
            beats = beatNow;
        }
        f.analysis.onsetCount = onsets;
        f.features.onsetCountSeen = onsets;
        f.features.level = f.features.levelSlow = 0.5f;
        f.features.bass = 0.5f;
        f.features.intensity = 0.5f;
    }
    return s;
}

/** Silence with a drop event at frame n; the rhythm's seconds since the drop run from there. */
inline FrameScript dropScript (int count, int n, double fps = 60.0)
{
    auto s = silenceScript (count);
    s.fps = fps;
    for (int i = n; i < count; ++i)
    {
        auto& f = s.frames[(size_t) i];
        f.rhythm.dropCount = 1;
        f.rhythm.sinceDrop = (float) ((i - n) / fps);
    }
    RhythmEvent e;
    e.kind = RhythmEvent::drop;
    e.index = 1;
    e.time = n / fps;
    e.value = 1.0f;
    s.frames[(size_t) n].events.push_back (e);
    return s;
}

/** Interleaved stereo float samples at 48 kHz through the real analyser, smoother and tracker, one frame per
    1 / fps seconds, as the engine object sees them. */
inline FrameScript analyseStereo (const std::vector<float>& interleaved, double fps = 60.0)
{
    FrameScript script;
    script.fps = fps;
    script.samples = interleaved;
    const size_t total = interleaved.size() / 2;
    std::vector<float> left (total), right (total);
    for (size_t i = 0; i < total; ++i)
    {
        left[i] = interleaved[i * 2];
        right[i] = interleaved[i * 2 + 1];
    }

    auto analyser = std::make_unique<AudioAnalyser>();
    analyser->prepare (48000.0);
    auto ring = std::make_unique<RecordRing>();
    auto slot = std::make_unique<TripleSlot<AnalysisFrame>> (AnalysisFrame::silent());
    analyser->setRecordRing (ring.get());
    analyser->setFrameSlot (slot.get());
    auto tracker = RhythmTracker::create();
    tracker->configure (48000.0, analyser->getHop(), RhythmConfig());
    FeatureSmoother smoother;

    const auto perFrame = (size_t) (48000.0 / fps);
    const float dt = (float) (1.0 / fps);
    size_t position = 0;
    for (size_t index = 0; position < total; ++index)
    {
        const auto n = std::min (perFrame, total - position);
        analyser->setPosition (position);
        analyser->push (left.data() + position, right.data() + position, (int) n);
        position += n;

        ScriptFrame f;
        f.analysis = slot->take();
        f.features = smoother.update (f.analysis, dt);
        RhythmInput input;
        input.playedRing = ring.get();
        input.time = double (index + 1) / fps;
        input.intensity = f.features.intensity;
        f.rhythm = tracker->advance (input);
        RhythmEvent e;
        while (tracker->popEvent (e))
            f.events.push_back (e);
        script.frames.push_back (std::move (f));
    }
    return script;
}

/** The test music: 48 s at 120 BPM of kick, snare and hats, a bass line and a chord pad wider in stereo; the bass
    stays quiet until it jumps at 40 s (the drop). Made with sox into the fixture folder; interleaved stereo. */
inline std::vector<float> musicFixture()
{
    using tavelin::test::fixture;
    const char* raw[] = { "-r", "48000", "-c", "1", "-e", "floating-point", "-b", "32" };
    auto mono = [&] (const char* name, std::initializer_list<const char*> effects) {
        juce::StringArray command { "sox", "-R", "-n" };
        for (auto* a : raw)
            command.add (a);
        command.add ("{out}");
        for (auto* e : effects)
            command.add (e);
        return fixture (name, command);
    };
    const auto kick = mono ("music_kick.f32", { "synth", "0.14", "sine", "110-42", "fade", "q", "0.002", "0.14",
                                                "0.11", "pad", "0", "0.36", "repeat", "95", "vol", "0.8" });
    const auto snare = mono ("music_snare.f32", { "synth", "0.12", "whitenoise", "fade", "q", "0.001", "0.12", "0.1",
                                                  "bandpass", "1800", "1.2", "pad", "0.5", "0.38", "repeat", "47",
                                                  "vol", "0.5" });
    const auto hats = mono ("music_hats.f32", { "synth", "0.03", "whitenoise", "fade", "q", "0.001", "0.03", "0.025",
                                                "highpass", "7000", "pad", "0", "0.22", "repeat", "191", "vol",
                                                "0.25" });
    const auto bassQuiet = mono ("music_bass_quiet.f32", { "synth", "48", "square", "55", "lowpass", "300", "vol",
                                                           "0.02" });
    const auto bassLoud = mono ("music_bass_loud.f32", { "synth", "8", "square", "55", "lowpass", "300", "vol", "0.45",
                                                         "pad", "40", "0" });
    // a C major chord, the third on the left and the fifth on the right
    juce::StringArray padCommand { "sox", "-R", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32",
                                   "{out}", "synth", "48", "sine", "261.6", "sine", "392.0", "tremolo", "0.25", "40",
                                   "vol", "0.06" };
    const auto pad = fixture ("music_pad.f32", padCommand);

    juce::StringArray drumsCommand { "sox", "-m" };
    for (const auto& file : { kick, snare, hats, bassQuiet, bassLoud })
    {
        drumsCommand.addArray ({ "-v", "1" });
        for (auto* a : raw)
            drumsCommand.add (a);
        drumsCommand.add (file.getFullPathName());
    }
    for (auto* a : raw)
        drumsCommand.add (a);
    drumsCommand.add ("{out}");
    const auto drums = fixture ("music_drums.f32", drumsCommand);

    // the drums and bass in the middle of the stereo picture
    juce::StringArray mixCommand { "sox", "-M" };
    for (auto* a : raw)
        mixCommand.add (a);
    mixCommand.add (drums.getFullPathName());
    for (auto* a : raw)
        mixCommand.add (a);
    mixCommand.add (drums.getFullPathName());
    mixCommand.addArray ({ "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", "{out}" });
    const auto drumsStereo = fixture ("music_drums_stereo.f32", mixCommand);

    juce::StringArray finalCommand { "sox", "-m", "-v", "1" };
    finalCommand.addArray ({ "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32",
                             drumsStereo.getFullPathName(), "-v", "1", "-r", "48000", "-c", "2", "-e", "floating-point",
                             "-b", "32", pad.getFullPathName(), "-e", "floating-point", "-b", "32", "{out}" });
    const auto music = fixture ("music_120_drop40.f32", finalCommand);

    const auto block = tavelin::test::readBytes (music);
    std::vector<float> samples (block.getSize() / sizeof (float));
    std::memcpy (samples.data(), block.getData(), samples.size() * sizeof (float));
    return samples;
}

/** analyseStereo of the music fixture, kept in the fixture folder beside it: the analysis takes many seconds under
    the sanitizers and every music shot needs it, each in a process of its own. The kept copy names the samples it
    came from (a hash), the test program's build time and the sizes of the records, and is made again when any of
    them differs. */
inline FrameScript analysedMusic()
{
    static_assert (std::is_trivially_copyable_v<SmoothedFeatures> && std::is_trivially_copyable_v<AnalysisFrame>
                   && std::is_trivially_copyable_v<RhythmState> && std::is_trivially_copyable_v<RhythmEvent>);
    const auto samples = musicFixture();
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a over the sample bytes
    const auto* bytes = reinterpret_cast<const std::uint8_t*> (samples.data());
    for (size_t i = 0; i < samples.size() * sizeof (float); ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    // a rebuilt test program may analyse differently: its time stamp belongs to the key
    const auto built = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getLastModificationTime();
    const std::uint64_t header[] = { 0x54564c4e5343ull, hash, (std::uint64_t) built.toMilliseconds(),
                                     sizeof (SmoothedFeatures), sizeof (AnalysisFrame), sizeof (RhythmState),
                                     sizeof (RhythmEvent) };
    const auto kept = juce::File (TAVELIN_FIXTURE_DIR).getChildFile ("music_120_drop40.script");

    if (const auto block = tavelin::test::readBytes (kept); block.getSize() > sizeof (header)
                                                            && std::memcmp (block.getData(), header, sizeof (header)) == 0)
    {
        FrameScript script;
        script.samples = samples;
        juce::MemoryInputStream in (block, false);
        in.setPosition ((juce::int64) sizeof (header));
        const auto read = [&] (void* to, size_t size) { return in.read (to, (int) size) == (int) size; };
        std::uint32_t count = 0;
        bool whole = read (&count, sizeof (count));
        script.frames.resize (whole ? count : 0);
        for (auto& f : script.frames)
        {
            std::uint32_t events = 0;
            whole = whole && read (&f.features, sizeof (f.features)) && read (&f.analysis, sizeof (f.analysis))
                    && read (&f.rhythm, sizeof (f.rhythm)) && read (&events, sizeof (events)) && events < 1024;
            f.events.resize (whole ? events : 0);
            for (auto& e : f.events)
                whole = whole && read (&e, sizeof (e));
        }
        if (whole && in.isExhausted())
            return script;
    }

    auto script = analyseStereo (samples);
    juce::MemoryOutputStream out;
    out.write (header, sizeof (header));
    const auto count = (std::uint32_t) script.frames.size();
    out.write (&count, sizeof (count));
    for (const auto& f : script.frames)
    {
        const auto events = (std::uint32_t) f.events.size();
        out.write (&f.features, sizeof (f.features));
        out.write (&f.analysis, sizeof (f.analysis));
        out.write (&f.rhythm, sizeof (f.rhythm));
        out.write (&events, sizeof (events));
        for (const auto& e : f.events)
            out.write (&e, sizeof (e));
    }
    // parallel tests may make it at once: each writes its own file and moves it into place whole
    const auto temporary = kept.getSiblingFile (kept.getFileName() + "." + juce::String (juce::Random().nextInt64()));
    if (tavelin::test::writeBytes (temporary, out.getData(), out.getDataSize()))
        temporary.moveFileTo (kept);
    return script;
}

/** Turns script frames into what the engine object hands a scene: clocks, pulses, onset ages, the palette and the
    frame block values, as the engine's frame update makes them. */
class ScriptPlayer
{
public:
    explicit ScriptPlayer (const Palette& palette = Palette::standard()) { setPalette (palette); }

    void setPalette (const Palette& palette)
    {
        values.palette = palette;
        std::array<float, 20> pal {};
        writePaletteMember (palette, pal);
        for (size_t i = 0; i < 5; ++i)
            for (size_t k = 0; k < 3; ++k)
                context.palette[i * 3 + k] = pal[i * 4 + k];
    }

    /** One frame of dt seconds at the given size, render scale and detail. */
    const FrameContext& step (const ScriptFrame& f, float dt, int width, int height, float renderScale = 1.0f,
                              float detail = 1.0f)
    {
        time += dt;
        ++serial;
        beat *= std::exp (-dt / 0.15f);
        const float bar = f.rhythm.bpm > 1.0f ? (float) std::max (f.rhythm.beatsPerBar, 1) * 120.0f / f.rhythm.bpm : 2.0f;
        drop *= std::exp (-dt / std::max (0.1f, bar / 3.0f));
        for (const auto& e : f.events)
        {
            if (e.kind == RhythmEvent::beat)
                beat = 1.0f;
            else if (e.kind == RhythmEvent::drop)
                drop = 1.0f;
        }
        for (auto& age : ages)
            age += dt;
        if (haveOnsets && f.analysis.onsetCount != onsets)
        {
            for (size_t i = 3; i > 0; --i)
                ages[i] = ages[i - 1];
            ages[0] = 0.0f;
        }
        onsets = f.analysis.onsetCount;
        haveOnsets = true;
        clock += (0.8f * f.features.levelSlow + 0.4f + 0.4f * f.features.level) * 0.25f * dt;

        features = f.features;
        analysis = f.analysis;
        rhythm = f.rhythm;

        auto& c = context;
        c.features = &features;
        c.analysis = &analysis;
        c.rhythm = &rhythm;
        c.time = (float) std::fmod (time, 3600.0);
        c.dt = dt;
        c.phase = clock;
        c.userIntensity = 0.7f;
        c.width = width;
        c.height = height;
        c.renderScale = renderScale;
        c.detail = detail;
        c.onsetAges = ages;
        c.dropPulse = drop;
        c.beatPulse = beat;
        c.frameNumber = serial;
        c.seed = 0x1234;

        auto& v = values;
        v.width = width;
        v.height = height;
        v.time = c.time;
        v.dt = dt;
        v.phase = clock;
        v.frameSerial = serial;
        v.userIntensity = c.userIntensity;
        v.renderScale = renderScale;
        v.detail = detail;
        v.onsetAges = ages;
        v.beatPulse = beat;
        v.dropPulse = drop;
        v.beatPhase = rhythm.beatPhase;
        v.barPhase = rhythm.barPhase;
        v.phrasePhase = rhythm.phrasePhase;
        v.buildUp = rhythm.buildUp;
        v.features = &features;
        v.waveLeft = analysis.waveLeft;
        v.waveRight = analysis.waveRight;
        v.seed = c.seed;
        return context;
    }

    FrameContext context;
    FrameValues values;

private:
    SmoothedFeatures features;
    AnalysisFrame analysis;
    RhythmState rhythm;
    double time = 0.0;
    std::uint64_t serial = 0;
    float beat = 0.0f, drop = 0.0f, clock = 0.0f;
    std::array<float, 4> ages { 100.0f, 100.0f, 100.0f, 100.0f };
    std::int32_t onsets = 0;
    bool haveOnsets = false;
};

/** The scene with a preset applied, as the settings card applies one; a preset that does not parse fails the test. */
inline std::unique_ptr<Scene> withPreset (std::unique_ptr<Scene> scene, const char* preset)
{
    ParameterValues values;
    EXPECT_TRUE (values.parse (preset)) << preset;
    scene->applyParameters (values);
    return scene;
}

} // namespace vek::visual::v1::test
