/*
 * Gives bounds-checked reads at arbitrary positions over a file, a block of memory or an input
 * stream. Each source fixes its length when constructed, refuses a range that leaves it, and
 * reports success only when every requested byte arrived. readBlock sits on top and adds a size
 * cap and a buffer sized to fit.
 */
#include "RandomAccessBytes.h"

#include "RegularFileStream.h"

#include <cstring>
#include <limits>

namespace tavelin::core
{

namespace
{
bool fitsInside (int64_t position, int64_t count, int64_t length)
{
    // written so that position + count cannot overflow
    return position >= 0 && count >= 0 && position <= length && count <= length - position;
}
} // namespace

FileSource::FileSource (const juce::File& file) : stream (RegularFileStream::open (file))
{
    if (stream != nullptr)
        length = (int64_t) stream->getTotalLength();
}

FileSource::~FileSource() = default;

bool FileSource::readAt (int64_t position, void* destination, int64_t count)
{
    if (stream == nullptr || ! fitsInside (position, count, length))
        return false;
    // The stream's reader takes an int, so a larger count is refused rather than cut by the cast.
    if (count > std::numeric_limits<int>::max())
        return false;
    if (count == 0)
        return true;
    return stream->readAt (position, destination, (int) count) == (int) count;
}

// The bytes are not copied, so the caller's memory must outlive this object. Null data or a
// negative size gives length 0.
MemorySource::MemorySource (const void* data, int64_t size)
    : bytes (static_cast<const uint8_t*> (data)), length (data != nullptr ? juce::jmax ((int64_t) 0, size) : 0)
{}

bool MemorySource::readAt (int64_t position, void* destination, int64_t count)
{
    if (! fitsInside (position, count, length))
        return false;
    if (count > 0)
        std::memcpy (destination, bytes + position, (size_t) count);
    return true;
}

// A stream that cannot tell its length reports a negative one, which becomes 0 here, so only empty
// reads succeed.
StreamSource::StreamSource (juce::InputStream& s)
    : stream (s), length (juce::jmax ((int64_t) 0, (int64_t) s.getTotalLength()))
{}

bool StreamSource::readAt (int64_t position, void* destination, int64_t count)
{
    if (! fitsInside (position, count, length) || count > std::numeric_limits<int>::max())
        return false;
    // Moves the position of the caller's stream and leaves it moved, so nothing else may use that
    // stream during a read.
    if (! stream.setPosition (position))
        return false;
    return count == 0 || stream.read (destination, (int) count) == (int) count;
}

bool readBlock (RandomAccessBytes& source, int64_t position, int64_t count, std::vector<uint8_t>& bytes)
{
    if (position < 0 || count < 0 || count > blockLimit)
        return false;
    // Checked before the allocation: with size 100 and position 90, a count of 20 exceeds the 10
    // left. These early refusals leave bytes as it was, whereas a failed read below empties it.
    if (count > source.size() - position)
        return false;
    bytes.resize ((size_t) count);
    if (! source.readAt (position, bytes.data(), count))
    {
        bytes.clear();
        return false;
    }
    return true;
}

} // namespace tavelin::core
