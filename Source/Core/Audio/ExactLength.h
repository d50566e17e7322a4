#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace tavelin::core
{

/** The bytes of one file as the length probe reads them. */
class Bytes
{
public:
    virtual ~Bytes() = default;
    virtual int64_t size() = 0;
    virtual bool readAt (int64_t position, void* destination, int64_t count) = 0;
};

/** Bytes over a file; the size is asked of the stream on every call. */
class FileBytes final : public Bytes
{
public:
    explicit FileBytes (const juce::File& file);
    int64_t size() override;
    bool readAt (int64_t position, void* destination, int64_t count) override;

private:
    std::unique_ptr<juce::FileInputStream> stream;
};

/** One possible FLAC frame start in the scanned tail. */
struct FlacFrameCandidate
{
    int64_t offset = 0;
    int64_t firstSample = 0;
    int32_t blockSize = 0;
};

/** How many sample frames of an AIFF/AIFC or FLAC file can really be decoded: -1 when the file cannot be opened,
    is of another kind or needs no correction; 0 when it holds no audio; otherwise a count below the header's.
    Never throws. Any thread. */
int64_t probeExactLength (const juce::File& file);

int64_t exactLengthFromHeader (Bytes& bytes);
int64_t aiffExactLength (Bytes& bytes, bool aifc);
int64_t flacExactLength (Bytes& bytes, int64_t flacPosition);

bool parseFlacFrameHeader (const uint8_t* bytes, int64_t bytesLeft, int32_t fixedBlockSize, int64_t totalSamples,
                           FlacFrameCandidate& candidate);

uint16_t flacCrc16 (const uint8_t* bytes, size_t count);
uint8_t flacCrc8 (const uint8_t* bytes, size_t count);

/** True when the frame at `candidate` ends exactly at `endPosition` of `tail` with a matching checksum. */
bool flacFrameCrcMatches (const uint8_t* tail, const FlacFrameCandidate& candidate, int64_t endPosition);

} // namespace tavelin::core
