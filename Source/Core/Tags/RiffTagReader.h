#pragma once

#include "Source/Core/Tags/TrackTags.h"

#include <cstdint>

namespace tavelin::core
{

/** The tags of a RIFF, RF64 or BW64 WAVE file: "LIST" "INFO" chunks and ID3v2 chunks, the ID3v2 values winning.
    `is64` follows the 64-bit sizes of a "ds64" chunk. Any thread. */
void readRiffTags (RandomAccessBytes& source, bool is64, TrackTags& tags);

/** The subchunks of a "LIST" chunk that begins "INFO". */
void readInfoList (const uint8_t* data, size_t size, TrackTags& tags);

} // namespace tavelin::core
