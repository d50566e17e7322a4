#pragma once

#include "Source/UI/Main/PlayState.h"

#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/Core/Settings/SessionState.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace tavelin
{

/** The session record: what goes into "Session.json" (queue position, play position, shuffle order, open panel,
    window mode, library view), when it is written, and how the queue position comes back at start without
    playing.

    The record belongs to the owner and the play state to the queue playback; the part reaches the panels through
    the callbacks below (an unset one answers none or does nothing). Message thread
    only. */
class SessionRecord
{
public:
    /** How long the start waits for the last session's file on a network share. */
    static constexpr int shareWaitMs = 3000;
    SessionRecord (core::PlaybackEngine& engine, core::Playlist& queue, core::AppSettings& settings,
                   core::SessionState& session, juce::File sessionFile, juce::AudioFormatManager& formats,
                   PlayState& playState);

    /** Fills the owner's record from the player's state. */
    void sessionRecord();
    /** Fills the record and writes it, after the queue file when the queue changed since that file was last
        written or read (saveQueue); false when either could not be written (the session is then not written). */
    bool saveSession();
    /** Puts the saved queue position, play position and shuffle order back, once, after the queue and the
        session were loaded. Cues the entry without playing when its file opens; otherwise keeps the position as
        the resume point. */
    void restoreSessionPosition();
    /** The play position written at the last save (the timer's 150-tick check compares with it); -1 before the
        first. */
    double lastSavedPosition() const { return savedPosition; }

    //==============================================================================
    // Callbacks the owner sets.

    /** Plays a queue row: index, start seconds, playing, keep the failure count, keep the play order. */
    std::function<void (int, double, bool, bool, bool)> playIndex;
    /** Answers the engine's waiting question for the next entry again, after the play order changed. */
    std::function<void()> answerPendingNext;
    /** The queue list's playing mark. */
    std::function<void (int64_t)> setPlayingId;
    /** The sample rate of an entry's file, for exclusive output. */
    std::function<void (int64_t, double)> storeSampleRate;

    std::function<bool()> isEqualizerOpen;
    std::function<bool()> isLibraryShown;
    std::function<bool()> isFullScreen;
    std::function<int()> componentHeight;
    /** Writes the library page's view into the record. */
    std::function<void (core::SessionState&)> storeLibraryView;

    /** Writes the queue file; false when it could not be written. The session's position points into that file,
        so it is written first: a kill between the two writes then leaves a session that the queue holds. */
    std::function<bool()> saveQueue;

    /** The existence test for a file on a network share, with its time limit in ms. */
    std::function<bool (const juce::File&, int)> fileExistsWithin;

private:
    core::PlaybackEngine& engine;
    core::Playlist& queue;
    core::AppSettings& settings;
    core::SessionState& session;
    juce::File sessionFile;
    juce::AudioFormatManager& formats;
    PlayState& play; ///< the pending start and the resume point: cleared and set only

    double savedPosition = -1.0;
    // the queue's content hash when its file was last written or read; none before either
    std::optional<uint64_t> queueOnDisk;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionRecord)
};

} // namespace tavelin
