#pragma once

#include "Tests/Support/HostileHeaders.h"
#include "Tests/Support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

namespace tavelin::test
{

/** A 3 s 44.1 kHz mono sweep as WAV, and the same through lame, flac and (at 48 kHz) opusenc. */
juce::File sourceWav();
juce::File sourceWav48();
juce::File lameMp3();
juce::File opusFile();
/** 10 s of stereo noise as FLAC (large enough to cut 100 KiB off). */
juce::File noiseFlac();

/** An AIFF (or AIFC with `compression`) of 16-bit frames whose COMM says `frames`, with `dataBytes` of sound
    data and the FORM size of the complete file; no SSND chunk when `withSound` is false. */
std::vector<uint8_t> makeAiff (int channels, uint32_t frames, uint32_t dataBytes, bool withSound = true,
                               const char* compression = nullptr);

/** Writes bytes to a fresh file with the given name in a temporary folder. */
juce::File writeTemp (const juce::String& name, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> fileBytes (const juce::File& file);

/** All samples of the first channel of a reader, `start` to `start + count`. */
std::vector<float> readMono (juce::AudioFormatReader& reader, int64_t start, int64_t count);

/** The lag in [-range, range] at which `b` best matches `a` (b[i + lag] ~ a[i]). */
int bestLag (const std::vector<float>& a, const std::vector<float>& b, int range);

} // namespace tavelin::test
