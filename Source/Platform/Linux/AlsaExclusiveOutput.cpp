#include "Source/Platform/ExclusiveOutput.h"

#include "Source/Platform/Linux/AlsaExclusiveHeld.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace tavelin::platform
{

namespace
{
/** The check's formats that the framework's converters write, in the check's order (the 20-bit ones have none). */
struct OutputFormat
{
    snd_pcm_format_t alsa;
    int validBits;
    int bytesPerSample;
    bool isFloat;
};

constexpr OutputFormat outputFormats[] = {
    { SND_PCM_FORMAT_FLOAT_LE, 32, 4, true }, { SND_PCM_FORMAT_S32_LE, 32, 4, false },
    { SND_PCM_FORMAT_S24_LE, 24, 4, false },  { SND_PCM_FORMAT_S24_3LE, 24, 3, false },
    { SND_PCM_FORMAT_S16_LE, 16, 2, false },
};

constexpr int channelCount = 2;
constexpr double periodSeconds = 0.02;

template <typename Sample> void interleave (const float* const* source, void* dest, int frames)
{
    using namespace juce;
    using Source = AudioData::NonInterleavedSource<AudioData::Format<AudioData::Float32, AudioData::NativeEndian>>;
    using Dest = AudioData::InterleavedDest<AudioData::Format<Sample, AudioData::LittleEndian>>;
    using DestPointer = decltype (Dest {}.data);
    AudioData::interleaveSamples (Source { source, channelCount },
                                  Dest { static_cast<DestPointer> (dest), channelCount }, frames);
}

class ExclusiveDevice final : public juce::AudioIODevice, private juce::Thread
{
public:
    ExclusiveDevice (const juce::String& pcmName, const juce::String& typeName, std::vector<int> allowedFormats)
        : juce::AudioIODevice (pcmName, typeName)
        , juce::Thread ("TAVELIN exclusive output")
        , allowed (std::move (allowedFormats))
    {}

    ~ExclusiveDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override
    {
        return { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    }
    juce::Array<int> getAvailableBufferSizes() override { return { getDefaultBufferSize() }; }
    int getDefaultBufferSize() override { return 960; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double sampleRate, int) override
    {
        close();
        lastError = openPcm (sampleRate);
        if (lastError.isNotEmpty() && pcm != nullptr)
        {
            snd_pcm_close (pcm);
            pcm = nullptr;
        }
        return lastError;
    }

    void close() override
    {
        stop();
        if (pcm != nullptr)
        {
            snd_pcm_close (pcm);
            pcm = nullptr;
            alsa::noteReleased (getName());
        }
    }

    bool isOpen() override { return pcm != nullptr; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (pcm == nullptr || newCallback == nullptr || isThreadRunning())
            return;
        newCallback->audioDeviceAboutToStart (this);
        {
            const std::lock_guard<std::mutex> lock (callbackLock);
            callback = newCallback;
        }
        juce::Thread::RealtimeOptions options;
        options.priority = 8;
        startRealtimeThread (options);
        if (! isThreadRunning())
            startThread (juce::Thread::Priority::highest); // no real-time scheduling allowed
    }

    void stop() override
    {
        stopThread (2000);
        juce::AudioIODeviceCallback* old = nullptr;
        {
            const std::lock_guard<std::mutex> lock (callbackLock);
            std::swap (old, callback);
        }
        if (old != nullptr)
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return isThreadRunning(); }
    juce::String getLastError() override { return lastError; }
    int getCurrentBufferSizeSamples() override { return periodFrames; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return format.validBits; }
    juce::BigInteger getActiveOutputChannels() const override { return pcm != nullptr ? 3 : 0; }
    juce::BigInteger getActiveInputChannels() const override { return 0; }
    int getOutputLatencyInSamples() override { return (int) bufferFrames; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::String openPcm (double sampleRate)
    {
        const auto wholeRate = (unsigned int) sampleRate;
        if (wholeRate < 1000)
            return "The sample rate is not valid.";
        // non-blocking for the open, so a busy device fails at once; writes block again below
        if (snd_pcm_open (&pcm, getName().toRawUTF8(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        {
            pcm = nullptr;
            return "The output device cannot be opened (it may be in use).";
        }
        snd_pcm_nonblock (pcm, 0);

        snd_pcm_hw_params_t* params = nullptr;
        snd_pcm_hw_params_alloca (&params);
        const OutputFormat* chosen = nullptr;
        for (const auto& candidate : outputFormats)
        {
            if (! allowed.empty() && std::find (allowed.begin(), allowed.end(), (int) candidate.alsa) == allowed.end())
                continue;
            if (snd_pcm_hw_params_any (pcm, params) >= 0
                && snd_pcm_hw_params_set_access (pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0
                && snd_pcm_hw_params_set_channels (pcm, params, channelCount) >= 0
                && snd_pcm_hw_params_set_rate (pcm, params, wholeRate, 0) >= 0
                && snd_pcm_hw_params_set_format (pcm, params, candidate.alsa) >= 0)
            {
                chosen = &candidate;
                break;
            }
        }
        if (chosen == nullptr)
            return "The output device takes none of the sample formats TAVELIN writes at this rate.";

        snd_pcm_uframes_t period = (snd_pcm_uframes_t) (wholeRate * periodSeconds);
        int direction = 0;
        snd_pcm_hw_params_set_period_size_near (pcm, params, &period, &direction);
        snd_pcm_uframes_t buffer = period * 3;
        snd_pcm_hw_params_set_buffer_size_near (pcm, params, &buffer);
        if (snd_pcm_hw_params (pcm, params) < 0)
            return "The output device refused its settings.";
        snd_pcm_hw_params_get_period_size (params, &period, &direction);
        snd_pcm_hw_params_get_buffer_size (params, &buffer);

        format = *chosen;
        rate = (double) wholeRate;
        periodFrames = (int) period;
        bufferFrames = buffer;
        left.assign ((size_t) periodFrames, 0.0f);
        right.assign ((size_t) periodFrames, 0.0f);
        bytes.assign ((size_t) periodFrames * channelCount * (size_t) format.bytesPerSample, 0);
        alsa::noteHeld (getName(), { 0, format.validBits, format.bytesPerSample, format.isFloat });
        return {};
    }

    void run() override
    {
        float* outputs[] = { left.data(), right.data() };
        while (! threadShouldExit())
        {
            {
                const std::lock_guard<std::mutex> lock (callbackLock);
                if (callback != nullptr)
                    callback->audioDeviceIOCallbackWithContext (nullptr, 0, outputs, channelCount, periodFrames, {});
            }
            convert (outputs);

            auto* cursor = bytes.data();
            auto framesLeft = (snd_pcm_sframes_t) periodFrames;
            const auto frameBytes = (size_t) channelCount * (size_t) format.bytesPerSample;
            while (framesLeft > 0 && ! threadShouldExit())
            {
                const auto written = snd_pcm_writei (pcm, cursor, (snd_pcm_uframes_t) framesLeft);
                if (written < 0)
                {
                    // an underrun or a suspend: recover and go on; anything else ends the output
                    if (snd_pcm_recover (pcm, (int) written, 1) < 0)
                        return;
                    continue;
                }
                framesLeft -= written;
                cursor += (size_t) written * frameBytes;
            }
        }
        snd_pcm_drop (pcm);
    }

    void convert (const float* const* source)
    {
        switch (format.alsa)
        {
            case SND_PCM_FORMAT_FLOAT_LE:
                interleave<juce::AudioData::Float32> (source, bytes.data(), periodFrames);
                break;
            case SND_PCM_FORMAT_S32_LE: interleave<juce::AudioData::Int32> (source, bytes.data(), periodFrames); break;
            case SND_PCM_FORMAT_S24_LE:
                interleave<juce::AudioData::Int24in32> (source, bytes.data(), periodFrames);
                break;
            case SND_PCM_FORMAT_S24_3LE: interleave<juce::AudioData::Int24> (source, bytes.data(), periodFrames); break;
            default: interleave<juce::AudioData::Int16> (source, bytes.data(), periodFrames); break;
        }
    }

    const std::vector<int> allowed; // empty: all
    snd_pcm_t* pcm = nullptr;
    OutputFormat format { SND_PCM_FORMAT_S16_LE, 0, 0, false };
    double rate = 0.0;
    int periodFrames = 0;
    snd_pcm_uframes_t bufferFrames = 0;
    std::vector<float> left, right;
    std::vector<uint8_t> bytes;
    juce::String lastError;
    std::mutex callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class ExclusiveOutputType final : public juce::AudioIODeviceType
{
public:
    explicit ExclusiveOutputType (std::vector<int> allowedFormats = {})
        : juce::AudioIODeviceType (exclusiveOutputTypeName), allowed (std::move (allowedFormats))
    {}

    void scanForDevices() override { names = alsa::hardwarePlaybackNames(); }
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : names;
    }
    int getDefaultDeviceIndex (bool forInput) const override { return forInput || names.isEmpty() ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device == nullptr || asInput ? -1 : names.indexOf (device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        // any PCM name opens: the listed ones, and a configured one a caller names itself
        if (outputName.isEmpty())
            return nullptr;
        return new ExclusiveDevice (outputName, getTypeName(), allowed);
    }

private:
    const std::vector<int> allowed;
    juce::StringArray names;
};
} // namespace

std::unique_ptr<juce::AudioIODeviceType> createExclusiveOutputType()
{
    return std::make_unique<ExclusiveOutputType>();
}

std::unique_ptr<juce::AudioIODeviceType> alsa::createExclusiveOutputTypeFor (const std::vector<int>& alsaFormats)
{
    return std::make_unique<ExclusiveOutputType> (alsaFormats);
}

} // namespace tavelin::platform
