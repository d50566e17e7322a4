#pragma once

#include "Tests/Support/EngineDeviceOptions.h"
#include "Tests/Support/FakeAudioDevice.h"
#include "Tests/Support/MessagePump.h"
#include "Tests/Support/TestSupport.h"

#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/Platform/MediaFoundationAudioFormat.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tavelin::test
{

/** The core objects the main component's parts work over: the player's formats, a playback engine pulled by a
    fake device, an empty queue and default settings. */
struct SessionPartsRig
{
    juce::AudioFormatManager formats;
    std::unique_ptr<core::PlaybackEngine> engine;
    std::unique_ptr<FakeAudioDevice> device;
    core::Playlist queue;
    core::AppSettings settings;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    explicit SessionPartsRig (FakeAudioDevice::Pace pace = FakeAudioDevice::Pace::asFastAsPossible)
    {
        core::registerPlayerFormats (formats);
        platform::addMediaFoundationFormat (formats);
        engine = std::make_unique<core::PlaybackEngine> (
            [this] (const juce::File& file) { return core::openReader (formats, file); });
        auto options = engineDeviceOptions (*engine);
        options.pace = pace;
        options.collect = false;
        device = std::make_unique<FakeAudioDevice> (*engine, options);
        device->start();
    }

    ~SessionPartsRig()
    {
        device->stop();
        engine.reset();
    }

    /** Appends files to the queue and answers their entry keys. */
    std::vector<int64_t> add (const juce::Array<juce::File>& files)
    {
        const int before = queue.entries.size();
        queue.addFiles (files, -1);
        std::vector<int64_t> keys;
        for (int i = before; i < queue.entries.size(); ++i)
            keys.push_back (queue.entries.getReference (i).id);
        return keys;
    }

    /** Sends one queue row to the engine. */
    void play (int row, double start, bool playing)
    {
        const auto& entry = queue.entries.getReference (row);
        core::TrackRequest request;
        request.file = entry.path;
        request.entryKey = entry.id;
        queue.setCurrent (row);
        engine->play (request, start, playing);
    }

    /** Runs the message loop (and the engine's events) until done answers true; false at the time limit. */
    bool pumpUntil (const std::function<bool()>& done, int ms = 10000)
    {
        return test::pumpUntil (
            [&]
            {
                engine->deliverEvents();
                return done();
            },
            ms);
    }

    void pump (int ms)
    {
        pumpUntil ([] { return false; }, ms);
    }
};

/** A tone made by sox: `seconds` long at `rate` Hz, mono 16-bit unless other sox output options are given. */
inline juce::File toneFile (const juce::String& name, double seconds, int rate = 8000,
                            const juce::StringArray& format = { "-c", "1", "-b", "16" })
{
    juce::StringArray command { "sox", "-n", "-r", juce::String (rate) };
    command.addArray (format);
    command.addArray ({ "{out}", "synth", juce::String (seconds), "sine", "440", "vol", "0.3" });
    return fixture ("session/" + name, command);
}

} // namespace tavelin::test
