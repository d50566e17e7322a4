#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tavelin::core
{

/** A forward input stream over a pull function, for decoders written for files: it keeps 32 to 96 KiB of bytes
    already read so that a reader may step back within them, and reports a length of 2^40 until the source ends.
    Not thread-safe: one thread reads it; the stream itself adds no waiting. */
class RollingStream : public juce::InputStream
{
public:
    /** Writes up to maxBytes and returns how many; a value below 1 means no more bytes will ever come. */
    using Pull = std::function<int (void* buffer, int maxBytes)>;

    static constexpr int pullChunk = 8192;
    static constexpr int64_t trimAbove = 0x18000; ///< bytes behind the position that start a trim
    static constexpr int64_t keepBehind = 0x8000; ///< bytes a trim leaves behind the position
    static constexpr int64_t openLength = (int64_t) 1 << 40;
    static constexpr int peekSize = 2048;

    explicit RollingStream (Pull pull);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destination, int n) override;
    juce::int64 getPosition() override { return position; }

    /** False, with the position unchanged, for a target before the kept window or beyond the source's end. A
        forward seek pulls and keeps every byte up to the target. */
    bool setPosition (juce::int64 target) override;

    /** Up to 2048 bytes at the position, which does not move. */
    std::vector<uint8_t> peek();

    /** Pulls until the buffered end reaches `target` or the source ends; true when it reached it. */
    bool fillTo (int64_t target);

    /** Bytes held in memory, kept and ahead of the position. */
    size_t heldBytes() const { return buffer.size(); }

private:
    Pull pull;
    std::vector<uint8_t> buffer;
    int64_t base = 0;
    int64_t position = 0;
    bool ended = false;

    int64_t bufferEnd() const { return base + (int64_t) buffer.size(); }
};

} // namespace tavelin::core
