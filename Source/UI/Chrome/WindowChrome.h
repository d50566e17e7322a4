#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tavelin
{

/** The layout of the borderless main window: its three modes, how its area divides into header, scene, transport
    row, side columns, mini player and stage bar, its size limits and the fade of the full-screen chrome. Pure
    functions; only the fader keeps state, held by its owner. Message thread. */

/** Below 200 px of height the window is the mini player. */
constexpr bool isCompact (int height) noexcept
{
    return height < 200;
}

/** The window mode: 0 the mini player alone, 1 the normal window, 2 the full-screen scene with its stage bar:
    2 when full screen, else 1 from 200 px of height, else 0. */
int chromeMode (int height, bool fullScreen);

/** 0 unless the mode is 1; then 2 from 900 px of width, 1 from 600 px, else 0. */
int widthClass (int mode, int width);

struct WindowSizeLimits
{
    int minWidth, minHeight, maxWidth, maxHeight;
};

/** Normal window 360 x 520 to 10000 x 10000; mini player 320 x 96 to 560 x 140. */
WindowSizeLimits windowSizeLimits (bool windowMode);

/** The full-screen stage bar: 138 px (tall, with the track title) or 82 px times the fade (0 to 1), never more
    than half the area. */
int stageBarHeight (int areaHeight, bool tall, float fade);

/** The rectangles of one layout; those a mode does not use stay empty. */
struct ChromeLayout
{
    juce::Rectangle<int> header, scene, transport, lower, miniPlayer, stageBar, leftColumn, rightColumn, content;
};

/** Divides the area for the mode; area is narrowed as parts are taken off it and ends as the remainder. The right
    column is only made when rightColumn is set and the window is at least 900 px wide; panelBelow leaves room
    below the transport row for the library or queue. */
ChromeLayout layoutWindowChrome (int mode, juce::Rectangle<int>& area, bool panelBelow, int stageBarHeight,
                                 bool rightColumn);

/** The fade of the full-screen chrome: shown for 3 s after the last activity, then eased out (and back in) over
    240 ms. Times are milliseconds of the framework's high-resolution counter. */
struct ChromeFader
{
    bool visible = true;
    float value = 1.0f; ///< 0 hidden to 1 shown
    float from = 1.0f; ///< the value when the last change began
    double changeTime = 0.0;
    double lastActivity = 0.0;

    /** Shown now, as after activity at `now`. */
    void reset (double now);

    /** Takes activity into account and returns the new value; noAnimation (the desktop's animations off) jumps to
        the target at once. */
    float update (double now, bool pointerMoved, bool otherActivity, bool noAnimation);
};

/** 1 when instant, when duration is 0 or less or once elapsed reaches it; otherwise the cubic ease-out of
    elapsed / duration. */
float easeOutProgress (double elapsed, double duration, bool instant);

} // namespace tavelin
