// Multichannel files through the whole decode path: the fold-down gains are measured per tone at the output.

#include "EngineTestFiles.h"

#include "Tests/Support/FakeAudioDevice.h"

#include <gtest/gtest.h>

using namespace tavelin;

namespace
{
/** Plays a file paused-free to its end on a 48 kHz device and returns the two output channels. */
std::vector<std::vector<float>> playToEnd (const juce::File& file)
{
    test::TestOpener files;
    core::PlaybackEngine engine (files.opener());
    // Full volume, so that a level at the output divided by the level in the file is the fold-down
    // gain itself.
    engine.getOutputStage().setVolume (1.0f, false);
    test::FakeAudioDevice device (engine, test::deviceOptions (engine));
    engine.play (test::requestFor (file, 1), 0.0, true);
    // Told after play() because a play command discards stored answers. Without an answer for key
    // 1 the engine would keep asking for a successor instead of ending.
    engine.setNextTrack (1, std::nullopt);
    EXPECT_TRUE (test::pullUntil (
        device, [&] { return ! engine.isCommandPending() && engine.isDrained() && ! engine.isPlaying(); }, 48000 * 10));
    return { device.channel (0), device.channel (1) };
}

std::vector<float> readChannel (const juce::File& file, int channel)
{
    test::TestOpener files;
    auto opened = core::openReader (files.formats, file);
    auto& reader = *opened.reader;
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
    reader.read (&buffer, 0, (int) reader.lengthInSamples, 0, true, true);
    // The vector copies the samples from the two pointers before the buffer goes out of scope.
    return { buffer.getReadPointer (channel), buffer.getReadPointer (channel) + buffer.getNumSamples() };
}

// a window of whole cycles of every tone (2 Hz bins), well inside the fades
constexpr size_t windowStart = 12000, windowLength = 24000;
} // namespace

TEST (PlaybackDownmix, FivePointOneFlacFoldsByRole)
{
    // WAVE order: FL FR C LFE SL SR, one tone each
    const double tones[6] = { 300.0, 500.0, 700.0, 900.0, 1100.0, 1300.0 };
    // 1.5 s at 48 kHz are 72000 frames, so the measuring window, which ends at frame 36000, lies
    // well inside the tones.
    const auto file =
        test::fixture ("engine/six.flac", { "sox",   "-n",   "-r",   "48000", "-c",   "6",    "-b",   "16",  "{out}",
                                            "synth", "1.5",  "sine", "300",   "sine", "500",  "sine", "700", "sine",
                                            "900",   "sine", "1100", "sine",  "1300", "gain", "-8" });
    ASSERT_TRUE (file.existsAsFile());

    const auto output = playToEnd (file);
    ASSERT_GE (output[0].size(), windowStart + windowLength);

    // The front channel has weight 1, centre and surround 0.7071 each, and the sum 2.4142 is
    // scaled back to 1. Each output side then adds up to 0.4142 + 0.2929 + 0.2929 = 1, so
    // full-scale input on every channel stays within full scale.
    const double side = 1.0 / (1.0 + 2.0 * 0.70710678); // 0.4142
    const double shared = 0.70710678 * side; // 0.2929
    // Indexed in the file's channel order: the centre goes to both sides, each surround to its own
    // side, and the LFE (index 3) to neither.
    const double leftGain[6] = { side, 0.0, shared, 0.0, shared, 0.0 };
    const double rightGain[6] = { 0.0, side, shared, 0.0, 0.0, shared };

    for (int c = 0; c < 6; ++c)
    {
        // The reference is measured in the decoded file, not taken from the generator's settings,
        // so the tone's own level cancels out of the ratio.
        const double source = test::toneAmplitude (readChannel (file, c), windowStart, windowLength, tones[c], 48000.0);
        ASSERT_GT (source, 0.1);
        const double left = test::toneAmplitude (output[0], windowStart, windowLength, tones[c], 48000.0) / source;
        const double right = test::toneAmplitude (output[1], windowStart, windowLength, tones[c], 48000.0) / source;
        // Gains above zero may be off by 0.5 percent, which is about 0.0015 for 0.2929. A gain of
        // zero would make that tolerance zero, so leakage gets an absolute limit of 0.001.
        EXPECT_NEAR (left, leftGain[c], leftGain[c] > 0 ? leftGain[c] * 0.005 : 1.0e-3) << "channel " << c;
        EXPECT_NEAR (right, rightGain[c], rightGain[c] > 0 ? rightGain[c] * 0.005 : 1.0e-3) << "channel " << c;
    }
}

// With nine channels no fold-down applies: the first two pass at unity gain and the other seven
// must not leak into either side. The tones run from 300 to 1900 Hz in steps of 200, so each makes
// whole cycles in the half-second window (300 Hz makes 150) and does not disturb the others'
// readings.
TEST (PlaybackDownmix, NineChannelsPlayTheFirstTwo)
{
    const auto folder = test::makeTempFolder ("nine");
    const auto file = test::writeWav (folder.getChildFile ("nine.wav"), 48000.0, 9, 48000, [] (int c, int i) {
        return 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * (300.0 + 200.0 * c) * i / 48000.0);
    });
    ASSERT_TRUE (file.existsAsFile());

    const auto output = playToEnd (file);
    ASSERT_GE (output[0].size(), windowStart + windowLength);
    for (int c = 0; c < 9; ++c)
    {
        const double frequency = 300.0 + 200.0 * c;
        const double left = test::toneAmplitude (output[0], windowStart, windowLength, frequency, 48000.0) / 0.3;
        const double right = test::toneAmplitude (output[1], windowStart, windowLength, frequency, 48000.0) / 0.3;
        EXPECT_NEAR (left, c == 0 ? 1.0 : 0.0, 0.005) << "channel " << c;
        EXPECT_NEAR (right, c == 1 ? 1.0 : 0.0, 0.005) << "channel " << c;
    }
}
