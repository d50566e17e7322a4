#include "Source/Core/Tags/Mp4AsfTagReaders.h"

namespace tavelin::core
{

// Not read yet: MP4 and ASF files give an empty record until their readers replace these two bodies.
void readMp4Tags (Source&, TrackTags&)
{
}

void readAsfTags (Source&, TrackTags&)
{
}

} // namespace tavelin::core
