#pragma once

#include <functional>

namespace tavelin::test
{

/** Runs the message loop in short slices until `condition` holds or `timeoutMs` has passed; returns the
    condition's last answer. The condition is asked first, so one that already holds costs no time. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs);

/** Runs the message loop for the whole interval: only where the length of time is itself what is checked. */
void pumpFor (int ms);

} // namespace tavelin::test
