/*
 * Works out from plain numbers where the parts of the main window go and how far its full-screen
 * controls are faded in. layoutWindowChrome cuts each part off what the earlier cuts left, so the
 * order of the cuts decides which part goes short in a small window. ChromeFader turns the time
 * since the last activity into a value from 0 to 1, the same range stageBarHeight takes as its
 * fade.
 */
#include "WindowChrome.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{

namespace
{
constexpr int miniPlayerMode = 0, windowMode = 1, fullScreenMode = 2;
constexpr int headerHeight = 44;
constexpr int transportHeight = 152;
constexpr double fadeMs = 240.0;
constexpr double showMs = 3000.0;

// the column widths round halves to even, as the layout has always done
int roundEven (double v)
{
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int> (std::nearbyint (v));
}
} // namespace

int chromeMode (int height, bool fullScreen)
{
    if (fullScreen)
        return fullScreenMode;
    return isCompact (height) ? miniPlayerMode : windowMode;
}

// The limits 900 and 600 are repeated in layoutWindowChrome and have to agree with it.
int widthClass (int mode, int width)
{
    if (mode != windowMode)
        return 0;
    return width >= 900 ? 2 : width >= 600 ? 1 : 0;
}

// The two height ranges lie on either side of the 200 px limit in isCompact, at most 140 and at
// least 520, so resizing within one set of limits does not cross into the other mode.
WindowSizeLimits windowSizeLimits (bool normalWindow)
{
    if (normalWindow)
        return { 360, 520, 10000, 10000 };
    return { 320, 96, 560, 140 };
}

int stageBarHeight (int areaHeight, bool tall, float fade)
{
    // The tall bar at a fade of 0.5 is 69 px high; in an area of 100 px it is cut to 50.
    const auto h = static_cast<int> (std::lround ((tall ? 138.0 : 82.0) * std::clamp (fade, 0.0f, 1.0f)));
    if (h < 0)
        return 0;
    return std::min (h, std::max (areaHeight / 2, 0));
}

ChromeLayout layoutWindowChrome (int mode, juce::Rectangle<int>& area, bool panelBelow, int stageBar, bool rightColumn)
{
    ChromeLayout layout;
    if (mode == miniPlayerMode)
    {
        layout.miniPlayer = area;
        return layout;
    }
    if (mode == fullScreenMode)
    {
        const int h = area.getHeight();
        const int s = std::min (std::clamp (stageBar, 0, std::max (h / 2, 0)), std::max (h, 0));
        layout.stageBar = area.removeFromBottom (s);
        layout.scene = area;
        return layout;
    }

    layout.header = area.removeFromTop (std::min (area.getHeight(), headerHeight));

    if (mode == windowMode)
    {
        // Read before any column is cut, so both columns are shares of the full width: 1200 px
        // gives 336 on the left and 312 on the right, leaving 552.
        const int w = area.getWidth();
        if (w >= 900)
        {
            const int left = std::min (std::clamp (roundEven (0.28 * w), 260, 440), w);
            layout.leftColumn = area.removeFromLeft (left);
            if (rightColumn)
            {
                const int right = std::min (std::clamp (roundEven (0.26 * w), 260, 400), area.getWidth());
                layout.rightColumn = area.removeFromRight (right);
            }
        }
        else if (w >= 600)
        {
            // The content gets 58 % but at least 360 px, the column the rest: 800 px gives a
            // column of 336, and 600 px one of 240.
            const int left = std::min (std::clamp (w - std::max (roundEven (0.58 * w), 360), 240, 420), w);
            layout.leftColumn = area.removeFromLeft (left);
        }
    }

    layout.content = area;

    const int d = area.getHeight();
    // With 600 px left below the header the scene takes 448 and nothing remains below the
    // transport row; with a panel it takes 270, which leaves the panel 178.
    int sceneHeight = d - transportHeight;
    if (panelBelow)
        sceneHeight = std::min (std::max (static_cast<int> (0.45 * d), 180), d - transportHeight);
    sceneHeight = std::clamp (sceneHeight, 0, std::max (d, 0));
    layout.scene = area.removeFromTop (sceneHeight);
    layout.transport = area.removeFromTop (std::min (area.getHeight(), transportHeight));
    layout.lower = area;
    return layout;
}

void ChromeFader::reset (double now)
{
    visible = true;
    value = 1.0f;
    from = 1.0f;
    changeTime = now;
    lastActivity = now;
}

float ChromeFader::update (double now, bool pointerMoved, bool otherActivity, bool noAnimation)
{
    if (pointerMoved || otherActivity)
        lastActivity = now;
    const bool target = now - lastActivity < showMs;
    if (target != visible)
    {
        // A new fade starts from the value last returned, so activity in the middle of a fade-out
        // turns it around without a jump.
        from = value;
        changeTime = now;
        visible = target;
    }
    double e = 1.0;
    if (! noAnimation && now - changeTime < fadeMs)
        e = 1.0 - std::pow (1.0 - (now - changeTime) / fadeMs, 3.0);
    value = static_cast<float> (from + ((visible ? 1.0 : 0.0) - from) * e);
    return value;
}

float easeOutProgress (double elapsed, double duration, bool instant)
{
    if (instant || duration <= 0.0 || elapsed >= duration)
        return 1.0f;
    const double t = std::clamp (elapsed / duration, 0.0, 1.0);
    // Fast at first, then slowing: half the time gives 0.875.
    return static_cast<float> (1.0 - std::pow (1.0 - t, 3.0));
}

} // namespace tavelin
