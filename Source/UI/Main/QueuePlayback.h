#pragma once

#include "Source/Core/Library/Favourites.h"
#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Loudness/LoudnessCache.h"
#include "Source/Core/Loudness/LoudnessResult.h"
#include "Source/Core/Loudness/LoudnessScanner.h"
#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/Core/Playback/TrackRequest.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/Core/Tags/TrackTags.h"
#include "Source/UI/Main/PlayState.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>

namespace tavelin
{

/** Plays the entries of the queue: turns the user's play commands into engine requests, answers the engine's
    questions (which entry follows, at what gain) and follows its reports (an entry started, the queue ended).

    Holds the pending-playback state, the loudness of the queue entries and the resume point of the last session.
    Everything it does not own (bars, panels, the sleep timer, the system sound's source, metadata, the session file) it
    reaches through the callbacks below; an unset callback does nothing (answering false or none).

    Message thread only, except the two openers, which run on the engine's and the scanner's threads. */
class QueuePlayback
{
public:
    /** The favourites file is written at once whenever a favourite is toggled. */
    QueuePlayback (core::PlaybackEngine& engine, core::Playlist& queue, core::AppSettings& settings,
                   core::Favourites& favourites, juce::File favouritesFile, core::LoudnessCache& loudnessCache,
                   juce::AudioFormatManager& formats);

    //==============================================================================
    // Openers, made before the engine and the scanner exist. They use only the format manager, which must not
    // change after its formats are registered.

    /** The engine's file opener (engine's decode thread). */
    static core::PlaybackEngine::FileOpener makeReaderOpener (juce::AudioFormatManager& formats);

    /** The loudness scanner's reader: no reader for a cloud placeholder off the network shares, so measuring
        never downloads one; otherwise only the audio reader of the opened file ("TAVELIN loudness" thread). */
    static core::LoudnessScanner::ReaderFactory makeLoudnessReader (juce::AudioFormatManager& formats);

    //==============================================================================
    // Playback control.

    /** Plays one queue entry; nothing when the index is not a row of the queue. */
    void playIndex (int index, double startSeconds, bool playing, bool keepFailureCount, bool keepShuffleOrder);
    void togglePlayPause();
    void nextTrack();
    void previousTrack();
    void toggleFavourite (const core::Favourite& favourite);
    /** Shows the state in the transport bar's, the mini player's and the stage bar's play button, in this order. */
    void setPlayButtons (bool playing);
    /** True while the system sound runs or the engine plays. */
    bool isPlaying() const;
    /** Adds files, folders and playlist files at the end of the queue; with play, the first new entry plays.
        Folders that answer within 3000 ms also become library folders. */
    void openFiles (const juce::Array<juce::File>& files, bool play);

    //==============================================================================
    // The engine's questions and reports.

    void onTrackStarted (int64_t entryKey);
    /** Answers the engine with the entry that follows the keyed one (or none) through setNextTrack. */
    void onNeedNext (int64_t entryKey);
    /** Answers again for the entry the engine decodes, after the queue, its order or the repeat mode changed. */
    void answerPendingNext();
    /** The end of the queue (the engine's finished event). */
    void onQueueFinished();
    /** Stores a measurement for every queue entry of that file; the playing one gets its new gain at once. */
    void onLoudnessMeasured (const juce::File& file, const core::LoudnessResult& result);

    /** The request for a queue row (an empty request for a row out of range). */
    core::TrackRequest trackRequest (int index) const;
    /** The normalisation gain in dB: own measurements first, else the file's ReplayGain or R128 tags. */
    float trackGain (const core::QueueEntry& entry) const;
    /** The measurement known for an entry key; an invalid result when none. */
    core::LoudnessResult loudnessOf (int64_t entryKey) const;

    /** Whether "Sound of this PC" plays instead of the queue; its source reports each start and stop here. */
    void setSystemSoundRunning (bool running) noexcept { systemSound = running; }
    bool isSystemSoundRunning() const noexcept { return systemSound; }

    //==============================================================================
    // State.

    /** The pending start, the failure count and the resume point, for the parts around playback. */
    PlayState& playState() noexcept { return state; }
    const PlayState& playState() const noexcept { return state; }

    /** Measurements of queue entries by entry key. */
    std::map<int64_t, core::LoudnessResult> entryLoudness;

    //==============================================================================
    // Callbacks the owner sets.

    /** Stops "Sound of this PC" before the queue plays; its source then reports the stop. */
    std::function<void()> stopSystemSound;

    /** Exclusive output: whether it runs, the rate of an entry's file (0: none), whether the device must move to
        a rate (it lists it and plays another), and the move before a play request. */
    std::function<bool()> isExclusiveActive;
    std::function<double (const core::QueueEntry&)> fileSampleRate;
    std::function<bool (double)> needsRateSwitch;
    std::function<void (double)> switchExclusiveRate;

    /** The sleep timer: whether it is on and set to the end of the track; the entry at which it then ends; and
        switching it off. */
    std::function<bool()> isSleepAtEndOfTrack;
    std::function<void (int64_t)> setSleepEntryKey;
    std::function<void()> endSleepTimer;

    /** The three play buttons. */
    std::function<void (bool)> setTransportPlaying, setMiniPlayerPlaying, setStageBarPlaying;

    /** After a favourite changed: the library panel's favourites view, the queue panel, a smart-playlist queue. */
    std::function<void()> favouritesChanged, refreshQueuePanel, refreshSmartQueue;

    /** An opened folder that answered in time. */
    std::function<void (const juce::File&)> addLibraryFolder;

    /** Track start: tags and loudness of the queue, the playing row, the entry's equalizer, the timer's
        new-entry step (shown entry -1), the session file. */
    std::function<void()> requestMetadata;
    std::function<void (int64_t)> setPlayingId;
    std::function<void (int64_t)> applyTrackEqualizer;
    std::function<void()> forceNewEntry;
    std::function<void()> saveSession;

    /** Next (+1) or previous (-1) station; true when a station is attached and the step was its. */
    std::function<bool (int)> nextStation;
    /** An entry started: a station attached under another key is forgotten. */
    std::function<void (int64_t)> leaveStation;

    /** The cached tags of an entry key, or null while they have not been read. */
    std::function<const core::TrackTags* (int64_t)> cachedTags;

private:
    core::LoudnessResult ownOrStoredLoudness (const core::QueueEntry& entry) const;

    PlayState state;
    bool systemSound = false;

    core::PlaybackEngine& engine;
    core::Playlist& queue;
    core::AppSettings& settings;
    core::Favourites& favourites;
    juce::File favouritesFile;
    core::LoudnessCache& loudnessCache;
    juce::AudioFormatManager& formats;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QueuePlayback)
};

} // namespace tavelin
