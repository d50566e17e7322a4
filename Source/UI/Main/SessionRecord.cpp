/*
 * Turns the player's state into the session record, writes it, and cues it again at start.
 * saveSession lets sessionRecord choose the row and position, then writes the queue file if its
 * hash changed, then the session. restoreSessionPosition needs the queue and session already
 * loaded; it takes the queue's hash as the one on disk, so the next save leaves an unchanged queue
 * file alone.
 */
#include "Source/UI/Main/SessionRecord.h"

#include "Source/UI/Chrome/WindowChrome.h"
#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Library/NetworkShares.h"


namespace tavelin
{

SessionRecord::SessionRecord (core::PlaybackEngine& e, core::Playlist& q, core::AppSettings& s,
                              core::SessionState& record, juce::File file, juce::AudioFormatManager& f,
                              PlayState& playState)
    : fileExistsWithin (core::fileExistsWithin)
    , engine (e)
    , queue (q)
    , settings (s)
    , session (record)
    , sessionFile (std::move (file))
    , formats (f)
    , play (playState)
{
}

void SessionRecord::sessionRecord()
{
    int index = -1;
    double position = 0.0;
    // Accepts a source only if its key is set and its entry is still queued; a refusal leaves
    // index and position untouched for the next source.
    auto take = [&] (int64_t key, double seconds) {
        if (key == 0)
            return false;
        const int row = queue.indexOfId (key);
        if (row < 0)
            return false;
        index = row;
        position = seconds;
        return true;
    };

    // The order matters: a start that was requested, then the entry being heard, then the resume
    // point. With entry 5 requested at 30 s while entry 4 is still heard, the record gets entry
    // 5's row and 30 s.
    const auto heard = engine.snapshot();
    if (! take (play.pending.startKey, play.pending.startSeconds) && ! take (heard.entryKey, heard.positionSeconds)
        && ! take (play.resumeKey, play.resumeSeconds))
    {
        // No source names a queued entry, so the current row counts from its beginning, or -1 when
        // it is out of range, as in an empty queue.
        index = queue.current >= 0 && queue.current < queue.entries.size() ? queue.current : -1;
        position = 0.0;
    }

    session.index = index;
    session.path = index >= 0 ? queue.entries.getReference (index).path.getFullPathName() : juce::String();
    session.position = index >= 0 && position > 0.0 ? position : 0.0;
    session.queueSize = queue.entries.size();
    session.queueHash = queue.contentHash();
    session.shuffleOrder = queue.shuffle ? queue.order : std::vector<int>();

    if (isEqualizerOpen && isEqualizerOpen())
        session.panel = "eq";
    else if (settings.playlistOpen)
        session.panel = isLibraryShown && isLibraryShown() ? "library" : "queue";
    else
        session.panel = "none";

    session.fullScreen = isFullScreen && isFullScreen();
    session.miniPlayer = ! session.fullScreen && componentHeight && isCompact (componentHeight());
    if (storeLibraryView)
        storeLibraryView (session);
}

bool SessionRecord::saveSession()
{
    sessionRecord();
    if (saveQueue && queueOnDisk != session.queueHash)
    {
        // a session that names entries the queue file lacks would cue nothing at the next start
        if (! saveQueue())
            return false;
        // Noted only after a successful write, so a failed one is tried again at the next save.
        queueOnDisk = session.queueHash;
    }
    const bool written = session.save (sessionFile);
    savedPosition = session.position;
    return written;
}

void SessionRecord::restoreSessionPosition()
{
    // the queue was just read from its file
    queueOnDisk = queue.contentHash();
    const auto restored = core::restoreQueueState (session, queue);
    if (restored.index < 0 || restored.index >= queue.entries.size())
        return;

    const auto entry = queue.entries[restored.index];
    // A file on a share gets the existence test with the time limit; without that callback it
    // counts as missing.
    const bool onShare = core::pathKind (entry.path.getFullPathName()) == 1;
    const bool exists = onShare ? (fileExistsWithin && fileExistsWithin (entry.path, shareWaitMs))
                                : entry.path.existsAsFile();

    double position = restored.position;
    bool cued = false;
    if (exists)
    {
        auto opened = core::openReader (formats, entry.path);
        // The length needs a positive rate: 13,230,000 samples at 44,100 Hz make 300 s. A file
        // that fails here falls back to the resume point below.
        if (opened.reader != nullptr && opened.reader->sampleRate > 0.0)
        {
            const double rate = opened.reader->sampleRate;
            const double length = (double) opened.reader->lengthInSamples / rate;
            position = core::resumePosition (position, length);
            if (storeSampleRate)
                storeSampleRate (entry.id, rate);
            // Lets go of this reader before playIndex takes over the entry; the rate was copied
            // out for that reason.
            opened = core::OpenedReader();
            if (playIndex)
                playIndex (restored.index, position, false, false, false);
            cued = true;
        }
    }
    if (! cued)
    {
        queue.setCurrent (restored.index);
        // sessionRecord tries a pending start before the resume point, so one left here would hide
        // the restored position at the next save.
        play.clearPendingStart();
        play.setResumePoint (entry.id, position);
    }

    // setOrder takes only a permutation of the queue's rows, and only while shuffle is on
    if (! restored.order.empty() && queue.setOrder (restored.order) && answerPendingNext)
        answerPendingNext();

    if (setPlayingId)
        setPlayingId (entry.id);
    savedPosition = position;
}

} // namespace tavelin
