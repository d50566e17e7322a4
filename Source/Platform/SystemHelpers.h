#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace tavelin::platform
{

/** Text in the locale's character set (LC_CTYPE) as a string; bytes that set cannot hold become U+FFFD. Empty
    for a null pointer or a count of 0 or less. Any thread. */
juce::String ansiToString (const char* text, int bytes);

/** Handles every event already waiting on the calling thread's own display connection (the one the covering
    test and the wallpaper layer use) and returns; it never waits for one. Nothing when the thread has none. */
void pumpMessages();

/** Fills the 16 bytes from the system's random source (getrandom). False when it fails. Any thread. */
bool randomBytes16 (std::uint8_t (&bytes)[16]);

/** The same with another source of getrandom's form (bytes written, or -1 with errno), for tests. */
using RandomSource = std::function<ssize_t (void* buffer, std::size_t length)>;
bool randomBytes16 (std::uint8_t (&bytes)[16], const RandomSource& source);

} // namespace tavelin::platform
