#pragma once

#include "Source/UI/Main/MainComponent.h"
#include "Tests/Support/FakeAudioDevice.h"
#include "Tests/Support/TestSupport.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

namespace tavelin::test
{

/** An audio device type with one output device, "Test output", played by a FakeAudioDevice thread that pulls the
    device manager's callback (the main component's source player). The device's options are the rig's. */
class TestDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Test device";
    static constexpr const char* deviceName = "Test output";

    /** bufferSizes and sampleRates: what the device offers (none: only the options' block size and rate); it
        plays in the size and at the rate it was opened with. name: the type's (and its devices') type name. */
    explicit TestDeviceType (FakeAudioDevice::Options options, juce::Array<int> bufferSizes = {},
                             juce::Array<double> sampleRates = {}, const juce::String& name = typeName);

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override;

    /** The fake device playing right now (null while no device is open or started). */
    static FakeAudioDevice* running();
    /** How often a device of this type was opened since the count was last set to 0. */
    static std::atomic<int>& opens();
    /** False: the device is unplugged (listed by no type, and it does not open). */
    static std::atomic<bool>& plugged();
    /** Tells the device manager that the list of devices changed, as a plugged or unplugged device does. */
    void announceDeviceListChange() { callDeviceChangeListeners(); }

private:
    FakeAudioDevice::Options options;
    juce::Array<int> bufferSizes;
    juce::Array<double> sampleRates;
};

/** Answers the component's dialogs by result: each question takes the front answer (none left: cancelled) and is
    recorded by its title. */
struct DialogAnswers
{
    std::deque<juce::Array<juce::File>> chooser; ///< an empty array is a cancelled chooser
    std::deque<bool> confirmations;
    std::deque<juce::String> texts; ///< an empty text is a cancelled question
    std::deque<juce::StringArray> forms; ///< a form's texts in field order; an empty array is a cancelled form
    juce::StringArray asked;

    juce::Array<juce::File> choose (const juce::String& title);
    bool confirm (const juce::String& title);
    juce::String ask (const juce::String& title);
    juce::StringArray fill (const juce::String& title);
};

/** The main component in a fresh home on the test device: the data folder is prepared first (settings, queue,
    favourites ... written by the test), the component is built, and the device pulls it as fast as the engine
    can render (or at real-time pace). Message thread. */
class MainTestRig
{
public:
    struct Options
    {
        FakeAudioDevice::Options device;
        /** Called with the empty data folder before the component is built. */
        std::function<void (const juce::File& dataFolder)> prepare;
        /** Real-time pace instead of as fast as the engine renders. */
        bool realTime = false;
        /** Buffer sizes and rates the test device offers; none: only the device options' block size and rate. */
        juce::Array<int> bufferSizes;
        juce::Array<double> sampleRates;
        /** The sound server's rate the component is told at its start (0: no server). */
        double serverRate = 0.0;
        /** What the sound server says its sink holds behind the stream, in seconds. */
        double serverLatency = 0.0;
        /** The test device type's name (empty: TestDeviceType::typeName); "ALSA" takes the shared route. */
        juce::String deviceTypeName;
        /** Settings written before the start unless the test writes its own: no first-run cards. */
        bool quietStart = true;
        /** The exclusive output type the component gets; none: no exclusive type. */
        std::function<std::unique_ptr<juce::AudioIODeviceType>()> exclusiveType;
    };

    MainTestRig();
    explicit MainTestRig (Options options);
    ~MainTestRig();

    MainComponent& main() { return *component; }
    PlayerCore& core() { return component->core(); }

    // The component's bars, cards and parts, for the checks and for the hooks tests replace.
    HeaderBar& header() { return component->header; }
    TransportBar& transport() { return component->transport; }
    SceneArea& sceneArea() { return component->sceneArea; }
    VisualEngine& visualEngine() { return *component->visualEngine; }
    PlaylistPanel& queuePanel() { return component->queuePanel; }
    LibraryPanel& libraryPanel() { return component->libraryPanel; }
    SceneToast& toast() { return component->toast; }
    HelpOverlay& helpCard() { return component->helpCard; }
    FlashWarningCard& flashWarningCard() { return component->flashWarningCard; }
    QuickStartCard& quickStartCard() { return component->quickStartCard; }
    SceneBrowser& sceneBrowser() { return component->sceneBrowser; }
    SceneSettingsCard& sceneSettingsCard() { return component->sceneSettingsCard; }
    PacksCard& packsCard() { return component->packsCard; }
    CrashCard& crashCard() { return component->crashCard; }
    UpdateCard& updateCard() { return component->updateCard; }
    StartupChecks& startup() { return *component->startup; }
    RemoteControl& remote() { return *component->remote; }
    RemoteCard& remoteCard() { return component->remoteCard; }
    ExportCard& exportCard() { return component->exportCard; }
    ScenePacks& packs() { return *component->packs; }
    GearMenu& gearMenu() { return *component->gearMenu; }
    Dialogs& dialogs() { return component->dialogs; }
    QueuePlayback& playback() { return *component->playback; }
    SceneControl& scenes() { return *component->scenes; }
    PlaylistActions& playlistActions() { return *component->playlistActions; }
    SleepTimer& sleepTimer() { return *component->sleepTimer; }
    SceneDisplay& sceneDisplay() { return *component->sceneDisplay; }
    HotkeyCard& hotkeyCard() { return component->hotkeyCard; }
    WallpaperActions& wallpaper() { return *component->wallpaper; }
    WallpaperWindow& wallpaperWindow() { return component->wallpaperWindow; }
    StationActions& stations() { return *component->stationActions; }
    PodcastActions& podcasts() { return *component->podcastActions; }
    StreamStatus& streamStatus() { return *component->streamStatus; }
    ExclusiveOutput& exclusive() { return *component->exclusive; }
    SystemSound& systemSound() { return *component->systemSound; }
    bool isEqualizerOpen() const { return component->equalizerOpen; }
    juce::File dataFolder() const;
    FakeAudioDevice* device() const { return TestDeviceType::running(); }

    /** Runs the interface timer's step n times, directly. */
    void tick (int n = 1);
    /** Pumps the message loop (the real timer runs as well) until done or the time is up. */
    bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 10000);
    void pumpFor (int ms);

    /** Deletes the component as the program's quit does (its files are written); the rig stays for checks. */
    void quit();
    /** Builds a fresh component over the same data folder (a second start). */
    void restart();

    DialogAnswers answers;

    /** Writes a data file's text as a test fixture. */
    static void writeText (const juce::File& file, const juce::String& text);

private:
    void build();

    Options options;
    ScopedTempHome home;
    std::unique_ptr<MainComponent> component;
};

} // namespace tavelin::test
