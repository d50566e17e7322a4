#pragma once

#include "Source/Core/Tags/TrackTags.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavelin::core
{

/** Readers of ID3v2 (2.2, 2.3 and 2.4) and ID3v1/1.1 tags. Nothing is reported: a malformed frame ends the
    frame walk and keeps what was read before it. Any thread. */

/** Reads the ID3v2 tag at `position` into `tags`. Returns the tag's total length (header, body, footer), 0 when
    there is no tag header there; the length is returned even when the tag could not be loaded. */
int64_t readId3v2At (RandomAccessBytes& source, int64_t position, TrackTags& tags);

/** One ID3v2 tag held in memory, from its header on. */
void parseId3v2 (const uint8_t* data, size_t size, TrackTags& tags);

/** One frame with its (2.3/2.4 style) id; 2.2 ids are translated before this. */
void applyId3Frame (const std::string& id, const uint8_t* data, size_t size, TrackTags& tags, bool& coverIsFront);

/** Inflates a zlib-compressed frame. The output grows as bytes arrive, up to `expected` (within the block limit)
    or 16 MiB when the size is not given (0). True when at least one byte came out and nothing was left over: a
    frame that inflates to more than that gives nothing, never a cut part. */
bool inflateFrame (const uint8_t* data, size_t size, int64_t expected, std::vector<uint8_t>& output);

/** Drops every 0x00 that directly follows a 0xFF. */
std::vector<uint8_t> removeUnsync (const uint8_t* data, size_t size);

/** The zero-terminated texts of a frame in the frame's encoding, trimmed; empty ones dropped; at most 256. */
juce::StringArray splitId3Text (int encoding, const uint8_t* data, size_t size);

/** One zero-terminated text at `position`, which moves past its terminator; empty at or past the end. For UTF-16
    with a byte-order mark, the order is written back into `bigEndian`. */
juce::String readId3String (int encoding, const uint8_t* data, size_t size, size_t& position, bool& bigEndian);

/** A "TCON" value as a genre name: "(13)" Pop, "(13)Synthwave" Synthwave, "(RX)" Remix, "17" Rock. */
juce::String normaliseGenre (const juce::String& text);

/** The ID3v1 tag in the last 128 bytes, when there is one. */
void readId3v1 (RandomAccessBytes& source, TrackTags& tags);

} // namespace tavelin::core
