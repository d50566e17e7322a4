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
    53 ms periods here: 160 ms reported, 213 ms held at 48 kHz; PulseAudio showed the player's stream buffer at
    162-211 ms, and a click rendered by the engine was heard from a null sink 213.9 ms later, sd 1.7 ms).
    Through the sound server the shared route adds the server's sink latency behind the player's running stream,
    which PulseAudio tells for its default sink (soundServerLatency; a null sink showed 0.2-5 ms). Asked before
    the stream runs, an idle sink reports its idle block instead (a null sink told 1.24 s as the device opened,
    which counted a whole period too many): PlayerCore asks again once the stream has run, and counts at most
    one period. The exclusive output reports its whole buffer, which is what it holds. Negative figures count 0. */
int heardLatencyFrames (const DeviceQueue& queue);

/** What a picture fed by the played audio adds between the audio reaching it and being seen, in device frames. */
struct PicturePath
{
    /** From the first frame of a sound to the analysis frame that shows it: half a hop on average, since a hop's
        frame is made at its end (256 frames: the scenes' analyser takes hops of 512 at 48 kHz). */
    int analysisFrames = 0;
    /** From an analysis frame being available to the picture that shows it being on screen, on average: half a
        frame's interval of waiting for the next frame to take it, then the frame's render and presentation time.
        Measured by the engine (PictureTiming; llvmpipe here drew a frame in 29-50 ms, one every 29-48 ms, and
        a frame waited 14-29 ms to be taken); 0 while no picture is drawn. */
    int showFrames = 0;
};

/** How long the played audio waits on its way to the analysis sink (PlayedDelay) so that a picture shows what is
    heard when it is on screen: the heard latency less what the picture path adds. The sink takes a whole block
    at each callback, the block heard over the next callback's time, so a sound reaches it on average half a
    block before it is heard (26.7 ms with 53 ms periods): that much less is taken off. Without a picture the
    sink follows the heard latency exactly. The meters take the same feed, so with a picture they run ahead of
    the heard place by what it adds less half a block (about 20 ms with llvmpipe's 30 ms frames, a few at 60
    frames a second). At most the heard latency plus half a block, at least 0. */
int feedDelayFrames (int heardLatency, int blockFrames, const PicturePath& picture);

} // namespace tavelin::core
