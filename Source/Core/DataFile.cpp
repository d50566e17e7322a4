/*
 * Saves data files by filling a temporary file and renaming it over the target, and copies aside
 * files that could not be read. Both write overloads take the same path: make the folder if
 * needed, write, flush, close, rename. The rename is reached only when the earlier steps
 * succeeded, and a failed write or rename deletes the temporary file.
 */
#include "DataFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelin::core
{

namespace
{
constexpr int replaceAttempts = 5;
constexpr int replaceRetryMs = 100;

bool writeAll (int fd, const void* data, size_t size)
{
    auto* p = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto n = ::write (fd, p, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may take fewer bytes than asked, so the loop goes on from the first byte not yet
        // written.
        p += n;
        size -= (size_t) n;
    }
    return true;
}

juce::File temporarySibling (const juce::File& target)
{
    // unique per process, thread and call, so concurrent writers never share a temporary file
    static std::atomic<uint32_t> counter { 0 };
    const auto name = "." + target.getFileName() + "." + juce::String ((int) ::getpid()) + "."
                      + juce::String::toHexString ((juce::pointer_sized_int) juce::Thread::getCurrentThreadId()) + "."
                      + juce::String ((int) counter.fetch_add (1)) + ".tmp";
    return target.getSiblingFile (name);
}
} // namespace

bool ensurePrivateFolder (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty())
        return false;
    if (! folder.isDirectory())
    {
        // every level made here is private too, not only the last one
        const auto parent = folder.getParentDirectory();
        // The root is its own parent, so the first test ends the recursion there.
        if (parent != folder && ! parent.isDirectory() && ! ensurePrivateFolder (parent))
            return false;
        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0)
        {
            // Another thread or process may have made the folder since the check above; that is
            // fine as long as it is a folder.
            if (errno != EEXIST)
                return false;
            if (! folder.isDirectory())
            {
                errno = ENOTDIR; // something else has the name
                return false;
            }
        }
    }
    return ::chmod (folder.getFullPathName().toRawUTF8(), 0700) == 0;
}

bool writeDataFileAtomically (const juce::File& target, const void* data, size_t size)
{
    if (target.getFullPathName().isEmpty())
        return false;
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory() && ! ensurePrivateFolder (folder))
        return false;

    const auto temp = temporarySibling (target);
    const int fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The bytes must be on disk before the rename, or a crash could leave the target's name on
    // incomplete data.
    bool ok = writeAll (fd, data, size) && ::fsync (fd) == 0;
    // close stands first so that the descriptor is released even when ok is already false.
    ok = (::close (fd) == 0) && ok;
    if (! ok)
    {
        temp.deleteFile();
        return false;
    }

    // Five attempts have four pauses between them, so a lasting failure blocks the calling thread
    // for about 400 ms.
    for (int attempt = 0; attempt < replaceAttempts; ++attempt)
    {
        if (::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return true;
        if (attempt + 1 < replaceAttempts)
            juce::Thread::sleep (replaceRetryMs);
    }
    temp.deleteFile();
    return false;
}

bool writeDataFileAtomically (const juce::File& target, const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    // The byte count leaves out the terminating null, so none ends up in the file.
    return writeDataFileAtomically (target, utf8, text.getNumBytesAsUTF8());
}

bool keepUnreadableFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return true;
    const auto kept = file.getSiblingFile (file.getFileName() + ".bad");
    kept.deleteFile();
    // A copy, not a move: the unreadable file also stays under its own name.
    return file.copyFileTo (kept);
}

} // namespace tavelin::core
