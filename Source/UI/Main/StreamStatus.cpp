/*
 * Attached station texts are worked out anew on each station step, and the title panels are
 * touched only when the title lines or the format line differ from those kept in the station
 * record. attachStation fills that record; once its key is neither the engine's current entry nor
 * the pending start, a stored error keeps it alive and otherwise it is wiped. A stream error
 * brings a link and a reason: an episode's reason is kept for the open failure of a file, a
 * station's goes into the record. An open failure shows its message and then tries the next queue
 * row, with the failure count in the play state bounding the chain.
 */
#include "Source/UI/Main/StreamStatus.h"

#include "Source/Core/Format/FormatTexts.h"
#include "Source/Core/Radio/LiveStream.h"
#include "Source/Core/Settings/Translation.h"

namespace tavelin
{
namespace
{
/** The reasons the radio layer gives, in English; each has its translation. */
const char* const knownReasons[] = {
    "Cannot connect to the station",
    "The station closed the connection",
    "The station does not answer",
    "This is not a radio stream",
    "This is not a radio link",
    "The station was not found (404)",
    "The station does not let this program in",
    "Too many redirects",
    "This HLS station uses a format TAVELIN does not play yet",
    "The list of this station names no stream",
    "The station sent no sound",
    "This radio stream is AAC, which this computer cannot play",
    "This is not a sound the player knows",
    "The sound of this station cannot be decoded",
    "Cannot play this station",
    "The station is lost",
    "The connection was lost; trying again",
    "Internet radio is not available",
};

const juce::String answeredPrefix { "The station answered " };
} // namespace

StreamStatus::StreamStatus (core::PlaybackEngine& e, core::Playlist& q, PlayState& p)
    : engine (e), queue (q), play (p)
{
}

juce::String StreamStatus::translateRadioReason (const juce::String& reason)
{
    for (const auto* known : knownReasons)
        if (reason == known)
            return translate (reason);
    // The answer's status is cut out so that only the sentence around it needs a translation: "The
    // station answered 503" gives status "503", which is put into the translated pattern.
    if (reason.startsWith (answeredPrefix))
        return translateWith ("The station answered {status}",
                              { { "status", reason.fromFirstOccurrenceOf ("answered ", false, false) } });
    return reason;
}

void StreamStatus::radioStatusText()
{
    if (station.key == 0)
        return;

    std::shared_ptr<core::LiveStream> stream;
    // Three cases: the station is the current entry and its stream is asked; it is still the
    // pending start, so the stream stays null and "Connecting..." is shown; or it is neither, and
    // the branch below ends the step.
    if (engine.currentEntry() == station.key)
        stream = engine.currentLiveStream();
    else if (play.pending.startKey != station.key)
    {
        // neither playing nor starting: keep showing a failure, else forget the station
        if (station.error.isNotEmpty())
        {
            if (setStationStatus)
                setStationStatus (station.link, station.error);
        }
        else
            clearRadioState();
        return;
    }

    auto status = translate ("Connecting...");
    core::NowPlaying now;
    if (stream != nullptr)
    {
        switch (stream->state())
        {
            case 0: status = translate ("Connecting..."); break;
            case 1: status = translate ("On air"); break;
            case 2: status = translate ("Buffering..."); break;
            case 3: status = translate ("Connection lost, reconnecting..."); break;
            case 4: status = translateRadioReason (stream->message()); break;
            default: break;
        }
        // the engine reads seconds ahead: a title shows with its sound, at the position heard
        const auto heard = engine.snapshot();
        // The position counts only for the entry the snapshot names. If that is another entry, its
        // seconds would pick a wrong title, so the stream's latest record is taken instead.
        now = heard.entryKey == station.key ? stream->nowPlayingHeard (heard.positionSeconds) : stream->nowPlaying();
    }
    // This runs before the comparison below, so the radio page gets its status on every step, even
    // when the title panels are left alone.
    if (setStationStatus)
        setStationStatus (station.link, status);

    const auto lines = stationLines (station.name, now, status);
    const auto& title = lines.title;
    const auto& secondLine = lines.second;
    juce::String sampleInfo;
    if (engine.currentEntry() == station.key)
    {
        // the engine keeps the rate it opened with; a reconnect may have brought another variant's
        auto info = engine.currentTrackInfo();
        if (stream != nullptr && stream->bitrate() > 0)
            info.bitrate = stream->bitrate();
        sampleInfo = core::formatSampleInfo (info);
    }
    const auto line = title + "\n" + secondLine;
    // Both texts must be unchanged to skip the panels: a new bitrate alone alters only the format
    // line, yet it has to reach the stage bar. A new artist or title alters the joined line.
    if (line == station.lastStatusLine && sampleInfo == station.lastSampleInfo)
        return;
    station.lastStatusLine = line;
    station.lastSampleInfo = sampleInfo;

    // The empty text removes an earlier failure message from the scene area now that the station
    // has lines of its own.
    if (setSceneStatus)
        setSceneStatus ({});
    if (setSceneTrack)
        setSceneTrack (title, secondLine);
    if (setMiniPlayerTrack)
        setMiniPlayerTrack (title, lines.mini);
    if (clearPictures)
        clearPictures();
    if (setStageBarTrack)
        setStageBarTrack (title, secondLine, sampleInfo);
    if (publishStation)
        publishStation (title, lines.artist, lines.name);
}

// The list's name wins over the one the stream sends. Title "Blue", artist "Ann" and name "Night
// FM" give the second line "Ann · Night FM" and the mini text "Ann"; without an artist both become
// "Night FM". Without a title the name moves up to the title line, the status fills the other two,
// and the artist stays empty even if the stream sent one.
StreamStatus::StationLines StreamStatus::stationLines (const juce::String& listName, const core::NowPlaying& now,
                                                      const juce::String& status)
{
    StationLines lines;
    lines.name = listName.isNotEmpty() ? listName : now.stationName;
    if (now.title.isEmpty())
    {
        lines.title = lines.name;
        lines.second = status;
        lines.mini = status;
        return lines;
    }
    lines.title = now.title;
    lines.artist = now.artist;
    // the separator goes only between two texts
    if (now.artist.isEmpty() || lines.name.isEmpty())
        lines.second = now.artist.isEmpty() ? lines.name : now.artist;
    else
        lines.second = now.artist + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + lines.name;
    lines.mini = now.artist.isEmpty() ? lines.name : now.artist;
    return lines;
}

void StreamStatus::attachStation (int64_t key, const juce::String& link, const juce::String& name)
{
    // Starting from an empty record drops the previous station's error and its last shown lines,
    // so the first step after an attach refreshes the panels even if the texts are the same.
    station = Station();
    station.key = key;
    station.link = link;
    station.name = name;
}

void StreamStatus::entryStarted (int64_t key)
{
    if (station.key != 0 && key != station.key)
        clearRadioState();
}

void StreamStatus::onStreamError (const juce::String& link, const juce::String& reason)
{
    // The queue is searched before the station is compared, so a link found in both is treated as
    // an episode.
    for (const auto& entry : queue.entries)
    {
        if (entry.link.isNotEmpty() && entry.link == link)
        {
            episodeFailure = translate (reason);
            if (setSceneStatus)
                setSceneStatus (translateWith ("Cannot play the episode: {reason}", { { "reason", episodeFailure } }));
            return;
        }
    }

    // A late error from a station that is no longer attached ends here and cannot overwrite what
    // is shown now.
    if (station.key == 0 || link != station.link)
        return;

    // The stored error is what lets radioStatusText keep showing the failure instead of forgetting
    // the station. The pending start must go as well, since a step that still found it would show
    // "Connecting..." over the reason.
    station.error = translateRadioReason (reason);
    if (play.pending.startKey == station.key)
        play.clearPendingStart();
    if (setSceneTrack)
        setSceneTrack ({}, {});
    if (setSceneStatus)
        setSceneStatus (translateWith ("Cannot play the station: {reason}", { { "reason", station.error } }));
    if (setMiniPlayerTrack)
        setMiniPlayerTrack (station.name, station.error);
    if (setStationStatus)
        setStationStatus (link, station.error);
    if (setPlayButtons)
        setPlayButtons (false);
}

void StreamStatus::onOpenFailed (const juce::File& file)
{
    bool episode = false;
    for (const auto& entry : queue.entries)
        if (entry.link.isNotEmpty() && entry.path == file)
            episode = true;

    juce::String message;
    if (episode)
        message = episodeFailure.isNotEmpty()
                      ? translateWith ("Cannot play the episode: {reason}", { { "reason", episodeFailure } })
                      : translate ("Cannot play the episode");
    else
        message = translateWith ("Cannot open {file}", { { "file", file.getFileName() } });
    if (setSceneStatus)
        setSceneStatus (message);

    // The copy is taken before the start is cleared, because the key, the failure count and the
    // playing flag are all needed further down.
    const auto pending = play.pending;
    play.clearPendingStart();

    const int row = queue.indexOfId (pending.startKey);
    // Only a failure that belongs to the pending start moves on. With no pending key, a row that
    // has left the queue or a different file, the message is all that happens.
    if (pending.startKey == 0 || row < 0 || queue.entries.getReference (row).path != file)
        return;

    // With three entries that all fail, the count goes 1, 2, 3: the first two failures start
    // another row, and the third reaches the queue's size and stops.
    const int failures = pending.failureCount + 1;
    play.setFailureCount (failures);
    auto stop = [this] {
        if (setPlayButtons)
            setPlayButtons (false);
    };
    // every entry failed in a row: the loop ends after one round of the queue
    if (failures >= queue.entries.size())
        return stop();

    // The failed row becomes the current one first, so that the next index is asked from there and
    // not from the entry that played before.
    queue.setCurrent (row);
    const int next = queue.nextIndex (false);
    if (next < 0 || next == row || ! playIndex)
        return stop();
    // The next row starts at second 0 with the playing flag of the failed start. The first true
    // keeps the failure count, without which the round would never be seen as complete; the second
    // keeps the play order.
    playIndex (next, 0.0, pending.playing, true, true);
}

void StreamStatus::clearRadioState()
{
    // With the key back at 0, later station steps return at once until another station is
    // attached.
    station = Station();
    if (setStationStatus)
        setStationStatus ({}, {});
    if (forceNewEntry)
        forceNewEntry();
}

} // namespace tavelin
