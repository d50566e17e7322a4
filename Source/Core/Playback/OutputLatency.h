#pragma once

namespace tavelin::core
{

/** What the audio device says about the sound it holds, for heardLatencyFrames. */
struct DeviceQueue
{
    int reportedFrames = 0; ///< the device's reported output latency
    int blockFrames = 0; ///< the frames of one callback
    /** True when the reported latency leaves out the block being handed over (the framework's ALSA device
        reports (periods - 1) x period); false when it already counts the whole buffer (the exclusive output). */
    bool reportLeavesOutBlock = false;
    int serverFrames = 0; ///< the sound server's own latency behind the device, where it tells it; else 0
};

/** The frames between the engine rendering a block and the speaker playing its first frame: the one figure the
    meters, the scenes, the lyrics and every "heard now" place follow (PlaybackEngine::setOutputLatency).

    At the callback the device buffer is full: the framework's ALSA device writes the block after waiting for one
    period of room, so it plays after all its periods, one more than the (periods - 1) x period it reports (four
    50 ms periods here: 160 ms reported, 213 ms held at 48 kHz; PulseAudio showed the player's stream buffer at
    186-208 ms). Through the sound server the shared route adds the server's sink latency, which PulseAudio tells
    for its default sink (soundServerLatency; a null sink showed 0.3-14 ms). The exclusive output reports its whole
    buffer, which is what it holds. Negative figures count 0. */
int heardLatencyFrames (const DeviceQueue& queue);

} // namespace tavelin::core
