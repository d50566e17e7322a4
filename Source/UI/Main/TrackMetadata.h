#pragma once

#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/Core/Tags/TrackTags.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace tavelin
{

/** Fills the queue entries in the background: tags, exact length, the short format text and the sample rate of
    every local file, read one file after the other on the one-thread pool "TAVELIN tags"; keeps the tags (with
    the cover near the playing entry) in the tags cache; asks for loudness measurements of unmeasured files while
    normalisation is on; and reacts to any change of the queue.

    Jobs touch no member: each result comes back by an asynchronous call and is dropped unless the owner's alive
    flag is still set and this part still exists. Message thread only, apart from the jobs. */
class TrackMetadata
{
public:
    /** What one job found. */
    struct Result
    {
        int64_t key = 0;
        core::TrackTags tags;
        double seconds = -1.0; ///< -1 when the file did not open
        juce::String formatText; ///< empty when the file did not open
        double sampleRate = 0.0; ///< 0 when the file did not open
    };

    /** Covers are kept only for entries at most this many rows from the current one. */
    static constexpr int coverRows = 3;

    /** `formats` is only read after its formats were registered; `alive` is the owner's flag, cleared first
        in its destructor. The pool (one thread, which is given the name "TAVELIN tags") and the tags cache are the
        owner's. */
    TrackMetadata (core::Playlist& queue, core::PlaybackEngine& engine, core::AppSettings& settings,
                   juce::AudioFormatManager& formats, std::shared_ptr<std::atomic<bool>> alive,
                   juce::ThreadPool& tagsPool, std::map<int64_t, core::TrackTags>& tagsCache);
    /** Removes waiting jobs and waits for the running one. */
    ~TrackMetadata();

    /** Starts work for the queue entries not seen yet. */
    void requestMetadata();
    /** Message-thread half of a job. */
    void applyMetadata (int64_t key, const core::TrackTags& tags, double seconds, const juce::String& formatText,
                        double sampleRate);
    /** Hands the entry's equalizer keys (album artist or artist, album) to the equalizer panel. */
    void applyTrackEqualizer (int64_t key);
    /** Lets a later request read the entry again. */
    void forgetMetadataRequest (int64_t key);
    /** The queue's change hook. */
    void onQueueChanged();
    /** Normalisation was switched on: every entry is asked for again, so files added meanwhile get measured. */
    void requestAgain();

    /** The job itself: reads one file with the formats. Any thread. */
    static Result readFile (juce::AudioFormatManager& formats, const juce::File& file, int64_t key);
    /** A cloud placeholder off the network shares, which reading would download; false without the hook. */
    static bool isCloudPlaceholder (const juce::String& path);

    /** The pool's threads carry the name of the pool; JUCE names them "Pool". Waits until all `threads` run
        a naming job at once (at most 2 s). */
    static void nameThreads (juce::ThreadPool& pool, int threads, const juce::String& name);

    /** Stops the jobs: waiting ones are removed, a running one is waited for at most `ms`. */
    void stop (int ms);
    /** Drops every later result and never touches the pool again: for an owner that stops the pool itself. */
    void release();

    const std::map<int64_t, core::TrackTags>& cache() const { return tagsCache; }
    /** The cached tags of an entry, or null. */
    const core::TrackTags* cachedTags (int64_t key) const;
    /** The picture of a queue entry for the timer's new-entry step, from the tags cache. A local entry cached
        without cover bytes has its file's tags read now, and a cover found there is kept in the cache. Null when
        the cache does not hold the entry or there is no usable picture. */
    juce::Image entryPicture (int64_t key);
    const std::set<int64_t>& requested() const { return metadataRequested; }
    /** The sample rate of an entry's file, 0 when unknown. */
    double sampleRateOf (int64_t key) const;
    void storeSampleRate (int64_t key, double rate);
    int pendingJobs() const { return tagsPool.getNumJobs(); }

    //==============================================================================
    // Callbacks the owner sets.

    /** Queues a file for loudness measurement unless it is measured, queued or being measured; answers whether
        it was queued. */
    std::function<bool (const juce::String&)> requestLoudness;
    std::function<void()> refreshQueueList;
    std::function<void()> refreshLibrarySearch;
    /** The equalizer panel's track: entry, artist key, album. */
    std::function<void (const core::QueueEntry&, const juce::String&, const juce::String&)> setEqualizerTrack;
    /** The timer's new-entry step runs again at the next tick. */
    std::function<void()> forceNewEntry;
    std::function<void()> answerPendingNext;
    std::function<void()> saveSoon;
    /** Whether the queue is being filled from a smart playlist right now, and forgetting that the queue follows
        one. */
    std::function<bool()> isFillingFromSmartPlaylist;
    std::function<void()> clearSmartQueueName;

private:
    static void post (std::shared_ptr<std::atomic<bool>> owner, std::shared_ptr<std::atomic<bool>> own,
                      std::function<void()> call);

    core::Playlist& queue;
    core::PlaybackEngine& engine;
    core::AppSettings& settings;
    juce::AudioFormatManager& formats;
    std::shared_ptr<std::atomic<bool>> alive;
    std::shared_ptr<std::atomic<bool>> partAlive = std::make_shared<std::atomic<bool>> (true);

    juce::ThreadPool& tagsPool;
    std::map<int64_t, core::TrackTags>& tagsCache;
    std::set<int64_t> metadataRequested;
    std::map<int64_t, double> sampleRates;
    bool released = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackMetadata)
};

} // namespace tavelin
