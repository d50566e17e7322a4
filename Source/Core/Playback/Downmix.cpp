/*
 * Builds the fold-down gains by giving each source channel a speaker role. channelLayoutFamily
 * picks the channel order from the reader's format and codec; makeDownmix uses it to choose a row
 * of roles, looks up each role's left and right gain, then scales both sides by one common factor.
 */
#include "Source/Core/Playback/Downmix.h"

#include <algorithm>

namespace tavelin::core
{

namespace
{
// The values index roleLeft and roleRight and appear as plain digits in the roles table, so a
// change of order here must be made in all three.
enum Role : int8_t
{
    frontLeft,
    frontRight,
    centre,
    lowFrequency,
    leftSurround,
    rightSurround,
    backCentre
};

constexpr float minus3dB = 0.70710678f;

constexpr float roleLeft[] = { 1.0f, 0.0f, minus3dB, 0.0f, minus3dB, 0.0f, 0.5f };
constexpr float roleRight[] = { 0.0f, 1.0f, minus3dB, 0.0f, 0.0f, minus3dB, 0.5f };

// roles of channels 1..n for 3..8 channels, per channel order
constexpr int8_t roles[3][6][8] = { { // WAVE
                                      { 0, 1, 2 },
                                      { 0, 1, 4, 5 },
                                      { 0, 1, 2, 4, 5 },
                                      { 0, 1, 2, 3, 4, 5 },
                                      { 0, 1, 2, 3, 6, 4, 5 },
                                      { 0, 1, 2, 3, 4, 5, 4, 5 } },
                                    { // Vorbis
                                      { 0, 2, 1 },
                                      { 0, 1, 4, 5 },
                                      { 0, 2, 1, 4, 5 },
                                      { 0, 2, 1, 4, 5, 3 },
                                      { 0, 2, 1, 4, 5, 6, 3 },
                                      { 0, 2, 1, 4, 5, 4, 5, 3 } },
                                    { // ALAC
                                      { 2, 0, 1 },
                                      { 2, 0, 1, 6 },
                                      { 2, 0, 1, 4, 5 },
                                      { 2, 0, 1, 4, 5, 3 },
                                      { 2, 0, 1, 4, 5, 6, 3 },
                                      { 2, 4, 5, 0, 1, 4, 5, 3 } } };
} // namespace

int channelLayoutFamily (const juce::String& formatName, const juce::String& codec)
{
    const auto name = formatName.toLowerCase();

    if (name.contains ("vorbis"))
        return vorbisChannelOrder;

    if (name.contains ("media foundation") && codec.equalsIgnoreCase ("ALAC"))
        return alacChannelOrder;

    return waveChannelOrder;
}

DownmixMatrix makeDownmix (int channels, int family)
{
    DownmixMatrix m;
    m.left[0] = 1.0f;
    // Index 0 for mono, so the one channel feeds both sides, and index 1 from two channels up.
    m.right[std::min (std::max (channels - 1, 0), 1)] = 1.0f;

    if (channels < 3 || channels > 8)
        return m;

    // A family out of range falls to the nearest table. Rows shorter than eight are padded with
    // zeros, which the loops never reach as they stop at channels.
    const auto& table = roles[std::clamp (family, 0, 2)][channels - 3];
    float sumLeft = 0.0f, sumRight = 0.0f;

    for (int c = 0; c < channels; ++c)
    {
        const auto role = table[c];
        m.left[c] = roleLeft[role];
        m.right[c] = roleRight[role];
        sumLeft += m.left[c];
        sumRight += m.right[c];
    }

    // Six WAVE channels sum to 1 + 0.707 + 0.707 = 2.414 a side, so the fronts end at 0.414 and
    // centre and surrounds at 0.293.
    const auto scale = std::max ({ sumLeft, sumRight, 1.0f });

    for (int c = 0; c < channels; ++c)
    {
        m.left[c] /= scale;
        m.right[c] /= scale;
    }

    m.direct = false;
    return m;
}

} // namespace tavelin::core
