#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::core
{

/** The gains that fold up to eight source channels into left and right. direct: take the first two channels as
    they are and ignore the gains. */
struct DownmixMatrix
{
    float left[8] {};
    float right[8] {};
    bool direct = true;
};

/** Channel orders of the down-mix tables. */
enum ChannelLayoutFamily : int
{
    waveChannelOrder = 0,
    vorbisChannelOrder = 1,
    alacChannelOrder = 2
};

/** Which channel order a reader delivers: Vorbis for the Vorbis format, ALAC for ALAC decoded by the system
    decoder, WAVE for everything else. */
int channelLayoutFamily (const juce::String& formatName, const juce::String& codec);

/** Mono goes to both sides and stereo straight through; 3 to 8 channels are folded by speaker role (centre and
    surrounds at -3 dB, the low-frequency channel dropped) and scaled so that neither side sums above 1. More than
    8 channels keep the direct matrix: only the first two are heard. */
DownmixMatrix makeDownmix (int channels, int family);

} // namespace tavelin::core
