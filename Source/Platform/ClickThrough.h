#pragma once

namespace tavelin::platform
{

/** Gives a top-level window an empty input area, so that the pointer and its clicks go to whatever lies below
    it. The framework's "ignores mouse clicks" style only stops it listening; the window still catches the
    clicks. `window` is the native handle; a stale or empty handle does nothing. True when the area was set.
    Message thread only. */
bool letClicksThrough (void* window);

/** Asks for the window's opacity (0..1) through the desktop's opacity hint. Only a compositing manager reads it;
    without one the window shows at full opacity. False for a stale or empty handle. */
bool setWindowOpacity (void* window, float opacity);

} // namespace tavelin::platform
