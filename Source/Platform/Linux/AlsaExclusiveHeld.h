#pragma once

#include "Source/Platform/ExclusiveFormat.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <optional>
#include <vector>

namespace tavelin::platform::alsa
{

/** The devices the exclusive output type holds open, with the format each was opened in: the check answers with
    that format instead of the busy device's refusal. Any thread. */
void noteHeld (const juce::String& name, const ExclusiveFormat& format);
void noteReleased (const juce::String& name);
std::optional<ExclusiveFormat> heldFormat (const juce::String& name);

/** The hw: playback PCMs of the sound cards, as hw:card,device. */
juce::StringArray hardwarePlaybackNames();

/** The exclusive output type whose devices take only the given sample formats (snd_pcm_format_t values) of their
    usual list: a stand-in for a card that takes nothing else, where the test's PCMs take every format. */
std::unique_ptr<juce::AudioIODeviceType> createExclusiveOutputTypeFor (const std::vector<int>& alsaFormats);

} // namespace tavelin::platform::alsa
