#pragma once

#include "Source/UI/Main/PlaylistActions.h"
#include "Source/UI/Panels/LibraryPanel.h"

#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/Core/Podcasts/PodcastStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace tavelin
{

/** The podcasts page's glue between the podcast store, the feed reader and the queue: loading "Podcasts.json",
    reading feeds on the feeds pool (one read per feed at a time) and merging the results, the add form, removing
    after a question, marking, queueing an episode under a stable path and resuming it where the listener stopped,
    following the playing episode's position, and writing the store 300 ticks after a change. At the start it also
    looks for the folders of cloud-sync clients on the same pool and offers them on the folders page.

    Everything runs on the message thread except the pool's jobs, whose results come back by the framework's
    asynchronous call and are dropped once this object is gone. */
class PodcastActions
{
public:
    static constexpr int saveDelayTicks = 300;
    static constexpr juce::uint32 positionIntervalMs = 5000;
    static constexpr int maxEpisodeNameLength = 60;

    /** `storeFile` is "Podcasts.json"; `dataFolder` holds the episodes' paths. The pool and stop flag are the
        feeds pool's, which the owner stops before this object goes. */
    PodcastActions (core::PodcastStore& store, core::Playlist& queue, core::PlaybackEngine& engine, LibraryPanel& panel,
                    juce::ThreadPool& feedsPool, std::shared_ptr<std::atomic<bool>> feedsStop, juce::File storeFile,
                    juce::File dataFolder);
    ~PodcastActions();

    /** Loads the store, sets the panel's podcast and folder callbacks, starts the cloud-folder search. */
    void setUpPodcasts();

    /** Reads one feed (index >= 0) or every due one (index < 0; with force every one). */
    void refreshPodcast (int index, bool force);
    /** A read's end: merges a good result; a failed one counts as tried, and with `report` shows its note. */
    void applyFeedResult (const juce::String& feed, const core::PodcastFeed& result, bool report);
    /** The add form; a refused link brings it back with the reason and the typed link. */
    void askPodcast (const juce::String& link, const juce::String& message);
    /** The question before a podcast leaves the list. */
    void askRemovePodcast (int index);
    void markEpisode (int podcast, int episode, bool played);
    /** Queues the episode once (by its link); with play it starts where the listener stopped. */
    void playEpisode (int podcast, int episode, bool play);
    /** Follows the playing episode: its position every positionIntervalMs (and when forced); the deferred save. */
    void trackPodcastProgress (bool force);
    /** Stores the position and played flag of the episode behind a queue entry. */
    void recordEpisodePosition (int64_t entryKey, double position, double length);
    /** The save-everything step: the position at once, then the store when it changed. */
    void saveAll();

    /** The stable path that names an episode in the queue; nothing is ever written there. */
    static juce::File episodePath (const juce::File& dataFolder, const core::Podcast& podcast,
                                   const core::PodcastEpisode& episode);

    bool hasUnsavedChanges() const noexcept { return changed; }
    const std::set<juce::String>& feedsBeingRead() const noexcept { return reading; }

    //==============================================================================
    // Callbacks the owner sets; an unset one does nothing.
    /** Plays a queue row: index, start seconds, playing, keep the failure count, keep the play order. */
    std::function<void (int, double, bool, bool, bool)> playIndex;
    std::function<void (const juce::String& title, const juce::String& message,
                        const std::vector<PlaylistActions::FormField>& fields, const juce::String& button,
                        PlaylistActions::FormAction)>
        askForm;
    std::function<void (const juce::String& title, const juce::String& message, const juce::String& button,
                        std::function<void()> onOk)>
        confirm;
    std::function<void (const juce::String& title, const juce::String& text)> showNote;
    std::function<void (const juce::File&)> addLibraryFolder;
    /** A new episode was queued: the last episode failure is forgotten. */
    std::function<void()> clearEpisodeFailure;
    /** The wall clock in milliseconds since 1970; unset: the system's. */
    std::function<int64_t()> wallClockMs;
    /** The millisecond counter of the position saves; unset: the framework's. */
    std::function<juce::uint32()> counterMs;

private:
    void changedStore();
    int64_t now() const;

    core::PodcastStore& store;
    core::Playlist& queue;
    core::PlaybackEngine& engine;
    LibraryPanel& panel;
    juce::ThreadPool& pool;
    std::shared_ptr<std::atomic<bool>> stop;
    juce::File storeFile;
    juce::File dataFolder;

    std::map<int64_t, std::pair<juce::String, juce::String>> episodeEntries; ///< entry key: (feed, episode key)
    std::set<juce::String> reading;
    bool changed = false;
    int saveTicks = 0;
    int64_t trackedEntry = 0;
    double trackedPosition = 0.0;
    double trackedLength = 0.0;
    juce::uint32 lastPositionSave = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PodcastActions)
};

} // namespace tavelin
