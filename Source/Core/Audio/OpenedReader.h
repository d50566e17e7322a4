#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tavelin::core
{

class LiveStream;

/** Codec kinds of an opened reader. */
enum CodecKind : int32_t
{
    codecMp3 = 0,
    codecOpus = 1,
    codecOther = 2,
    codecMediaFoundation = 3
};

/** What the reader opener returns: the reader (empty when nothing opened the file), its codec kind, the name
    of the format that made it and, for radio streams only, the station stream's status view. No gapless data:
    ask readGaplessInfo for that. Movable, not copyable. */
struct OpenedReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    int32_t codec = codecOther;
    juce::String formatName;
    std::shared_ptr<LiveStream> stream;

    OpenedReader() = default;
    OpenedReader (OpenedReader&&) noexcept = default;
    OpenedReader& operator= (OpenedReader&& other) noexcept
    {
        reader = std::move (other.reader);
        codec = other.codec;
        formatName.swapWith (other.formatName);
        stream = std::move (other.stream);
        return *this;
    }
    OpenedReader (const OpenedReader&) = delete;
    OpenedReader& operator= (const OpenedReader&) = delete;

    ~OpenedReader()
    {
        // the stream first: a radio reader reads from it
        stream.reset();
        formatName = {};
        reader.reset();
    }
};

} // namespace tavelin::core
