#pragma once

// libpng as the reference decoder, for the tests and the benchmark alike (so no framework headers here).

#include <cstdint>
#include <vector>

namespace tavelin::test::shapes
{

/** Decodes with libpng into 8-bit RGBA: expand, strip 16 bits to the high byte, grey to RGB, tRNS to alpha and
    an opaque filler. False when libpng refuses the file. */
bool decodeWithLibpng (const std::vector<uint8_t>& bytes, int& width, int& height, std::vector<uint8_t>& rgba);

} // namespace tavelin::test::shapes
