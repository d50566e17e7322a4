#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::core
{

/** The shortest period the player asks of a shared device (through the sound server), in seconds. */
inline constexpr double sharedDevicePeriodSeconds = 0.05;

/** The buffer size (frames per period) for a shared device at a rate (not above 0: 48 kHz): the first of the
    offered sizes that lasts at least sharedDevicePeriodSeconds, else the largest offered; 0 when none is offered.
    The exclusive path does not use this: it keeps the device's own sizes. */
int sharedDeviceBufferSize (const juce::Array<int>& available, double sampleRate);

} // namespace tavelin::core
