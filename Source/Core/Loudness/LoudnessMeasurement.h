#pragma once

#include "Source/Core/Loudness/LoudnessResult.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

namespace tavelin::core
{

/** Measures a whole file from its start (EBU R128: integrated loudness, true peak, loudness range). A set
    cancel flag, a failed read or an unusable reader gives the empty result. Any thread; cancel may be null. */
LoudnessResult measureLoudness (juce::AudioFormatReader& reader, const std::atomic<bool>* cancel);

} // namespace tavelin::core
