#pragma once

// Files, openers and measurements shared by the playback engine's test files.

#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Playback/PlaybackEngine.h"
#include "Tests/Support/EngineDeviceOptions.h"
#include "Tests/Support/FakeAudioDevice.h"
#include "Tests/Support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tavelin::test
{

/** Writes a 16-bit WAV whose channel c, frame i holds sample (c, i). */
inline juce::File writeWav (const juce::File& file, double rate, int channels, int frames,
                            const std::function<float (int, int)>& sample)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) channels, 16, {}, 0));
    if (writer == nullptr)
        return {};
    stream.release(); // the writer owns it now
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, sample (c, i));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

/** A stereo tone that starts away from zero, so the first and the last frame are audible. */
inline juce::File writeToneWav (const juce::File& file, double rate, double seconds, double frequency = 440.0,
                                float amplitude = 0.5f)
{
    const int frames = (int) std::llround (seconds * rate);
    return writeWav (file, rate, 2, frames, [=] (int c, int i) {
        return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate + 1.0 + c);
    });
}

inline juce::File writeRandomBytes (const juce::File& file, int size, int seed = 5)
{
    juce::Random random (seed);
    juce::MemoryBlock block ((size_t) size);
    for (size_t i = 0; i < block.getSize(); ++i)
        static_cast<uint8_t*> (block.getData())[i] = (uint8_t) random.nextInt (256);
    file.replaceWithData (block.getData(), block.getSize());
    return file;
}

/** The player's formats and a counting opener over openReader. */
struct TestOpener
{
    TestOpener() { core::registerPlayerFormats (formats); }

    core::PlaybackEngine::FileOpener opener()
    {
        return [this] (const juce::File& file) {
            {
                std::lock_guard<std::mutex> l (lock);
                opened.push_back (file);
            }
            if (beforeOpen)
                beforeOpen (file);
            return core::openReader (formats, file);
        };
    }

    std::vector<juce::File> openedFiles() const
    {
        std::lock_guard<std::mutex> l (lock);
        return opened;
    }

    juce::AudioFormatManager formats;
    /** Runs on the decode thread before each open (a test may block it here). */
    std::function<void (const juce::File&)> beforeOpen;
    mutable std::mutex lock;
    std::vector<juce::File> opened;
};

inline core::TrackRequest requestFor (const juce::File& file, int64_t key, float gainDb = 0.0f)
{
    core::TrackRequest request;
    request.file = file;
    request.entryKey = key;
    request.gainDb = gainDb;
    return request;
}

inline FakeAudioDevice::Options deviceOptions (core::PlaybackEngine& engine, double rate = 48000.0, int block = 512,
                                               int channels = 2)
{
    return engineDeviceOptions (engine, rate, block, channels);
}

/** Amplitude of a tone in samples [from, from + count), by the Goertzel algorithm. */
inline double toneAmplitude (const std::vector<float>& samples, size_t from, size_t count, double frequency,
                             double rate)
{
    const double w = juce::MathConstants<double>::twoPi * frequency / rate;
    const double coefficient = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = from; i < from + count && i < samples.size(); ++i)
    {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt (std::max (power, 0.0)) / (double) count;
}

inline bool pullUntil (FakeAudioDevice& device, const std::function<bool()>& done, int64_t maxFrames, int block = 512)
{
    return device.pullUntil (done, maxFrames, block);
}

} // namespace tavelin::test
