#pragma once

#include "Source/UI/Main/PlayState.h"

#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/Core/Radio/NowPlaying.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace tavelin
{

/** Turns the state of a playing station's stream into the texts the user sees, and shows why a station, an
    episode or a file could not be played; for files it moves on to the next entry, at most once round the queue.

    The pending start and the failure counter belong to the queue playback; the part reaches them, the panels
    and the bars through the callbacks below (an unset one does nothing). Message thread only. */
class StreamStatus
{
public:
    /** The station that is attached (from its start until another entry starts). */
    struct Station
    {
        int64_t key = 0; ///< 0 while none is attached; stations get negative keys
        juce::String link;
        juce::String name; ///< from the user's station list, may be empty
        juce::String error; ///< translated; empty while there is no error
        juce::String lastStatusLine; ///< title and second line joined by a line feed
        juce::String lastSampleInfo; ///< the stage bar's format line shown with them
    };

    /** The texts of a station: the title line, the second line, the mini player's second text, the published
        artist and the station's name (the list's, else the stream's). */
    struct StationLines
    {
        juce::String title, second, mini, artist, name;
    };
    static StationLines stationLines (const juce::String& listName, const core::NowPlaying& now,
                                      const juce::String& status);

    /** The play state: its pending start is cleared and its failure count set here, nothing else. */
    StreamStatus (core::PlaybackEngine& engine, core::Playlist& queue, PlayState& playState);

    /** The timer's station step. */
    void radioStatusText();
    /** The text shown for a reason the radio layer gives: the known reasons translated, "The station answered
        {status}" for an answer of the station, anything else as it came. */
    static juce::String translateRadioReason (const juce::String& reason);
    /** The engine's stream-error callback: a station or episode link and the reason. */
    void onStreamError (const juce::String& link, const juce::String& reason);
    /** The engine's open-failed callback: shows why and goes on with the next entry. */
    void onOpenFailed (const juce::File& file);
    /** A station starts under `key` (negative): it is attached without an error or a shown line. */
    void attachStation (int64_t key, const juce::String& link, const juce::String& name);
    /** An entry started: a station attached under another key is forgotten. */
    void entryStarted (int64_t key);
    /** Forgets the attached station. */
    void clearRadioState();
    /** Another entry started: the next station step shows its lines even when they read as before. */
    void forgetStatusLine() { station.lastStatusLine.clear(); }

    Station station;
    /** The reason of the last failed episode, translated; read by the open-failed message. */
    juce::String episodeFailure;

    //==============================================================================
    // Callbacks the owner sets.
    /** Plays a queue row: index, start seconds, playing, keep the failure count, keep the play order. */
    std::function<void (int, double, bool, bool, bool)> playIndex;
    std::function<void (bool)> setPlayButtons;

    /** The scene area's status line, its two title lines and its cover. */
    std::function<void (const juce::String&)> setSceneStatus;
    std::function<void (const juce::String&, const juce::String&)> setSceneTrack;
    std::function<void (const juce::String&, const juce::String&)> setMiniPlayerTrack;
    std::function<void()> clearPictures;
    std::function<void (const juce::String&, const juce::String&, const juce::String&)> setStageBarTrack;
    /** The radio page's status of a station link (two empty texts: no station plays). */
    std::function<void (const juce::String&, const juce::String&)> setStationStatus;
    /** Publishes a record to the media controls: title, artist, album. */
    std::function<void (const juce::String&, const juce::String&, const juce::String&)> publishStation;
    /** The timer shows the current queue entry again at its next tick. */
    std::function<void()> forceNewEntry;

private:
    core::PlaybackEngine& engine;
    core::Playlist& queue;
    PlayState& play;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamStatus)
};

} // namespace tavelin
