#pragma once

#include "Visual/Engine/Render/ProgramDesc.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vek::visual::v1::render
{

struct GlFunctions;

/** Keeps linked programs as driver binaries, one ".vekprog" file per program text and driver in one folder.

    A file holds the magic "VEKB", the binary format, the length (1 to 67108863) as little-endian 32-bit values
    and then the binary. Files are replaced only by renaming a completely written temporary file of their own
    onto them, so several devices (threads or processes) may share one folder. A file that cannot be used is
    deleted; every failure falls back to compiling from text. Runs on the device's thread.
*/
class ProgramBinaryCache
{
public:
    static constexpr std::uint32_t maxBinaryLength = 0x3ffffffu;

    /** Hash of the two full stage texts and the first 16 sampler names: FNV-style, own offset basis. */
    static std::uint64_t programHash (std::string_view vertexText, std::string_view fragmentText,
                                      const ProgramDesc& desc);
    /** Low 32 bits of the same hash over the driver's description text. */
    static std::uint32_t driverHash (std::string_view description);
    /** 16 hex digits of the program hash, 8 of the driver hash, ".vekprog". */
    static std::string fileName (std::uint64_t programHash, std::uint32_t driverHash);

    enum class LoadResult
    {
        missing,
        loaded,
        rejected
    };

    /** Stores the folder and creates it; empty switches the cache off. */
    void setFolder (const std::string& folderUtf8);
    const std::string& folder() const { return folderText; }

    /** Links a program from the cached binary; a rejected file is removed. The program name is set only for
        LoadResult::loaded. */
    LoadResult load (const GlFunctions& gl, std::uint64_t programHash, std::uint32_t driverHash,
                     std::uint32_t& program) const;
    /** Writes the program's binary; true when the cache file was replaced. */
    bool store (const GlFunctions& gl, std::uint64_t programHash, std::uint32_t driverHash,
                std::uint32_t program) const;

private:
    std::string pathFor (std::uint64_t programHash, std::uint32_t driverHash) const;

    std::string folderText;
};

} // namespace vek::visual::v1::render
