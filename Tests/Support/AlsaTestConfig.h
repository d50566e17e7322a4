#pragma once

#include <alsa/asoundlib.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace tavelin::test
{

/** Points ALSA at a configuration of the test's own for the object's life (file-writing PCMs, for one). */
class ScopedAlsaConfig
{
public:
    explicit ScopedAlsaConfig (const juce::File& file)
    {
        if (const char* old = std::getenv ("ALSA_CONFIG_PATH"))
            saved = old, hadSaved = true;
        ::setenv ("ALSA_CONFIG_PATH", file.getFullPathName().toRawUTF8(), 1);
        snd_config_update_free_global();
    }

    ~ScopedAlsaConfig()
    {
        if (hadSaved)
            ::setenv ("ALSA_CONFIG_PATH", saved.toRawUTF8(), 1);
        else
            ::unsetenv ("ALSA_CONFIG_PATH");
        snd_config_update_free_global();
    }

private:
    juce::String saved;
    bool hadSaved = false;
};

/** Little-endian signed integers of `bytes` each (3 or 4 holding 24 bits, 2 holding 16), at most count. */
inline std::vector<int> littleEndianIntegers (const juce::MemoryBlock& data, int bytes,
                                              size_t count = std::numeric_limits<size_t>::max())
{
    std::vector<int> out;
    const auto* p = static_cast<const uint8_t*> (data.getData());
    for (size_t i = 0; i < count && (i + 1) * (size_t) bytes <= data.getSize(); ++i, p += bytes)
    {
        if (bytes == 2)
            out.push_back ((int16_t) (p[0] | (p[1] << 8)));
        else
        {
            const auto v = (int32_t) ((uint32_t) p[0] << 8 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 24);
            out.push_back (v >> 8); // the low 24 bits, sign-extended
        }
    }
    return out;
}

} // namespace tavelin::test
