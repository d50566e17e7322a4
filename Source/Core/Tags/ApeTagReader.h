#pragma once

#include "Source/Core/Tags/TrackTags.h"

namespace tavelin::core
{

/** Reads an APEv2 tag at the end of the file, or in front of an ID3v1 tag. A footer with a bad size or item
    count gives no tags; a broken item ends the item walk. Any thread. */
void readApeTag (RandomAccessBytes& source, TrackTags& tags);

} // namespace tavelin::core
