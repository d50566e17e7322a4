/*
 * Builds the player's main component, brings back the state of the last run and drives the running
 * program from one timer. The constructor creates and wires helper objects for playback, library,
 * scenes, remote control and more, and many methods here only forward to one of them. Each timer
 * tick delivers engine events first, then refreshes the views, handles a change of the current
 * entry and ends with the deferred saves. Changes to settings call saveSoon, which leads to
 * saveAll after a delay. The destructor saves while the engine and queue still exist and then
 * takes them apart in order.
 */
#include "MainComponent.h"

#include "DataFiles.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include "Source/UI/Scenes/MetersView.h"
#include "Source/UI/Theme/PanelPainters.h"
#include "Source/UI/Theme/Theme.h"

#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Eq/EqPreset.h"
#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Format/FormatTexts.h"
#include "Source/Core/Library/LibraryScan.h"
#include "Source/Core/Library/NetworkShares.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/Platform/Power.h"

#include <cmath>

namespace tavelin
{

juce::File MainComponent::eqPresetsFile() { return DataFiles::eqPresets(); }
juce::File MainComponent::favouritesFile() { return DataFiles::favourites(); }
juce::File MainComponent::libraryFile() { return DataFiles::library(); }
juce::File MainComponent::loudnessFile() { return DataFiles::loudness(); }
juce::File MainComponent::audioDeviceFile() { return DataFiles::audioDevice(); }
juce::File MainComponent::sessionFile() { return DataFiles::session(); }
juce::File MainComponent::queueFile() { return DataFiles::queue(); }
juce::File MainComponent::settingsFile() { return DataFiles::settings(); }
juce::File MainComponent::playlistsFolderOf() { return DataFiles::playlists(); }

namespace
{
// A running millisecond counter, not the time of day: only differences between two readings mean
// something.
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

} // namespace

//==============================================================================
MainComponent::MainComponent()
    : sceneArea (*visualEngine),
      layout (MainLayoutViews { *this, header, sceneArea, glassDeck, transport, miniPlayer, stageBar, queuePanel,
                                libraryPanel },
              MainLayoutState { equalizerOpen, libraryOpen }, core().settings())
{
    // The order in this constructor matters: helpers exist before the calls that forward to them,
    // callbacks are set before the restore steps that fire them, and the timer starts last.
    playlistsFolder = playlistsFolderOf();
    host.isOnBattery = [] { return platform::isOnBattery(); };

    setLookAndFeel (&lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    setOpaque (true);
    setWantsKeyboardFocus (true);

    // An empty stored language means the system's. It is chosen before the parts are wired and
    // updateTexts runs, so that texts are made in the right language.
    tavelin::setLanguage (core().settings().language.isNotEmpty() ? core().settings().language : systemLanguageCode());
    wireExport();

    // The engine gets a plain pointer, so the tap has to stay alive for as long as the engine may
    // feed it. It is set before openOutput is called.
    core().engine().setAnalysisSink (meterTap.get());
    sceneArea.setMeterSource (*meterTap);
    if (auto* meters = sceneArea.metersView())
        meters->studioReference = core().settings().vuStudio;
    // Play, skip, favourite and system sound calls forward to this object without a null check, so
    // it has to exist before anything can trigger them.
    playback = std::make_unique<QueuePlayback> (core().engine(), core().queue(), core().settings(), core().favourites(),
                                                favouritesFile(), core().loudnessCache(), core().formatManager());

    wireEngine();
    wireTrackMetadata();
    wireSessionRecord();
    wireNowPlaying();
    wireStreamStatus();

    wireLoudness();
    openOutput();

    addAndMakeVisible (sceneArea);
    addAndMakeVisible (transport);
    addAndMakeVisible (queuePanel);
    addChildComponent (libraryPanel);
    addAndMakeVisible (header);
    addChildComponent (miniPlayer);
    addChildComponent (stageBar);

    eqPanel = std::make_unique<EqPanel> (core().engine().getOutputStage(), core().eqLibrary());
    // The panel must be loaded from the settings here because saveAll copies the panel's values
    // back into them; a panel left at its defaults would overwrite the stored equalizer.
    eqPanel->setPreset (core::EqPreset::fromSettings (core().settings()), core().settings().eqOn);
    addChildComponent (*eqPanel);
    // The layout gets a plain pointer; eqPanel keeps the ownership.
    layout.setEqualizerPanel (eqPanel.get());
    layout.saveSoon = [this] { saveSoon(); };
    // a full-screen scene is watched, not worked at: the screen saver would blank it
    layout.keepAwake = [] (bool on) { platform::keepAwake (on); };
    mode().onChanged = [this] { repaint(); };

    wireBars();
    stageBar.setMode (core().settings().fullScreenTitle);
    header.queueButton.setActive (core().settings().playlistOpen);
    transport.shuffleButton.setActive (core().settings().shuffle);
    transport.setRepeat (core().settings().repeat);
    transport.setVolume (core().settings().volume, core().settings().muted);

    wirePlaybackViews();

    playerCore.loadFavourites();
    // Set before restoreQueue, which calls onChange itself once the stored entries are in.
    core().queue().onChange = [this] { onQueueChanged(); };

    wireLibrary();
    wireScenes();
    wireCardActions();
    wireKeyMap();
    wirePlaylists();
    wireAcrossParts();
    wireSceneDisplay();
    wireWallpaper();
    wireStations();
    wirePodcasts();
    wireOutput();
    setUpUpdates();
    setUpRemote();

    for (auto* card : std::initializer_list<juce::Component*> { &aboutCard, &helpCard, &flashWarningCard,
                                                                 &quickStartCard, &sceneBrowser, &sceneSettingsCard,
                                                                 &hotkeyCard, &crashCard, &packsCard, &updateCard,
                                                                 &remoteCard, &exportCard })
    {
        // addChildComponent leaves a card hidden until something shows it. The cards come after
        // the main views, and the toast after the cards, so each group is drawn in front of the
        // one before.
        addChildComponent (*card);
        layout.addCard (*card);
    }
    layout.setSceneSettingsCard (&sceneSettingsCard);
    addChildComponent (toast);

    sceneArea.resized();
    sceneArea.repaint();

    setSkin (skinFromId (core().settings().skin));
    applySkinNow();
    sceneArea.setGlassMode (isGlassSkin());
    applyThemeColours (lookAndFeel);

    // prepareMilkdrop runs only when the warning has already been shown, because the test stops at
    // the first reason to refuse. A text returned by it also counts as a refusal, and the galaxy
    // scene takes over.
    if (core().settings().scene == "milkdrop"
        && (! core().settings().milkdropWarningShown || sceneArea.prepareMilkdrop().isNotEmpty()))
        core().settings().scene = "galaxy";
    sceneArea.setScene (core().settings().scene, SceneArea::Switch::now, 0.8);
    updateTexts();

    // The queue comes back first, then the session with its library folders, then the start
    // settings, whose scan needs those folders. The session position is restored once all of these
    // are in place.
    restoreQueue();
    restoreSession();
    applyStartSettings();
    restoreSessionPosition();
    checkCrashReports();

    // Setting the first size calls resized() and so the layout, which is why the views and cards
    // are added before this.
    setSize (420, 640);
    showFirstRunCards();
    // Started last, because timerCallback uses startup, remote, wallpaper, scenes and the other
    // helpers without checking that they exist.
    startTimer (timerIntervalMs);
}

MainComponent::~MainComponent()
{
    // Cleared before anything is taken down, so that code testing this flag sees the component as
    // gone from here on.
    playerCore.alive()->store (false);
    stopTimer();
    bringSceneBack();
    // the window and the scene area are going too: neither is told nor reloaded for
    wallpaper->wallpaperChanged = nullptr;
    wallpaper->reloadScenePacks = nullptr;
    stopWallpaper(); // its thread ends within 4000 ms
    // Destroyed while the objects it was given by reference, such as the queue, the engine and the
    // scene area, are still there.
    remote.reset(); // the server's thread ends within 4000 ms
    nowPlaying->releaseMediaControls();
    metadata->release(); // the pool is stopped below
    layout.deck.leaveGlassDeck();
    stopSystemSound();

    // Has to run before the teardown below: it reads the equalizer panel, the queue, the settings
    // and the device manager.
    saveAll();

    // The share watch is a single shared object that lives on after this component, so a callback
    // left in it would reach into a destroyed library part.
    core::ShareWatch::instance().onChange = nullptr;
    // The scanner's index callback holds the library part, so the scanner stops while that part
    // still exists.
    playerCore.stopLibraryScanner();
    playerCore.stopPools();
    playerCore.stopLoudness();
    playerCore.stopSound();
    // The playback object was built on the engine, so it goes before the engine is released.
    playback.reset();
    playerCore.releaseEngine();

    // JUCE must not be left with a pointer to the lookAndFeel member, neither as the default nor
    // for this component, when the member is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

// Reads the stored queue into a separate array and appends it. A missing file just leaves the
// queue as it is; the play order is rebuilt and onChange called in either case.
void MainComponent::restoreQueue()
{
    const auto file = queueFile();
    if (file.existsAsFile())
    {
        juce::Array<core::QueueEntry> entries;
        core().queue().collect (file, entries, 0, false);
        core().queue().entries.addArray (entries);
    }
    // The entries were added to the array directly, so the play order has to be rebuilt before
    // listeners are told of the change.
    core().queue().rebuildOrder();
    if (core().queue().onChange)
        core().queue().onChange();
}

// Takes over the saved window form, side panel, library view and folders. It only requests the
// window form; the window itself is not changed here.
void MainComponent::restoreSession()
{
    session = core::SessionState::load (sessionFile());
    layout.windowMode().request ({ session.fullScreen, session.miniPlayer });
    // The saved panel is a single name, so at most one of the equalizer and the library comes back
    // open.
    if (session.panel == "eq")
    {
        equalizerOpen = true;
        header.equalizerButton.setActive (true);
    }
    libraryOpen = session.panel == "library";
    libraryPanel.restoreViewState (LibraryPanel::ViewState::fromSession (session));
    libraryPanel.setFolders (session.folders);
    // A hidden library panel is not rebuilt here, which saves the work at start.
    if (libraryPanel.isShowing())
        libraryPanel.rebuild (false);
    libraryPanel.repaint();
}

// Runs after restoreSession because the scan needs the folders from the session.
void MainComponent::applyStartSettings()
{
    library->rescanLibrary();
    // Scenes from packs can be found only after this, so the check of the stored scene has to
    // follow it.
    reloadScenePacks();

    // a scene of a pack that is gone, or a name from a newer version
    if (! sceneAvailable (core().settings().scene))
        core().settings().scene = "galaxy";
    // The constructor has already set the scene once, before the packs were loaded. It is set
    // again here so that a pack scene or the galaxy fallback takes effect; milkdrop keeps the
    // first setting.
    if (core().settings().scene != "milkdrop")
    {
        scenes->settingsLoaded();
        sceneArea.setScene (core().settings().scene, SceneArea::Switch::now, 0.8);
    }
    const auto& settings = core().settings();
    // Values from the settings file are checked before use: 0 to 3 are taken, anything else, such
    // as 7 or -1, becomes 0. The meter view below follows the same rule.
    core().engine().getOutputStage().crossfeed.mode.exchange (settings.crossfeed >= 0 && settings.crossfeed <= 3
                                                                  ? settings.crossfeed
                                                                  : 0);
    sceneArea.setMeterMode (settings.meterView >= 0 && settings.meterView <= 3 ? settings.meterView : 0);
    // The setting is replaced by what the output really does, so a stored wish for exclusive mode
    // does not stay on when the device was opened without it.
    core().settings().exclusiveMode = isExclusiveActive();
    repaint();
}

// Creates the startup checks, which checkCrashReports and every timer tick use without a null
// check.
void MainComponent::setUpUpdates()
{
    startup = std::make_unique<StartupChecks> (*this, core().settings(), crashCard, updateCard);
    startup->saveSoon = [this] { saveSoon(); };
    startup->leaveCompactModes = [this] { leaveCompactModes(); };
    startup->isFullScreen = [this] { return mode().isFullScreen(); };
    // The update card is not in this list, since it is the one that waits for the others. A new
    // card has to be added here, to the constructor's list and, when it covers the scene, to
    // updateCoveringCards.
    startup->isAnotherCardShowing = [this] {
        for (auto* card : std::initializer_list<const juce::Component*> { &aboutCard, &helpCard, &flashWarningCard,
                                                                           &quickStartCard, &sceneBrowser,
                                                                           &sceneSettingsCard, &hotkeyCard,
                                                                           &crashCard, &packsCard, &remoteCard,
                                                                           &exportCard })
            if (card->isVisible())
                return true;
        return false;
    };
    startup->setUpUpdates();
}

// Most remote commands go to the same methods as the window's own controls, so both have the same
// effects, including saving.
void MainComponent::setUpRemote()
{
    remote = std::make_unique<RemoteControl> (
        *this,
        RemoteControl::Player { core().settings(), core().engine(), core().queue(), core().favourites(), sceneArea, mode() },
        remoteCard);
    remote->saveSoon = [this] { saveSoon(); };
    remote->leaveCompactModes = [this] { leaveCompactModes(); };
    remote->isPlaying = [this] { return isPlaying(); };
    remote->togglePlayPause = [this] { togglePlayPause(); };
    remote->nextTrack = [this] { nextTrack(); };
    remote->previousTrack = [this] { previousTrack(); };
    remote->stepScene = [this] (int direction) { stepScene (direction); };
    remote->selectScene = [this] (const juce::String& key) { selectScene (key); };
    remote->toggleFavourite = [this] (const core::Favourite& favourite) { toggleFavourite (favourite); };
    // Takes the way of the volume bar through its callback, so a remote change is handled just
    // like a drag on the bar.
    remote->setVolume = [this] (float volume) {
        if (transport.onVolume)
            transport.onVolume (volume);
    };
    remote->setFullScreen = [this] (bool on) { setFullScreen (on); };
    // With a window hook set, the window leaves its mini form itself; otherwise the component
    // takes the size it starts with, keeping its position.
    remote->leaveMiniPlayer = [this] {
        if (host.setMiniPlayerWindow)
            host.setMiniPlayerWindow (false);
        else
            setBounds (getX(), getY(), 420, 640);
    };
    remote->nowPlaying = [this] { return nowPlaying->publishedRecord(); };
    remote->systemSoundRunning = [this] { return systemSoundRunning(); };
    // Hands out the address of an object that systemSound owns, so it is valid only while
    // systemSound exists.
    remote->systemNowPlaying = [this] { return &systemSound->systemNowPlaying(); };
    remote->systemNowPlayingVersion = [this] { return nowPlayingVersion(); };
    // A station key of 0 means that no station is playing; timerCallback uses the same test for
    // live sound.
    remote->stationPlaying = [this] { return streamStatus->station.key != 0; };
    remote->setUpRemote();
}

void MainComponent::checkCrashReports() { startup->checkCrashReports (core::crash::crashFolder()); }
void MainComponent::showFirstRunCards() { cards->showFirstRunCards(); }
void MainComponent::showQuickStart() { cards->showQuickStart(); }
void MainComponent::showHotkeyCard() { cards->showHotkeyCard(); }
std::pair<bool, bool> MainComponent::setTrayHotkey (const juce::String& text) { return cards->setTrayHotkey (text); }
void MainComponent::toggleSceneFavourite() { cards->toggleSceneFavourite(); }

//==============================================================================
void MainComponent::setOwnTitleBar (bool own)
{
    ownTitleBar = own;
    header.setWindowButtons (own);
    resized();
    repaint();
}

// Replaces all hooks at once. The layout keeps its own copies of two of them, so it is brought up
// to date straight away.
void MainComponent::setWindowHooks (WindowHooks hooks)
{
    // the power state is the platform's unless the window answers itself
    if (! hooks.isOnBattery)
        hooks.isOnBattery = std::move (host.isOnBattery);
    host = std::move (hooks);
    syncLayoutHooks();
}

// When both forms are pending, full screen is entered and the mini player is not.
void MainComponent::applyPendingWindowMode()
{
    const auto forms = mode().takePending();
    if (forms.fullScreen)
        setFullScreen (true);
    else if (forms.miniPlayer)
        setMiniPlayer (true);
}

void MainComponent::setMaximised (bool isMaximised)
{
    header.setMaximised (isMaximised);
}

void MainComponent::captionArea (WindowHitMap& map) const
{
    header.captionArea (map);
}

juce::String MainComponent::nowPlayingTitle() const { return nowPlaying->nowPlayingTitle(); }
void MainComponent::handleMediaCommand (platform::MediaCommand command) { nowPlaying->handleMediaCommand (command); }

//==============================================================================
void MainComponent::playIndex (int index, double startSeconds, bool playing, bool keepFailureCount,
                               bool keepShuffleOrder)
{
    playback->playIndex (index, startSeconds, playing, keepFailureCount, keepShuffleOrder);
}

void MainComponent::togglePlayPause() { playback->togglePlayPause(); }
void MainComponent::nextTrack() { playback->nextTrack(); }
void MainComponent::previousTrack() { playback->previousTrack(); }
void MainComponent::toggleFavourite (const core::Favourite& favourite) { playback->toggleFavourite (favourite); }
void MainComponent::setPlayButtons (bool playing) { playback->setPlayButtons (playing); }
bool MainComponent::isPlaying() const { return playback->isPlaying(); }
void MainComponent::setSystemSoundRunning (bool running) { playback->setSystemSoundRunning (running); }
// Splits the list: scene packs are installed, everything else goes on to playback in its order.
// When only packs were given, playback is not called and play has no effect.
void MainComponent::openFiles (const juce::Array<juce::File>& files, bool play)
{
    juce::Array<juce::File> rest;
    for (const auto& file : files)
    {
        if (ScenePacks::isPackFile (file))
            installPack (file);
        else
            rest.add (file);
    }
    if (! rest.isEmpty())
        playback->openFiles (rest, play);
}
void MainComponent::onTrackStarted (int64_t entryKey) { playback->onTrackStarted (entryKey); }
void MainComponent::onNeedNext (int64_t entryKey) { playback->onNeedNext (entryKey); }
core::TrackRequest MainComponent::trackRequest (int index) const { return playback->trackRequest (index); }
float MainComponent::trackGain (const core::QueueEntry& entry) const { return playback->trackGain (entry); }

// The hooks are copied to the layout before each change of form, so it acts on the window's
// current hooks and not on older copies.
void MainComponent::setFullScreen (bool on) { syncLayoutHooks(); layout.setFullScreen (on); }
void MainComponent::setMiniPlayer (bool on) { syncLayoutHooks(); layout.setMiniPlayer (on); }

void MainComponent::syncLayoutHooks()
{
    // the window sets its hooks after construction; unset, the layout acts on the component itself
    layout.onFullScreen = host.setWindowFullScreen;
    layout.onMiniPlayer = host.setMiniPlayerWindow;
}
void MainComponent::setCursorTree (juce::Component& component, const juce::MouseCursor& cursor)
{
    tavelin::setCursorTree (component, cursor);
}

//==============================================================================
void MainComponent::saveSoon()
{
    savePending = true;
    saveTicks = saveDelayTicks;
}

// Collects the values that live outside the settings first, then writes settings, queue, session
// and audio device. Called by deferredSaveStep and the destructor.
void MainComponent::saveAll()
{
    // each write goes through its owner's temporary file; one failing does not stop the others
    if (eqPanel != nullptr)
    {
        // The panel holds the current equalizer values, so they are copied into the settings
        // before these are written.
        eqPanel->getSetting().toSettings (core().settings());
        core().settings().eqOn = eqPanel->getBaseEnabled();
    }
    core().settings().language = currentLanguageCode();
    // The window's own answer is preferred. Without it the bounds of the top-level window are
    // stored as "x y width height", for example "100 80 420 640"; with neither, the stored value
    // stays.
    if (host.windowBounds)
        core().settings().window = host.windowBounds();
    else if (auto* top = getTopLevelComponent(); top != nullptr && top != this && top->isOnDesktop())
    {
        const auto b = top->getBounds();
        core().settings().window = juce::String (b.getX()) + " " + juce::String (b.getY()) + " "
                                   + juce::String (b.getWidth()) + " " + juce::String (b.getHeight());
    }

    podcastActions->saveAll();

    core().settings().save (settingsFile());
    core().queue().saveM3u (queueFile());
    saveSession();

    // JUCE returns no state when there is nothing to store, and the file already there is then
    // kept.
    if (auto state = core().deviceManager().createStateXml())
        core::writeDataFileAtomically (audioDeviceFile(), state->toString());
}

// Brings back a window large enough for the cards. updateCoveringCards calls it on every tick
// while a card is open, so a further call must do no harm once the modes are left.
void MainComponent::leaveCompactModes()
{
    setFullScreen (false);
    // The height is read after full screen has ended, so the test is about the normal window.
    if (isCompact (getHeight()))
    {
        if (host.setMiniPlayerWindow)
            host.setMiniPlayerWindow (false);
        else
            setBounds (getX(), getY(), 420, 640);
    }
}

juce::String MainComponent::currentPath() const
{
    // newEntryStep swaps the pointer atomically, so a reader on another thread gets either the old
    // or the new path, never a half-written one. The pointer must not be null; with no entry it
    // holds an empty string.
    return *std::atomic_load (&currentFilePath);
}

//==============================================================================
void MainComponent::timerCallback()
{
    // engine callbacks run here, before every other step
    core().engine().deliverEvents();

    if (stepThemeFade())
        repaintAllWindows();

    // the sleep timer ticks here
    tickSleepTimer();

    drainMilkdropAudio();
    systemSound->drainSystemAudio (
        [this] (const float* samples, int count) { sceneArea.pushMilkdropAudio (samples, count); });

    // the card lays itself out again when the edge moved
    sceneSettingsCard.setSceneBottom (sceneArea.getBottom() - sceneSettingsCard.getY());

    // Sets sceneCovered, which the visibility step below reads in this same tick.
    updateCoveringCards();
    // a found update waits for the other cards, full screen and the mini player
    startup->tick();

    // A scene on another display is left alone. In the window it shows when no card covers it and
    // the window is in full screen or not compact; setVisible is called only on a change.
    if (! mode().isSceneOnOtherDisplay())
    {
        const bool shown = ! sceneCovered && (mode().isFullScreen() || ! isCompact (getHeight()));
        if (sceneArea.isVisible() != shown)
            sceneArea.setVisible (shown);
    }

    layout.deck.refreshGlassDeck();

    sceneDisplay->tick();
    // the wallpaper follows the window's scene
    wallpaper->tick();

    const bool systemSound = playback->isSystemSoundRunning();
    // a station is live from its start, before its stream exists
    const bool live = systemSound || core().engine().currentLiveStream() != nullptr || streamStatus->station.key != 0;
    // Position, length and entry are taken from one snapshot, so they belong together even if the
    // engine moves on during the tick.
    const auto heard = core().engine().snapshot();
    const double position = systemSound ? 0.0 : heard.positionSeconds;
    // A length of 0 stands for no known end: system sound, live streams and an idle engine have
    // none. System sound has no position either.
    const double length = systemSound || heard.entryKey == 0 || live ? 0.0 : heard.lengthSeconds;
    transport.setPosition (position, length);
    miniPlayer.setPosition (position, length);
    stageBar.setPosition (position, length);
    transport.setLive (live);
    miniPlayer.setLive (live);
    stageBar.setLive (live);

    if (mode().isFullScreen())
    {
        // a button held anywhere (a drag on the scene or the bar) keeps the bar, and so does an open dialog
        auto& desktop = juce::Desktop::getInstance();
        bool held = juce::Component::getNumCurrentlyModalComponents() > 0;
        for (const auto& source : desktop.getMouseSources())
            held = held || source.isDragging();
        const auto mouse = desktop.getMainMouseSource().getScreenPosition().roundToInt();
        layout.fade.updateFullScreenChrome (nowMs(), mouse, held);
    }

    libraryPanel.setScanState (core().libraryScanner().isBusy(), core().libraryScanner().tracksFound());

    // the library refresh on return to the window comes here
    library->tick (juce::Process::isForegroundProcess());

    // the buttons repaint whenever they are set: set them only when one shows something else
    if (const bool playing = isPlaying(); transport.playButton.icon != (playing ? 1 : 0)
                                          || miniPlayer.playButton.icon != (playing ? 1 : 0)
                                          || stageBar.playButton.icon != (playing ? 1 : 0))
        setPlayButtons (playing);

    // The power state is asked once in 60 ticks, not on each one. Without the hook the battery
    // saver is switched off.
    if (++batteryCounter >= 60)
    {
        batteryCounter = 0;
        // the battery saver asks isOnBattery here
        scenes->setBatterySaving (host.isOnBattery && host.isOnBattery());
    }

    const double now = nowMs();
    // The step is limited to 0.25 s, so after the program was held up for 2 s the scene time moves
    // on by 0.25 s and does not jump. It advances only while something plays.
    const double dt = juce::jlimit (0.0, 0.25, (now - previousTickMs) / 1000.0);
    previousTickMs = now;
    if (isPlaying())
        sceneSeconds += dt;

    // the automatic scene change and the scene-name note come here
    if (mode().isFullScreen() || ! isCompact (getHeight()))
        scenes->updateAutoScene (sceneSeconds, sceneArea.rhythm(), isPlaying());
    scenes->tickSceneName();

    // A track change is found by comparing keys on each tick, so newEntryStep runs once per
    // change, also when playback ends and the key becomes 0. During system sound the test waits
    // and catches up afterwards.
    if (! playback->isSystemSoundRunning() && core().engine().currentEntry() != lastEntryKey)
        newEntryStep (core().engine().currentEntry());

    scenes->tickLyrics();
    radioStatusText();
    trackPodcastProgress (false);
    updateMediaControlsState();
    remote->pollRemote();

    updateBitPerfect();
    // The save steps come last, so a save due in this tick includes what the steps above have
    // changed.
    deferredSaveStep();
    sessionSaveStep();
}

// Reads at most 64 blocks of 1024, that is 65536 samples, in one tick and stops as soon as the
// ring is empty. The limit keeps a fast writer from holding the message thread.
void MainComponent::drainMilkdropAudio()
{
    // the ring is drained even while another source feeds the view
    float block[1024];
    for (int i = 0; i < 64; ++i)
    {
        const int got = core().engine().readMono (block, (int) std::size (block));
        if (got <= 0)
            break;
        // While system sound runs, its samples reach the view through drainSystemAudio, so the
        // engine's are read and dropped to avoid mixing the two.
        if (! playback->isSystemSoundRunning())
            sceneArea.pushMilkdropAudio (block, got);
    }
}

// Decides whether a card hides the scene and leaves the compact forms when one is open, since a
// card needs the room of the normal window.
void MainComponent::updateCoveringCards()
{
    bool covered = false;
    for (auto* card : std::initializer_list<const juce::Component*> { &aboutCard, &helpCard, &flashWarningCard,
                                                                       &quickStartCard, &sceneBrowser, &crashCard,
                                                                       &hotkeyCard, &packsCard, &updateCard,
                                                                       &remoteCard, &exportCard })
        covered = covered || card->isVisible();

    // This card stays beside the scene where it can, so it counts as covering only when its panel
    // reaches over the scene's lower edge.
    if (sceneSettingsCard.isVisible())
    {
        // The panel keeps 12 px free above and below and is at most 314 px high. A card 400 high
        // with its bottom at 600 gives a height of 314 and a top at 274, which covers a scene
        // ending at 300.
        const int panelHeight = juce::jmin (sceneSettingsCard.getHeight() - 24, 314);
        const int panelTop = sceneSettingsCard.getBottom() - 12 - panelHeight;
        covered = covered || panelTop < sceneArea.getBottom();
    }
    sceneCovered = covered;
    // The settings card ends the compact forms even when it leaves the scene uncovered.
    if (covered || sceneSettingsCard.isVisible())
        leaveCompactModes();
}

void MainComponent::deferredSaveStep()
{
    if (! savePending)
        return;
    // Counts in timer ticks, starting from the value saveSoon has set. The flag is cleared before
    // saving, so a request made during saveAll starts a new countdown.
    if (--saveTicks <= 0)
    {
        savePending = false;
        saveAll();
    }
}

// Keeps the stored position fresh during playback without a settings change. It compares once
// every sessionSaveTicks ticks.
void MainComponent::sessionSaveStep()
{
    if (++sessionCounter < sessionSaveTicks)
        return;
    sessionCounter = 0;
    const auto& engine = core().engine();
    // Half a second of movement in either direction is needed: saved at 42.0 s, a track paused at
    // 42.3 s is not written again, one at 47 s is.
    if (engine.currentEntry() != 0 && std::abs (engine.positionSeconds() - sessionSavedPosition) > 0.5)
        saveSession();
}

// Brings all views to the new current entry; key 0, or a key no longer in the queue, clears them.
void MainComponent::newEntryStep (int64_t key)
{
    // Noted first, because timerCallback compares with it and would otherwise run this step again
    // on each tick.
    lastEntryKey = key;
    if (auto* meters = sceneArea.metersView())
        meters->reset();

    const auto* entry = core().queue().findById (key);
    // Without an entry an empty string is stored, not a null pointer, because currentPath reads
    // through the pointer unchecked.
    auto path = std::make_shared<juce::String> (entry != nullptr ? entry->path.getFullPathName() : juce::String());
    std::atomic_store (&currentFilePath, path);
    scenes->loadLyricsFor (entry != nullptr ? entry->path : juce::File());
    streamStatus->forgetStatusLine();

    lastFormat = core().engine().currentTrackInfo();
    const bool lossless = core::isLosslessCodec (lastFormat);
    // Only lossless formats can count as high resolution: 16 bit at 44100 Hz does not, 24 bit at
    // 44100 Hz or 16 bit at 96000 Hz does.
    const bool hiRes = lossless && (lastFormat.bitsPerSample > 16 || lastFormat.sampleRate > 48000.0);
    const double deviceRate = core().engine().getDeviceRate();
    juce::String rateNote;
    // The note appears only when the device runs at another rate than the track, for example 48000
    // against 44100. Differences below 0.5 Hz count as equal, and an unknown rate gives no note.
    if (deviceRate > 0.0 && lastFormat.sampleRate > 0.0 && std::abs (deviceRate - lastFormat.sampleRate) >= 0.5)
        rateNote = juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92 ")) + core::formatKilohertz (deviceRate);
    transport.setFormat (core::formatSampleInfo (lastFormat), rateNote, lossless, hiRes);

    if (entry != nullptr)
    {
        // An entry without a title shows its file name without the extension. The second line
        // joins artist and album, or shows the one that is there; the mini player gets the artist
        // alone.
        const auto title = entry->title.isNotEmpty() ? entry->title : entry->path.getFileNameWithoutExtension();
        auto second = entry->artist;
        if (entry->album.isNotEmpty())
            second = second.isNotEmpty() ? second + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + entry->album
                                         : entry->album;
        sceneArea.setTrack (title, second);
        miniPlayer.setTrack (title, entry->artist);
        stageBar.setTrack (title, second, core::formatSampleInfo (lastFormat));

        const auto picture = metadata->entryPicture (key);
        sceneArea.setCover (picture);
        miniPlayer.setCover (picture);
        publishNowPlaying (entry, picture);
    }
    else
    {
        sceneArea.setTrack ({}, {});
        sceneArea.setCover ({});
        miniPlayer.setTrack ({}, {});
        miniPlayer.setCover ({});
        stageBar.setTrack ({}, {}, {});
        stageBar.repaint();
        // With no entry in the engine, the queue's current row is still published; a current of -1
        // becomes row 0, and an empty queue publishes nothing.
        const int row = core().queue().entries.isEmpty() ? -1 : std::max (core().queue().current, 0);
        publishNowPlaying (row >= 0 ? &core().queue().entries.getReference (row) : nullptr, {});
    }
}

// Goes through all windows on the desktop, not just this one, because each uses the theme colours.
// timerCallback calls it for every step of a theme fade.
void MainComponent::repaintAllWindows()
{
    applyThemeColours (lookAndFeel);
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* window = juce::Desktop::getInstance().getComponent (i))
            window->repaint();
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    paintMainBackground (g, getLocalBounds(), transport);
}

void MainComponent::resized()
{
    syncLayoutHooks();
    layout.resized();
}

bool MainComponent::keyPressed (const juce::KeyPress& key) { return keys->keyPressed (key); }
void MainComponent::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) { keys->mouseWheelMove (wheel); }
bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files) { return KeyMap::isInterestedInFileDrag (files); }
void MainComponent::filesDropped (const juce::StringArray& files, int, int) { keys->filesDropped (files); }

//==============================================================================
// Handlers of the bar and panel callbacks.
void MainComponent::showQueueSide()
{
    // With the equalizer open the button brings up the list in its place, even if playlistOpen was
    // already true. Otherwise it switches the list on or off.
    core().settings().playlistOpen = equalizerOpen ? true : ! core().settings().playlistOpen;
    equalizerOpen = false;
    header.equalizerButton.setActive (false);
    header.queueButton.setActive (core().settings().playlistOpen);
    header.repaint();
    resized();
    saveSoon();
}

// Leaves playlistOpen as it is, so closing the equalizer brings back the earlier state of the side
// list.
void MainComponent::toggleEqualizer()
{
    equalizerOpen = ! equalizerOpen;
    header.equalizerButton.setActive (equalizerOpen);
    header.repaint();
    resized();
    saveSoon();
}

// Moving the bar also ends mute.
void MainComponent::setVolumeFromBar (float value)
{
    core().settings().volume = value;
    core().settings().muted = false;
    // The output gets a level from 0 to 1: 1.3 becomes 1.0, and a value that is not finite becomes
    // 0, so it cannot reach the sound.
    const float level = std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;
    core().engine().getOutputStage().setVolume (level, false);
    transport.setVolume (value, false);
    saveSoon();
}

// The volume setting is left alone, so ending mute returns to the earlier level.
void MainComponent::toggleMute()
{
    core().settings().muted = ! core().settings().muted;
    core().engine().getOutputStage().setVolume (core().settings().volume, core().settings().muted);
    transport.setVolume (core().settings().volume, core().settings().muted);
    saveSoon();
}

void MainComponent::cycleRepeat()
{
    // Goes through 0, 1, 2 and back to 0. The queue has its own copy of the mode, which must
    // follow before the next track is asked for.
    core().settings().repeat = (core().settings().repeat + 1) % 3;
    core().queue().repeat = core().settings().repeat;
    transport.setRepeat (core().settings().repeat);
    askNextForCurrent();
    saveSoon();
}

void MainComponent::toggleShuffle()
{
    core().settings().shuffle = ! core().settings().shuffle;
    // setShuffle is called only when the queue differs, so an order already in use is not made
    // anew.
    if (core().queue().shuffle != core().settings().shuffle)
        core().queue().setShuffle (core().settings().shuffle);
    transport.shuffleButton.setActive (core().settings().shuffle);
    transport.shuffleButton.repaint();
    // The next track depends on the play order, so it is asked for after the queue has changed.
    askNextForCurrent();
    saveSoon();
}

// Asks for the following track again after repeat or shuffle has changed, because an earlier
// answer may no longer fit. Key 0 means that nothing is playing, and then there is nothing to
// follow.
void MainComponent::askNextForCurrent()
{
    if (const auto current = core().engine().currentEntry(); current != 0)
        onNeedNext (current);
}

void MainComponent::toggleStageTitle()
{
    core().settings().fullScreenTitle = ! core().settings().fullScreenTitle;
    stageBar.setMode (core().settings().fullScreenTitle);
    // The bar's new mode can need another layout, so the component is laid out again.
    resized();
    saveSoon();
}

//==============================================================================
// Session record, track metadata, now playing and stream status: forwards.
void MainComponent::sessionRecord() { sessionRecorder->sessionRecord(); }
void MainComponent::restoreSessionPosition() { sessionRecorder->restoreSessionPosition(); }
void MainComponent::requestMetadata() { metadata->requestMetadata(); }
void MainComponent::applyMetadata (int64_t key, const core::TrackTags& tags, double seconds,
                                   const juce::String& formatText, double sampleRate)
{
    metadata->applyMetadata (key, tags, seconds, formatText, sampleRate);
}
void MainComponent::applyTrackEqualizer (int64_t key) { metadata->applyTrackEqualizer (key); }
void MainComponent::forgetMetadataRequest (int64_t key) { metadata->forgetMetadataRequest (key); }
void MainComponent::onQueueChanged() { metadata->onQueueChanged(); }
void MainComponent::setAlwaysOnTop (bool on) { nowPlaying->setAlwaysOnTop (on); }
void MainComponent::setLanguage (const juce::String& code) { nowPlaying->setLanguage (code); }
void MainComponent::updateTexts() { nowPlaying->updateTexts(); }
void MainComponent::publishNowPlaying (const core::QueueEntry* entry, const juce::Image& picture)
{
    nowPlaying->publishNowPlaying (entry, picture);
}
void MainComponent::updateMediaControlsState() { nowPlaying->updateMediaControlsState(); }
void MainComponent::setMediaControls (std::unique_ptr<platform::MediaControls> controls)
{
    nowPlaying->setMediaControls (std::move (controls));
}
void MainComponent::radioStatusText() { streamStatus->radioStatusText(); }
juce::String MainComponent::translateRadioReason (const juce::String& reason)
{
    return StreamStatus::translateRadioReason (reason);
}
void MainComponent::onStreamError (const juce::String& link, const juce::String& reason)
{
    streamStatus->onStreamError (link, reason);
}
void MainComponent::onOpenFailed (const juce::File& file) { streamStatus->onOpenFailed (file); }
void MainComponent::clearRadioState() { streamStatus->clearRadioState(); }

void MainComponent::saveSession()
{
    sessionRecorder->saveSession();
    // Copied from the recorder after each save, because sessionSaveStep measures the movement
    // since the last save from this value.
    sessionSavedPosition = sessionRecorder->lastSavedPosition();
}

} // namespace tavelin
