#pragma once

#include "Source/UI/Main/PlayState.h"

#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/Platform/MediaControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace tavelin
{

using EncodedCover = platform::EncodedCover;

/** What the program tells the outside world about the playing track, and how it answers the outside controls:
    the window title and tray tip, the system media controls (track, state, position, button tips), the media
    commands that come back, always on top, and the switch of the interface language.

    Owns the media controls once the window hands them over. Everything else it reaches through the callbacks
    below; an unset callback does nothing. Message thread only. */
class NowPlaying
{
public:
    /** `owner` is the window's content: it takes the program's name and is repainted after a language switch;
        the play state's resume point names the window while nothing plays. */
    NowPlaying (core::PlaybackEngine& engine, core::Playlist& queue, core::AppSettings& settings,
                const PlayState& play, juce::Component& owner);
    ~NowPlaying();

    /** Longest window title, in characters. */
    static constexpr int maxTitleLength = 120;
    /** Longest side of a cover handed to the media controls, in pixels. */
    static constexpr int maxCoverSide = 512;

    /** "Title - Artist | TAVELIN" of the playing entry (else of the entry the last session stopped at), cut to
        120 characters; "TAVELIN" when there is none or it has no title. */
    juce::String nowPlayingTitle() const;

    void setAlwaysOnTop (bool on);
    void setLanguage (const juce::String& code);
    /** Retranslates every visible text. */
    void updateTexts();

    /** Hands title, artist, album and cover to the media controls, unless they equal what was sent last. The
        entry may be null (nothing plays), the picture invalid. */
    void publishNowPlaying (const core::QueueEntry* entry, const juce::Image& picture);
    /** The record publishNowPlaying builds: the cover scaled to at most 512 px and encoded as JPEG. */
    static EncodedCover encodeNowPlaying (const core::QueueEntry* entry, const juce::Image& picture);
    /** The record last published; null before the first. */
    const EncodedCover* publishedRecord() const noexcept { return hasPublished ? &published : nullptr; }

    /** Sends the playback state when it changed and the position every call. */
    void updateMediaControlsState();
    void handleMediaCommand (platform::MediaCommand command);
    /** Replaces the media controls (null removes them) and brings the new ones up to date. */
    void setMediaControls (std::unique_ptr<platform::MediaControls> controls);
    platform::MediaControls* mediaControls() const { return controls.get(); }

    /** Deletes the controls early in the owner's tear-down. */
    void releaseMediaControls();

    //==============================================================================
    // Callbacks the owner sets.
    std::function<void()> togglePlayPause, nextTrack, previousTrack;
    std::function<void (bool)> setPlayButtons;
    /** The volume bar's own change (0 to 1), for the media controls' volume. */
    std::function<void (float)> setVolume;
    std::function<void()> saveSoon;
    /** The main window's always-on-top hook. */
    std::function<void (bool)> setWindowAlwaysOnTop;
    /** The panels' and bars' own updateTexts, in the owner's order. */
    std::function<void()> translatePanels;
    /** The scene area's status line. */
    std::function<void (const juce::String&)> setSceneStatus;

private:
    void sendButtonTips();

    core::PlaybackEngine& engine;
    core::Playlist& queue;
    core::AppSettings& settings;
    const PlayState& play;
    juce::Component& owner;

    std::unique_ptr<platform::MediaControls> controls;
    int stateCode = -1;
    /** Longest hold of a stale position reading, in milliseconds. */
    static constexpr double maxHoldMs = 1500.0;
    // the position last given to the controls, and since when a jumping reading is held back (-1: none)
    int64_t sentEntry = -1, newEntry = -1;
    double sentPosition = 0.0, sentAtMs = 0.0, holdSinceMs = -1.0;
    bool sentPlaying = false;
    EncodedCover published;
    bool hasPublished = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NowPlaying)
};

} // namespace tavelin
