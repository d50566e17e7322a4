#pragma once

#include "Source/Core/Podcasts/Podcast.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace tavelin::core
{

/** Downloads a feed (at most 6 MiB within 30 s) and parses it. Blocks for up to about 40 s; call it off the
    message thread (the feeds pool). A failed result carries an English sentence ("Stopped" when `cancel` was
    set). */
PodcastFeed fetchPodcastFeed (const juce::String& feedUrl, const std::atomic<bool>& cancel);

/** A failed feed's sentence in the interface language; one it does not know stays as it is. Message thread. */
juce::String feedErrorText (const juce::String& error);

/** Reads an RSS 2.0 feed with the iTunes fields: channel texts and at most 500 episodes with audio enclosures.
    Not ok for text that is not XML, declares entities, nests elements more than 256 deep, or holds no RSS channel
    (an Atom feed included). Pure. */
PodcastFeed parsePodcastFeed (const juce::String& text);

/** The http or https link a pasted feed link stands for ("feed:", "itpc:", "pcast:" and "podcast:" links
    included), or empty. Pure. */
juce::String normalisePodcastUrl (const juce::String& text);

/** The plain text of an HTML fragment: tags dropped (line breaks for br, p, li, div, tr and headings; script and
    style with their content), entities replaced, blanks folded, at most one empty line in a row. Pure. */
juce::String htmlToText (const juce::String& html);

/** An RFC 822 or ISO 8601 date as milliseconds since 1970 UTC; 0 when not understood or not a real date. Does
    not depend on the computer's time zone. Pure. */
int64_t parseFeedDate (const juce::String& text);

/** A zone of a feed date ("GMT", "Z", "+0130", "-05:00", "EDT", ...) as minutes east of UTC; false when not
    understood. */
bool parseZoneOffset (const juce::String& text, int& minutes);

/** An episode length ("3723", "62:03", "1:02:03", "1:2.5") in seconds; -1 when not understood. Pure. */
double parseDuration (const juce::String& text);

/** A text of more than `maxChars` characters cut to `maxChars` - 1, trailing blanks removed, and "…"; shorter
    texts as they are. */
juce::String cutText (const juce::String& text, int maxChars);

} // namespace tavelin::core
