#pragma once

#include "Source/Platform/MediaControls.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tavelin::platform
{

/** createMediaControls with the millisecond clock that throttles the timeline (the high-resolution counter
    when empty), for tests. */
std::unique_ptr<MediaControls> createMprisMediaControls (void* nativeWindowHandle, std::function<double()> clockMs);

/** Seconds as MPRIS microseconds: 0 for a value that is not finite or not above 0; a finite cap above 0 limits
    the seconds, and so does 1,000,000,000; rounded half away from zero. */
int64_t toMicroseconds (double seconds, double cap);

/** Microseconds as seconds; below 1 gives 0. */
double fromMicroseconds (int64_t microseconds);

/** What the desktop's launcher entry and the MPRIS "DesktopEntry" name. */
inline constexpr const char* launcherAppUri = "application://tavelin.desktop";

} // namespace tavelin::platform
