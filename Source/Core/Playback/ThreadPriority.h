#pragma once

#include <functional>

namespace tavelin::core
{

/** The threads of the sound path that want more than a normal share of the processor. */
enum class ThreadRole
{
    audio, ///< the audio device thread: real-time scheduling where the system grants it
    decoder ///< the decode thread: above normal priority
};

/** Asks the system for the scheduling a role wants, for the calling thread. Installed once by the platform at
    start-up, before the first device opens, and never changed afterwards; empty in tests and wherever nothing is
    granted. A refusal is quiet: the thread keeps running as it was. The audio role's call runs on the audio device
    thread, once per device start, and must not block. */
extern std::function<void (ThreadRole)> threadRoleHook;

} // namespace tavelin::core
