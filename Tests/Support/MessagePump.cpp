#include "Tests/Support/MessagePump.h"

#include <juce_events/juce_events.h>

namespace tavelin::test
{

namespace
{
// short enough that a wait ends soon after its condition holds, long enough not to spin
constexpr int sliceMs = 5;
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    auto* messages = juce::MessageManager::getInstance();
    const double deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        if (condition())
            return true;
        const double left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0)
            return condition();
        messages->runDispatchLoopUntil (juce::jlimit (1, sliceMs, (int) left));
    }
}

void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

} // namespace tavelin::test
