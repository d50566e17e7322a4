#pragma once

#include "Source/Core/Audio/Mp4Box.h"
#include "Source/Core/Tags/TrackTags.h"

#include <cstddef>
#include <cstdint>

namespace tavelin::core
{

/** The readers of the two containers whose audio plays through FFmpeg: MP4 item lists and ASF attributes.
    parseTags hands a file to them by its first bytes. They only stop on damage: what was read before stays.
    Any thread. */
void readMp4Tags (RandomAccessBytes& source, TrackTags& tags);
void readAsfTags (RandomAccessBytes& source, TrackTags& tags);

/** One ASF attribute (value type 0 text, 1 bytes, 2 BOOL, 3 DWORD, 4 QWORD, 5 WORD, 6 GUID) into the record. */
void applyAsfAttribute (const juce::String& name, int type, const uint8_t* value, size_t size, TrackTags& tags,
                        bool& coverIsFront);

} // namespace tavelin::core
