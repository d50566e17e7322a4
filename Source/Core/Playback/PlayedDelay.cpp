#include "Source/Core/Playback/PlayedDelay.h"

#include <algorithm>
#include <cstring>

namespace tavelin::core
{

PlayedDelay::PlayedDelay() : left ((size_t) capacity, 0.0f), right ((size_t) capacity, 0.0f), spans (spanCapacity)
{
}

void PlayedDelay::setDelay (int frames)
{
    wanted = std::clamp (frames, 0, capacity / 2);
}

void PlayedDelay::clear() noexcept
{
    firstSpan = spanCount = firstFrame = held = passedOfFirst = 0;
}

void PlayedDelay::push (AnalysisSink& sink, const float* l, const float* r, int frames, int64_t position, bool playing,
                        int64_t tag) noexcept
{
    // a new delay keeps what is held, so that the stream runs on without a gap: a shorter one passes the
    // surplus with this block, a longer one holds this block back until the hold has grown to it
    active = wanted.load();
    if (held == 0 && (active == 0 || frames <= 0 || l == nullptr))
    {
        sink.pushPlayed (l, r, frames, position, playing, tag);
        return;
    }
    if (frames <= 0 || l == nullptr)
        return;
    if (r == nullptr)
        r = l;

    // room first: a block beyond the hold's room, or a span beyond the records, pushes the oldest out early
    if (held + frames > capacity)
        pass (sink, held + frames - capacity);
    if (spanCount == spanCapacity)
        pass (sink, spans[(size_t) firstSpan].frames - passedOfFirst);

    const int n = std::min (frames, capacity);
    const int at = (firstFrame + held) % capacity;
    const int firstPiece = std::min (n, capacity - at);
    std::memcpy (left.data() + at, l, (size_t) firstPiece * sizeof (float));
    std::memcpy (right.data() + at, r, (size_t) firstPiece * sizeof (float));
    std::memcpy (left.data(), l + firstPiece, (size_t) (n - firstPiece) * sizeof (float));
    std::memcpy (right.data(), r + firstPiece, (size_t) (n - firstPiece) * sizeof (float));
    held += n;
    spans[(size_t) ((firstSpan + spanCount) % spanCapacity)] = { position, tag, n, playing };
    ++spanCount;

    if (held > active)
        pass (sink, held - active);
}

void PlayedDelay::pass (AnalysisSink& sink, int frames) noexcept
{
    while (frames > 0 && spanCount > 0)
    {
        const auto& span = spans[(size_t) firstSpan];
        // one contiguous piece of the ring within the oldest span
        const int piece = std::min ({ frames, span.frames - passedOfFirst, capacity - firstFrame });
        sink.pushPlayed (left.data() + firstFrame, right.data() + firstFrame, piece, span.position + passedOfFirst,
                         span.playing, span.tag);
        firstFrame = (firstFrame + piece) % capacity;
        held -= piece;
        frames -= piece;
        passedOfFirst += piece;
        if (passedOfFirst == span.frames)
        {
            firstSpan = (firstSpan + 1) % spanCapacity;
            --spanCount;
            passedOfFirst = 0;
        }
    }
}

} // namespace tavelin::core
