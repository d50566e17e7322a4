#pragma once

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

/** One MP4 box of a loaded buffer. */
struct Mp4Box
{
    uint8_t type[4] {};
    size_t payload = 0; // offset of the payload in the buffer
    size_t size = 0;    // payload bytes
};

/** The box at `position` of a buffer of `size` bytes, advancing `position` past it; false at the end or at a box
    whose size is below its header or runs past the buffer. A size of 0 runs to the end of the buffer. */
bool nextBox (const uint8_t* buffer, size_t size, size_t& position, Mp4Box& box);

/** One ASF attribute (value type 0 text, 1 bytes, 2 BOOL, 3 DWORD, 4 QWORD, 5 WORD, 6 GUID) into the record. */
void applyAsfAttribute (const juce::String& name, int type, const uint8_t* value, size_t size, TrackTags& tags,
                        bool& coverIsFront);

} // namespace tavelin::core
