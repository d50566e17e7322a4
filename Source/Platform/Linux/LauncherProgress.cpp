/*
 * Filters player state and position into calls of send. setState opens or closes the gate,
 * setProgress passes changed values through it, and hide sends one closing call if something was
 * shown.
 */
#include "Source/Platform/Linux/LauncherProgress.h"

#include <algorithm>
#include <cmath>

namespace tavelin::platform
{

LauncherProgress::LauncherProgress (std::function<void (double, bool)> s) : send (std::move (s)) {}

void LauncherProgress::setState (int state)
{
    const bool wanted = state == 1 || state == 2;
    if (wanted == active)
        return;
    active = wanted;
    if (! active)
        hide();
    lastProgress = -1; // the next position is sent again
}

void LauncherProgress::setProgress (double seconds, double lengthSeconds)
{
    if (! active)
        return;
    // The negated comparison also catches NaN, which a plain "<= 0.0" would let through.
    if (! (lengthSeconds > 0.0) || ! std::isfinite (lengthSeconds))
    {
        // a live stream or an unknown length: off until the next playing or paused state
        active = false;
        hide();
        return;
    }
    // 30 s of a 120 s track gives 30 * 1000 / 120 = 250, sent as 0.25.
    const double ratio = std::isfinite (seconds) ? seconds * 1000.0 / lengthSeconds : 0.0;
    const int value = (int) std::clamp (std::round (ratio), 0.0, 1000.0);
    if (value == lastProgress && shown)
        return;
    lastProgress = value;
    shown = true;
    if (send)
        send (value / 1000.0, true);
}

void LauncherProgress::hide()
{
    if (! shown)
        return;
    shown = false;
    lastProgress = -1;
    if (send)
        send (0.0, false);
}

} // namespace tavelin::platform
