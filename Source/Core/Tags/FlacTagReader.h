#pragma once

#include "Source/Core/Tags/TrackTags.h"

#include <cstdint>
#include <vector>

namespace tavelin::core
{

/** Vorbis comments and pictures: the FLAC metadata blocks and the comment and picture structures that Ogg streams
    share with them. Every reader keeps what it stored before the data stop making sense. Any thread. */

/** The metadata blocks from `offset` (4 in a plain FLAC file, after "fLaC"). */
void readFlacBlocks (RandomAccessBytes& source, int64_t offset, TrackTags& tags);

/** One Vorbis comment block: vendor, count, KEY=value comments, with "METADATA_BLOCK_PICTURE" and "COVERART"
    pictures. */
void readVorbisComments (const uint8_t* data, size_t size, TrackTags& tags, bool& coverIsFront);

/** One FLAC picture block; a block whose lengths do not fit is dropped. */
void readFlacPicture (const uint8_t* data, size_t size, TrackTags& tags, bool& coverIsFront);

/** Standard or URL-safe Base64; white space skipped, "=" ends the data. False for another character or when no
    byte came out; what was decoded before a bad character stays in `bytes`. */
bool decodeBase64 (const uint8_t* text, size_t size, std::vector<uint8_t>& bytes);

} // namespace tavelin::core
