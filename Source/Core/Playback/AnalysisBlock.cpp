/*
 * Turns interleaved samples of several formats into stereo float blocks and hands them to a sink
 * with a running frame position. After a successful setup, pushFrames cuts its input into pieces,
 * and fill converts or silences each one and pushes it. cursor carries a piece's address from one
 * to the other, and null stands for silence. The left and right buffers are reused for every
 * piece, so a sink that keeps samples must copy them.
 */
#include "Source/Core/Playback/AnalysisBlock.h"

#include "Source/Core/Playback/Downmix.h"

#include <algorithm>
#include <cstring>

namespace tavelin::core
{

AnalysisBlock::AnalysisBlock (AnalysisSink& sink, int64_t entryTag) : target (sink), tag (entryTag) {}

// ready is cleared first, so a refused setup also stops later pushes. position is not reset: a
// second setup continues the count.
bool AnalysisBlock::setup (int channelCount, double rate, int sampleFormat)
{
    ready = false;
    // the negated test also turns away a rate that is not a number
    if (channelCount < 1 || channelCount > maxChannels || ! (rate >= 1000.0))
        return false;

    channels = channelCount;
    sampleRate = rate;
    format = sampleFormat;

    const auto matrix = makeDownmix (channels, waveChannelOrder);
    std::copy (std::begin (matrix.left), std::end (matrix.left), leftGains);
    std::copy (std::begin (matrix.right), std::end (matrix.right), rightGains);

    target.prepare (rate);
    ready = true;
    return true;
}

void AnalysisBlock::pushFrames (const void* data, int frames, bool silent)
{
    if (! ready || frames <= 0)
        return;

    const auto frameBytes = (size_t) channels * (size_t) bytesPerSample (format);

    for (int offset = 0; offset < frames; offset += blockFrames)
    {
        const auto piece = std::min (blockFrames, frames - offset);
        cursor =
            silent || data == nullptr ? nullptr : static_cast<const uint8_t*> (data) + (size_t) offset * frameBytes;
        fill (piece, silent);
    }

    // The caller's data may be gone after the return, so no pointer into it is kept.
    cursor = nullptr;
}

void AnalysisBlock::pushSilence (int frames)
{
    pushFrames (nullptr, frames, true);
}

void AnalysisBlock::fill (int frames, bool silent)
{
    if (! ready || frames <= 0)
        return;

    const auto n = std::min (frames, blockFrames);

    if (silent || cursor == nullptr)
    {
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
    }
    else
    {
        const auto step = bytesPerSample (format);
        const uint8_t* p = cursor;

        for (int i = 0; i < n; ++i)
        {
            // More than two channels are mixed with the gains; stereo passes without them and mono
            // goes to both sides.
            if (channels > 2)
            {
                float l = 0.0f, r = 0.0f;
                for (int c = 0; c < channels; ++c)
                {
                    if (leftGains[c] == 0.0f && rightGains[c] == 0.0f)
                        continue;
                    const auto s = sampleAt (p + c * step, format);
                    l += leftGains[c] * s;
                    r += rightGains[c] * s;
                }
                left[i] = l;
                right[i] = r;
            }
            else
            {
                left[i] = sampleAt (p, format);
                right[i] = channels == 2 ? sampleAt (p + step, format) : left[i];
            }
            p += channels * step;
        }
    }

    // position is that of the piece's first frame. Silence is pushed as real zeros and advances
    // the count just as sound does.
    target.pushPlayed (left, right, n, position, true, tag);
    position += n;
}

void AnalysisBlock::finish()
{
    if (ready)
        target.pushPlayed (nullptr, nullptr, 0, position, false, tag);
}

float AnalysisBlock::sampleAt (const uint8_t* p, int sampleFormat) noexcept
{
    switch (sampleFormat)
    {
        case floatSamples:
        {
            // Shifts read the least significant byte first on any machine and at any alignment;
            // memcpy then takes the bits as a float without breaking the aliasing rules.
            const uint32_t bits =
                (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
            float value;
            std::memcpy (&value, &bits, sizeof value);
            return value;
        }
        case int16Samples: return (float) (int16_t) (uint16_t) (p[0] | (p[1] << 8)) * (1.0f / 32768.0f);
        case int24Samples:
        {
            // the top byte is filled with the sign of bit 23
            const auto raw = (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16);
            // 0xFFFFFF becomes 0x7FFFFF, and 8388607 - 8388608 is -1; 0x800000 becomes 0 and gives
            // -8388608, scaled to -1.0.
            const auto value = (int32_t) (raw ^ 0x800000u) - 0x800000;
            return (float) value * (1.0f / 8388608.0f);
        }
        case int32Samples:
        {
            const auto raw =
                (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
            return (float) ((double) (int32_t) raw * (1.0 / 2147483648.0));
        }
        default: return 0.0f;
    }
}

// An unknown format counts as 4 bytes, and sampleAt returns 0 for it without reading.
int AnalysisBlock::bytesPerSample (int sampleFormat) noexcept
{
    switch (sampleFormat)
    {
        case int16Samples: return 2;
        case int24Samples: return 3;
        default: return 4;
    }
}

} // namespace tavelin::core
