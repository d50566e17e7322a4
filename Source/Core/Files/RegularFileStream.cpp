/*
 * Opens a path, confirms on the open descriptor that it is a regular file, and serves reads from
 * it with pread. openDescriptor does the checks and returns a bare descriptor that its caller must
 * close; open wraps that in a stream whose destructor closes it. readAt takes its offset as an
 * argument, so the kernel's file offset does not move and only read and setPosition change the
 * stream's own position.
 */
#include "RegularFileStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelin::core
{

int RegularFileStream::openDescriptor (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
    {
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK keeps open() from waiting for the writer of a pipe; fstat then checks what was really opened
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info
    {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        // Set after close, which may change errno itself.
        errno = EINVAL;
        return -1;
    }
    const int flags = ::fcntl (fd, F_GETFL);
    if (flags < 0 || ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        // Kept across close, so that the caller sees why fcntl failed.
        const int error = errno;
        ::close (fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::unique_ptr<RegularFileStream> RegularFileStream::open (const juce::File& file)
{
    const int fd = openDescriptor (file);
    if (fd < 0)
        return nullptr;
    struct stat info
    {};
    if (::fstat (fd, &info) != 0)
    {
        ::close (fd);
        return nullptr;
    }
    return std::make_unique<RegularFileStream> (fd, (int64_t) info.st_size);
}

RegularFileStream::RegularFileStream (int descriptor, int64_t size) : fd (descriptor), length (juce::jmax ((int64_t) 0, size))
{}

RegularFileStream::~RegularFileStream()
{
    if (fd >= 0)
        ::close (fd);
}

bool RegularFileStream::setPosition (juce::int64 newPosition)
{
    // like the framework's file stream: any position from 0 on, reads past the end give nothing
    position = juce::jmax ((juce::int64) 0, newPosition);
    return true;
}

int RegularFileStream::read (void* destination, int maxBytes)
{
    const int got = readAt (position, destination, maxBytes);
    position += got;
    return got;
}

int RegularFileStream::readAt (int64_t at, void* destination, int count) const
{
    if (at < 0 || count <= 0)
        return 0;
    auto* out = static_cast<char*> (destination);
    int got = 0;
    while (got < count)
    {
        const auto n = ::pread (fd, out + got, (size_t) (count - got), (off_t) (at + got));
        // A signal interrupted the call before any byte arrived; the same range is asked for
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // pread may return less than asked: after 4096 of 10000 bytes the next turn asks for 5904
        // at at + 4096.
        got += (int) n;
    }
    return got;
}

} // namespace tavelin::core
