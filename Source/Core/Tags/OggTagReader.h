#pragma once

#include "Source/Core/Tags/TrackTags.h"

namespace tavelin::core
{

/** The comments of an Ogg Vorbis, Opus or FLAC stream: the header packets of the first page's stream, gathered
    across pages. Header packets over the block limit give no tags. Any thread. */
void readOggTags (RandomAccessBytes& source, TrackTags& tags);

} // namespace tavelin::core
