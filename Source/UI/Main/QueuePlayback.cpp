#include "Source/UI/Main/QueuePlayback.h"

#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Library/FileHooks.h"
#include "Source/Core/Library/NetworkShares.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace tavelin
{

namespace
{
// ReplayGain values are relative to a reference of -18 LUFS; R128 gains to -23 LUFS, 5 dB lower.
constexpr double replayGainReference = 18.0;
constexpr double r128ToReplayGain = 5.0;
constexpr double peakCeilingDbtp = -1.0;
constexpr double minGainDb = -24.0;
constexpr double maxGainDb = 12.0;
// previous goes back to the start of the entry when this far into it
constexpr double restartAfterSeconds = 3.0;
// a paused position this close to the end counts as finished
constexpr double endToleranceSeconds = 0.05;
constexpr int folderAnswerMs = 3000;

template <typename Fn, typename... Args>
void call (const Fn& fn, Args&&... args)
{
    if (fn)
        fn (std::forward<Args> (args)...);
}
} // namespace

QueuePlayback::QueuePlayback (core::PlaybackEngine& e, core::Playlist& q, core::AppSettings& s,
                              core::Favourites& f, juce::File ff, core::LoudnessCache& lc,
                              juce::AudioFormatManager& fm)
    : engine (e), queue (q), settings (s), favourites (f), favouritesFile (std::move (ff)), loudnessCache (lc),
      formats (fm)
{
}

//==============================================================================
core::PlaybackEngine::FileOpener QueuePlayback::makeReaderOpener (juce::AudioFormatManager& formats)
{
    return [&formats] (const juce::File& file) { return core::openReader (formats, file); };
}

core::LoudnessScanner::ReaderFactory QueuePlayback::makeLoudnessReader (juce::AudioFormatManager& formats)
{
    return [&formats] (const juce::File& file) -> std::unique_ptr<juce::AudioFormatReader> {
        // reading the attributes of a path on a share may hang; shares hold no sync placeholders anyway
        if (core::cloudFileHook && core::pathKind (file.getFullPathName()) != 1
            && (core::cloudFileHook (file) & core::cloudOnlyAttributes) != 0)
            return {};

        auto opened = core::openReader (formats, file);
        return std::move (opened.reader);
    };
}

//==============================================================================
void QueuePlayback::playIndex (int index, double startSeconds, bool playing, bool keepFailureCount,
                               bool keepShuffleOrder)
{
    if (index < 0 || index >= queue.entries.size())
        return;

    if (systemSound)
        call (stopSystemSound);

    queue.setCurrent (index);

    if (! keepShuffleOrder)
    {
        // a shuffled order starts again from the chosen entry
        if (queue.shuffle)
            queue.setShuffle (false);
        if (settings.shuffle != queue.shuffle)
            queue.setShuffle (settings.shuffle);
    }

    state.pending.nextEntryKey = 0;
    state.resumeKey = 0;
    if (! keepFailureCount)
        state.pending.failureCount = 0;

    const auto key = queue.entries.getReference (index).id;
    state.pending.startKey = key;
    state.pending.playing = playing;
    state.pending.startSeconds = startSeconds;

    if (isSleepAtEndOfTrack && isSleepAtEndOfTrack())
        call (setSleepEntryKey, key);

    // the engine is then prepared at the file's own rate
    if (switchExclusiveRate && fileSampleRate)
        switchExclusiveRate (fileSampleRate (queue.entries.getReference (index)));

    engine.play (trackRequest (index), startSeconds, playing);
    // the engine then knows what follows before it asks
    onNeedNext (key);
    setPlayButtons (playing);
}

void QueuePlayback::togglePlayPause()
{
    if (systemSound)
    {
        call (stopSystemSound);
        return;
    }

    if (engine.isPlaying())
    {
        engine.pause();
    }
    else if (const auto heard = engine.snapshot(); heard.entryKey != 0)
    {
        if (heard.lengthSeconds > 0.0 && heard.positionSeconds >= heard.lengthSeconds - endToleranceSeconds)
            playIndex (queue.current, 0.0, true, false, true);
        else
            engine.resume();
    }
    else if (! queue.entries.isEmpty())
    {
        const int index = queue.current < 1 ? 0 : queue.current;
        const bool resumes = state.resumeKey != 0 && state.resumeKey == queue.entries.getReference (index).id;
        const double start = resumes ? state.resumeSeconds : 0.0;
        playIndex (index, start, true, false, false);
    }

    // a start just requested has no current entry yet: show it as playing
    setPlayButtons (engine.isPlaying() || engine.currentEntry() == 0);
}

void QueuePlayback::nextTrack()
{
    if (nextStation && nextStation (1))
        return;
    const int next = queue.nextIndex (true);
    if (next >= 0)
        playIndex (next, 0.0, true, false, true);
}

void QueuePlayback::previousTrack()
{
    if (nextStation && nextStation (-1))
        return;
    if (const auto heard = engine.snapshot();
        heard.entryKey != 0 && ! heard.live && heard.positionSeconds > restartAfterSeconds)
    {
        engine.seek (0.0);
        return;
    }

    const int count = queue.entries.size();
    if (count == 0)
        return;

    int target = 0;
    if (queue.current >= 0 && queue.current < count)
    {
        const auto it = std::find (queue.order.begin(), queue.order.end(), queue.current);
        if (it != queue.order.end() && it != queue.order.begin())
            target = *(it - 1);
        else if (it == queue.order.begin() && queue.repeat == 1)
            target = queue.order.back();
        else
            target = queue.current;
    }

    playIndex (target, 0.0, true, false, true);
}

void QueuePlayback::toggleFavourite (const core::Favourite& favourite)
{
    favourites.toggle (favourite);
    // a failed write keeps the change in memory; the next change writes the whole list again
    favourites.save (favouritesFile);
    call (favouritesChanged);
    call (refreshQueuePanel);
    call (refreshSmartQueue);
}

void QueuePlayback::setPlayButtons (bool playing)
{
    call (setTransportPlaying, playing);
    call (setMiniPlayerPlaying, playing);
    call (setStageBarPlaying, playing);
}

bool QueuePlayback::isPlaying() const
{
    return systemSound || engine.isPlaying();
}

void QueuePlayback::openFiles (const juce::Array<juce::File>& files, bool play)
{
    if (files.isEmpty())
        return;

    // folders that answer in time join the library; one on a share that does not answer is still expanded
    for (const auto& file : files)
        if (core::folderExistsWithin (file, folderAnswerMs))
            call (addLibraryFolder, file);

    const int insertAt = queue.entries.size();
    const int added = queue.addFiles (files, insertAt);

    if (added > 0 && play)
        playIndex (insertAt, 0.0, true, false, false);
}

//==============================================================================
void QueuePlayback::onTrackStarted (int64_t entryKey)
{
    if (state.pending.startKey != 0)
    {
        // the start of an entry that was left before it began
        if (entryKey != state.pending.startKey)
            return;
        state.pending.startKey = 0;
        state.pending.failureCount = 0;
    }

    const int row = queue.indexOfId (entryKey);
    if (row >= 0)
    {
        queue.setCurrent (row);
        // a measurement that came while the engine was still opening the entry found no gain to change
        engine.setTrackGain (entryKey, trackGain (queue.entries.getReference (row)));
    }

    call (leaveStation, entryKey);
    call (requestMetadata);
    call (setPlayingId, entryKey);
    call (applyTrackEqualizer, entryKey);
    setPlayButtons (isPlaying());
    call (forceNewEntry);
    call (saveSession);
}

void QueuePlayback::onNeedNext (int64_t entryKey)
{
    // a fresh answer replaces a rate switch noted by an earlier one
    state.pending.nextEntryKey = 0;
    const int from = queue.indexOfId (entryKey);
    if (from < 0 || queue.entries.isEmpty())
    {
        engine.setNextTrack (entryKey, std::nullopt);
        return;
    }

    // the current row stays: it changes only when the next entry really starts
    int next = -1;
    if (queue.repeat == 2)
    {
        next = from;
    }
    else
    {
        const auto it = std::find (queue.order.begin(), queue.order.end(), from);
        if (it != queue.order.end() && it + 1 != queue.order.end())
            next = *(it + 1);
        else if (queue.repeat == 1 && ! queue.order.empty())
            next = queue.order.front();
    }

    if (next < 0 || next >= queue.entries.size())
    {
        engine.setNextTrack (entryKey, std::nullopt);
        return;
    }

    const auto& a = queue.entries.getReference (from);
    const auto& c = queue.entries.getReference (next);

    // a device rate change ends the join: the entry starts from the finished event, after the device moved
    if (isExclusiveActive && fileSampleRate && needsRateSwitch && isExclusiveActive())
    {
        if (needsRateSwitch (fileSampleRate (c)))
        {
            state.pending.nextEntryKey = c.id;
            engine.setNextTrack (entryKey, std::nullopt);
            return;
        }
    }

    auto request = trackRequest (next);
    // an album played in order is always joined gaplessly
    if (! queue.shuffle && a.album.isNotEmpty() && a.album == c.album && a.artist == c.artist)
        request.allowCrossfade = false;

    engine.setNextTrack (entryKey, request);
}

void QueuePlayback::answerPendingNext()
{
    // the engine asks for the successor of the entry it decodes; a fresh answer replaces a stored one
    if (const auto key = engine.decodingEntry(); key != 0)
        onNeedNext (key);
}

void QueuePlayback::onQueueFinished()
{
    if (isSleepAtEndOfTrack && isSleepAtEndOfTrack())
    {
        call (endSleepTimer);
        engine.setCrossfadeSeconds (core::crossfadeSecondsClamped (settings.crossfadeSeconds));
    }

    const auto key = std::exchange (state.pending.nextEntryKey, 0);
    const int row = key != 0 ? queue.indexOfId (key) : -1;

    if (row >= 0)
        playIndex (row, 0.0, true, false, true);
    else
        setPlayButtons (false);
}

void QueuePlayback::onLoudnessMeasured (const juce::File& file, const core::LoudnessResult& result)
{
    for (const auto& entry : queue.entries)
    {
        if (entry.link.isNotEmpty() || entry.path != file)
            continue;

        entryLoudness[entry.id] = result;
        // also an entry the engine has asked for but not yet started (a file it converts to the device rate
        // takes a moment) or has decoded ahead: the engine keeps their gains and changes only what it holds
        engine.setTrackGain (entry.id, trackGain (entry));
    }
}

//==============================================================================
core::TrackRequest QueuePlayback::trackRequest (int index) const
{
    if (index < 0 || index >= queue.entries.size())
        return {};

    const auto& entry = queue.entries.getReference (index);
    core::TrackRequest request;
    request.file = entry.path;
    request.entryKey = entry.id;
    request.gainDb = trackGain (entry);
    request.allowCrossfade = true;
    request.webUrl = entry.link;
    return request;
}

core::LoudnessResult QueuePlayback::ownOrStoredLoudness (const core::QueueEntry& entry) const
{
    if (const auto it = entryLoudness.find (entry.id); it != entryLoudness.end())
        return it->second;

    // link entries have no file to have measured
    if (entry.link.isEmpty() && entry.path != juce::File())
        if (auto stored = loudnessCache.lookup (entry.path.getFullPathName()))
            return *stored;

    return {};
}

float QueuePlayback::trackGain (const core::QueueEntry& entry) const
{
    const int mode = settings.normalise;
    if (mode == 0)
        return 0.0f;

    const double target = settings.targetLufs;
    const bool byAlbum = mode == 2 && entry.album.isNotEmpty();

    const auto own = ownOrStoredLoudness (entry);
    if (own.valid)
    {
        std::optional<core::LoudnessResult> album;
        if (byAlbum)
        {
            std::vector<core::LoudnessResult> group;
            for (const auto& other : queue.entries)
                if (other.album == entry.album && other.artist == entry.artist)
                    group.push_back (other.id == entry.id ? own : ownOrStoredLoudness (other));
            album = core::combineLoudness (group);
        }
        return core::normalisationGain (byAlbum ? 2 : 1, own, album, target, peakCeilingDbtp);
    }

    const core::TrackTags* tags = cachedTags ? cachedTags (entry.id) : nullptr;
    if (tags == nullptr)
        return 0.0f;

    std::optional<double> tagGain;
    if (mode == 2 && tags->albumGain)
        tagGain = *tags->albumGain;
    else if (tags->trackGain)
        tagGain = *tags->trackGain;
    else if (tags->r128TrackGain)
        tagGain = *tags->r128TrackGain + r128ToReplayGain;

    if (! tagGain)
        return 0.0f;

    return (float) std::clamp (target + replayGainReference + *tagGain, minGainDb, maxGainDb);
}

core::LoudnessResult QueuePlayback::loudnessOf (int64_t entryKey) const
{
    if (const auto it = entryLoudness.find (entryKey); it != entryLoudness.end())
        return it->second;

    if (const auto* entry = queue.findById (entryKey))
        return ownOrStoredLoudness (*entry);

    return {};
}

} // namespace tavelin
