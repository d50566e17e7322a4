#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tavelin::core
{

/** The format facts of one opened track, copied out for the format line. A plain value; the empty record has an
    empty codec text and zeros. */
struct TrackFormat
{
    juce::String codecText; // as shown to the user, from codecDisplayName
    uint32_t bitsPerSample = 0; // 0 for live streams
    double sampleRate = 0.0; // Hz
    uint32_t numChannels = 0;
    double lengthSeconds = 0.0; // playable length after gapless trimming
    int64_t audioBytes = 0; // coded audio bytes; 0 for live streams, links and podcast episodes
    int32_t bitrate = 0; // the reader's "bitrate" metadata in kbit/s, 0 when absent
};

} // namespace tavelin::core
