#pragma once

#include "LibpngReference.h"
#include "Tests/Support/TestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavelin::test::shapes
{

std::vector<uint8_t> loadBytes (const juce::File& file);

/** A picture made by Tests/Visual/Scenes/Shapes/make_png.py, cached in the fixture folder. */
juce::File madePng (const std::string& name);

/** The fields of a PNG's first IHDR chunk, read directly. */
struct PngHeader
{
    uint32_t width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    bool hasPalette = false, hasTransparency = false;
};
PngHeader readPngHeader (const std::vector<uint8_t>& bytes);

/** Writes 8-bit RGBA rows (top first) as a PNG with libpng. */
bool writePng (const juce::File& file, int width, int height, const std::vector<uint8_t>& rgba);

} // namespace tavelin::test::shapes
