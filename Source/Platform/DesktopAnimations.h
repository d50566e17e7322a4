#pragma once

#include <optional>

namespace tavelin::platform
{

/** Whether the desktop wants interface animations: GNOME's `enable-animations` of org.gnome.desktop.interface when
    that schema is installed, else on. Read afresh on every call. Message thread. */
bool desktopAnimationsEnabled();

/** Replaces the desktop's answer until called again with nothing (tests). */
void overrideDesktopAnimations (std::optional<bool> enabled);

} // namespace tavelin::platform
