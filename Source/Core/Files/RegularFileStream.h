#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace tavelin::core
{

/** A read-only stream over a regular file. Every file the program reads by a path it was given (audio files,
    covers, playlists, lyrics, data files) opens through here: the open itself does not block (a named pipe with
    an audio name would otherwise wait for a writer for ever), the type is checked on the open descriptor, and
    only then is blocking reading turned back on. Folders, pipes, sockets and devices do not open, like a file that
    cannot be read. Reads at a position (pread), so the stream keeps its own position. One thread at a time. */
class RegularFileStream final : public juce::InputStream
{
public:
    /** Null when the path names no readable regular file. */
    static std::unique_ptr<RegularFileStream> open (const juce::File& file);

    /** The descriptor of a regular file opened for reading, or -1 with errno set (EINVAL: not a regular file). */
    static int openDescriptor (const juce::File& file);

    ~RegularFileStream() override;

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    int read (void* destination, int maxBytes) override;

    /** Up to `count` bytes from `at` (fewer at the end, 0 on an error); does not move the stream. */
    int readAt (int64_t at, void* destination, int count) const;

    RegularFileStream (int descriptor, int64_t size); // use open()

private:
    int fd = -1;
    int64_t length = 0;
    int64_t position = 0;

    JUCE_DECLARE_NON_COPYABLE (RegularFileStream)
};

} // namespace tavelin::core
