#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace tavelin::platform
{

/** What a named output device accepts when it is opened directly (no sound server, no conversion). status: 0 the
    format below is taken, 1 none of the tried formats is, 2 cannot tell (no such device, two of that name, busy,
    or no answer). The other fields are meaningful only for status 0 and are 0 otherwise. */
struct ExclusiveFormat
{
    int status = 2;
    int validBits = 0;
    int bytesPerSample = 0;
    bool isFloat = false;
};

/** An opened playback device whose hardware parameters can be asked without playing anything. */
class ExclusiveProbe
{
public:
    virtual ~ExclusiveProbe() = default;

    /** True when the device takes 2 interleaved channels at `rate` Hz in the sample format (an snd_pcm_format_t). */
    virtual bool accepts (int alsaFormat, unsigned int rate) = 0;
};

/** The devices the check can name and open; the ALSA one in the program, fakes in tests. */
class ExclusiveDevices
{
public:
    virtual ~ExclusiveDevices() = default;

    /** The names of the playback devices, as the check and the exclusive device type take them. */
    virtual juce::StringArray playbackNames() = 0;

    /** The device opened without waiting (a busy one does not open); null when it does not open. */
    virtual std::unique_ptr<ExclusiveProbe> open (const juce::String& name) = 0;
};

/** The ALSA devices: the hw: playback PCMs of the sound cards and the named PCMs of the configuration. */
std::unique_ptr<ExclusiveDevices> createAlsaExclusiveDevices();

/** Which of the formats 32-bit float, 32-, 24- (in 4 bytes), 24- (in 3 bytes), 20- (in 4 and 3 bytes) and
    16-bit integer the named device takes first, in stereo at the whole part of `sampleRate`. Message thread. */
ExclusiveFormat exclusiveModeCheck (const juce::String& name, double sampleRate);
ExclusiveFormat exclusiveModeCheck (ExclusiveDevices& devices, const juce::String& name, double sampleRate);

} // namespace tavelin::platform
