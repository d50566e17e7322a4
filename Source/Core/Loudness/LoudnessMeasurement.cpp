/*
 * Feeds an audio reader through libebur128 and collects the figures in one result. The audio goes
 * through in blocks of up to one second: read per channel as integers, converted to float,
 * interleaved and added to the library's state. The final figures are asked for only after the
 * last block, because they cover the whole signal. Any early return gives a result with `valid`
 * unset.
 */
#include "Source/Core/Loudness/LoudnessMeasurement.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace tavelin::core
{

namespace
{
// ebur128_destroy wants the address of the pointer, hence this adapter. With it every early return
// frees the state.
struct StateDeleter
{
    void operator() (ebur128_state* state) const { ebur128_destroy (&state); }
};
} // namespace

LoudnessResult measureLoudness (juce::AudioFormatReader& reader, const std::atomic<bool>* cancel)
{
    const auto channels = (int) reader.numChannels;
    const auto rate = (int) reader.sampleRate;

    // The rate also sets the block size below, so it must be positive. A length of 0 is accepted:
    // the loop does not run, and the loudness ends at the -70 floor.
    if (channels <= 0 || rate < 8000 || reader.lengthInSamples < 0)
        return {};

    std::unique_ptr<ebur128_state, StateDeleter> state (ebur128_init ((unsigned) channels, (unsigned long) rate,
                                                                      EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I
                                                                          | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK
                                                                          | EBUR128_MODE_TRUE_PEAK));

    if (state == nullptr)
        return {};

    // mono is the same signal on two speakers
    if (channels == 1)
        ebur128_set_channel (state.get(), 0, EBUR128_DUAL_MONO);

    // Room for one second: at 44100 Hz in stereo, two buffers of 44100 samples and 88200
    // interleaved values.
    std::vector<std::vector<int>> buffers ((size_t) channels, std::vector<int> ((size_t) rate));
    std::vector<int*> pointers;
    for (auto& b : buffers)
        pointers.push_back (b.data());

    std::vector<float> interleaved ((size_t) rate * (size_t) channels);
    const auto isFloat = reader.usesFloatingPointData;

    for (juce::int64 position = 0; position < reader.lengthInSamples;)
    {
        // Checked once per block, so a cancel takes effect after at most one second of audio has
        // been processed.
        if (cancel != nullptr && cancel->load())
            return {};

        // The last block may be shorter: 100000 samples at 44100 Hz go as 44100, 44100 and 11800.
        const auto frames = (int) std::min<juce::int64> (rate, reader.lengthInSamples - position);

        if (! reader.read (pointers.data(), channels, position, frames, false))
            return {};

        for (int c = 0; c < channels; ++c)
        {
            const auto* source = buffers[(size_t) c].data();

            for (int i = 0; i < frames; ++i)
            {
                // JUCE readers deliver floating-point samples as raw bits in the int buffers, so
                // these are copied bit for bit. Integer samples use the full 32-bit range,
                // whatever the file's bit depth: 1073741824 becomes 0.5.
                float value;
                if (isFloat)
                    std::memcpy (&value, source + i, sizeof (float));
                else
                    value = (float) ((double) source[i] / 2147483648.0);

                interleaved[(size_t) i * (size_t) channels + (size_t) c] = value;
            }
        }

        if (ebur128_add_frames_float (state.get(), interleaved.data(), (size_t) frames) != EBUR128_SUCCESS)
            return {};

        position += frames;
    }

    LoudnessResult result;

    double global = 0.0;
    if (ebur128_loudness_global (state.get(), &global) != EBUR128_SUCCESS)
        return {};

    // Silence gives minus infinity, which is raised to the floor of -70. The empty result also
    // holds -70, so only `valid` tells the two apart.
    result.integratedLufs = std::isfinite (global) ? std::max (global, -70.0) : -70.0;

    double range = 0.0;
    // A failed range query gives 0 and does not discard the measurement.
    result.rangeLu =
        ebur128_loudness_range (state.get(), &range) == EBUR128_SUCCESS && std::isfinite (range) ? range : 0.0;

    double highest = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        double peak = 0.0;
        if (ebur128_true_peak (state.get(), (unsigned) c, &peak) == EBUR128_SUCCESS && peak > highest)
            highest = peak;
    }

    // The library gives linear peaks, and the highest channel counts: 0.5 becomes about -6.02 dB.
    // The test keeps log10 away from 0.
    result.truePeakDbtp = highest > 0.0 ? std::max (20.0 * std::log10 (highest), -70.0) : -70.0;
    result.seconds = (double) reader.lengthInSamples / reader.sampleRate;
    result.valid = true;
    return result;
}

} // namespace tavelin::core
