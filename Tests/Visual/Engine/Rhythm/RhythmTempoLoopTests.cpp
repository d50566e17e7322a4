/*
 * Measures whether the rhythm tracker finds the tempo of synthetic drum loops. SoX renders a kick,
 * a snare and a hat as separate raw float files and mixes them into one loop per tempo. That loop
 * is played through the analyser and tracker frame by frame, and the state after the last frame is
 * compared with the written tempo.
 */
#include "RhythmFeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

using namespace vek::visual::v1;
using namespace vek::visual::v1::test;
using tavelin::test::fixture;

namespace
{
constexpr double loopSeconds = 12.0;

juce::String seconds (double s)
{
    return juce::String (s, 4);
}

/** One instrument of a drum loop: a hit every `every` seconds, starting `offset` seconds in. */
juce::File instrument (const juce::String& name, int bpm, double every, double offset, double length,
                       juce::StringArray sound)
{
    // SoX plays the sound once and then repeats it this many times, so the result is at least one
    // cycle longer than the loop. A kick every 1.5 s gets 8 repeats, 13.5 s in all, and the mix is
    // trimmed later.
    const int repeats = static_cast<int> (std::ceil (loopSeconds / every));
    // -R keeps SoX's random numbers the same from run to run, so the noise sounds do not change.
    // The sound's arguments follow the synth length directly, so they have to begin with a
    // waveform.
    juce::StringArray command { "sox", "-R", "-n",    "-r",    "48000",         "-c", "1", "-e", "floating-point",
                                "-b",  "32", "{out}", "synth", seconds (length) };
    command.addArray (sound);
    // The padding on both sides makes one cycle exactly `every` seconds long, so offset + length
    // must not exceed it. The snare at 120 BPM has 0.5 s before it, 0.08 s of sound and 0.42 s
    // after it.
    command.addArray ({ "fade", "q", "0.001", seconds (length), seconds (length * 0.8), "pad", seconds (offset),
                        seconds (every - offset - length), "repeat", juce::String (repeats) });
    return fixture ("rhythm_loop" + juce::String (bpm) + "_" + name + ".f32", command);
}

/** Kick on beats 1 and 3, snare on 2 and 4, hats on every eighth. */
juce::File drumLoop (int bpm)
{
    const double beat = 60.0 / bpm;
    const auto kick = instrument ("kick", bpm, 2.0 * beat, 0.0, 0.1, { "sine", "120:45", "vol", "0.6" });
    const auto snare = instrument ("snare", bpm, 2.0 * beat, beat, 0.08, { "whitenoise", "vol", "0.4" });
    const auto hat = instrument ("hat", bpm, 0.5 * beat, 0.0, 0.02, { "whitenoise", "highpass", "6000", "vol", "0.2" });
    // The empty file returned here fails the existence check in the test.
    if (! kick.existsAsFile() || ! snare.existsAsFile() || ! hat.existsAsFile())
        return {};
    // Raw files have no header, so rate and channels are given for each input. The explicit volume
    // of 1 stops SoX from lowering each input when it mixes.
    return fixture ("rhythm_loop" + juce::String (bpm) + ".f32",
                    juce::StringArray { "sox",
                                        "-m",
                                        "-r",
                                        "48000",
                                        "-c",
                                        "1",
                                        "-v",
                                        "1",
                                        kick.getFullPathName(),
                                        "-r",
                                        "48000",
                                        "-c",
                                        "1",
                                        "-v",
                                        "1",
                                        snare.getFullPathName(),
                                        "-r",
                                        "48000",
                                        "-c",
                                        "1",
                                        "-v",
                                        "1",
                                        hat.getFullPathName(),
                                        "-e",
                                        "floating-point",
                                        "-b",
                                        "32",
                                        "{out}",
                                        "trim",
                                        "0",
                                        seconds (loopSeconds) });
}
} // namespace

TEST (RhythmTrackerAudio, DrumLoopsLockToTheirTempoOrAMultiple)
{
    const int tempi[] = { 80, 95, 110, 120, 128, 140, 150, 160, 170, 174 };
    int hits = 0;

    for (const int bpm : tempi)
    {
        SCOPED_TRACE (bpm);
        const auto file = drumLoop (bpm);
        ASSERT_TRUE (file.existsAsFile());
        // At 60 frames a second each frame takes 800 samples, so 12 s give 720 states. Judging the
        // last one leaves the tracker the whole loop to settle.
        const auto r = feed (readRaw (file));
        const auto& s = r.states.back();

        // the tracker may settle on half or twice the written tempo; anything else is a miss
        double ratio = 0.0;
        // The tolerance is 2% of the multiple itself: at 120 BPM that is 117.6 to 122.4, 58.8 to
        // 61.2 or 235.2 to 244.8. The ranges do not overlap, so at most one matches.
        for (const double multiple : { 1.0, 0.5, 2.0 })
            if (std::abs (s.bpm - bpm * multiple) <= 0.02 * bpm * multiple)
                ratio = multiple;
        const bool hit = s.mode == 1 && ratio > 0.0;
        hits += hit ? 1 : 0;
        std::cout << "drum loop " << bpm << " BPM: tracked " << s.bpm << " BPM"
                  << (hit ? (ratio == 1.0 ? " (hit)" : " (hit, multiple)") : " (miss)") << "\n";
        // Not fatal, so a miss at one tempo still lets the remaining ones run and print.
        EXPECT_TRUE (hit) << "tracked " << s.bpm;
    }
    std::cout << "drum loops locked: " << hits << " of 10\n";
}
