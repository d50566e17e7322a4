#pragma once

#include "Source/Core/Files/RandomAccessBytes.h"
#include "Source/Core/Files/RegularFileStream.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace tavelin::core
{

/** One open of a local file, shared by everything that reads it while a reader is made: the probes read it as a
    byte source, and every format attempt gets a stream of its own position over it, so the file is opened once
    however many formats and probes look at it. The length is taken once, at the open. The file stays open while
    the object or any of its streams lives; the streams of one object are used by one thread at a time. */
class OpenFile final : public RandomAccessBytes, public std::enable_shared_from_this<OpenFile>
{
public:
    /** Null when the file does not open. */
    static std::shared_ptr<OpenFile> open (const juce::File& file);

    int64_t size() const override { return length; }
    bool readAt (int64_t position, void* destination, int64_t count) override;

    /** Up to `count` bytes from `position` (fewer at the end); the number copied. */
    int readSome (int64_t position, void* destination, int count);

    /** A stream over the whole file for a format to own; it keeps the file open. */
    std::unique_ptr<juce::InputStream> createStream();

    const juce::File& getFile() const { return file; }

    explicit OpenFile (const juce::File& file); // use open()

private:
    juce::File file;
    std::unique_ptr<RegularFileStream> stream;
    int64_t length = 0;
};

} // namespace tavelin::core
