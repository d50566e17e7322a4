#include "RangeView.h"

namespace tavelin::core
{

RangeView::RangeView (std::shared_ptr<RangeSource> s) : source (std::move (s)) {}

RangeView::~RangeView() = default;

juce::int64 RangeView::getTotalLength()
{
    return source != nullptr ? source->getLength() : 0;
}

bool RangeView::isExhausted()
{
    return position >= getTotalLength();
}

int RangeView::read (void* dest, int count)
{
    if (source == nullptr || dest == nullptr)
        return 0;
    int total = 0;
    while (total < count)
    {
        const int k = source->read (position, static_cast<char*> (dest) + total, count - total);
        if (k <= 0)
            break;
        position += k;
        total += k;
    }
    return total;
}

bool RangeView::setPosition (juce::int64 newPosition)
{
    position = newPosition < 0 ? 0 : juce::jmin ((int64_t) newPosition, (int64_t) getTotalLength());
    return true;
}

} // namespace tavelin::core
