#include "Source/UI/Main/PlayerCore.h"

#include "Source/UI/Main/DataFiles.h"
#include "Source/UI/Main/LibraryActions.h"
#include "Source/UI/Main/QueuePlayback.h"

#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Podcasts/RemoteAudio.h"
#include "Source/Core/Radio/RadioStream.h"
#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Files/JsonDocument.h"
#include "Source/Core/Playback/OutputLatency.h"
#include "Source/Core/Playback/SharedDeviceBuffer.h"
#include "Source/Platform/ExclusiveOutput.h"
#include "Source/Platform/MediaFoundationAudioFormat.h"
#include "Source/Platform/SoundServer.h"

#include <cmath>
#include <optional>
#include <thread>

namespace tavelin
{

namespace
{
double serverRate()
{
    const auto& rateSource = PlayerCore::soundServerRateSource();
    return rateSource ? rateSource() : platform::soundServerRate();
}

// The rate the framework's device manager would open the device at when asked for `wanted`: that rate when the
// device offers it, else its current one, else the lowest from 44.1 kHz up, else its first.
double frameworkRateChoice (juce::AudioIODevice& device, double wanted)
{
    const auto rates = device.getAvailableSampleRates();
    if (wanted > 0.0 && rates.contains (wanted))
        return wanted;
    if (const double current = device.getCurrentSampleRate(); current > 0.0 && rates.contains (current))
        return current;
    double lowestFrom44 = 0.0;
    for (const double rate : rates)
        if (rate >= 44100.0 && (lowestFrom44 < 1.0 || rate < lowestFrom44))
            lowestFrom44 = rate;
    return lowestFrom44 > 0.0 ? lowestFrom44 : rates.isEmpty() ? 0.0 : rates[0];
}

// The framework opens a shared device at its first rate from 44.1 kHz and with periods of 512 frames: the sound
// server then converts the rate once more, and a busy machine (scenes drawn in software, a library scan) misses
// periods now and then. Without a chosen device state the player takes the server's own rate and periods chosen
// for a busy machine, and records no choice (the saved state stays the user's). The default device is asked
// what it offers before it opens, so that it opens once, in that setup.
std::optional<juce::AudioDeviceManager::AudioDeviceSetup> firstStartSetup (juce::AudioDeviceManager& deviceManager)
{
    auto* type = deviceManager.getCurrentDeviceTypeObject();
    if (type == nullptr)
        return std::nullopt;
    type->scanForDevices();
    const auto names = type->getDeviceNames (false);
    const auto name = names[juce::jmax (0, type->getDefaultDeviceIndex (false))];
    if (name.isEmpty())
        return std::nullopt;
    const std::unique_ptr<juce::AudioIODevice> device (type->createDevice (name, {}));
    if (device == nullptr)
        return std::nullopt;

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = name;
    setup.sampleRate = frameworkRateChoice (*device, serverRate());
    setup.bufferSize = core::sharedDeviceBufferSize (device->getAvailableBufferSizes(), setup.sampleRate);
    return setup;
}

// What the setup asked before the device opened did not give (a device that offers other rates once open).
void mendFirstStartSetup (juce::AudioDeviceManager& deviceManager)
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        auto setup = deviceManager.getAudioDeviceSetup();
        const double rate = serverRate();
        if (rate > 0.0 && device->getAvailableSampleRates().contains (rate))
            setup.sampleRate = rate;
        const int size = core::sharedDeviceBufferSize (device->getAvailableBufferSizes(), setup.sampleRate);
        if (size > setup.bufferSize)
            setup.bufferSize = size;
        if (setup.sampleRate != device->getCurrentSampleRate()
            || setup.bufferSize != device->getCurrentBufferSizeSamples())
            deviceManager.setAudioDeviceSetup (setup, false);
    }
}
} // namespace

std::function<std::unique_ptr<juce::AudioIODeviceType>()>& PlayerCore::audioDeviceTypeFactory()
{
    static std::function<std::unique_ptr<juce::AudioIODeviceType>()> factory;
    return factory;
}

bool& PlayerCore::deviceWatchEnabled()
{
    static bool enabled = true;
    return enabled;
}

std::function<double()>& PlayerCore::soundServerRateSource()
{
    static std::function<double()> source;
    return source;
}

std::function<double()>& PlayerCore::soundServerLatencySource()
{
    static std::function<double()> source;
    return source;
}

std::function<std::unique_ptr<juce::AudioIODeviceType>()>& PlayerCore::exclusiveDeviceTypeFactory()
{
    static std::function<std::unique_ptr<juce::AudioIODeviceType>()> factory;
    return factory;
}

PlayerCore::PlayerCore()
    : loudness (DataFiles::loudness()), eqPresets (DataFiles::eqPresets())
{
    // a save cut short by a kill leaves its temporary file behind; nothing else would ever remove it
    core::removeStaleTemporaryFiles (core::dataFolder());
    settingsRecord = core::AppSettings::load (DataFiles::settings());

    core::registerPlayerFormats (formats);
    platform::addMediaFoundationFormat (formats);

    playbackEngine = std::make_unique<core::PlaybackEngine> (QueuePlayback::makeReaderOpener (formats));
    playbackEngine->setCrossfadeSeconds (settingsRecord.crossfadeSeconds);
    playbackEngine->setDecodeAheadSeconds (8.0);
    playbackEngine->setRadioOpener (core::openRadioStation);
    playbackEngine->setPodcastOpener (
        [this] (const juce::String& link, const std::atomic<bool>& cancel, juce::String& error)
        {
            return core::openRemoteAudio (formats, link, cancel, error, core::RangeSource::httpOpener(), {},
                                          &remoteFiles);
        });
    stationList = core::StationList::fromVar (settingsRecord.radioStations);

    smartLists.load (DataFiles::smartPlaylists());

    auto& stage = playbackEngine->getOutputStage();
    stage.setEqEnabled (settingsRecord.eqOn);
    for (int band = 0; band < (int) settingsRecord.eqGains.size(); ++band)
        stage.setBandGainBoth (band, settingsRecord.eqGains[(size_t) band]);
    stage.setPreamp (settingsRecord.eqPreamp);
    stage.setVolume (settingsRecord.volume, settingsRecord.muted);
    stage.setDitherBits (settingsRecord.ditherBits);
    stage.crossfeed.mode.exchange (0);

    loudnessScan = std::make_unique<core::LoudnessScanner> (loudness, QueuePlayback::makeLoudnessReader (formats));
    libraryScan = std::make_unique<core::LibraryScanner> (DataFiles::library(),
                                                          LibraryActions::makeTagReader (formats));
    eqPresets.load();

    playlist.setShuffle (settingsRecord.shuffle);
    playlist.repeat = settingsRecord.repeat;
}

PlayerCore::~PlayerCore()
{
    aliveFlag->store (false);
    stopLibraryScanner();
    stopPools();
    stopLoudness();
    stopSound();
    releaseEngine();
}

void PlayerCore::openAudioDevice (const std::function<void (const juce::XmlElement&)>& beforeOpen)
{
    const auto file = DataFiles::audioDevice();
    std::unique_ptr<juce::XmlElement> saved;
    if (juce::String text; core::readDataFileText (file, 1 << 20, text))
        saved = juce::parseXML (text);

    // the first type: initialise takes it without opening a device of it first
    if (auto& factory = audioDeviceTypeFactory())
        if (auto type = factory())
            devices.addAudioDeviceType (std::move (type));

    // after the framework's own types: a list that is not empty when first asked gets none of them
    devices.getAvailableDeviceTypes();
    auto& exclusiveFactory = exclusiveDeviceTypeFactory();
    if (auto exclusiveType = exclusiveFactory ? exclusiveFactory() : platform::createExclusiveOutputType())
        devices.addAudioDeviceType (std::move (exclusiveType));

    if (saved != nullptr && beforeOpen)
        beforeOpen (*saved);

    // a device that cannot open leaves the player working without sound; the error text is not shown
    if (saved != nullptr)
        devices.initialise (0, 2, saved.get(), true);
    else
    {
        const auto setup = firstStartSetup (devices);
        devices.initialise (0, 2, nullptr, true, {}, setup ? &*setup : nullptr);
        mendFirstStartSetup (devices);
    }

    devices.addChangeListener (this);
    changeListenerCallback (&devices);

    exact = std::make_unique<core::ExactOutput> (*playbackEngine);
    sourcePlayer.setSource (exact.get());
    devices.addAudioCallback (&sourcePlayer);
    startDeviceWatch();
}

core::DeviceWatch::Device PlayerCore::watchedDevice (juce::AudioDeviceManager& devices)
{
    core::DeviceWatch::Device device;
    device.isOpen = [&devices] {
        auto* d = devices.getCurrentAudioDevice();
        return d != nullptr && d->isOpen();
    };
    device.error = [&devices] {
        auto* d = devices.getCurrentAudioDevice();
        return d != nullptr ? d->getLastError() : juce::String();
    };
    // the setup it had when it stopped, kept here: the manager forgets the name of a device that is gone
    auto setup = std::make_shared<juce::AudioDeviceManager::AudioDeviceSetup>();
    device.close = [&devices, setup] {
        *setup = devices.getAudioDeviceSetup();
        devices.closeAudioDevice();
    };
    // not recorded as the user's choice; a device left open by a try that came up without sound is closed first
    device.reopen = [&devices, setup] {
        devices.closeAudioDevice();
        if (setup->outputDeviceName.isEmpty() || devices.setAudioDeviceSetup (*setup, false).isNotEmpty())
            return false;
        auto* d = devices.getCurrentAudioDevice();
        return d != nullptr && d->isPlaying();
    };
    return device;
}

void PlayerCore::startDeviceWatch()
{
    if (! deviceWatchEnabled())
        return;
    watch = std::make_unique<core::DeviceWatch> (*playbackEngine, watchedDevice (devices));

    struct WatchTimer final : juce::Timer
    {
        explicit WatchTimer (core::DeviceWatch& w) : target (w) {}
        void timerCallback() override { target.tick (juce::Time::getMillisecondCounterHiRes()); }
        core::DeviceWatch& target;
    };
    watchTimer = std::make_unique<WatchTimer> (*watch);
    watchTimer->startTimer (100);
}

void PlayerCore::loadFavourites()
{
    favouriteList.load (DataFiles::favourites());
}

void PlayerCore::changeListenerCallback (juce::ChangeBroadcaster*)
{
    serverTimer.reset();
    if (auto* device = devices.getCurrentAudioDevice())
    {
        outputName = device->getName();
        // the framework's ALSA type reports (periods - 1) x period; on the shared route the sound server's sink
        // holds more behind it. The exclusive output reports the whole buffer it holds.
        core::DeviceQueue queue;
        queue.reportedFrames = device->getOutputLatencyInSamples();
        queue.blockFrames = device->getCurrentBufferSizeSamples();
        queue.reportLeavesOutBlock = device->getTypeName() == "ALSA";
        outputQueue = queue;
        outputRate = device->getCurrentSampleRate();
        playbackEngine->setOutputLatency (core::heardLatencyFrames (queue));
        const auto name = device->getName().toLowerCase();
        if (queue.reportLeavesOutBlock && ! name.startsWith ("hw:") && ! name.startsWith ("plughw:")
            && ! name.contains ("sysdefault"))
        {
            // the sink tells what it holds behind a running stream only: just after the device opened it still
            // reports its idle block (a null sink's is up to 2 s, which took a whole period here), so it is
            // asked once the player's stream has run a while
            struct ServerTimer final : juce::Timer
            {
                explicit ServerTimer (PlayerCore& c) : owner (c) {}
                void timerCallback() override
                {
                    stopTimer();
                    owner.askSoundServer();
                }
                PlayerCore& owner;
            };
            serverTimer = std::make_unique<ServerTimer> (*this);
            serverTimer->startTimer (serverAskDelayMs);
        }
    }
    else
        outputName.clear();
}

void PlayerCore::askSoundServer()
{
    auto queue = outputQueue;
    const auto& latencySource = soundServerLatencySource();
    const double seconds = latencySource ? latencySource() : platform::soundServerLatency (500);
    const auto server = (int) std::lround (seconds * outputRate);
    // behind a running stream the sink showed 0.6-18 ms: more than one period is not ours
    queue.serverFrames = std::min (server, queue.blockFrames);
    playbackEngine->setOutputLatency (core::heardLatencyFrames (queue));
}

void PlayerCore::stopLibraryScanner()
{
    libraryScan.reset();
}

void PlayerCore::stopPools()
{
    feedsCancel->store (true);
    if (feeds != nullptr)
        stopPoolWithin (feeds, feedsWaitMs);
    if (tags != nullptr)
        stopPoolWithin (tags, tagsWaitMs);
}

void PlayerCore::stopPoolWithin (std::unique_ptr<juce::ThreadPool>& pool, int waitMs)
{
    if (pool->removeAllJobs (true, waitMs))
        return;
    // a job that does not end is abandoned: its pool goes away on a thread of its own, so that shut-down goes on
    // (the jobs hold only copies and the alive flag, never the core)
    std::thread ([abandoned = pool.release()] { delete abandoned; }).detach();
}

void PlayerCore::stopLoudness()
{
    if (loudnessScan == nullptr)
        return;
    loudnessScan.reset();
    loudness.save();
}

void PlayerCore::stopSound()
{
    serverTimer.reset();
    watchTimer.reset();
    watch.reset();
    devices.removeChangeListener (this);
    devices.removeAudioCallback (&sourcePlayer);
    sourcePlayer.setSource (nullptr);
}

void PlayerCore::releaseEngine()
{
    exact.reset();
    playbackEngine.reset();
}

} // namespace tavelin
