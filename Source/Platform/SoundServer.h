#pragma once

namespace tavelin::platform
{

/** The sample rate of the sound server's default output, the rate a shared device is mixed at; 0 when no server
    answers within the wait (none runs, or it is not reachable). Never starts a server. Any thread; blocks for at
    most timeoutMs. */
double soundServerRate (int timeoutMs = 1000);

/** The latency the sound server's default output reports behind its clients' streams, in seconds; 0 when no server
    answers within the wait or it tells none. The same rules as soundServerRate. */
double soundServerLatency (int timeoutMs = 1000);

} // namespace tavelin::platform
