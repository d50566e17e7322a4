#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::platform
{

/** True when the desktop can share a file: the desktop portal ("org.freedesktop.portal.Desktop") has an owner on
    the session bus. Message thread. */
bool canShare();

/** Asks the desktop portal to offer the file to another application, with a chooser the user answers, on
    behalf of the top-level window with this native handle. True when the portal took the request; false without
    a window, for an empty path, a folder, a missing or unreadable file (no request is made then) and when the
    portal does not take it. The portal's chooser shows the file's own name, so `title` is not
    shown. Message thread; waits for
    the portal's answer at most two seconds. */
bool shareFile (void* window, const juce::File& file, const juce::String& title);

} // namespace tavelin::platform
