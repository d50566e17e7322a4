#pragma once

#include "Source/Core/Podcasts/Podcast.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tavelin::core
{

/** The user's podcasts in the user's order, kept in "Podcasts.json": subscribing, merging a read feed while
    keeping what was listened to, positions, and which feeds are due. At most 200 podcasts with feed links unique
    without regard to case. No lock and no thread: message thread only. Row and key operations answer 0 done or
    3 no such row or key. */
class PodcastStore
{
public:
    static constexpr int maxPodcasts = 200;
    static constexpr int maxStoredEpisodes = 550;
    static constexpr int64_t maxFileBytes = 67108864;

    enum Result : int
    {
        done = 0,
        refused = 1, ///< add: not a usable link, or the store is full
        alreadyThere = 2, ///< add: the feed is already subscribed
        noSuchItem = 3
    };

    /** The store in `file`; empty for a missing, oversized or malformed file, which is then kept as
        "Podcasts.json.bad" beside it so that the next save does not destroy it. */
    static PodcastStore load (const juce::File& file);

    /** Writes the store on one line through a temporary file that replaces the target; false when that failed,
        and the old file is then left as it was. */
    bool save (const juce::File& file) const;

    static PodcastStore fromVar (const juce::var& json);
    juce::var toVar() const;

    /** Subscribes to a pasted feed link: 0 added at the end, 1 refused, 2 already there; `index` (may be null)
        receives the row. */
    int add (const juce::String& text, int* index);
    /** The row of a feed link compared without regard to case, or -1. */
    int indexOfFeed (const juce::String& feed) const;
    int remove (int row);
    int setTried (int row, int64_t nowMs);
    /** Records a read of the feed: `tried` always; when the read was ok also the channel texts, `read` and the
        new episode list, with the positions and played flags of the episodes already known and the episodes in
        progress that left the feed kept at its end. */
    int applyFeed (int row, const PodcastFeed& feed, int64_t nowMs);

    /** Where to resume an episode: 3 s before its position when it is unplayed and at least 10 s in, else 0. */
    double resumePosition (int row, const juce::String& key) const;
    /** Stores a listening position: within 30 s of the end it is played at 0; below 10 s the position is 0 and the
        played flag stays; otherwise unplayed at that position. A `lengthSeconds` not above 0 means the episode's
        own length. */
    int recordPosition (int row, const juce::String& key, double seconds, double lengthSeconds);
    /** Marks an episode played or unplayed; either way it starts from the beginning again. */
    int setPlayed (int row, const juce::String& key, bool played);

    std::vector<Podcast> podcasts;

private:
    const PodcastEpisode* episode (int row, const juce::String& key) const;
    PodcastEpisode* episode (int row, const juce::String& key);
};

} // namespace tavelin::core
