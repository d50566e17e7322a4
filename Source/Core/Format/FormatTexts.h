#pragma once

#include "Source/Core/Format/TrackFormat.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tavelin::core
{

/** What the output side reports for the bit-perfect test; its caller fills it from the audio device and the
    output stage. */
struct OutputFacts
{
    bool exclusive = false;
    double deviceSampleRate = 0.0;
    int32_t deviceBits = 0;
    int32_t deviceBytesPerSample = 0;
    bool deviceFloat = false;
    bool deviceFormatKnown = false;
    int32_t deviceChannels = 0;
    bool pathUntouched = false; // nothing in the output stage changes the samples
};

/** The short texts the interface shows for a track's format. Pure functions; any thread. */

/** "FLAC", "MP3", "AAC", ... for a format name, a codec metadata value or a file extension; anything unknown in
    upper case. */
juce::String codecDisplayName (const juce::String& text);

/** "3:07" or "1:02:05"; "-:--" for a negative or non-finite value. */
juce::String formatDuration (double seconds);

/** "44.1 kHz", "48 kHz", "11.025 kHz"; empty for a rate of 0 or less. */
juce::String formatKilohertz (double sampleRate);

/** "→ 48 kHz" when the device plays at another rate than the track; otherwise empty. */
juce::String resampleNote (const TrackFormat& format, double deviceRate);

/** The format line: codec, bit depth (lossless) or bit rate, sample rate, joined by " · ". */
juce::String formatSampleInfo (const TrackFormat& format);

/** The average bit rate from the coded size and length, else the metadata bit rate; never negative. */
int bitrateKbps (const TrackFormat& format);

bool isLosslessCodec (const TrackFormat& format);
bool isHighResolution (const TrackFormat& format);

/** True only when exclusive output carries the track's samples unchanged into an integer device format. */
bool isBitPerfect (const TrackFormat& format, const OutputFacts& output);

/** A title made from a path or file name: the name without its extension, underscores as spaces. */
juce::String titleFromFileName (const juce::String& pathOrName);

} // namespace tavelin::core
