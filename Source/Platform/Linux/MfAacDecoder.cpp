/*
 * Turns AAC from a rolling stream into left and right float samples, one decoded block at a time.
 * The constructor already decodes the first block, which settles isReady, and read serves that
 * block before fill fetches another.
 */
#include "MfAacDecoder.h"

#include <algorithm>
#include <cstring>

namespace tavelin::platform
{

MfAacDecoder::MfAacDecoder (std::unique_ptr<core::RollingStream> s) : stream (std::move (s))
{
    // Without a stream audio stays null and ready stays false, so fill and read fail instead of
    // dereferencing it.
    if (stream == nullptr)
        return;
    audio = std::make_unique<core::ParsedAudio> (*stream, core::ParsedAudio::Codec::aac);
    ready = fill() && sampleRate >= 8000.0 && channels > 0;
}

MfAacDecoder::~MfAacDecoder()
{
    // the decoder reads the stream: it goes first
    audio.reset();
    stream.reset();
}

bool MfAacDecoder::fill()
{
    block.frames = 0;
    readIndex = 0;
    if (audio == nullptr || audio->next (block, readsWithoutAudio) != core::ParsedAudio::Result::audio)
        return false;
    // HE-AAC may double its rate once the first frame shows the extension: the block says which
    if (block.sampleRate > 0.0)
        sampleRate = block.sampleRate;
    if (block.channels > 0)
        channels = block.channels;
    return block.frames > 0;
}

int MfAacDecoder::read (float* left, float* right, int count)
{
    if (count <= 0)
        return 0;
    if (readIndex >= block.frames && ! fill())
        return -1;
    // A call never crosses a block: with 24 frames left, a request for 100 returns 24 and the next
    // call decodes.
    const int k = std::min (count, block.frames - readIndex);
    std::memcpy (left, block.left.data() + readIndex, sizeof (float) * (size_t) k);
    std::memcpy (right, block.right.data() + readIndex, sizeof (float) * (size_t) k);
    readIndex += k;
    return k;
}

std::unique_ptr<core::RadioDecoder> makeMfAacDecoder (std::unique_ptr<core::RollingStream> stream)
{
    auto decoder = std::make_unique<MfAacDecoder> (std::move (stream));
    if (! decoder->isReady())
        return {};
    return decoder;
}

} // namespace tavelin::platform
