/*
 * Saves replace a data file whole: the bytes go to a uniquely named hidden sibling, are flushed to
 * disk, and take the target's name by rename, so a reader sees either the old content or the new.
 * Setting aside a damaged file as ".bad" runs through the same replacement, fed from an open
 * descriptor instead of memory. Reads share one opening step that sorts failures into missing, not
 * regular or failed. The cleanup of leftovers parses the temporary names built here, so the naming
 * and the parsing must change together.
 */
#include "DataFile.h"

#include "RegularFileStream.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelin::core
{

namespace
{
constexpr int replaceAttempts = 5;
// There is no pause after the last attempt, so a rename that keeps failing blocks the caller for 4
// x 100 = 400 ms.
constexpr int replaceRetryMs = 100;

// A single write may accept only part of the data, so this loops until nothing is left. A size of
// 0 succeeds without a system call.
bool writeAll (int fd, const void* data, size_t size)
{
    auto* p = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto n = ::write (fd, p, size);
        if (n < 0)
        {
            // A signal arrived before any byte was written; the same piece is tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= (size_t) n;
    }
    return true;
}

/** The descriptor of a regular file opened for reading (see RegularFileStream); -1 (and `result` saying why) for
    anything else. */
int openRegularFile (const juce::File& file, RegularFileRead& result, struct stat& info)
{
    const int fd = RegularFileStream::openDescriptor (file);
    if (fd < 0)
    {
        // errno still holds the reason from openDescriptor, so no other call may come between. A
        // path that runs through a plain file (ENOTDIR) counts as missing too.
        result = errno == ENOENT || errno == ENOTDIR ? RegularFileRead::missing
            : errno == EINVAL                        ? RegularFileRead::notRegular
                                                     : RegularFileRead::failed;
        return -1;
    }
    if (::fstat (fd, &info) != 0)
    {
        result = RegularFileRead::failed;
        ::close (fd);
        return -1;
    }
    result = RegularFileRead::ok;
    return fd;
}

// The leading dot hides the file, and staying in the target's folder keeps the rename within one
// file system, where it is atomic. For "a.json" the name looks like ".a.json.1234.7f00.0.tmp".
juce::File temporarySibling (const juce::File& target)
{
    // unique per process, thread and call, so concurrent writers never share a temporary file
    static std::atomic<uint32_t> counter { 0 };
    const auto name = "." + target.getFileName() + "." + juce::String ((int) ::getpid()) + "."
        + juce::String::toHexString ((juce::pointer_sized_int) juce::Thread::getCurrentThreadId()) + "."
        + juce::String ((int) counter.fetch_add (1)) + ".tmp";
    return target.getSiblingFile (name);
}

/** Writes a temporary sibling through `body`, then lets it replace the target (see writeDataFileAtomically). */
bool replaceAtomically (const juce::File& target, const std::function<bool (int fd)>& body)
{
    if (target.getFullPathName().isEmpty())
        return false;
    const auto folder = target.getParentDirectory();
    // Only a missing folder is created and made private; one that already exists keeps its mode.
    if (! folder.isDirectory() && ! ensurePrivateFolder (folder))
        return false;

    const auto temp = temporarySibling (target);
    // O_EXCL refuses a name that already exists, including a symbolic link, so nothing else is
    // ever written through. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = body (fd) && ::fsync (fd) == 0;
    // close stands first in the expression so that it runs even after a failed body. Its own
    // failure counts too, because some file systems report a write error only then.
    ok = (::close (fd) == 0) && ok;
    if (! ok)
    {
        temp.deleteFile();
        return false;
    }

    // The temporary file stays behind here on purpose, as it would after a kill.
    if (dataFileReplaceHook && ! dataFileReplaceHook (target))
        return false;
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

} // namespace

std::function<bool (const juce::File&)> dataFileReplaceHook;

// Recursion climbs until it meets an existing folder, then creates downwards. It ends at the root
// at the latest, since the root is its own parent.
bool ensurePrivateFolder (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty())
        return false;
    if (! folder.isDirectory())
    {
        // every level made here is private too, not only the last one
        const auto parent = folder.getParentDirectory();
        if (parent != folder && ! parent.isDirectory() && ! ensurePrivateFolder (parent))
            return false;
        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0)
        {
            // EEXIST means another thread or process may have made the folder since the check
            // above, which is fine as long as it really is a folder.
            if (errno != EEXIST)
                return false;
            if (! folder.isDirectory())
            {
                errno = ENOTDIR; // something else has the name
                return false;
            }
        }
    }
    // Runs for a folder that was already there as well, tightening its mode to 0700.
    return ::chmod (folder.getFullPathName().toRawUTF8(), 0700) == 0;
}

bool writeDataFileAtomically (const juce::File& target, const void* data, size_t size)
{
    return replaceAtomically (target, [data, size] (int fd) { return writeAll (fd, data, size); });
}

bool writeDataFileAtomically (const juce::File& target, const juce::String& text)
{
    // The pointer refers to the text's own storage, which outlives the call; the byte count leaves
    // out the terminating zero.
    const auto* utf8 = text.toRawUTF8();
    return writeDataFileAtomically (target, utf8, text.getNumBytesAsUTF8());
}

bool keepUnreadableFile (const juce::File& file)
{
    RegularFileRead result {};
    struct stat info
    {};
    const int in = openRegularFile (file, result, info);
    // A missing or non-regular file holds nothing to keep, so that is success; only a file that
    // could not be opened or examined gives false.
    if (in < 0)
        return result == RegularFileRead::missing || result == RegularFileRead::notRegular;

    // copied through the descriptor already checked, in pieces: the file may be far larger than any limit
    const bool kept = replaceAtomically (file.getSiblingFile (file.getFileName() + ".bad"), [in] (int out) {
        char buffer[65536];
        for (;;)
        {
            const auto n = ::read (in, buffer, sizeof (buffer));
            if (n < 0 && errno == EINTR)
                continue;
            // 0 is the end of the file and completes the copy. A negative count is a read error,
            // and false makes replaceAtomically discard the partial copy and keep an older ".bad".
            if (n <= 0)
                return n == 0;
            if (! writeAll (out, buffer, (size_t) n))
                return false;
        }
    });
    ::close (in);
    return kept;
}

RegularFileRead readRegularFile (const juce::File& file, int64_t maxBytes, juce::MemoryBlock& bytes)
{
    bytes.reset();
    RegularFileRead result {};
    struct stat info
    {};
    const int fd = openRegularFile (file, result, info);
    if (fd < 0)
        return result;

    // read one byte past the limit rather than trusting the size, which may change while we read
    juce::MemoryOutputStream out (bytes, false);
    // The reported size is only a hint, clamped so that a huge file cannot claim more memory than
    // the limit: with maxBytes 1000 and a file of 4000 bytes, 1001 are reserved.
    out.preallocate ((size_t) juce::jlimit ((int64_t) 0, maxBytes, (int64_t) info.st_size) + 1);
    char buffer[65536];
    for (;;)
    {
        const auto n = ::read (fd, buffer, sizeof (buffer));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            result = RegularFileRead::failed;
            break;
        }
        if (n == 0)
            break;
        out.write (buffer, (size_t) n);
        // Checked after each piece, so at most one buffer beyond the limit is ever held. A file of
        // exactly maxBytes is still accepted.
        if ((int64_t) out.getDataSize() > maxBytes)
        {
            result = RegularFileRead::tooLarge;
            break;
        }
    }
    ::close (fd);
    // The stream must be flushed before the block is used, because only then is the block trimmed
    // to the bytes written. After a failure the caller gets an empty block, never a partial one.
    out.flush();
    if (result != RegularFileRead::ok)
        bytes.reset();
    return result;
}

int removeStaleTemporaryFiles (const juce::File& folder)
{
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*.tmp", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        // ".<target>.<pid>.<thread in hex>.<counter>.tmp", as temporarySibling makes them
        juce::StringArray parts;
        parts.addTokens (file.getFileName(), ".", "");
        // Fields are counted from the end because the target's name may contain dots:
        // ".a.json.1234.7f00.0.tmp" gives 7 parts, and the process id is part 7 - 4 = 3. A name
        // without dots gives the minimum of 6.
        if (parts.size() < 6 || parts[0].isNotEmpty() || parts[parts.size() - 1] != "tmp")
            continue;
        const auto& pidText = parts[parts.size() - 4];
        const auto& threadText = parts[parts.size() - 3];
        const auto& counterText = parts[parts.size() - 2];
        // Nine digits at most keep the process id within a 32-bit int.
        if (pidText.isEmpty() || pidText.length() > 9 || ! pidText.containsOnly ("0123456789") || threadText.isEmpty()
            || ! threadText.containsOnly ("0123456789abcdef") || counterText.isEmpty()
            || ! counterText.containsOnly ("0123456789"))
            continue;

        const auto pid = (pid_t) pidText.getIntValue();
        // a process that exists but is not ours answers EPERM: it is alive, so its file stays
        if (pid <= 0 || pid == ::getpid() || ::kill (pid, 0) == 0 || errno != ESRCH)
            continue;

        struct stat info
        {};
        // lstat looks at the entry itself, so a symbolic link with a matching name is not regular
        // and stays.
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode)
            || info.st_uid != ::geteuid())
            continue;
        if (::unlink (file.getFullPathName().toRawUTF8()) == 0)
            ++removed;
    }
    return removed;
}

juce::String withCrLfLineEnds (const juce::String& text)
{
    // line ends are single bytes in UTF-8, so the bytes are converted as they are, in one pass
    const auto* in = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    std::string out;
    out.reserve (size + size / 8 + 16);
    char previous = 0;
    for (size_t i = 0; i < size; ++i)
    {
        const char c = in[i];
        // "a\nb\r\n" becomes "a\r\nb\r\n": the first line feed gains a carriage return, the second
        // already has one. Converting the result again changes nothing.
        if (c == '\n' && previous != '\r')
            out += '\r';
        out += c;
        previous = c;
    }
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

} // namespace tavelin::core
