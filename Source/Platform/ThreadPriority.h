#pragma once

namespace tavelin::platform
{

/** Stores the scheduling requests of the sound path's threads in the playback engine's hook: the audio device
    thread (and the sound server client's loop thread that wakes it) asks for real-time round-robin scheduling, the
    decode thread for a nice level above normal; each first directly and, when the system refuses, through
    RealtimeKit on the system bus (as sound-server clients do). Refusals are quiet. Message thread, once at
    start-up, before the audio device opens. */
void installThreadPriorityHook();

} // namespace tavelin::platform
