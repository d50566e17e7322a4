#pragma once

#include "Source/Core/Files/RandomAccessBytes.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tavelin::core
{

/** The bytes of one file as the length probe reads them: the byte sources every probe reads. */
using Bytes = RandomAccessBytes;
using FileBytes = FileSource;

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
/** The same over a file that is already open. */
int64_t probeExactLength (RandomAccessBytes& source);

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
