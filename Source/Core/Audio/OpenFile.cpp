/*
 * Lets several readers share one opened file, each stream keeping its own position. Stream reads
 * and whole-range reads both end in readSome, which clips to the length taken at the open and
 * passes an explicit position down, so no reader depends on where another stopped.
 */
#include "Source/Core/Audio/OpenFile.h"

#include <limits>

namespace tavelin::core
{

namespace
{
/** A position of its own over an OpenFile. */
class OpenFileStream final : public juce::InputStream
{
public:
    explicit OpenFileStream (std::shared_ptr<OpenFile> f) : file (std::move (f)) {}

    juce::int64 getTotalLength() override { return file->size(); }
    bool isExhausted() override { return position >= file->size(); }
    juce::int64 getPosition() override { return position; }

    int read (void* destination, int maxBytes) override
    {
        const int got = file->readSome (position, destination, maxBytes);
        position += got;
        return got;
    }

    bool setPosition (juce::int64 newPosition) override
    {
        // like a file stream: any position from 0 on, reads past the end give nothing
        if (newPosition < 0)
            return false;
        position = newPosition;
        return true;
    }

private:
    std::shared_ptr<OpenFile> file;
    int64_t position = 0;
};
} // namespace

OpenFile::OpenFile (const juce::File& f) : file (f), stream (RegularFileStream::open (f))
{
    // A failed open leaves the length at 0 and the stream null, which open() turns into a null
    // result.
    if (stream != nullptr)
        length = (int64_t) stream->getTotalLength();
}

std::shared_ptr<OpenFile> OpenFile::open (const juce::File& file)
{
    auto opened = std::make_shared<OpenFile> (file);
    if (opened->stream == nullptr)
        return nullptr;
    return opened;
}

int OpenFile::readSome (int64_t position, void* destination, int count)
{
    if (stream == nullptr || position < 0 || count <= 0 || position >= length)
        return 0;
    const auto n = (int) juce::jmin ((int64_t) count, length - position);
    return stream->readAt (position, destination, n);
}

bool OpenFile::readAt (int64_t position, void* destination, int64_t count)
{
    // written so that position + count cannot overflow
    if (position < 0 || count < 0 || position > length || count > length - position
        || count > std::numeric_limits<int>::max())
        return false;
    if (count == 0)
        return true;
    // All or nothing, unlike readSome: with a length of 100, position 90 and count 20 is refused
    // above, and a short read of the file gives false here.
    return readSome (position, destination, (int) count) == (int) count;
}

std::unique_ptr<juce::InputStream> OpenFile::createStream()
{
    // The stream shares ownership, so this object must already be held by a shared_ptr, as open()
    // arranges.
    return std::make_unique<OpenFileStream> (shared_from_this());
}

} // namespace tavelin::core
