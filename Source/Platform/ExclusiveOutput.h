#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace tavelin::platform
{

/** The name of the exclusive output type, as the stored audio-device settings keep it. */
inline constexpr const char* exclusiveOutputTypeName = "ALSA (exclusive)";

/** Output straight to a sound card's hw: PCM, no sound server and no conversion on the way: the device is opened
    in the first format of the exclusive-format check that the framework's converters write (32-bit float, 32-bit,
    24-bit in 4 or 3 bytes, 16-bit), and it reports that format's significant bits as its bit depth. A machine
    without sound cards lists nothing. */
std::unique_ptr<juce::AudioIODeviceType> createExclusiveOutputType();

} // namespace tavelin::platform
