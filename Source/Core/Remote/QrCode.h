#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tavelin::core::remote
{

/** A QR Code symbol (Model 2, byte mode, error correction level M, versions 1 to 10), without quiet zone. */
struct QrCode
{
    int32_t version = 0; // 1 to 10; 0 when the text did not fit
    int32_t mask = -1; // 0 to 7; -1 when empty
    int32_t size = 0; // 4 * version + 17; 0 when empty
    std::vector<uint8_t> modules; // size * size, row after row from the top; 1 dark, 0 light

    bool isDark (int column, int row) const { return modules[(size_t) (row * size + column)] != 0; }
};

/** Data bytes a level-M byte segment of this version (1 to 10) can carry; 0 outside that range. */
int byteCapacity (int version);

/** Encodes the UTF-8 bytes of the text; the empty symbol when they do not fit version 10. Pure, any thread. */
QrCode makeQrCode (const juce::String& text);

/** Encodes the bytes; the empty symbol when they do not fit version 10. Pure, any thread. */
QrCode makeQrCode (const std::vector<uint8_t>& bytes);

/** The penalty of a finished symbol by the standard's four rules; exposed for the mask checks. */
int penaltyScore (const QrCode& code);

} // namespace tavelin::core::remote
