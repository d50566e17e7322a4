#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace tavelin::core
{

/** The per-user data folder: the user's application-data folder ($XDG_CONFIG_HOME, else ~/.config) followed by
    "HOLLOWMERESTANE/TAVELIN". Only computes the path; the first save into it creates the folder (mode 0700). */
juce::File dataFolder();

/** Title positions of the video export: 0 "bottom_left", 1 "bottom_centre", 2 "top_left", 3 "top_centre", 4 "off".
    Unknown codes give "bottom_left", unknown names (compared exactly) give 0. */
juce::String textPositionName (int code);
int parseTextPosition (const juce::String& name);

/** Every user setting with its default, kept in "TAVELIN.settings.json" in the data folder.

    Each field is stored under the key of its own name. Reading is forgiving key by key: a missing key, a value of
    the wrong JSON type or an unusable value leaves that field at its default and never disturbs the others;
    numbers are clamped to their range and texts cut to their length. The record is a plain value, copied and
    assigned as a whole; the main component owns one and uses it on the message thread only. */
struct AppSettings
{
    static constexpr int64_t maxFileBytes = 1 << 20; ///< larger files are not read (exactly 1 MiB still is)
    static constexpr int maxFavouriteScenes = 512;
    static constexpr int eqBandCount = 10;

    juce::String language;                       ///< interface language code; empty follows the user's locale
    float volume = 0.8f;
    bool muted = false;
    bool eqOn = false;
    std::array<float, eqBandCount> eqGains {};   ///< dB, -12..12
    float eqPreamp = 0.0f;                       ///< dB, -24..12
    bool eqAutoPreamp = true;
    juce::String eqPreset { "Flat" };
    juce::var eqExtras;                          ///< the current equalizer setting as a preset object, or void
    int normalise = 1;                           ///< 0 off, 1 by track, 2 by album
    float targetLufs = -18.0f;
    int ditherBits = 0;                          ///< 0 (float output), 16 or 24
    bool shuffle = false;
    int repeat = 0;                              ///< 0 off, 1 the whole queue, 2 this track
    float crossfadeSeconds = 0.0f;               ///< 0 plays gaplessly
    int crossfeed = 0;                           ///< 0 off, 1 light, 2 medium, 3 strong
    juce::String scene { "galaxy" };
    bool flashLimiter = true;
    int fps = 60;
    bool titleOverScene = true;
    int meterView = 0;                           ///< 0 scene, 1 spectrum, 2 VU, 3 loudness
    bool vuStudio = false;
    bool showLyrics = true;
    bool milkdropWarningShown = false;
    juce::String milkdropFolder;
    float sceneVibrance = 0.7f;
    float sceneHuePreserve = 0.75f;
    bool sceneOled = true;
    int coverColours = 0;
    juce::String skin { "classic" };
    juce::String wallpaperDisplay;
    bool wallpaperParallax = true;
    bool wallpaperMusic = false;
    bool wallpaperLight = true;
    int autoScene = 0;
    float transitionSeconds = 1.5f;
    int batterySaver = 0;
    int sceneMood = 0;
    bool scenesNoticeShown = false;
    juce::StringArray favouriteScenes;
    bool autoSceneFavourites = false;
    int autoSceneMood = 0;
    bool sceneNameToast = true;
    bool alwaysOnTop = false;
    bool minimiseToTray = false;
    bool closeToTray = false;
    juce::String trayHotkey { "Ctrl+Shift+M" };
    bool trayHotkeyChosen = false;
    bool exclusiveMode = false;
    bool systemTitleBar = false;
    bool fullScreenTitle = true;
    bool crashAsk = true;
    bool updateAutoCheck = true;
    juce::String updateLastCheck;                ///< "%Y-%m-%d" of the last verified update list
    juce::String updateSkipVersion;
    bool phoneRemote = false;
    juce::String phoneRemoteToken;               ///< 32 lower-case hex digits, or empty
    juce::String window;                         ///< the main window's bounds
    bool playlistOpen = true;
    juce::String lastFolder;
    bool quickStartSeen = false;
    juce::String exportProfile { "youtube1080" };
    int exportFps = 60;                          ///< 30 or 60
    juce::String exportFolder;
    juce::String exportLength;                   ///< empty, "whole", "60", "30" or "15"
    juce::String exportStart { "best" };         ///< "best", "start" or "current"
    juce::String exportSound { "source" };       ///< "source", "own" or "silent"
    bool exportRights = false;
    bool exportTitle = true;
    bool exportArtist = true;
    juce::String exportTextPosition { "bottom_left" };
    bool exportEqualizer = false;
    bool exportCrisp = true;
    bool exportEndCard = false;
    juce::var radioStations;                     ///< the station list's array, kept as read, or void

    /** The settings file in the data folder. */
    static juce::File defaultFile();

    /** Reads a settings file. A missing file, a folder in its place, a file over maxFileBytes, malformed JSON or a
        top level that is not an object give the defaults without a message. A file that exists but cannot be used
        is first kept as "<name>.bad" beside it, so that the next save does not destroy what the user had. */
    static AppSettings load (const juce::File& file);

    /** Applies a parsed settings object over the defaults; anything but an object gives the defaults. */
    static AppSettings fromVar (const juce::var& json);

    /** The settings object: "version" 1 first, then every key in the file's order; "eqExtras" only while it holds
        an object and "radioStations" only while it holds an array. */
    juce::var toVar() const;

    /** The multi-line JSON text with CR LF line ends, as the file holds it. */
    juce::String toFileText() const;

    /** Writes the file through a temporary file in the same folder that then replaces it (folder 0700, file 0600).
        False when it could not be written; the old file then stays as it was. */
    bool save (const juce::File& file) const;

    bool operator== (const AppSettings& other) const;
    bool operator!= (const AppSettings& other) const { return ! operator== (other); }
};

/** Turns every line feed that has no carriage return in front into CR LF. */
juce::String withCrLfLineEnds (const juce::String& text);

} // namespace tavelin::core
