#pragma once

#include "Source/Core/Tags/TrackTags.h"

namespace tavelin::core
{

/** The readers of the two containers whose audio plays through FFmpeg: MP4 item lists and ASF attributes.
    parseTags hands a file to them by its first bytes. Any thread. */
void readMp4Tags (Source& source, TrackTags& tags);
void readAsfTags (Source& source, TrackTags& tags);

} // namespace tavelin::core
