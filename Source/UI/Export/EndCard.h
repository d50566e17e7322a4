#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace tavelin
{

/** What the end card after the music needs: the frame size and the product name, drawn once. */
struct EndCard
{
    int width = 0, height = 0;
    juce::Image name; // ARGB, transparent around the word mark
};

/** The name in the word mark's font at 0.055 of the frame's shorter side. */
EndCard makeEndCardNameImage (int width, int height);

/** Frame i of the end card at framesPerSecond into out (width x height x 3 / 2 bytes, tightly packed NV12): the
    last frame fading to black over 0.3 s (plain black when lastFrame is smaller than a frame), then the mark drawn
    in and the name fading in below it. */
void drawEndCard (const EndCard& card, int frameIndex, int framesPerSecond, const std::vector<std::uint8_t>& lastFrame,
                  std::vector<std::uint8_t>& out);

/** Frames the job writes for the card: framesPerSecond x 1.6, rounded. */
int endCardFrameCount (int framesPerSecond);

} // namespace tavelin
