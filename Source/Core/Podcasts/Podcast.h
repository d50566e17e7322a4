#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tavelin::core
{

/** One episode of a subscribed podcast, as the podcast store keeps it. */
struct PodcastEpisode
{
    juce::String key; ///< identity within its feed
    juce::String title;
    juce::String about; ///< the description text
    double seconds = 0.0; ///< length; only values above 0 count as known
    int64_t date = 0; ///< milliseconds since 1970; below 1 unknown
    double position = 0.0; ///< seconds where playing stopped; above 0 when set
    bool played = false;
};

/** One subscribed feed with its episodes. */
struct Podcast
{
    juce::String feed; ///< the feed's link, also its identity
    juce::String title;
    juce::String author;
    int64_t read = 0; ///< time of the last successful read; below 1 never read
    std::vector<PodcastEpisode> episodes;

    /** The number of episodes not marked as played. */
    int unplayedCount() const
    {
        int n = 0;
        for (const auto& e : episodes)
            if (! e.played)
                ++n;
        return n;
    }
};

} // namespace tavelin::core
