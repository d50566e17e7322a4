// The main component's wiring: one function per group of callbacks between the bars, panels, cards and parts.
#include "Source/UI/Main/MainComponent.h"

#include "Source/UI/Main/DataFiles.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace tavelin
{

// The handlers find their targets through this when they fire. playback may therefore be made
// after this call, but it must exist before the engine can report a finished queue.
void MainComponent::wireEngine()
{
    core().engine().onTrackStarted = [this] (int64_t key) { onTrackStarted (key); };
    core().engine().onNeedNext = [this] (int64_t key) { onNeedNext (key); };
    core().engine().onFinished = [this] { playback->onQueueFinished(); };
    // open failures and stream errors are told with the stream status
}

void MainComponent::wireLoudness()
{
    // The scanner must exist when this runs, because its pointer is used straight away. The
    // requestLoudness hook in wireTrackMetadata works the other way: it asks for the scanner each
    // time and answers false without one.
    core().loudnessScanner()->onMeasured = [this] (const juce::File& file, const core::LoudnessResult& result) {
        playback->onLoudnessMeasured (file, result);
    };
}

void MainComponent::wireBars()
{
    header.onQueue = [this] { showQueueSide(); };
    header.onEqualizer = [this] { toggleEqualizer(); };
    header.onLogo = [this] { aboutCard.show(); };
    header.onMiniPlayer = [this] { setMiniPlayer (true); };
    // The host's functions are tested at the click and not here, so the window may supply them
    // after the wiring is done. A host that leaves one unset gets a button that does nothing.
    header.onMinimise = [this] {
        if (host.minimiseWindow)
            host.minimiseWindow();
    };
    header.onMaximise = [this] {
        if (host.toggleMaximised)
            host.toggleMaximised();
    };
    header.onClose = [this] {
        if (host.closeWindow)
            host.closeWindow();
    };
    // A JUCE button that holds the keyboard focus clicks itself on Return. Kept out of the focus
    // order, the close button cannot be set off that way, and a click on one of the three does not
    // take the focus from the rest of the component.
    for (auto* b : { &header.minimiseButton, &header.maximiseButton, &header.closeButton })
        b->setWantsKeyboardFocus (false);

    // One closure serves the three bars, and each onSeek keeps its own copy. It captures only
    // this, so the copies share no state; the position is in seconds and goes straight to the
    // engine.
    const auto seek = [this] (double seconds) { core().engine().seek (seconds); };

    miniPlayer.onPlayPause = [this] { togglePlayPause(); };
    miniPlayer.onNext = [this] { nextTrack(); };
    miniPlayer.onPrevious = [this] { previousTrack(); };
    miniPlayer.onSeek = seek;
    miniPlayer.onExpand = [this] { setMiniPlayer (false); };
    miniPlayer.onClose = [this] {
        if (host.closeWindow)
            host.closeWindow();
    };

    stageBar.onPlayPause = [this] { togglePlayPause(); };
    stageBar.onNext = [this] { nextTrack(); };
    stageBar.onPrevious = [this] { previousTrack(); };
    stageBar.onSeek = seek;
    stageBar.onTitle = [this] { toggleStageTitle(); };
    stageBar.onLeaveFullScreen = [this] { setFullScreen (false); };
    stageBar.onNextScene = [this] { stepScene (+1); };

    transport.onPlayPause = [this] { togglePlayPause(); };
    transport.onNext = [this] { nextTrack(); };
    transport.onPrevious = [this] { previousTrack(); };
    transport.onSeek = seek;
    // More than the slider's callback: the volume hook in wireNowPlaying calls it too, so a change
    // made here reaches both routes.
    transport.onVolume = [this] (float value) { setVolumeFromBar (value); };
    transport.onMute = [this] { toggleMute(); };
    transport.onRepeat = [this] { cycleRepeat(); };
    transport.onShuffle = [this] { toggleShuffle(); };
    transport.onFullScreen = [this] { setFullScreen (true); };
    transport.onScenes = [this] { openSceneBrowser(); };
}

void MainComponent::wirePlaybackViews()
{
    playback->setTransportPlaying = [this] (bool on) { transport.setPlaying (on); };
    playback->setMiniPlayerPlaying = [this] (bool on) { miniPlayer.setPlaying (on); };
    playback->setStageBarPlaying = [this] (bool on) { stageBar.setPlaying (on); };
    playback->refreshQueuePanel = [this] { queuePanel.refresh(); };
    playback->favouritesChanged = [this] { libraryPanel.favouritesChanged(); };
    playback->setPlayingId = [this] (int64_t key) { queuePanel.setPlayingId (key); };
    playback->forceNewEntry = [this] { forceNewEntryStep(); };
    playback->saveSession = [this] { saveSession(); };
    playback->requestMetadata = [this] { requestMetadata(); };
    playback->applyTrackEqualizer = [this] (int64_t key) { applyTrackEqualizer (key); };
    // The result points into the cache itself and is not a copy, so use it at once and don't keep
    // it: the entry may be replaced or erased later. Null means that nothing is cached for the
    // key, which callers must expect.
    playback->cachedTags = [this] (int64_t key) -> const core::TrackTags* {
        const auto found = core().tagsCache().find (key);
        return found != core().tagsCache().end() ? &found->second : nullptr;
    };
}

void MainComponent::wireTrackMetadata()
{
    metadata = std::make_unique<TrackMetadata> (core().queue(), core().engine(), core().settings(), core().formatManager(),
                                                core().alive(), core().tagsPool(), core().tagsCache());
    // True only when there is a scanner and it takes the request. Without a scanner the second
    // half is never evaluated, so the null pointer is not touched and the answer is false.
    metadata->requestLoudness = [this] (const juce::String& path) {
        return core().loudnessScanner() != nullptr && core().loudnessScanner()->request (path);
    };
    metadata->refreshQueueList = [this] { queuePanel.refresh(); };
    // Holds only until wireAcrossParts sets the same hook to the library part's own refresh. Until
    // then the panel is refreshed directly, which works without that part.
    metadata->refreshLibrarySearch = [this] { libraryPanel.refreshSearch(); };
    metadata->setEqualizerTrack = [this] (const core::QueueEntry& entry, const juce::String& artist,
                                          const juce::String& album) {
        // The equalizer panel is made late, so a track reported before then is simply not passed
        // on. The same test guards its texts in wireNowPlaying.
        if (eqPanel != nullptr)
            eqPanel->setTrack (entry, artist, album);
    };
    metadata->forceNewEntry = [this] { forceNewEntryStep(); };
    metadata->answerPendingNext = [this] { playback->answerPendingNext(); };
    metadata->saveSoon = [this] { saveSoon(); };
}

void MainComponent::wireSessionRecord()
{
    sessionRecorder = std::make_unique<SessionRecord> (core().engine(), core().queue(), core().settings(), session,
                                                       sessionFile(), core().formatManager(), playback->playState());
    sessionRecorder->playIndex = [this] (int index, double start, bool playing, bool keepFailures, bool keepOrder) {
        playIndex (index, start, playing, keepFailures, keepOrder);
    };
    sessionRecorder->answerPendingNext = [this] { playback->answerPendingNext(); };
    // Hands the result of the save back to the recorder, so it can tell whether the queue reached
    // the disk.
    sessionRecorder->saveQueue = [this] { return core().queue().saveM3u (queueFile()); };
    sessionRecorder->setPlayingId = [this] (int64_t key) { queuePanel.setPlayingId (key); };
    sessionRecorder->storeSampleRate = [this] (int64_t key, double rate) { metadata->storeSampleRate (key, rate); };
    // These are questions, not copies: the flags stay with the main component and are read at the
    // moment the recorder asks. A panel switched just before a save is therefore recorded as it
    // now stands.
    sessionRecorder->isEqualizerOpen = [this] { return equalizerOpen; };
    sessionRecorder->isLibraryShown = [this] { return libraryOpen; };
    sessionRecorder->isFullScreen = [this] { return mode().isFullScreen(); };
    sessionRecorder->componentHeight = [this] { return getHeight(); };
    // Fills in the caller's record by reference. The panel's view state knows which fields it
    // writes, so a new part of the library view is added there and not here.
    sessionRecorder->storeLibraryView = [this] (core::SessionState& record) {
        libraryPanel.viewState().toSession (record);
    };
}

void MainComponent::wireNowPlaying()
{
    nowPlaying = std::make_unique<NowPlaying> (core().engine(), core().queue(), core().settings(),
                                               playback->playState(), *this);
    nowPlaying->togglePlayPause = [this] { togglePlayPause(); };
    nowPlaying->nextTrack = [this] { nextTrack(); };
    nowPlaying->previousTrack = [this] { previousTrack(); };
    nowPlaying->setPlayButtons = [this] (bool on) { setPlayButtons (on); };
    // Goes through the transport bar's own callback, so a volume set from outside ends in
    // setVolumeFromBar just like one from the slider. That makes wireBars a precondition: while
    // onVolume is unset, the change is dropped without a word.
    nowPlaying->setVolume = [this] (float volume) {
        if (transport.onVolume)
            transport.onVolume (volume);
    };
    nowPlaying->saveSoon = [this] { saveSoon(); };
    nowPlaying->setWindowAlwaysOnTop = [this] (bool on) {
        if (host.setWindowAlwaysOnTop)
            host.setWindowAlwaysOnTop (on);
    };
    // A panel that keeps translated texts must be listed here, or it stays in the old language
    // after a switch. The equalizer panel is tested because the language can be applied before it
    // is made.
    nowPlaying->translatePanels = [this] {
        header.updateTexts();
        transport.updateTexts();
        miniPlayer.updateTexts();
        stageBar.updateTexts();
        queuePanel.updateTexts();
        libraryPanel.updateTexts();
        if (eqPanel != nullptr)
            eqPanel->updateTexts();
    };
    nowPlaying->setSceneStatus = [this] (const juce::String& text) { sceneArea.setStatus (text); };
}

void MainComponent::wireStreamStatus()
{
    // playback must exist already, since its play state is handed over in the constructor. The
    // part gets that state and the queue, and reaches the views only through the hooks below.
    streamStatus = std::make_unique<StreamStatus> (core().engine(), core().queue(), playback->playState());
    streamStatus->playIndex = [this] (int index, double start, bool playing, bool keepFailures, bool keepOrder) {
        playIndex (index, start, playing, keepFailures, keepOrder);
    };
    streamStatus->setPlayButtons = [this] (bool on) { setPlayButtons (on); };
    streamStatus->setSceneStatus = [this] (const juce::String& text) { sceneArea.setStatus (text); };
    streamStatus->setSceneTrack = [this] (const juce::String& title, const juce::String& second) {
        sceneArea.setTrack (title, second);
    };
    streamStatus->setMiniPlayerTrack = [this] (const juce::String& title, const juce::String& second) {
        miniPlayer.setTrack (title, second);
    };
    // Empties both covers together; clearing just one would leave the previous track's picture in
    // the other view.
    streamStatus->clearPictures = [this] {
        miniPlayer.setCover ({});
        sceneArea.setCover ({});
    };
    streamStatus->setStageBarTrack = [this] (const juce::String& title, const juce::String& second,
                                             const juce::String& format) { stageBar.setTrack (title, second, format); };
    streamStatus->setStationStatus = [this] (const juce::String& link, const juce::String& status) {
        libraryPanel.setStationStatus (link, status);
    };
    streamStatus->publishStation = [this] (const juce::String& title, const juce::String& artist,
                                           const juce::String& album) {
        // publishNowPlaying takes a queue entry, so the station's texts are put into a temporary
        // one. It lives on the stack and the pointer is good only during the call; nothing may
        // hold on to it. The empty second argument goes along because a station brings no more
        // than these three texts.
        core::QueueEntry record;
        record.title = title;
        record.artist = artist;
        record.album = album;
        publishNowPlaying (&record, {});
    };
    streamStatus->forceNewEntry = [this] { forceNewEntryStep(); };
    // Set here and not in wireEngine, so that the stream status exists before the engine can
    // report a failure.
    core().engine().onOpenFailed = [this] (const juce::File& file) { onOpenFailed (file); };
    core().engine().onStreamError = [this] (const juce::String& link, const juce::String& reason) {
        onStreamError (link, reason);
    };
}

void MainComponent::wireLibrary()
{
    // The equalizer panel is dereferenced here, so it must be made before this runs. Elsewhere in
    // the wiring a missing panel is tolerated by a null test; the library part takes a reference
    // and has no such way out.
    library = std::make_unique<LibraryActions> (
        LibraryActions::Parts { core().engine(), core().queue(), core().settings(), session, core().favourites(),
                                favouritesFile(), core().libraryIndex(), queuePanel, libraryPanel, *eqPanel });
    library->attachScanner (core().libraryScanner());
    library->saveSoon = [this] { saveSoon(); };
    library->playIndex = [this] (int index, double start, bool play, bool keepFailures, bool keepOrder) {
        playIndex (index, start, play, keepFailures, keepOrder);
    };
    library->openFiles = [this] (const juce::Array<juce::File>& files, bool play) { openFiles (files, play); };
    library->toggleFavourite = [this] (const core::Favourite& favourite) { toggleFavourite (favourite); };
    // The three flags have to move together. The layout hides the queue and the library while the
    // equalizer is open, so opening the playlist alone would show nothing. With true on a narrow
    // window, libraryOpen and playlistOpen are set and equalizerOpen cleared, and resized() then
    // shows the library and hides the queue. The buttons are set by hand because the layout does
    // not touch their active state.
    library->showSidePanel = [this] (bool libraryPage) {
        libraryOpen = libraryPage;
        core().settings().playlistOpen = true;
        equalizerOpen = false;
        header.queueButton.setActive (true);
        header.equalizerButton.setActive (false);
        header.repaint();
        resized();
    };
    // Leaves playlistOpen and libraryOpen as they are, so the side that was chosen before comes
    // back when the equalizer goes. If the playlist was closed, no panel takes its place.
    library->closeEqualizer = [this] {
        equalizerOpen = false;
        header.equalizerButton.setActive (false);
        header.repaint();
        resized();
    };
    library->confirm = [this] (const juce::String& title, const juce::String& message, const juce::String& button,
                               std::function<void()> onOk) { confirm (title, message, button, std::move (onOk)); };
    library->notify = [this] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) {
        dialogs.notify (icon, title, message);
    };
    library->choose = [this] (const Dialogs::Choice& choice,
                              std::function<void (const juce::Array<juce::File>&)> done) {
        dialogs.choose (choice, std::move (done));
    };
    playback->addLibraryFolder = [this] (const juce::File& folder) { addLibraryFolder (folder); };
}

void MainComponent::wireScenes()
{
    scenes = std::make_unique<SceneControl> (core().settings(), sceneArea, toast, sceneBrowser, sceneSettingsCard,
                                             flashWarningCard, *this);
    scenes->saveSoon = [this] { saveSoon(); };
    scenes->leaveCompactModes = [this] { leaveCompactModes(); };
    scenes->isFullScreen = [this] { return mode().isFullScreen(); };
    scenes->systemSoundRunning = [this] { return playback->isSystemSoundRunning(); };
    // Key 0 stands for no current entry.
    scenes->hasCurrentEntry = [this] { return core().engine().currentEntry() != 0; };
    scenes->playPosition = [this] { return core().engine().positionSeconds(); };
    scenes->currentFile = [this] {
        const auto path = currentPath();
        return path.isNotEmpty() ? juce::File (path) : juce::File();
    };
    sceneArea.onMilkdropFailed = [this] (const juce::String& reason) { milkdropFailed (reason); };

    packs = std::make_unique<ScenePacks> (core().packStore(), packsCard);
    // Both must hold: the lighter setting alone changes nothing while no wallpaper is running.
    packs->lighter = [this] { return mode().isWallpaperRunning() && core().settings().wallpaperLight; };
    packs->registryChanged = [this] { scenes->reloadScenePacks(); };
    packs->savedScene = [this] { return core().settings().scene; };
    // Moves the saved scene as well as the shown one. If only the picture changed, the savedScene
    // hook above would go on naming the scene that has gone, and so would the stored settings. The
    // switch is made at once.
    packs->sceneGone = [this] {
        core().settings().scene = "galaxy";
        sceneArea.setScene ("galaxy", SceneArea::Switch::now, 0.8);
        saveSoon();
    };
    packs->leaveCompactModes = [this] { leaveCompactModes(); };
    packs->isBrowserShowing = [this] { return sceneBrowser.isVisible(); };
    // Hiding is followed by the browser's own onClose, so that whatever hangs on that hook runs
    // here too, as it would for a browser closed by itself.
    packs->closeBrowser = [this] {
        sceneBrowser.setVisible (false);
        if (sceneBrowser.onClose)
            sceneBrowser.onClose();
    };
    packs->showSceneBrowser = [this] { openSceneBrowser(); };
    sceneBrowser.onPacks = [this] { packs->showFromBrowser(); };
    sceneArea.onDoubleClick = [this] { stepScene (+1); };
    // These two come after scenes and packs have their hooks, and before the gear menu is made. On
    // this first run they cannot count on gearMenu, so keep anything that needs it below.
    refreshMilkdropPresets();
    applySceneSettings();

    gearMenu = std::make_unique<GearMenu> (core().settings(), core().engine(), sceneArea, header,
                                           GearMenu::Cards { helpCard, quickStartCard, aboutCard }, *this);
    gearMenu->openSceneSettings = [this] { openSceneSettings(); };
    gearMenu->showScenePacks = [this] { showScenePacks(); };
    gearMenu->toggleLyrics = [this] { toggleLyrics(); };
    gearMenu->chooseMilkdropFolder = [this] { chooseMilkdropFolder(); };
    gearMenu->selectSkin = [this] (int skin) { selectSkin (skin); };
    gearMenu->applySceneSettings = [this] { applySceneSettings(); };
    gearMenu->saveSoon = [this] { saveSoon(); };
    // The sleep timer is made in wirePlaylists, which may run later, so a missing timer counts as
    // one that is not waiting. The update question below treats a missing startup part in the same
    // way.
    gearMenu->sleepWaitsForTrackEnd = [this] { return sleepTimer != nullptr && sleepTimer->isEndOfTrack(); };
    gearMenu->leaveCompactModes = [this] { leaveCompactModes(); };
    gearMenu->canUpdate = [this] { return startup != nullptr && startup->installKind() != 0; };
    gearMenu->checkForUpdates = [this] { checkForUpdates(); };
    gearMenu->showRemoteCard = [this] { showRemoteCard(); };
    gearMenu->openExportCard = [this] { openExportCard(); };
    gearMenu->queueHasEntries = [this] { return ! core().queue().entries.isEmpty(); };
    gearMenu->makeDeviceSelector = [this]() -> std::unique_ptr<juce::Component> {
        // no inputs, one stereo output pair, the advanced options shown, no MIDI
        auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (core().deviceManager(), 0, 0, 2, 2,
                                                                              false, false, true, false);
        selector->setItemHeight (24);
        return selector;
    };
    // The key is read once, so the lookup and the new gain concern the same entry even if the
    // engine moves on in between. When the queue does not hold that key, the gain stays as it is.
    gearMenu->refreshTrackGain = [this] {
        const auto key = core().engine().currentEntry();
        if (const auto* entry = core().queue().findById (key))
            core().engine().setTrackGain (key, trackGain (*entry));
    };
    header.onSettings = [this] { openGearMenu(); };
}

void MainComponent::wireCardActions()
{
    cards = std::make_unique<CardActions> (*this, core().settings(), flashWarningCard, quickStartCard, sceneBrowser,
                                           sceneSettingsCard, hotkeyCard);
    cards->saveSoon = [this] { saveSoon(); };
    cards->leaveCompactModes = [this] { leaveCompactModes(); };
    cards->chooseLibraryFolder = [this] { library->chooseLibraryFolder(); };
    cards->isEqualizerOpen = [this] { return equalizerOpen; };
    cards->toggleEqualizer = [this] { toggleEqualizer(); };
    cards->isCrashCardShowing = [this] { return crashCard.isVisible(); };
    cards->trayOptionsChanged = [this] {
        if (host.trayOptionsChanged)
            host.trayOptionsChanged();
    };
    // Without a host answer both flags are false, so the card always has a pair to show and needs
    // no test of its own.
    cards->hotkeyState = [this] {
        return host.hotkeyState ? host.hotkeyState() : std::pair<bool, bool> { false, false };
    };
    cards->shownScene = [this] { return sceneArea.currentScene; };
    // Asks about the scene on screen, not the one in the settings; the two can differ.
    cards->isMilkdropActive = [this] { return sceneArea.currentScene == "milkdrop"; };
    cards->isFullScreen = [this] { return mode().isFullScreen(); };
    // Placed by the deck's scene bounds and not by the scene component's own, because the layout
    // does not set that component's bounds itself while the glass backdrop is on.
    cards->showNote = [this] (const juce::String& title, const juce::String& text) {
        toast.show (*this, layout.deck.sceneBounds(), title, text);
    };
}

void MainComponent::wireKeyMap()
{
    keys = std::make_unique<KeyMap> (core().engine());
    keys->isFullScreen = [this] { return mode().isFullScreen(); };
    keys->alwaysOnTop = [this] { return core().settings().alwaysOnTop; };
    keys->titleOverScene = [this] { return core().settings().titleOverScene; };
    keys->setWakeRequested = [this] (bool wake) { layout.fade.setWakeRequested (wake); };
    keys->showWindowMenu = [this] {
        if (host.showWindowMenu)
            host.showWindowMenu();
    };
    keys->leaveFullScreen = [this] { setFullScreen (false); };
    keys->leaveCompactModes = [this] { leaveCompactModes(); };
    keys->toggleSceneFavourite = [this] { toggleSceneFavourite(); };
    keys->setFullScreen = [this] (bool on) { setFullScreen (on); };
    // The setting is stored and saved even when the host offers no such function, so the choice is
    // kept either way. Reading it back goes through the alwaysOnTop hook above, which asks the
    // settings and not the window.
    keys->setAlwaysOnTop = [this] (bool on) {
        core().settings().alwaysOnTop = on;
        if (host.setWindowAlwaysOnTop)
            host.setWindowAlwaysOnTop (on);
        saveSoon();
    };
    keys->toggleFullScreenTitle = [this] { toggleStageTitle(); };
    // Takes effect on the scene at once. The next change of mode sets the scene's title again from
    // fade.titleShownInScene(), so this direct call does not have the last word.
    keys->setTitleOverScene = [this] (bool shown) {
        core().settings().titleOverScene = shown;
        sceneArea.setShown (shown);
        saveSoon();
    };
    // Takes a step up or down, not a level, and goes through the full-screen fade instead of the
    // transport's volume callback.
    keys->changeVolume = [this] (float delta) { layout.fade.changeVolume (delta); };
    keys->handleMediaCommand = [this] (platform::MediaCommand command) { handleMediaCommand (command); };
    keys->hasMediaControls = [this] { return nowPlaying->mediaControls() != nullptr; };
    keys->togglePlayPause = [this] { togglePlayPause(); };
    keys->nextTrack = [this] { nextTrack(); };
    keys->previousTrack = [this] { previousTrack(); };
    keys->toggleEqualizer = [this] { toggleEqualizer(); };
    keys->focusLibrarySearch = [this] { libraryPanel.focusSearch(); };
    keys->showHelp = [this] { helpCard.show(); };
    keys->openFiles = [this] (const juce::Array<juce::File>& files, bool play) { openFiles (files, play); };
}

void MainComponent::wirePlaylists()
{
    // The three parts are made before any hook is set, because the hooks cross between them: the
    // playlists menu takes entries from the smart queue, and the smart queue borrows the
    // playlists' export chooser.
    playlistActions = std::make_unique<PlaylistActions> (*this, core().queue(), playlistsFolder, core().settings(),
                                                         toast);
    smartQueue = std::make_unique<SmartQueue> (*this, core().queue(), core().engine(), core().favourites(),
                                               core().smartPlaylists(), DataFiles::smartPlaylists(),
                                               playback->playState());
    sleepTimer = std::make_unique<SleepTimer> (core().engine(), core().settings(), playback->playState());

    const auto note = [this] (const juce::String& title, const juce::String& text) { showNote (title, text); };
    // Narrows the five-argument playIndex to what the lists need. Starting from a list means
    // playing at once, with keepFailures and keepOrder both false; play (3, 0.0) becomes playIndex
    // (3, 0.0, true, false, false).
    const auto play = [this] (int index, double seconds) { playIndex (index, seconds, true, false, false); };

    auto& lists = *playlistActions;
    lists.playIndex = play;
    lists.sceneBounds = [this] { return sceneArea.getBounds(); };
    lists.isFullScreen = [this] { return mode().isFullScreen(); };
    lists.addSmartEntries = [this] (juce::PopupMenu& menu) { smartQueue->addMenuEntries (menu); };

    auto& smart = *smartQueue;
    // Asked for at each use and not stored, so the smart queue works with the index the core holds
    // at that moment.
    smart.libraryIndex = [this] { return core().libraryIndex(); };
    smart.playIndex = play;
    smart.showNote = note;
    smart.askText = [this] (const juce::String& title, const juce::String& prompt, const juce::String& initial,
                            const juce::String& button, PlaylistActions::TextAction action)
    { askText (title, prompt, initial, button, std::move (action)); };
    smart.chooseExportFile = [this] (const juce::String& title, const juce::String& name,
                                     PlaylistActions::FileAction action)
    { playlistActions->chooseExportFile (title, name, std::move (action)); };

    auto& sleep = *sleepTimer;
    sleep.showNote = note;
    sleep.setPlayButtons = [this] (bool playing) { setPlayButtons (playing); };
    sleep.setSleepText = [this] (const juce::String& text) { transport.setSleepText (text); };
    sleep.scheduleSave = [this] { saveSoon(); };
    // System sound counts as live even though the engine then need not have a live stream, so both
    // are asked.
    sleep.isLive = [this] {
        return playback->isSystemSoundRunning() || core().engine().currentLiveStream() != nullptr;
    };
    // In full screen the menu opens whatever the height; in a window it opens only above the
    // compact height, so the mini player gets none. showMenuAsync returns at once, so nothing
    // after it may rely on a choice having been made.
    transport.onSleepPlate = [this]
    {
        // the menu's own width would follow its short entries
        if (mode().isFullScreen() || ! isCompact (getHeight()))
            buildSleepMenu().showMenuAsync (
                juce::PopupMenu::Options().withTargetComponent (&transport).withMinimumWidth (200));
    };

    // From here on playback relies on the timer. The hooks dereference it without a test, so it
    // must live for as long as playback can call them.
    playback->isSleepAtEndOfTrack = [this] { return sleepTimer->isEndOfTrack(); };
    playback->setSleepEntryKey = [this] (int64_t key) { sleepTimer->entryStarted (key); };
    playback->endSleepTimer = [this] { sleepTimer->queueFinished(); };
    playback->refreshSmartQueue = [this] { refreshOpenSmartPlaylist(); };

    // a queue changed by other means than a refresh no longer holds the open smart playlist
    core().queue().onChange = [this, before = std::move (core().queue().onChange)]
    {
        // The handler that was there before is moved into this one and runs second, so it finds
        // the smart queue already up to date. Assigning a plain new handler would cut it off, and
        // running this function twice would chain queueChanged() twice for each change.
        smartQueue->queueChanged();
        if (before)
            before();
    };
}

// The hooks by which one part reaches an operation that another part holds; every part exists by now.
void MainComponent::wireAcrossParts()
{
    // Replaces the hook set in wireTrackMetadata, which went to the panel directly; new tags now
    // go through the library part.
    metadata->refreshLibrarySearch = [this] { library->refreshLibrarySearch(); };
    library->refreshSmartQueue = [this] { refreshOpenSmartPlaylist(); };

    const auto askConfirm = [this] (const juce::String& title, const juce::String& message, const juce::String& button,
                                    std::function<void()> action) { confirm (title, message, button, std::move (action)); };
    playlistActions->confirm = askConfirm;
    smartQueue->confirm = askConfirm;

    gearMenu->buildSleepMenu = [this] { return buildSleepMenu(); };
    gearMenu->buildPlaylistsMenu = [this] { return buildPlaylistsMenu(); };
    // Calls requestAgain() on the metadata part directly, while playback's hook of the same name
    // goes to the main component's requestMetadata(). The two are not interchangeable.
    gearMenu->requestMetadata = [this] { metadata->requestAgain(); };
    gearMenu->setLanguage = [this] (const juce::String& code) { setLanguage (code); };
    const auto inform = [this] (const juce::String& title, const juce::String& text) {
        dialogs.notify (juce::MessageBoxIconType::InfoIcon, title, text);
    };
    gearMenu->inform = inform;
    scenes->inform = inform;

    // wireKeyMap leaves these three empty, and calling an empty std::function throws. This
    // function must therefore have run before the first key press can reach them; the same goes
    // for the card hooks below.
    keys->stepScene = [this] (int direction) { stepScene (direction); };
    keys->showLibrary = [this] (bool libraryPage) { showLibrary (libraryPage); };
    keys->addWithChooser = [this] (bool folder) { addWithChooser (folder); };

    cards->showLibrary = [this] (bool libraryPage) { showLibrary (libraryPage); };
    cards->openSceneBrowser = [this] { openSceneBrowser(); };
    cards->showMilkdrop = [this] { showMilkdrop(); };
    cards->selectScene = [this] (const juce::String& key) { selectScene (key); };
    cards->applySceneSettings = [this] { applySceneSettings(); };
}

} // namespace tavelin
