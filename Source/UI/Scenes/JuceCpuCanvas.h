#pragma once

#include "Visual/Contract/CpuCanvas.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace vek::visual::v1
{

/** The processor canvas of the visual view: a software ARGB image in 8-bit sRGB drawn with the framework's own
    anti-aliased paths. Colours arrive in linear light and are encoded before use.

    Each processor frame starts with begin(); the image keeps its content from the frame before. Message thread.
*/
class JuceCpuCanvas final : public CpuCanvas
{
public:
    JuceCpuCanvas() = default;
    ~JuceCpuCanvas() override;

    /** Sizes below 2 become 1. A new size makes a new image and drops the kept one. */
    void begin (int width, int height);

    int width() const override;
    int height() const override;

    void fill (Rect area, Colour colour, bool additive) override;
    void polyline (const float* points, int count, float thickness, Colour colour, bool additive) override;
    void circle (float x, float y, float radius, Colour colour, bool filled, float ringThickness,
                 bool additive) override;
    void glow (const float* points, int count, float thickness, Colour colour) override;
    void pixels (const std::uint8_t* rgba, int width, int height, Rect destination, float opacity) override;
    void pushOpacity (float value) override;
    void popOpacity() override;
    bool measureGrid (Grid& grid) override;
    void limitToKept (const Weights& weights) override;
    void keepFrame() override;

    const juce::Image& image() const noexcept { return frame; }
    bool hasKeptImage() const noexcept { return kept.isValid(); }
    float opacity() const noexcept { return currentOpacity; }

private:
    juce::Colour convert (Colour colour) const noexcept;
    void stroke (const float* points, int count, float thickness, Colour colour);

    juce::Image frame;
    juce::Image kept;
    juce::Image scratch;
    std::unique_ptr<juce::Graphics> graphics;
    juce::Path path;
    float saved[16] {};
    int savedCount = 0;
    float currentOpacity = 1.0f;
};

} // namespace vek::visual::v1
