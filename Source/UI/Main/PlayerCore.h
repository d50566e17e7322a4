#pragma once

#include "Source/Core/Eq/EqLibrary.h"
#include "Source/Core/Library/Favourites.h"
#include "Source/Core/Library/LibraryIndex.h"
#include "Source/Core/Library/LibraryScanner.h"
#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Library/SmartPlaylist.h"
#include "Source/Core/Loudness/LoudnessCache.h"
#include "Source/Core/Loudness/LoudnessScanner.h"
#include "Source/Core/Packs/PackStore.h"
#include "Source/Core/Playback/DeviceWatch.h"
#include "Source/Core/Playback/ExactOutput.h"
#include "Source/Core/Playback/OutputLatency.h"
#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/Core/Podcasts/PodcastStore.h"
#include "Source/Core/Podcasts/RemoteAudio.h"
#include "Source/Core/Radio/StationList.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/Core/Tags/TrackTags.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace tavelin
{

/** The player's model: the settings record, the sound path (device manager, format list, playback engine, exact
    output), the queue, the loudness cache and its scanner, the favourites, the library index and its scanner, the
    equalizer presets, the smart playlists, the station list, the podcast store, the pack store and the worker pools. Built in that order from the data folder; the
    main component and its parts reach them through the getters. Message thread. */
class PlayerCore : private juce::ChangeListener
{
public:
    static constexpr int feedsWaitMs = 6000;
    static constexpr int tagsWaitMs = 4000;
    /** How long after the device opens the sound server is asked what its sink holds behind the stream. */
    static constexpr int serverAskDelayMs = 1500;

    /** Where the audio device types come from. Empty: the framework's own (ALSA, on the sound server's default
        PCM). Tests install a device type of their own before constructing the component. */
    static std::function<std::unique_ptr<juce::AudioIODeviceType>()>& audioDeviceTypeFactory();
    /** Where the sound server's rate comes from at a start without a chosen device state. Empty: the platform's
        (`platform::soundServerRate`). Tests set their own. */
    static std::function<double()>& soundServerRateSource();
    /** Where the sound server's sink latency behind the player's stream comes from, in seconds. Empty: the
        platform's (`platform::soundServerLatency`). Tests set their own. */
    static std::function<double()>& soundServerLatencySource();
    /** Where the exclusive output type comes from. Empty: the platform's; a factory that gives none adds no
        exclusive type. Tests set their own. */
    static std::function<std::unique_ptr<juce::AudioIODeviceType>()>& exclusiveDeviceTypeFactory();
    /** Whether the device watch runs (it reopens a device that stopped taking sound); tests of other things whose
        stand-in devices hold their blocks turn it off. */
    static bool& deviceWatchEnabled();
    /** The device watch's view of a device manager's current device: it closes it and opens it again with the
        setup it had. */
    static core::DeviceWatch::Device watchedDevice (juce::AudioDeviceManager& devices);

    PlayerCore();
    ~PlayerCore() override;

    core::AppSettings& settings() noexcept { return settingsRecord; }
    const core::AppSettings& settings() const noexcept { return settingsRecord; }
    juce::AudioDeviceManager& deviceManager() noexcept { return devices; }
    juce::AudioFormatManager& formatManager() noexcept { return formats; }
    core::PlaybackEngine& engine() noexcept { return *playbackEngine; }
    /** The source the device plays; null before the device opened and after releaseEngine. */
    core::ExactOutput* exactOutput() noexcept { return exact.get(); }
    const core::PlaybackEngine& engine() const noexcept { return *playbackEngine; }
    core::Playlist& queue() noexcept { return playlist; }
    const core::Playlist& queue() const noexcept { return playlist; }
    core::LoudnessCache& loudnessCache() noexcept { return loudness; }
    /** Null after shut-down began. */
    core::LoudnessScanner* loudnessScanner() noexcept { return loudnessScan.get(); }
    core::Favourites& favourites() noexcept { return favouriteList; }
    /** The current library index; each delivered index replaces it. */
    std::shared_ptr<const core::LibraryIndex>& libraryIndex() noexcept { return index; }
    core::LibraryScanner& libraryScanner() noexcept { return *libraryScan; }
    core::EqLibrary& eqLibrary() noexcept { return eqPresets; }
    core::SmartPlaylists& smartPlaylists() noexcept { return smartLists; }
    /** The user's stations, read from the setting "radioStations" at the start. */
    core::StationList& stations() noexcept { return stationList; }
    /** The subscribed podcasts; empty until the podcasts part loads "Podcasts.json". */
    core::PodcastStore& podcasts() noexcept { return podcastStore; }
    /** The installed scene packs, checked with the product's signing key. */
    core::PackStore& packStore() noexcept { return packs; }
    juce::ThreadPool& tagsPool() noexcept { return *tags; }
    std::map<int64_t, core::TrackTags>& tagsCache() noexcept { return tagCache; }
    /** The two "TAVELIN feeds" workers (feed reads, the cloud-folder search) and the flag that stops a read. */
    juce::ThreadPool& feedsPool() noexcept { return *feeds; }
    const std::shared_ptr<std::atomic<bool>>& feedsStop() const noexcept { return feedsCancel; }
    /** False once shut-down began: jobs and late callbacks check it instead of holding the core. */
    const std::shared_ptr<std::atomic<bool>>& alive() const noexcept { return aliveFlag; }
    /** The open output device's name; empty without one. */
    const juce::String& deviceName() const noexcept { return outputName; }
    /** Null before the device opened, and while the watch is turned off. */
    core::DeviceWatch* deviceWatch() noexcept { return watch.get(); }

    /** Opens the device (the saved choice, else the first start's) and lets it play the exact output. A saved
        device state is shown to beforeOpen first. */
    void openAudioDevice (const std::function<void (const juce::XmlElement& savedState)>& beforeOpen = {});
    /** Reads the favourites file; an unusable one is kept as ".bad". */
    void loadFavourites();

    /** Shut-down, in the order the owner calls them: the library scanner ends, the pools end within their waits,
        the loudness scanner ends and its cache is written, the device stops pulling the engine. */
    void stopLibraryScanner();
    void stopPools();
    void stopLoudness();
    void stopSound();
    /** After the parts over the engine are gone. */
    void releaseEngine();

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** Asks the sound server how much its sink holds behind the stream and sets the output latency with it. */
    void askSoundServer();
    void startDeviceWatch();
    static void stopPoolWithin (std::unique_ptr<juce::ThreadPool>& pool, int waitMs);

    core::AppSettings settingsRecord;
    juce::AudioDeviceManager devices;
    juce::AudioSourcePlayer sourcePlayer;
    juce::AudioFormatManager formats;
    core::RemoteFiles remoteFiles; // outlives the engine, whose episode opener keeps the last file here
    std::unique_ptr<core::PlaybackEngine> playbackEngine;
    std::unique_ptr<core::ExactOutput> exact;
    core::Playlist playlist;
    core::LoudnessCache loudness;
    std::unique_ptr<core::LoudnessScanner> loudnessScan;
    std::unique_ptr<juce::ThreadPool> tags = std::make_unique<juce::ThreadPool> (1);
    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
    std::map<int64_t, core::TrackTags> tagCache;
    std::shared_ptr<std::atomic<bool>> feedsCancel = std::make_shared<std::atomic<bool>> (false);
    std::unique_ptr<juce::ThreadPool> feeds = std::make_unique<juce::ThreadPool> (2);
    core::Favourites favouriteList;
    std::shared_ptr<const core::LibraryIndex> index = core::LibraryIndex::build ({}, true);
    std::unique_ptr<core::LibraryScanner> libraryScan;
    core::EqLibrary eqPresets;
    core::SmartPlaylists smartLists;
    core::StationList stationList;
    core::PodcastStore podcastStore;
    core::PackStore packs { core::packsFolder(), core::packSigningKey() };
    juce::String outputName;
    std::unique_ptr<core::DeviceWatch> watch;
    std::unique_ptr<juce::Timer> watchTimer;
    core::DeviceQueue outputQueue; // the open device's figures, for the server's second answer
    double outputRate = 0.0;
    std::unique_ptr<juce::Timer> serverTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerCore)
};

} // namespace tavelin
