#pragma once

#include "Source/Core/Files/RandomAccessBytes.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace tavelin::core
{

/** Everything read from the tags of one audio file. A plain value; a reset record holds the empty values
    (empty texts, zero numbers, no gains, no cover, no other keys). */
struct TrackTags
{
    juce::String title;
    juce::String artist; // several values joined with "; "
    juce::String album;
    juce::String albumArtist;
    juce::String genre; // several values joined with "; "
    juce::String year; // a year or a full date, as the tag writes it
    juce::String comment;
    juce::String composer; // several values joined with "; "

    int trackNumber = 0; // 0 = none, as are the three below
    int trackTotal = 0;
    int discNumber = 0;
    int discTotal = 0;

    std::optional<float> trackGain; // ReplayGain, dB
    std::optional<float> albumGain;
    std::optional<float> trackPeak; // ReplayGain, linear as written
    std::optional<float> albumPeak;
    std::optional<float> r128TrackGain; // dB (the Q7.8 value / 256)
    std::optional<float> r128AlbumGain;

    juce::MemoryBlock cover;
    juce::String coverMime;

    /** Every other key (upper case) with its first value; keys compare ignoring case. */
    juce::StringPairArray extra { true };

    void reset() { *this = TrackTags(); }
};

/** Reads the tags of one audio file. Resets `tags` first. False only for an empty path, a folder, a missing file
    or one that does not open; a file without tags gives true and an empty record. Keeps no state, so any thread
    may call it. */
bool readTags (const juce::File& file, TrackTags& tags);

/** The same over bytes held in memory. False only for a null pointer with a non-zero size. */
bool readTagsFromMemory (const void* data, size_t size, TrackTags& tags);

/** The same over any byte source. Always true: a damaged structure leaves what was read before it, and an
    exception (a failed allocation) is caught here. */
bool readTagsFromStream (RandomAccessBytes& source, TrackTags& tags);

/** Recognises the container by its first bytes and runs its reader; may throw std::bad_alloc. */
void parseTags (RandomAccessBytes& source, TrackTags& tags);

} // namespace tavelin::core
