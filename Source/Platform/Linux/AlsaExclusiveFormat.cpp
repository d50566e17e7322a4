#include "Source/Platform/ExclusiveFormat.h"

#include "Source/Platform/Linux/AlsaExclusiveHeld.h"

#include <alsa/asoundlib.h>

#include <cmath>
#include <map>
#include <mutex>

namespace tavelin::platform
{

namespace
{
struct Row
{
    snd_pcm_format_t format;
    int validBits;
    int bytesPerSample;
    bool isFloat;
};

// the order of preference: the widest exact path first
constexpr Row formatRows[] = {
    { SND_PCM_FORMAT_FLOAT_LE, 32, 4, true }, { SND_PCM_FORMAT_S32_LE, 32, 4, false },
    { SND_PCM_FORMAT_S24_LE, 24, 4, false },  { SND_PCM_FORMAT_S24_3LE, 24, 3, false },
    { SND_PCM_FORMAT_S20_LE, 20, 4, false },  { SND_PCM_FORMAT_S20_3LE, 20, 3, false },
    { SND_PCM_FORMAT_S16_LE, 16, 2, false },
};

class AlsaProbe final : public ExclusiveProbe
{
public:
    explicit AlsaProbe (snd_pcm_t* opened) : pcm (opened) {}
    ~AlsaProbe() override { snd_pcm_close (pcm); }

    bool accepts (int alsaFormat, unsigned int rate) override
    {
        snd_pcm_hw_params_t* params = nullptr;
        if (snd_pcm_hw_params_malloc (&params) < 0)
            return false;
        const bool ok = snd_pcm_hw_params_any (pcm, params) >= 0
            && snd_pcm_hw_params_set_access (pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0
            && snd_pcm_hw_params_set_channels (pcm, params, 2) >= 0
            && snd_pcm_hw_params_set_rate (pcm, params, rate, 0) >= 0
            && snd_pcm_hw_params_test_format (pcm, params, (snd_pcm_format_t) alsaFormat) == 0;
        snd_pcm_hw_params_free (params);
        return ok;
    }

private:
    snd_pcm_t* pcm;
};

class AlsaDevices final : public ExclusiveDevices
{
public:
    juce::StringArray playbackNames() override
    {
        auto names = alsa::hardwarePlaybackNames();

        // the PCMs the configuration names for output (the sound server's own, plugins)
        void** hints = nullptr;
        if (snd_device_name_hint (-1, "pcm", &hints) >= 0 && hints != nullptr)
        {
            for (auto** hint = hints; *hint != nullptr; ++hint)
            {
                auto* name = snd_device_name_get_hint (*hint, "NAME");
                auto* direction = snd_device_name_get_hint (*hint, "IOID");
                if (name != nullptr && (direction == nullptr || juce::String (direction) == "Output"))
                    names.add (juce::String::fromUTF8 (name));
                ::free (name);
                ::free (direction);
            }
            snd_device_name_free_hint (hints);
        }
        return names;
    }

    std::unique_ptr<ExclusiveProbe> open (const juce::String& name) override
    {
        snd_pcm_t* pcm = nullptr;
        // non-blocking: a device another program holds answers busy at once instead of waiting for it
        if (snd_pcm_open (&pcm, name.toRawUTF8(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
            return nullptr;
        return std::make_unique<AlsaProbe> (pcm);
    }
};

std::mutex heldLock;
std::map<juce::String, ExclusiveFormat> held;
bool hasPlayback (snd_ctl_t* control, int device)
{
    snd_pcm_info_t* info = nullptr;
    if (snd_pcm_info_malloc (&info) < 0)
        return false;
    snd_pcm_info_set_device (info, (unsigned int) device);
    snd_pcm_info_set_subdevice (info, 0);
    snd_pcm_info_set_stream (info, SND_PCM_STREAM_PLAYBACK);
    const bool ok = snd_ctl_pcm_info (control, info) >= 0;
    snd_pcm_info_free (info);
    return ok;
}
} // namespace

namespace alsa
{
juce::StringArray hardwarePlaybackNames()
{
    juce::StringArray names;
    // the sound cards' own PCMs, as hw:card,device
    for (int card = -1; snd_card_next (&card) >= 0 && card >= 0;)
    {
        snd_ctl_t* control = nullptr;
        if (snd_ctl_open (&control, ("hw:" + juce::String (card)).toRawUTF8(), 0) < 0)
            continue;
        for (int device = -1; snd_ctl_pcm_next_device (control, &device) >= 0 && device >= 0;)
            if (hasPlayback (control, device))
                names.add ("hw:" + juce::String (card) + "," + juce::String (device));
        snd_ctl_close (control);
    }

    return names;
}

void noteHeld (const juce::String& name, const ExclusiveFormat& format)
{
    const std::lock_guard<std::mutex> lock (heldLock);
    held[name] = format;
}

void noteReleased (const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (heldLock);
    held.erase (name);
}

std::optional<ExclusiveFormat> heldFormat (const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (heldLock);
    const auto found = held.find (name);
    if (found == held.end())
        return std::nullopt;
    return found->second;
}
} // namespace alsa

std::unique_ptr<ExclusiveDevices> createAlsaExclusiveDevices()
{
    return std::make_unique<AlsaDevices>();
}

ExclusiveFormat exclusiveModeCheck (ExclusiveDevices& devices, const juce::String& name, double sampleRate)
{
    ExclusiveFormat result; // status 2 until answered
    if (name.isEmpty() || ! (sampleRate > 0.0))
        return result;

    const auto rate = std::floor (sampleRate);
    if (rate < 1.0 || rate > 4294967295.0)
        return result;

    int matches = 0;
    for (const auto& candidate : devices.playbackNames())
        matches += candidate == name ? 1 : 0;
    if (matches != 1)
        return result;

    // a device this program plays to exclusively is busy to everyone, itself too: it answers with its format
    if (const auto format = alsa::heldFormat (name))
        return *format;

    auto probe = devices.open (name);
    if (probe == nullptr)
        return result;

    for (const auto& row : formatRows)
    {
        if (probe->accepts ((int) row.format, (unsigned int) rate))
        {
            result.status = 0;
            result.validBits = row.validBits;
            result.bytesPerSample = row.bytesPerSample;
            result.isFloat = row.isFloat;
            return result;
        }
    }
    result.status = 1;
    return result;
}

ExclusiveFormat exclusiveModeCheck (const juce::String& name, double sampleRate)
{
    auto devices = createAlsaExclusiveDevices();
    return exclusiveModeCheck (*devices, name, sampleRate);
}

} // namespace tavelin::platform
