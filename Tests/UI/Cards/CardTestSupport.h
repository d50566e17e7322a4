#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>

namespace tavelin::test
{

/** The component and its children painted into an ARGB image of its size, as the window would show it. */
inline juce::Image paintCard (juce::Component& card)
{
    juce::Image image (juce::Image::ARGB, card.getWidth(), card.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    card.paintEntireComponent (g, true);
    return image;
}

/** Pixels in the area within `tolerance` of the colour on every channel, alpha included. */
inline int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 0)
{
    area = area.getIntersection (image.getBounds());
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = data.getPixelColour (x, y);
            if (std::abs (p.getRed() - colour.getRed()) <= tolerance
                && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (p.getBlue() - colour.getBlue()) <= tolerance
                && std::abs (p.getAlpha() - colour.getAlpha()) <= tolerance)
                ++count;
        }
    return count;
}

/** Whether the area of the image holds what `draw` paints on the same background colour, within a few levels a
    channel (a neighbour's descender may reach in): a way to ask which text a painter drew without reading glyphs. */
inline bool areaLooksLike (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background,
                           const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image expected (juce::Image::ARGB, image.getWidth(), image.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (expected);
        g.setColour (background);
        g.fillRect (area);
        g.reduceClipRegion (area);
        draw (g);
    }
    const juce::Image::BitmapData a (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (expected, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto p = a.getPixelColour (x, y), q = b.getPixelColour (x, y);
                std::abs (p.getRed() - q.getRed()) > 8 || std::abs (p.getGreen() - q.getGreen()) > 8
                || std::abs (p.getBlue() - q.getBlue()) > 8)
            {
                if (juce::SystemStats::getEnvironmentVariable ("CARD_DEBUG", {}).isNotEmpty())
                    std::cerr << "differs at " << x << "," << y << ": "
                              << a.getPixelColour (x, y).toDisplayString (true) << " vs "
                              << b.getPixelColour (x, y).toDisplayString (true) << "\n";
                return false;
            }
    return true;
}

} // namespace tavelin::test
