#pragma once

#include "Source/UI/Cards/AboutOverlay.h"
#include "Source/UI/Cards/CrashCard.h"
#include "Source/UI/Cards/ExportCard.h"
#include "Source/UI/Cards/FlashWarningCard.h"
#include "Source/UI/Cards/HelpOverlay.h"
#include "Source/UI/Cards/HotkeyCard.h"
#include "Source/UI/Cards/PacksCard.h"
#include "Source/UI/Cards/QuickStartCard.h"
#include "Source/UI/Cards/RemoteCard.h"
#include "Source/UI/Cards/SceneSettingsCard.h"
#include "Source/UI/Cards/UpdateCard.h"
#include "Source/UI/Chrome/HeaderBar.h"
#include "Source/UI/Chrome/MiniPlayer.h"
#include "Source/UI/Chrome/StageBar.h"
#include "Source/UI/Chrome/TransportBar.h"
#include "Source/UI/Chrome/WindowControls.h"
#include "Source/UI/Panels/EqPanel.h"
#include "Source/UI/Panels/LibraryPanel.h"
#include "Source/UI/Panels/PlaylistPanel.h"
#include "Source/UI/Scenes/SceneArea.h"
#include "Source/UI/Scenes/SceneBrowser.h"
#include "Source/UI/Scenes/SceneToast.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Source/UI/Main/Dialogs.h"
#include "Source/UI/Main/ExclusiveOutput.h"
#include "Source/UI/Main/GearMenu.h"
#include "Source/UI/Main/GlassDeck.h"
#include "Source/UI/Main/LibraryActions.h"
#include "Source/UI/Main/MainLayout.h"
#include "Source/UI/Main/NowPlaying.h"
#include "Source/UI/Main/CardActions.h"
#include "Source/UI/Main/ExportActions.h"
#include "Source/UI/Main/KeyMap.h"
#include "Source/UI/Main/QueuePlayback.h"
#include "Source/UI/Main/SessionRecord.h"
#include "Source/UI/Main/StreamStatus.h"
#include "Source/UI/Main/SystemSound.h"
#include "Source/UI/Main/TrackMetadata.h"
#include "Source/UI/Main/SceneControl.h"
#include "Source/UI/Main/SceneDisplay.h"
#include "Source/UI/Main/ScenePacks.h"
#include "Source/UI/Main/PlaylistActions.h"
#include "Source/UI/Main/PlayerCore.h"
#include "Source/UI/Main/PodcastActions.h"
#include "Source/UI/Main/StationActions.h"
#include "Source/UI/Main/RemoteControl.h"
#include "Source/UI/Main/SleepTimer.h"
#include "Source/UI/Main/SmartQueue.h"
#include "Source/UI/Main/StartupChecks.h"
#include "Source/UI/Main/WallpaperActions.h"
#include "Source/UI/Theme/TavelinLookAndFeel.h"

#include "Source/Core/Eq/EqLibrary.h"
#include "Source/Core/Format/TrackFormat.h"
#include "Source/Core/Library/Favourites.h"
#include "Source/Core/Library/LibraryIndex.h"
#include "Source/Core/Library/LibraryScanner.h"
#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Library/SmartPlaylist.h"
#include "Source/Core/Loudness/LoudnessCache.h"
#include "Source/Core/Loudness/LoudnessScanner.h"
#include "Source/Core/Playback/ExactOutput.h"
#include "Source/Core/Playback/MeterTap.h"
#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/Core/Settings/SessionState.h"
#include "Source/Core/Tags/TrackTags.h"
#include "Source/Platform/MediaCommand.h"
#include "Source/Platform/MediaControls.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <utility>

namespace tavelin
{
namespace test
{
class MainTestRig;
}

/** The content of the main window. It owns every panel, bar and card of the window and every core object of the
    player, wires them together with callbacks, and runs the 33 ms interface timer. The work lives in parts under
    Source/UI/Main, each built over references to what it needs and speaking back through callbacks set here.
    Message thread only. */
class MainComponent : public juce::Component,
                      public juce::FileDragAndDropTarget,
                      public juce::Timer
{
public:
    MainComponent();
    ~MainComponent() override;

    /** The header's height; the window's own title bar is this strip. */
    static constexpr int headerHeight = 44;
    static constexpr int timerIntervalMs = 33;
    static constexpr int saveDelayTicks = 30;
    static constexpr int sessionSaveTicks = 150;

    /** The player's model objects. */
    PlayerCore& core() noexcept { return playerCore; }
    const PlayerCore& core() const noexcept { return playerCore; }

    //==============================================================================
    /** What the main window does for the component; an empty hook does nothing (isOnBattery: the platform's
        power state unless the window sets its own). */
    struct WindowHooks
    {
        std::function<void()> minimiseWindow;
        std::function<void()> toggleMaximised;
        std::function<void()> closeWindow;
        std::function<void()> showWindowMenu;
        std::function<void (bool)> setMiniPlayerWindow;
        std::function<void (bool)> setWindowFullScreen;
        std::function<juce::String()> windowBounds;
        std::function<bool()> isOnBattery;
        std::function<void (bool)> setWindowAlwaysOnTop;
        std::function<void()> trayOptionsChanged;
        std::function<std::pair<bool, bool>()> hotkeyState;
        std::function<void()> wallpaperStateChanged;
    };
    void setWindowHooks (WindowHooks hooks);
    const WindowHooks& windowHooks() const noexcept { return host; }

    /** The window's form: full screen, the mini player, the session's requests, the hidden scenes. */
    WindowMode& mode() noexcept { return layout.windowMode(); }
    const WindowMode& mode() const noexcept { return layout.windowMode(); }
    /** Takes the forms the session asked for, once the window is on screen: full screen, else the mini player. */
    void applyPendingWindowMode();
    bool hasOwnTitleBar() const noexcept { return ownTitleBar; }

    //==============================================================================
    // Data files of the per-user data folder.
    static juce::File eqPresetsFile();
    static juce::File favouritesFile();
    static juce::File libraryFile();
    static juce::File loudnessFile();
    static juce::File audioDeviceFile();
    static juce::File sessionFile();
    static juce::File queueFile();
    static juce::File settingsFile();
    static juce::File playlistsFolderOf();

    //==============================================================================
    // Session record, track metadata, now playing and stream status.
    void sessionRecord();
    void saveSession();
    void restoreSessionPosition();
    void requestMetadata();
    void applyMetadata (int64_t key, const core::TrackTags& tags, double seconds, const juce::String& formatText,
                        double sampleRate);
    void applyTrackEqualizer (int64_t key);
    void forgetMetadataRequest (int64_t key);
    void onQueueChanged();
    void setAlwaysOnTop (bool on);
    void setLanguage (const juce::String& code);
    void updateTexts();
    void publishNowPlaying (const core::QueueEntry* entry, const juce::Image& picture);
    void updateMediaControlsState();
    void setMediaControls (std::unique_ptr<platform::MediaControls> controls);
    void radioStatusText();
    static juce::String translateRadioReason (const juce::String& reason);
    void onStreamError (const juce::String& link, const juce::String& reason);
    void onOpenFailed (const juce::File& file);
    void clearRadioState();
    /** Shift+F: the scene on screen in or out of the favourite scenes. */
    void toggleSceneFavourite();
    void showQuickStart();
    void showHotkeyCard();
    /** The hotkey card's choice; answers (registered, taken by another program). */
    std::pair<bool, bool> setTrayHotkey (const juce::String& text);

    /** Whether the window draws its own title bar: the header then shows its window buttons. */
    void setOwnTitleBar (bool own);
    /** The header's maximise button shows the restore form while the window is maximised. */
    void setMaximised (bool isMaximised);
    /** Fills the caption part of the window's hit map from the header. */
    void captionArea (WindowHitMap& map) const;

    juce::String nowPlayingTitle() const;
    /** The tray menu's and the media keys' commands. */
    void handleMediaCommand (platform::MediaCommand command);

    //==============================================================================
    // The live wallpaper.
    juce::PopupMenu buildWallpaperMenu() { return wallpaper->buildWallpaperMenu(); }
    bool startWallpaper() { return wallpaper->startWallpaper(); }
    void stopWallpaper() { wallpaper->stopWallpaper(); }
    void setWallpaperDisplay (const juce::String& key) { wallpaper->setWallpaperDisplay (key); }
    void setWallpaperParallax (bool on) { wallpaper->setWallpaperParallax (on); }
    void setWallpaperMusic (bool on) { wallpaper->setWallpaperMusic (on); }
    void setWallpaperLight (bool on) { wallpaper->setWallpaperLight (on); }
    void applyWallpaperMusic() { wallpaper->applyWallpaperMusic(); }
    void setWallpaperAutostart (bool currentlyOn) { wallpaper->setWallpaperAutostart (currentlyOn); }

    //==============================================================================
    // Scenes, looks and the gear menu.
    juce::PopupMenu buildMenu() { return gearMenu->buildMenu(); }
    void openGearMenu() { gearMenu->openGearMenu(); }
    void showAudioSettings() { gearMenu->showAudioSettings(); }
    void setCrossfeed (int level) { gearMenu->setCrossfeed (level); }
    void setNormalisation (int mode) { gearMenu->setNormalisation (mode); }
    void setDither (int bits) { gearMenu->setDither (bits); }
    void toggleFlashLimiter() { gearMenu->toggleFlashLimiter(); }
    void setFrameRate (int framesPerSecond) { gearMenu->setFrameRate (framesPerSecond); }
    void toggleTitleOverScene() { gearMenu->toggleTitleOverScene(); }
    void setMeterView (int mode) { gearMenu->setMeterView (mode); }
    void toggleSystemTitleBar() { gearMenu->toggleSystemTitleBar(); }
    void stepScene (int direction) { scenes->stepScene (direction); }
    void selectScene (const juce::String& key) { scenes->selectScene (key); }
    void switchScene (const juce::String& key) { scenes->switchScene (key); }
    void showMilkdrop() { scenes->showMilkdrop(); }
    void milkdropFailed (const juce::String& reason) { scenes->milkdropFailed (reason); }
    void reloadScenePacks() { packs->reloadScenePacks(); }
    void packsChanged() { packs->packsChanged(); }
    void retryDisabledScenes() { packs->retryDisabledScenes(); }
    void showScenePacks() { packs->showScenePacks(); }
    void installPack (const juce::File& file) { packs->installPack (file); }
    static core::SceneTrialLog& trialLogFor (const juce::File& packsFolder) { return core::trialLogFor (packsFolder); }
    void openSceneBrowser() { scenes->openSceneBrowser(); }
    void openSceneSettings() { scenes->openSceneSettings(); }
    void applySceneSettings() { scenes->applySceneSettings(); }
    void setBatterySaving (bool onBattery) { scenes->setBatterySaving (onBattery); }
    void selectSkin (int skin) { scenes->selectSkin (skin); }
    void refreshLookAndFeel() { scenes->refreshLookAndFeel(); }
    void toggleLyrics() { scenes->toggleLyrics(); }
    void updateLyricLine (double seconds) { scenes->updateLyricLine (seconds); }
    void refreshMilkdropPresets() { scenes->refreshMilkdropPresets(); }
    void chooseMilkdropFolder() { scenes->chooseMilkdropFolder(); }
    bool updateAutoScene (double seconds, const core::Rhythm& rhythm, bool playing)
    {
        return scenes->updateAutoScene (seconds, rhythm, playing);
    }
    void announceScene (const juce::String& key, bool waitForPhrase) { scenes->announceScene (key, waitForPhrase); }
    void showSceneName() { scenes->showSceneName(); }

    //==============================================================================
    // The scene on another display and the window options.
    juce::PopupMenu buildDisplayMenu() { return sceneDisplay->buildDisplayMenu(); }
    bool moveSceneToDisplay (const juce::String& key) { return sceneDisplay->moveSceneToDisplay (key); }
    void bringSceneBack() { sceneDisplay->bringSceneBack(); }
    void checkSceneDisplay() { sceneDisplay->checkSceneDisplay(); }
    juce::PopupMenu buildWindowMenu() { return sceneDisplay->buildWindowMenu(); }

    //==============================================================================
    // Playing from the queue.
    void playIndex (int index, double startSeconds, bool playing, bool keepFailureCount, bool keepShuffleOrder);
    void togglePlayPause();
    void nextTrack();
    void previousTrack();
    void toggleFavourite (const core::Favourite& favourite);
    void setPlayButtons (bool playing);
    bool isPlaying() const;
    /** The "Sound of this PC" source reports that it started or stopped. */
    void setSystemSoundRunning (bool running);
    void openFiles (const juce::Array<juce::File>& files, bool play);

    //==============================================================================
    // Exclusive output and "Sound of this PC".
    bool isExclusiveActive() const { return exclusive->isExclusiveActive(); }
    void setExclusiveMode (bool on) { exclusive->setExclusiveMode (on); }
    void switchExclusiveRate (double rate) { exclusive->switchExclusiveRate (rate); }
    double fileSampleRate (const core::QueueEntry& entry) { return exclusive->fileSampleRate (entry); }
    /** The bit-perfect check of a timer tick. */
    void updateBitPerfect();
    void startSystemSound() { systemSound->startSystemSound(); }
    void stopSystemSound() { systemSound->stopSystemSound(); }
    bool systemSoundRunning() const { return systemSound->systemSoundRunning(); }
    void showSystemNowPlaying (const core::NowPlaying& record) { systemSound->showSystemNowPlaying (record); }
    void reportSystemSoundError (const juce::String& reason) { systemSound->reportSystemSoundError (reason); }
    int nowPlayingVersion() const { return systemSound->nowPlayingVersion(); }

    //==============================================================================
    // Library folders, files and the Trash.
    void confirm (const juce::String& title, const juce::String& message, const juce::String& button,
                  std::function<void()> onOk) { dialogs.confirm (title, message, button, std::move (onOk)); }
    void addLibraryFolder (const juce::File& folder) { library->addLibraryFolder (folder); }
    void rescanLibrary() { library->rescanLibrary(); }
    void showLibrary (bool libraryPage) { library->showLibrary (libraryPage); }
    void addWithChooser (bool folder) { library->addWithChooser (folder); }
    void addToQueueAndPlay (const juce::Array<juce::File>& files, bool play) { library->addToQueueAndPlay (files, play); }
    void askDeleteFiles (const juce::Array<juce::File>& files) { library->askDeleteFiles (files); }
    int moveFilesToRecycleBin (const juce::Array<juce::File>& files) { return library->moveFilesToRecycleBin (files); }
    void onTrackStarted (int64_t entryKey);
    void onNeedNext (int64_t entryKey);
    core::TrackRequest trackRequest (int index) const;
    float trackGain (const core::QueueEntry& entry) const;

    //==============================================================================
    // Playlists, smart playlists and the sleep timer.
    juce::PopupMenu buildPlaylistsMenu() { return playlistActions->buildPlaylistsMenu(); }
    void askText (const juce::String& title, const juce::String& prompt, const juce::String& initial,
                  const juce::String& button, PlaylistActions::TextAction action)
    {
        playlistActions->askText (title, prompt, initial, button, std::move (action));
    }
    void showNote (const juce::String& title, const juce::String& text) { playlistActions->showNote (title, text); }
    int saveQueueAs (const juce::String& name, bool replace) { return playlistActions->saveQueueAs (name, replace); }
    bool openSavedPlaylist (const juce::String& name, bool replace, bool play)
    {
        return playlistActions->openSavedPlaylist (name, replace, play);
    }
    juce::String importPlaylist (const juce::File& file) { return playlistActions->importPlaylist (file); }
    bool storeSmartPlaylist (const core::SmartPlaylist& playlist, const juce::String& previous)
    {
        return smartQueue->storeSmartPlaylist (playlist, previous);
    }
    bool openSmartPlaylist (const juce::String& name) { return smartQueue->openSmartPlaylist (name); }
    void refreshOpenSmartPlaylist() { smartQueue->refreshOpenSmartPlaylist(); }
    double nowSeconds() const { return smartQueue->nowSeconds(); }
    juce::PopupMenu buildSleepMenu() { return sleepTimer->buildSleepMenu(); }
    bool setSleepTimer (int minutes) { return sleepTimer->setSleepTimer (minutes); }
    void tickSleepTimer() { sleepTimer->tickSleepTimer(); }
    void stopSleepTimer (bool pause) { sleepTimer->stopSleepTimer (pause); }
    void setCrossfade (double seconds) { sleepTimer->setCrossfade (seconds); }

    //==============================================================================
    // Stations and podcasts.
    void playStation (int index) { stationActions->playStation (index); }
    bool nextStation (int step) { return stationActions->nextStation (step); }
    void askStation (int index, const juce::String& name, const juce::String& link, const juce::String& message)
    {
        stationActions->askStation (index, name, link, message);
    }
    void chooseStationList() { stationActions->chooseStationList(); }
    core::ImportResult importStationList (const juce::File& file) { return stationActions->importStationList (file); }
    void refreshStations() { stationActions->refreshStations(); }
    int addStation (const juce::String& name, const juce::String& link)
    {
        return stationActions->addStation (name, link);
    }
    void refreshPodcast (int index, bool force) { podcastActions->refreshPodcast (index, force); }
    void askPodcast (const juce::String& link, const juce::String& message)
    {
        podcastActions->askPodcast (link, message);
    }
    void playEpisode (int podcast, int episode, bool play) { podcastActions->playEpisode (podcast, episode, play); }
    void trackPodcastProgress (bool force) { podcastActions->trackPodcastProgress (force); }
    void recordEpisodePosition (int64_t key, double position, double length)
    {
        podcastActions->recordEpisodePosition (key, position, length);
    }
    static juce::File episodePath (const core::Podcast& podcast, const core::PodcastEpisode& episode)
    {
        return PodcastActions::episodePath (core::dataFolder(), podcast, episode);
    }

    //==============================================================================
    // Layout.
    void setFullScreen (bool on);
    void setMiniPlayer (bool on);
    void setCursorTree (juce::Component& component, const juce::MouseCursor& cursor);

    //==============================================================================
    // Saving, compact modes, the timer.
    /** Asks for a save of everything about one second from now; requests within that time make one save. */
    void saveSoon();
    void saveAll();
    /** Before a card opens: leaves full screen, then the mini player. */
    void leaveCompactModes();
    /** The daily update check; the application calls it once, after the main window exists. */
    void checkForUpdatesAtStart() { startup->checkForUpdatesAtStart(); }
    /** "Check for updates...". */
    void checkForUpdates() { startup->checkForUpdates(); }
    /** The crash card's "Send". */
    void sendNewestCrashReport() { startup->sendNewestCrashReport(); }
    /** "Phone remote...". */
    void showRemoteCard() { remote->showRemoteCard(); }
    /** "Export video..." and a queue row's export: the card for that entry, else the playing or last one. */
    void openExportCard (std::optional<int64_t> entryId = std::nullopt) { exports->openExportCard (entryId); }
    /** Writes the shown palette into the look and feel and repaints every window of the program. */
    void repaintAllWindows();

    bool isSavePending() const noexcept { return savePending; }
    int64_t lastSeenEntry() const noexcept { return lastEntryKey; }
    /** The last seen key that makes the next tick run the new-entry step: no entry has it, and no station either
        (stations count down from -1, so -1 would skip the first station's step). */
    static constexpr int64_t forcedEntryKey = std::numeric_limits<int64_t>::min();
    /** Makes the next tick run the new-entry step (after metadata arrived, after a track started). */
    void forceNewEntryStep() noexcept { lastEntryKey = forcedEntryKey; }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void timerCallback() override;

private:
    //==============================================================================
    // Members in the order of construction.
    TavelinLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltips { nullptr, 700 };
    PlayerCore playerCore;
    std::unique_ptr<VisualEngine> visualEngine = std::make_unique<VisualEngine>();
    std::unique_ptr<core::MeterTap> meterTap = std::make_unique<core::MeterTap> (*visualEngine);
    HeaderBar header;
    SceneArea sceneArea;
    GlassDeck glassDeck;
    TransportBar transport;
    MiniPlayer miniPlayer;
    StageBar stageBar;
    PlaylistPanel queuePanel { playerCore.queue() };
    LibraryPanel libraryPanel { playerCore.queue(), playerCore.favourites() };
    bool libraryOpen = false;
    std::unique_ptr<EqPanel> eqPanel;
    AboutOverlay aboutCard;
    HelpOverlay helpCard;
    FlashWarningCard flashWarningCard;
    QuickStartCard quickStartCard;
    SceneBrowser sceneBrowser;
    SceneSettingsCard sceneSettingsCard;
    SceneToast toast;
    HotkeyCard hotkeyCard;
    CrashCard crashCard;
    PacksCard packsCard { playerCore.packStore() };
    UpdateCard updateCard;
    RemoteCard remoteCard;
    ExportCard exportCard;
    bool equalizerOpen = false;
    core::SessionState session;
    juce::Random random;
    juce::File playlistsFolder;

    // The parts the work lives in.
    std::unique_ptr<QueuePlayback> playback; // made with the engine
    std::unique_ptr<TrackMetadata> metadata;
    std::unique_ptr<SessionRecord> sessionRecorder;
    std::unique_ptr<NowPlaying> nowPlaying;
    std::unique_ptr<StreamStatus> streamStatus;
    Dialogs dialogs { *this };
    std::unique_ptr<LibraryActions> library; // made with the library scanner
    std::unique_ptr<SceneControl> scenes; // made by wireScenes
    std::unique_ptr<ScenePacks> packs; // made by wireScenes, over the pack store and its card
    std::unique_ptr<GearMenu> gearMenu; // made by wireScenes, with the engine
    std::unique_ptr<PlaylistActions> playlistActions; // saved playlists, import, export and the notes
    std::unique_ptr<SmartQueue> smartQueue; // made with the engine
    std::unique_ptr<SleepTimer> sleepTimer; // made with the engine
    std::unique_ptr<StartupChecks> startup; // the update card's hooks and the crash-report offer
    std::unique_ptr<RemoteControl> remote; // the phone remote's server, code, addresses and commands
    WallpaperWindow wallpaperWindow; // gone before the engine host, whose hub channel it holds
    std::unique_ptr<WallpaperActions> wallpaper;
    std::unique_ptr<StationActions> stationActions; // the station list, its form and import
    std::unique_ptr<PodcastActions> podcastActions; // the podcasts page, feed reads and episode positions
    std::unique_ptr<ExportActions> exports; // the export card's saved options and its opening
    std::unique_ptr<ExclusiveOutput> exclusive; // made before the device opens
    std::unique_ptr<SystemSound> systemSound; // made with the engine and the meter tap

    MainLayout layout;

    // keys, wheel and drops; what the cards report (both made at the card-callback step)
    std::unique_ptr<KeyMap> keys;
    std::unique_ptr<CardActions> cards;
    std::unique_ptr<SceneDisplay> sceneDisplay; // the scene window, its placeholder and the window menu

    // construction steps that need more than a few lines
    void restoreQueue();
    void restoreSession();
    void applyStartSettings();
    void showFirstRunCards();
    void setUpUpdates();
    void setUpRemote();
    void checkCrashReports();

    // the interface timer's steps that live here
    void newEntryStep (int64_t key);
    void drainMilkdropAudio();
    void updateCoveringCards();
    void deferredSaveStep();
    void sessionSaveStep();

    /** The file the engine plays, as the interface timer last saw it (any thread). */
    juce::String currentPath() const;
    void syncLayoutHooks();
    void showQueueSide();
    void toggleEqualizer();
    void setVolumeFromBar (float value);
    void toggleMute();
    void cycleRepeat();
    void toggleShuffle();
    void toggleStageTitle();
    void askNextForCurrent();

    // wiring, one function per group of callbacks
    void wireEngine();
    void wireLoudness();
    void wireBars();
    void wirePlaybackViews();
    void wireTrackMetadata();
    void wireSessionRecord();
    void wireNowPlaying();
    void wireStreamStatus();
    void wireLibrary();
    void wireScenes();
    void wireKeyMap();
    void wireCardActions();
    void wirePlaylists();
    void wireAcrossParts();
    void wireSceneDisplay();
    void wireWallpaper();
    void wireStations();
    void wirePodcasts();
    void wireExport();
    void openOutput();
    void wireOutput();

    WindowHooks host; ///< the main window's side
    bool ownTitleBar = false;

    // deferred save and tick counters
    bool savePending = false;
    int saveTicks = 0;
    int sessionCounter = 0;
    double sessionSavedPosition = -1.0;
    int batteryCounter = 1000;
    int64_t lastEntryKey = 0;
    core::TrackFormat lastFormat;
    std::shared_ptr<juce::String> currentFilePath = std::make_shared<juce::String>();
    double sceneSeconds = 0.0;
    double previousTickMs = 0.0;
    bool sceneCovered = false;

    // the tests reach the bars, cards and parts through their rig
    friend class test::MainTestRig;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace tavelin
