/*
 * Tags, length and format text of queue files are read by jobs in a thread pool and applied on the
 * message thread, where the queue, the caches and the engine are used. requestMetadata marks each
 * entry id and adds a job for each file, readFile builds the result, and post carries it back to
 * applyMetadata, which updates the row, the tag cache and the panels. Two shared flags, the
 * owner's and this part's own, decide whether a posted result may still run. Ending goes through
 * stop, which waits for the jobs, or release, which does not.
 */
#include "Source/UI/Main/TrackMetadata.h"

#include "Source/Core/Audio/GaplessProbe.h"
#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Format/FormatTexts.h"
#include "Source/Core/Library/FileHooks.h"
#include "Source/Core/Library/NetworkShares.h"
#include "Source/UI/Panels/CoverPicture.h"

#include <algorithm>
#include <cstdlib>

namespace tavelin
{

TrackMetadata::TrackMetadata (core::Playlist& q, core::PlaybackEngine& e, core::AppSettings& s,
                              juce::AudioFormatManager& f, std::shared_ptr<std::atomic<bool>> a,
                              juce::ThreadPool& pool, std::map<int64_t, core::TrackTags>& cache)
    : queue (q), engine (e), settings (s), formats (f), alive (std::move (a)), tagsPool (pool), tagsCache (cache)
{
    nameThreads (tagsPool, 1, "TAVELIN tags");
}

TrackMetadata::~TrackMetadata()
{
    if (! released)
        stop (6000);
}

void TrackMetadata::stop (int ms)
{
    // The flag falls before the wait, so a result that is already posted, or that a job posts
    // while it is finishing, is dropped.
    partAlive->store (false);
    tagsPool.removeAllJobs (true, ms);
}

void TrackMetadata::release()
{
    // No wait happens here or later in the destructor. Results are dropped through the flag, and
    // requestMetadata takes no new work.
    partAlive->store (false);
    released = true;
}

// The count must not exceed the pool's threads: with four, three jobs wait and the fourth wakes
// them. If too few threads are there, the limit of 2000 ms lets the waiting ones go on.
void TrackMetadata::nameThreads (juce::ThreadPool& pool, int threads, const juce::String& name)
{
    struct Meeting
    {
        std::atomic<int> arrived { 0 };
        // The event resets only by hand, so one signal frees all waiting jobs, also one that
        // starts to wait just after it. The shared pointer keeps it alive until the last job is
        // done.
        juce::WaitableEvent everyone { true };
    };
    auto meeting = std::make_shared<Meeting>();
    // each job holds its thread until all have arrived, so every thread gets exactly one of them
    for (int i = 0; i < threads; ++i)
        pool.addJob ([meeting, threads, name] {
            juce::Thread::setCurrentThreadName (name);
            if (++meeting->arrived >= threads)
                meeting->everyone.signal();
            else
                meeting->everyone.wait (2000);
        });
}

bool TrackMetadata::isCloudPlaceholder (const juce::String& path)
{
    // the attributes come from the cloud-file hook; without it nothing counts as a placeholder
    if (! core::cloudFileHook || core::pathKind (path) == 1)
        return false;
    return (core::cloudFileHook (juce::File (path)) & core::cloudOnlyAttributes) != 0;
}

TrackMetadata::Result TrackMetadata::readFile (juce::AudioFormatManager& formats, const juce::File& file,
                                               int64_t key)
{
    Result result;
    result.key = key;
    core::readTags (file, result.tags);

    auto opened = core::openReader (formats, file);
    // The tags and the key are kept even when the sound cannot be opened. The negated test also
    // refuses a rate that is not a number, so the division below never sees such a rate or 0.
    if (opened.reader == nullptr || ! (opened.reader->sampleRate > 0.0))
        return result;

    const auto& reader = *opened.reader;
    const double rate = reader.sampleRate;
    const auto gapless = opened.probes.has_value() ? opened.probes->gapless
                                                   : core::readGaplessInfo (file, opened.codec, rate);
    // the length playback takes (an MP4's gapless span reaches past its reader's length by the priming)
    const auto length = core::playableSpan ((int64_t) reader.lengthInSamples, gapless, opened.codec).length;
    // A negative span counts as empty. 441000 playable samples at 44100 Hz give 10 seconds.
    const double seconds = (double) std::max<int64_t> (length, 0) / rate;

    const auto codecValue = reader.metadataValues.getValue ("codec", {});
    core::TrackFormat format;
    format.codecText = core::codecDisplayName (codecValue.isNotEmpty() ? codecValue : opened.formatName);
    format.bitsPerSample = reader.bitsPerSample;
    format.sampleRate = rate;
    format.numChannels = reader.numChannels;
    format.lengthSeconds = seconds;
    format.audioBytes = opened.probes.has_value() ? core::averageBitrate (*opened.probes, reader, seconds)
                                                  : core::averageBitrate (file, reader, seconds);
    format.bitrate = reader.metadataValues.getValue ("bitrate", "0").getIntValue();

    // Lossless sound shows depth and rate: FLAC with 24 bits and a rate text of "96 kHz" becomes
    // "FLAC 24/96". Other sound shows its bitrate, as in "MP3 320", and a bitrate below 1 kbps
    // leaves the codec name alone.
    juce::String text = format.codecText;
    if (core::isLosslessCodec (format) && format.bitsPerSample > 0)
    {
        text << " " << (int) format.bitsPerSample << "/"
             << core::formatKilohertz (rate).upToFirstOccurrenceOf (" ", false, false);
    }
    else if (const int kbps = core::bitrateKbps (format); kbps >= 1)
        text << " " << kbps;

    result.seconds = seconds;
    result.formatText = text;
    result.sampleRate = rate;
    return result;
}

void TrackMetadata::post (std::shared_ptr<std::atomic<bool>> owner, std::shared_ptr<std::atomic<bool>> own,
                          std::function<void()> call)
{
    // Both flags are held by shared pointers, so they can be read after the part itself is gone.
    // They are tested when the call runs, not when it is posted.
    juce::MessageManager::callAsync ([owner = std::move (owner), own = std::move (own), call = std::move (call)] {
        if (owner != nullptr && owner->load() && own->load())
            call();
    });
}

void TrackMetadata::requestMetadata()
{
    if (released)
        return;
    for (const auto& entry : queue.entries)
    {
        if (metadataRequested.count (entry.id) != 0)
            continue;
        // Marking before the link test means that episodes and stations are passed over at once
        // next time, and a changed queue adds jobs only for its new entries.
        metadataRequested.insert (entry.id);
        if (entry.link.isNotEmpty())
            continue; // episodes and stations: nothing to read here

        const auto file = entry.path;
        const auto key = entry.id;
        // the job reads only the file and the format manager; `this` is used only by the posted call, after the
        // flags said that the part is still there
        tagsPool.addJob ([this, file, key, &readers = formats, owner = alive, own = partAlive] {
            if (isCloudPlaceholder (file.getFullPathName()))
            {
                // Taking the mark back lets a later queue change try this file again, when its
                // content may have arrived.
                post (owner, own, [this, key] { forgetMetadataRequest (key); });
                return;
            }
            auto result = std::make_shared<Result> (readFile (readers, file, key));
            post (owner, own, [this, result] {
                applyMetadata (result->key, result->tags, result->seconds, result->formatText, result->sampleRate);
            });
        });

        if (settings.normalise != 0 && ! isCloudPlaceholder (file.getFullPathName()) && requestLoudness)
            requestLoudness (file.getFullPathName());
    }
}

void TrackMetadata::requestAgain()
{
    // Jobs already waiting are not removed, so an entry can be read twice; the result applied last
    // stands.
    metadataRequested.clear();
    requestMetadata();
}

void TrackMetadata::applyMetadata (int64_t key, const core::TrackTags& tags, double seconds,
                                   const juce::String& formatText, double sampleRate)
{
    // The row is looked up by id because entries may have moved or been removed while the file was
    // read. A removed entry's result is dropped.
    const int row = queue.indexOfId (key);
    if (row < 0)
        return;
    auto& entry = queue.entries.getReference (row);

    if (sampleRate > 0.0)
        sampleRates[key] = sampleRate;
    // A file without a title tag keeps the title the entry already has, whereas the artist, album,
    // length and detail are replaced in any case.
    if (tags.title.isNotEmpty())
        entry.title = tags.title;
    entry.artist = tags.artist.isNotEmpty() ? tags.artist : tags.albumArtist;
    entry.album = tags.album;
    entry.seconds = seconds;
    entry.detail = formatText;

    auto copy = tags;
    // Cover bytes stay cached only within coverRows rows of the current entry, on either side,
    // which bounds the memory a long queue takes. With no current entry none are kept;
    // entryPicture can read one again later.
    if (queue.current < 0 || std::abs (row - queue.current) > coverRows)
    {
        copy.cover.reset();
        copy.coverMime = {};
    }
    tagsCache[key] = std::move (copy);

    // The playing entry was shown before its tags were known, so its titles and its equalizer
    // choice are brought up to date here.
    if (engine.currentEntry() == key)
    {
        if (forceNewEntry)
            forceNewEntry();
        applyTrackEqualizer (key);
    }
    if (refreshQueueList)
        refreshQueueList();
}

void TrackMetadata::applyTrackEqualizer (int64_t key)
{
    const auto* entry = queue.findById (key);
    if (entry == nullptr || ! setEqualizerTrack)
        return;
    juce::String artist = entry->artist;
    // The album artist takes precedence, so tracks of one album with differing guests are passed
    // on under the same artist.
    if (const auto* tags = cachedTags (key); tags != nullptr && tags->albumArtist.isNotEmpty())
        artist = tags->albumArtist;
    setEqualizerTrack (*entry, artist, entry->album);
}

void TrackMetadata::forgetMetadataRequest (int64_t key)
{
    metadataRequested.erase (key);
}

void TrackMetadata::onQueueChanged()
{
    // A change made by hand ends the link to the smart playlist's name, while its own filling must
    // not. An unset query counts as not filling.
    if (! (isFillingFromSmartPlaylist && isFillingFromSmartPlaylist()) && clearSmartQueueName)
        clearSmartQueueName();
    if (refreshQueueList)
        refreshQueueList();
    if (refreshLibrarySearch)
        refreshLibrarySearch();
    requestMetadata();
    if (answerPendingNext)
        answerPendingNext();
    if (saveSoon)
        saveSoon();
}

const core::TrackTags* TrackMetadata::cachedTags (int64_t key) const
{
    const auto it = tagsCache.find (key);
    return it == tagsCache.end() ? nullptr : &it->second;
}

juce::Image TrackMetadata::entryPicture (int64_t key)
{
    const auto it = tagsCache.find (key);
    if (it == tagsCache.end())
        return {};
    auto& tags = it->second;
    if (tags.cover.isEmpty())
    {
        // far entries lost their cover bytes: the playing one reads them again, once per new entry; never on a
        // share, where a hanging read would freeze the window (its tags job brings the picture instead)
        const auto* entry = queue.findById (key);
        core::TrackTags fresh;
        // The order of the tests matters: the entry is checked before its use, and the path kind
        // before readTags, so no read is tried on a share.
        if (entry == nullptr || entry->link.isNotEmpty() || core::pathKind (entry->path.getFullPathName()) != 0
            || ! core::readTags (entry->path, fresh) || fresh.cover.isEmpty())
            return {};
        // The bytes go back into the cache, so the next request for this picture needs no file
        // access.
        tags.cover = fresh.cover;
        tags.coverMime = fresh.coverMime;
    }
    return decodeCoverPicture (tags.cover.getData(), tags.cover.getSize());
}

double TrackMetadata::sampleRateOf (int64_t key) const
{
    // 0.0 stands for a rate that is not known; storeSampleRate and applyMetadata keep only rates
    // above it, so a stored rate cannot be mistaken for it.
    const auto it = sampleRates.find (key);
    return it == sampleRates.end() ? 0.0 : it->second;
}

void TrackMetadata::storeSampleRate (int64_t key, double rate)
{
    if (rate > 0.0)
        sampleRates[key] = rate;
}

} // namespace tavelin
