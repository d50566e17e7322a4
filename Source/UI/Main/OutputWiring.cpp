// The main component's wiring of the exclusive output and of "Sound of this PC".
#include "Source/UI/Main/MainComponent.h"

#include "Source/Platform/ExclusiveOutput.h"
#include "Source/Platform/SystemAudioSource.h"

namespace tavelin
{

// exclusive is created first because the callback given to openAudioDevice uses it, and listening
// starts only after that call. wireOutput dereferences both objects created here, so this must run
// before it.
void MainComponent::openOutput()
{
    exclusive = std::make_unique<ExclusiveOutput> (playerCore);
    playerCore.openAudioDevice ([this] (const juce::XmlElement& saved) {
        // a device that holds the exclusive type must be asked while no one plays to it
        if (saved.getStringAttribute ("deviceType") == platform::exclusiveOutputTypeName)
            exclusive->probeStandardRates (saved.getStringAttribute ("audioOutputDeviceName"));
    });
    exclusive->listen();

    systemSound = std::make_unique<SystemSound> (core().engine(), *meterTap, core().alive());
    systemSound->makeSystemSound = [] { return platform::createSystemAudioSource(); };
}

// Connects the exclusive output, the live sound, playback, the sleep timer and the gear menu by
// callbacks that all pass through this component. The callbacks belong to the objects present now:
// an exclusive or systemSound created later would need wiring again.
void MainComponent::wireOutput()
{
    auto& out = *exclusive;
    out.knownRate = [this] (int64_t key) { return metadata->sampleRateOf (key); };
    out.storeRate = [this] (int64_t key, double rate) { metadata->storeSampleRate (key, rate); };
    out.inform = [this] (const juce::String& title, const juce::String& message) {
        dialogs.notify (juce::MessageBoxIconType::InfoIcon, title, message);
    };
    out.answerPendingNext = [this] { playback->answerPendingNext(); };
    out.forceNewEntry = [this] { forceNewEntryStep(); };
    out.saveSoon = [this] { saveSoon(); };
    // A key of 0 stands for no entry, so this drops the entry that waits for a rate switch.
    out.clearPendingRateSwitch = [this] { playback->playState().pending.nextEntryKey = 0; };
    out.setPlayButtons = [this] (bool playing) { setPlayButtons (playing); };
    out.bitPerfectPlate = [this] { return transport.isBitPerfect(); };
    out.setBitPerfectPlate = [this] (bool on) {
        transport.setBitPerfect (on);
        // Only the top strip is redrawn, at most 36 pixels high; a transport 30 pixels high is
        // redrawn whole.
        transport.repaint (0, 0, transport.getWidth(), juce::jmin (transport.getHeight(), 36));
    };

    playback->isExclusiveActive = [this] { return isExclusiveActive(); };
    playback->fileSampleRate = [this] (const core::QueueEntry& entry) { return fileSampleRate (entry); };
    playback->needsRateSwitch = [this] (double rate) { return exclusive->needsRateSwitch (rate); };
    playback->switchExclusiveRate = [this] (double rate) { switchExclusiveRate (rate); };
    playback->stopSystemSound = [this] { stopSystemSound(); };

    auto& sound = *systemSound;
    // Playback and the live sound are tied both ways: this reports starts and stops, and
    // playback's stopSystemSound above ends the live sound.
    sound.runningChanged = [this] (bool running) { playback->setSystemSoundRunning (running); };
    sound.setPlayButtons = [this] (bool playing) { setPlayButtons (playing); };
    sound.setSceneTrack = [this] (const juce::String& title, const juce::String& second) {
        sceneArea.setTrack (title, second);
    };
    sound.setMiniPlayerTrack = [this] (const juce::String& title, const juce::String& artist) {
        miniPlayer.setTrack (title, artist);
    };
    sound.setStageBarTrack = [this] (const juce::String& title, const juce::String& second, const juce::String& label) {
        stageBar.setTrack (title, second, label);
        stageBar.repaint();
    };
    sound.setCovers = [this] (const juce::Image& picture) {
        sceneArea.setCover (picture);
        miniPlayer.setCover (picture);
    };
    // The live sound brings only a label: the other format arguments are empty or false and the
    // bit-perfect plate goes off, so that nothing of the last file's format stays on show.
    sound.setTransportFormat = [this] (const juce::String& label) {
        transport.setFormat (label, {}, false, false);
        transport.setBitPerfect (false);
        transport.repaint();
    };
    sound.forceNewEntry = [this] { forceNewEntryStep(); };
    sound.warn = [this] (const juce::String& title, const juce::String& message) {
        dialogs.notify (juce::MessageBoxIconType::WarningIcon, title, message);
    };

    sleepTimer->stopSystemSound = [this] { stopSystemSound(); };

    gearMenu->isSystemSoundRunning = [this] { return systemSoundRunning(); };
    // Reads the running state at each call, so one menu action serves both starting and stopping.
    gearMenu->toggleSystemSound = [this] {
        if (systemSoundRunning())
            stopSystemSound();
        else
            startSystemSound();
    };
    gearMenu->isExclusiveActive = [this] { return isExclusiveActive(); };
    gearMenu->setExclusiveMode = [this] (bool on) { setExclusiveMode (on); };
}

// While the live sound runs, a default format stands in for lastFormat, which itself is left
// alone, so a call after the sound has stopped works from lastFormat again.
void MainComponent::updateBitPerfect()
{
    // the live sound shows no plates
    exclusive->updateBitPerfect (systemSoundRunning() ? core::TrackFormat() : lastFormat);
}

} // namespace tavelin
