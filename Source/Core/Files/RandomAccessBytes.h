#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tavelin::core
{

/** Random-access bytes that every tag reader and probe parses, so that the same walk works on a file and on
    bytes held in memory. Any thread; no operation throws. */
class RandomAccessBytes
{
public:
    virtual ~RandomAccessBytes() = default;

    /** Total number of bytes; 0 when the underlying file did not open. */
    virtual int64_t size() const = 0;

    /** Copies exactly `count` bytes from `position` to `destination`; true only when all of them were copied. */
    virtual bool readAt (int64_t position, void* destination, int64_t count) = 0;
};

class RegularFileStream;

/** A RandomAccessBytes over a regular file (anything else is an empty source, see RegularFileStream); the length
    is taken once when it is made. */
class FileSource final : public RandomAccessBytes
{
public:
    explicit FileSource (const juce::File& file);
    ~FileSource() override;

    int64_t size() const override { return length; }
    bool readAt (int64_t position, void* destination, int64_t count) override;

private:
    std::unique_ptr<RegularFileStream> stream;
    int64_t length = 0;
};

/** A RandomAccessBytes over bytes the caller keeps alive. A null pointer gives an empty source whatever size was given. */
class MemorySource final : public RandomAccessBytes
{
public:
    MemorySource (const void* data, int64_t size);

    int64_t size() const override { return length; }
    bool readAt (int64_t position, void* destination, int64_t count) override;

private:
    const uint8_t* bytes = nullptr;
    int64_t length = 0;
};

/** A RandomAccessBytes over a stream the caller keeps alive; reading moves the stream. The length is taken once
    when it is made. */
class StreamSource final : public RandomAccessBytes
{
public:
    explicit StreamSource (juce::InputStream& stream);

    int64_t size() const override { return length; }
    bool readAt (int64_t position, void* destination, int64_t count) override;

private:
    juce::InputStream& stream;
    int64_t length = 0;
};

/** The most any reader loads whole from a source: 64 MiB. */
constexpr int64_t blockLimit = 64 * 1024 * 1024;

/** Loads `count` bytes at `position` into `bytes`. Fails without reading when the position is negative or the
    count exceeds blockLimit, and fails when the source is shorter than position + count. */
bool readBlock (RandomAccessBytes& source, int64_t position, int64_t count, std::vector<uint8_t>& bytes);

} // namespace tavelin::core
