#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tavelin::core
{

/** One episode of a subscribed podcast, as the podcast store keeps it. */
struct PodcastEpisode
{
    juce::String key; ///< identity within its podcast: the item's guid, else its audio link; at most 500 characters
    juce::String title; ///< plain text
    juce::String about; ///< plain-text show notes
    juce::String url; ///< the audio link; always http or https
    juce::String mime; ///< the enclosure's type in lower case; may be empty
    double seconds = -1.0; ///< length; -1 when unknown
    int64_t date = 0; ///< publication time, milliseconds since 1970 UTC; 0 when unknown
    int64_t bytes = 0; ///< the enclosure's stated size; 0 when unknown
    double position = 0.0; ///< seconds where listening stopped; 0 when not started
    bool played = false; ///< finished or marked by the user
};

/** One subscribed feed with its episodes and the times it was last read and tried. */
struct Podcast
{
    juce::String feed; ///< the normalised feed link, also its identity
    juce::String title;
    juce::String author;
    juce::String image; ///< link of the cover picture
    juce::String about; ///< plain-text description
    int64_t read = 0; ///< last successful read, milliseconds since 1970 UTC; 0 when never
    int64_t tried = 0; ///< last attempted read, same unit; 0 when never
    std::vector<PodcastEpisode> episodes; ///< in the feed's order, then kept older episodes

    /** The index of the first episode whose key equals `key` exactly, or -1. */
    int indexOfEpisode (const juce::String& key) const
    {
        for (size_t i = 0; i < episodes.size(); ++i)
            if (episodes[i].key == key)
                return (int) i;
        return -1;
    }

    /** The number of episodes not marked as played. */
    int unplayedCount() const
    {
        int n = 0;
        for (const auto& e : episodes)
            if (! e.played)
                ++n;
        return n;
    }

    /** True when the feed should be read again: never read or tried, the clock went back since, or a day
        (86,400,000 ms) has passed since the later of the last read and the last try. */
    bool isDue (int64_t nowMs) const
    {
        const auto last = juce::jmax (read, tried);
        return last <= 0 || nowMs < last || nowMs - last >= dayMs;
    }

    static constexpr int64_t dayMs = 86400000;
};

/** The result of reading one feed: the podcast's `feed` is empty and its `read` and `tried` 0. Handed from the
    feeds pool to the message thread. */
struct PodcastFeed
{
    bool ok = false;
    juce::String error; ///< the reason, in English, when not ok
    Podcast podcast;
};

} // namespace tavelin::core
