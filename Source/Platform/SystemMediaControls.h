#pragma once

#include "Source/Platform/MediaControls.h"

#include <memory>

namespace tavelin::platform
{

/** The system media controls of one top-level window: an MPRIS2 player ("org.mpris.MediaPlayer2.tavelin") on
    the session bus, which also carries the media keys of the desktop, and the window's progress on the desktop's
    launcher. Empty when the handle is null, when there is no session bus or when another process holds the name.
    The owner replaces the controls (and so destroys the old ones) whenever the window's handle changes. Message
    thread. */
std::unique_ptr<MediaControls> createMediaControls (void* nativeWindowHandle);

} // namespace tavelin::platform
