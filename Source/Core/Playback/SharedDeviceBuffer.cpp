#include "Source/Core/Playback/SharedDeviceBuffer.h"

#include <cmath>

namespace tavelin::core
{

// The framework's ALSA device runs four periods of this size, so 50 ms periods make about 200 ms in all (2560
// frames at 48 kHz: 213 ms; the device reports three periods, 160 ms, as its output latency). Periods of about
// 20 ms (80 ms in all) dropped out on a busy machine (load 20-30 on 8 cores): the player and aplay beside it with
// the same buffer alike, while desktop players with a few hundred ms held. A music player needs no short latency;
// a pause is heard that much later, which it can afford.
int sharedDeviceBufferSize (const juce::Array<int>& available, double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const int wanted = (int) std::lround (rate * sharedDevicePeriodSeconds);
    for (const int size : available)
        if (size >= wanted)
            return size;
    return available.isEmpty() ? 0 : available.getLast();
}

} // namespace tavelin::core
