#pragma once

#include "Source/Core/Tags/TrackTags.h"

namespace tavelin::core
{

/** The tags of an AIFF or AIFC file: "NAME", "AUTH" and "ANNO" text chunks and ID3v2 chunks, the ID3v2 values
    winning. Any thread. */
void readAiffTags (RandomAccessBytes& source, TrackTags& tags);

} // namespace tavelin::core
