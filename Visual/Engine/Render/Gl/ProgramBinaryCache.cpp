/*
 * Keeps linked GL programs on disk so that a later run can skip compiling them. A file is named
 * after a hash of the program's sources and sampler names plus a hash of the driver's description,
 * and holds a 12-byte header (magic, binary format, length) followed by the driver's binary.
 * Loading checks the file step by step and deletes one that fails, so that a fresh copy can take
 * its place. Storing writes a temporary file and renames it, so a reader never meets a
 * half-written one. An empty folder turns both off.
 */
#include "ProgramBinaryCache.h"

#include "GlFunctions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace vek::visual::v1::render
{
namespace
{
constexpr std::uint64_t hashPrime = 0x100000001b3ull;
// Deliberately not FNV-1a's usual basis: the value is part of the file names already on users' disks.
constexpr std::uint64_t hashBasis = 0x14650fb0739d0383ull;
constexpr char magic[4] = { 'V', 'E', 'K', 'B' };
// Four bytes each for the magic, the format and the length.
constexpr std::size_t headerSize = 12;

std::uint64_t mix (std::uint64_t h, std::string_view bytes)
{
    // Plain char may be signed. Without the cast a byte such as 0xE9 would be widened with ones
    // and alter the upper bits too, giving different file names on different platforms.
    for (const char c : bytes)
        h = (h ^ static_cast<unsigned char> (c)) * hashPrime;
    return h;
}

std::uint64_t mixByte (std::uint64_t h, unsigned char b)
{
    return (h ^ b) * hashPrime;
}

// Fixes the byte order whatever the host's own is: 0x00012345 is written as 45 23 01 00.
void putLittleEndian (unsigned char* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char> (value >> (8 * i));
}

std::uint32_t getLittleEndian (const unsigned char* in)
{
    // Each byte is widened before its shift, because a top byte of 128 or more shifted by 24
    // wouldn't fit a signed int.
    return static_cast<std::uint32_t> (in[0]) | (static_cast<std::uint32_t> (in[1]) << 8)
        | (static_cast<std::uint32_t> (in[2]) << 16) | (static_cast<std::uint32_t> (in[3]) << 24);
}

// unique_ptr calls its deleter only for a non-null pointer, so fclose isn't handed null.
struct FileCloser
{
    void operator() (std::FILE* f) const { std::fclose (f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

/** A regular file opened for reading; null for anything else, so that a pipe in a cache file's place cannot block
    the open (O_NONBLOCK, cleared again once fstat has seen a regular file). */
std::FILE* openRegularFile (const std::string& path)
{
    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info
    {};
    const int flags = ::fcntl (fd, F_GETFL);
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || flags < 0
        || ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        ::close (fd);
        return nullptr;
    }
    // On success the stream owns the descriptor and closes it; on failure the descriptor is still
    // ours to close.
    std::FILE* file = ::fdopen (fd, "rb");
    if (file == nullptr)
        ::close (fd);
    return file;
}

// Two devices (threads or processes) may store the same program at once: each writes its own temporary file,
// so neither can interleave bytes into the other's before the rename.
std::string temporaryPathFor (const std::string& path)
{
    // The counter separates stores within a process, the process id separates processes. The
    // suffix needs at most 63 characters, which fits the buffer.
    static std::atomic<std::uint64_t> counter { 0 };
    const auto thread = std::hash<std::thread::id> {}(std::this_thread::get_id());
    char suffix[96];
    std::snprintf (suffix, sizeof (suffix), ".%ld.%zx.%llu.tmp", static_cast<long> (getpid()),
                   static_cast<std::size_t> (thread), static_cast<unsigned long long> (counter.fetch_add (1)));
    return path + suffix;
}

// Failure is ignored, since another process may have removed the file first.
void removeFile (const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove (std::filesystem::u8path (path), ignored);
}
} // namespace

std::uint64_t ProgramBinaryCache::programHash (std::string_view vertexText, std::string_view fragmentText,
                                               const ProgramDesc& desc)
{
    auto h = mix (hashBasis, vertexText);
    // Marks where the vertex text ends, so that "ab" with "c" and "a" with "bc" feed different
    // bytes.
    h = mixByte (h, 1);
    h = mix (h, fragmentText);

    const int samplers = desc.samplerCount < ProgramDesc::maxSamplers ? desc.samplerCount : ProgramDesc::maxSamplers;
    for (int i = 0; i < samplers; ++i)
    {
        // Written for a null name too, so a sampler's position counts: null then "a" feeds 7c 7c
        // 61, "a" then null feeds 7c 61 7c.
        h = mixByte (h, 0x7c);
        if (desc.samplers[i] != nullptr)
            h = mix (h, desc.samplers[i]);
    }
    return h;
}

std::uint32_t ProgramBinaryCache::driverHash (std::string_view description)
{
    return static_cast<std::uint32_t> (mix (hashBasis, description));
}

std::string ProgramBinaryCache::fileName (std::uint64_t program, std::uint32_t driver)
{
    char name[40];
    // Fixed widths keep the two hashes apart: program 0x2a and driver 1 give
    // 000000000000002a00000001.vekprog. That is 32 characters, within the buffer.
    std::snprintf (name, sizeof (name), "%016llx%08x.vekprog", static_cast<unsigned long long> (program),
                   static_cast<unsigned> (driver));
    return name;
}

// A folder that can't be created isn't reported here; loads then answer missing and stores return
// false.
void ProgramBinaryCache::setFolder (const std::string& folderUtf8)
{
    folderText = folderUtf8;
    if (! folderText.empty())
    {
        std::error_code ignored;
        std::filesystem::create_directories (std::filesystem::u8path (folderText), ignored);
    }
}

std::string ProgramBinaryCache::pathFor (std::uint64_t program, std::uint32_t driver) const
{
    return (std::filesystem::u8path (folderText) / fileName (program, driver)).string();
}

// Writes program only when the result is loaded, and the caller then owns that GL program. Missing
// means there was nothing to try; rejected means a file was there, proved unusable and was
// removed. Needs the context current.
ProgramBinaryCache::LoadResult ProgramBinaryCache::load (const GlFunctions& gl, std::uint64_t hash,
                                                         std::uint32_t driver, std::uint32_t& program) const
{
    if (folderText.empty() || gl.glProgramBinary == nullptr)
        return LoadResult::missing;

    const auto path = pathFor (hash, driver);
    File file { openRegularFile (path) };
    if (file == nullptr)
        return LoadResult::missing;

    const auto reject = [&path] {
        removeFile (path);
        return LoadResult::rejected;
    };

    unsigned char header[headerSize];
    if (std::fread (header, 1, headerSize, file.get()) != headerSize || std::memcmp (header, magic, 4) != 0)
    {
        file.reset();
        return reject();
    }

    const auto format = getLittleEndian (header + 4);
    // The length comes from the file, and a damaged header could ask for nearly 4 GiB, hence the
    // limit below.
    const auto length = getLittleEndian (header + 8);
    // Refused before anything is allocated.
    if (length == 0 || length > maxBinaryLength)
    {
        file.reset();
        return reject();
    }

    std::vector<unsigned char> binary (length);
    const bool complete = std::fread (binary.data(), 1, length, file.get()) == length;
    file.reset();
    if (! complete)
        return reject();

    const auto name = gl.glCreateProgram();
    gl.glProgramBinary (name, format, binary.data(), static_cast<GLsizei> (length));
    GLint linked = GL_FALSE;
    // The driver may refuse a binary it once produced; the link status tells, so a refusal costs
    // only a normal compile.
    gl.glGetProgramiv (name, GL_LINK_STATUS, &linked);
    // A format the driver doesn't know raises an error, which must not surface in a later,
    // unrelated check.
    gl.glGetError();

    if (linked != GL_TRUE)
    {
        gl.glDeleteProgram (name);
        return reject();
    }

    program = name;
    return LoadResult::loaded;
}

bool ProgramBinaryCache::store (const GlFunctions& gl, std::uint64_t hash, std::uint32_t driver,
                                std::uint32_t program) const
{
    if (folderText.empty() || gl.glGetProgramBinary == nullptr)
        return false;

    GLint size = 0;
    gl.glGetProgramiv (program, GL_PROGRAM_BINARY_LENGTH, &size);
    // The same limit as in load, so that no file is written that load would refuse for its size.
    if (size < 1 || static_cast<std::uint32_t> (size) > maxBinaryLength)
    {
        gl.glGetError();
        return false;
    }

    std::vector<unsigned char> binary (static_cast<std::size_t> (size), 0);
    GLsizei written = 0;
    GLenum format = 0;
    gl.glGetProgramBinary (program, size, &written, &format, binary.data());
    // The driver may write fewer bytes than it announced, so the written count, not the size, goes
    // into the header.
    if (written <= 0 || written > size || format == 0)
        return false;

    const auto path = pathFor (hash, driver);
    const auto temporary = temporaryPathFor (path);

    {
        File file { std::fopen (temporary.c_str(), "wb") };
        if (file == nullptr)
            return false;

        unsigned char header[headerSize];
        std::memcpy (header, magic, 4);
        putLittleEndian (header + 4, format);
        putLittleEndian (header + 8, static_cast<std::uint32_t> (written));

        const bool ok = std::fwrite (header, 1, headerSize, file.get()) == headerSize
            && std::fwrite (binary.data(), 1, static_cast<std::size_t> (written), file.get())
                == static_cast<std::size_t> (written)
            && std::fflush (file.get()) == 0;
        // Released first so that the File doesn't close it a second time. The result counts
        // because a write error may show up only on closing.
        const bool closed = std::fclose (file.release()) == 0;
        if (! ok || ! closed)
        {
            removeFile (temporary);
            return false;
        }
    }

    std::error_code error;
    // The temporary file lies in the same folder, so the rename replaces an existing file in one
    // step: readers get the old file or the complete new one, and with two writers the last rename
    // stays.
    std::filesystem::rename (std::filesystem::u8path (temporary), std::filesystem::u8path (path), error);
    if (error)
    {
        removeFile (temporary);
        return false;
    }
    return true;
}

} // namespace vek::visual::v1::render
