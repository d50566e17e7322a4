#pragma once

#include "Source/Core/Audio/GaplessProbe.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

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

/** What the reader opener's probes found while it had a local file open, so that the player need not open the
    file again for them. */
struct ProbeResults
{
    GaplessInfo gapless; // readGaplessInfo with the reader's codec kind and sample rate
    int64_t payloadBytes = -1; // audioPayloadBytes
    int64_t tagPrefixBytes = 0; // id3v2PrefixBytes
    int64_t fileSize = 0;
};

/** What the reader opener returns: the reader (empty when nothing opened the file), its codec kind, the name
    of the format that made it, for local files what the probes found and, for radio streams only, the station
    stream's status view. Movable, not copyable. */
struct OpenedReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    int32_t codec = codecOther;
    juce::String formatName;
    std::shared_ptr<LiveStream> stream;
    std::optional<ProbeResults> probes; // empty from openers that did not probe (links, stand-ins)

    OpenedReader() = default;
    OpenedReader (OpenedReader&&) noexcept = default;
    OpenedReader& operator= (OpenedReader&& other) noexcept
    {
        reader = std::move (other.reader);
        codec = other.codec;
        formatName.swapWith (other.formatName);
        stream = std::move (other.stream);
        probes = std::move (other.probes);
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
