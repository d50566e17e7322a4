/*
 * Checks the arithmetic behind the window: where it opens from a saved text, where it goes when it
 * becomes the mini player and back, and which part of it lies under a point. The calls take
 * rectangles and points and return values, so no window is created here. Where a test walks a
 * table of named cases, a failing row reports its name and the remaining rows still run. The
 * placement cases share one work area, the full-size hit tests one header layout.
 */
#include "Source/App/WindowGeometry.h"
#include "Source/UI/Chrome/WindowControls.h"

#include <gtest/gtest.h>

namespace
{
using tavelin::WindowControl;
using tavelin::WindowGeometry;
using R = juce::Rectangle<int>;

const R workArea { 0, 0, 1920, 1040 };

// A row covers parsing and placement together. A rectangle that overlaps the work area is pushed
// inside: 1800 + 420 passes 1920, so x becomes 1920 - 420 = 1500. One wholly outside, or one
// without a usable size, gives the default 420 x 640 in the centre: (1920 - 420) / 2 = 750 and
// (1040 - 640) / 2 = 200.
TEST (WindowGeometry, StartBoundsOnOneDisplay)
{
    struct Case
    {
        const char* name;
        juce::String saved;
        bool displayFound;
        R expected;
    } cases[] = {
        { "far off screen comes back centred", "-5000 0 420 640", true, { 750, 200, 420, 640 } },
        { "overlapping the right edge moves in", "1800 100 420 640", true, { 1500, 100, 420, 640 } },
        { "larger than the work area shrinks", "0 0 3000 2000", true, { 0, 0, 1920, 1040 } },
        { "inside stays", "100,100;500 700", true, { 100, 100, 500, 700 } },
        { "empty text", "", true, { 750, 200, 420, 640 } },
        { "unreadable text", "window", true, { 750, 200, 420, 640 } },
        { "no size", "100 100 0 640", true, { 750, 200, 420, 640 } },
        { "missing height reads as 0", "100 100 500", true, { 750, 200, 420, 640 } },
        { "no display found", "100 100 500 700", false, { 750, 200, 420, 640 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto saved = WindowGeometry::parseBounds (c.saved);
        // Without a display for the saved place, the third argument below is the area to centre
        // in, and the saved 500 x 700 is dropped along with its position.
        const auto area = c.displayFound ? std::optional<R> (workArea) : std::nullopt;
        EXPECT_EQ (WindowGeometry::startBounds (saved, area, workArea), c.expected);
    }
}

TEST (WindowGeometry, MiniPlayerTakesTheTopRightCornerAndComesBack)
{
    const R normal { 100, 100, 500, 700 };
    // The right edge is the anchor: 100 + 500 = 600, and 600 - 360 = 240. The top stays at 100.
    EXPECT_EQ (WindowGeometry::miniPlayerBounds (normal), R (240, 100, 360, 120));

    struct Case
    {
        const char* name;
        R mini;
        bool displayFound;
        R expected;
    } cases[] = {
        { "right edge kept, then moved into the work area", { 50, 300, 360, 120 }, true, { 0, 300, 500, 700 } },
        { "moved up to end at the bottom", { 50, 600, 360, 120 }, true, { 0, 340, 500, 700 } },
        { "not moved back where it was", { 240, 100, 360, 120 }, true, { 100, 100, 500, 700 } },
        { "unchanged without a display", { 50, 300, 360, 120 }, false, { -90, 300, 500, 700 } },
    };
    // The way back keeps the mini player's right edge and top and takes only the size from the
    // normal bounds: 50 + 360 - 500 = -90, which the work area turns into 0. From y 600 a height
    // of 700 would end at 1300, so the window moves up to 1040 - 700 = 340.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto area = c.displayFound ? std::optional<R> (workArea) : std::nullopt;
        EXPECT_EQ (WindowGeometry::leaveMiniPlayerBounds (c.mini, normal, area), c.expected);
    }
}

// a 420 x 640 window with a 44-pixel header: three 46-pixel buttons at the right, a logo mark at the left
tavelin::WindowHitMap headerLayout (bool resizable)
{
    tavelin::WindowHitMap layout;
    layout.width = 420;
    layout.height = 640;
    layout.captionHeight = 44;
    // The buttons touch each other and end at the window's right edge, 374 + 46 = 420, so the
    // resize borders overlap them.
    layout.minimiseButton = { 282, 0, 46, 44 };
    layout.maximiseButton = { 328, 0, 46, 44 };
    layout.closeButton = { 374, 0, 46, 44 };
    // Both areas lie within the caption's height, so they have to win over it and come out as
    // client.
    layout.interactive = { { 8, 9, 26, 26 }, { 200, 10, 24, 24 } };
    layout.resizable = resizable;
    return layout;
}

// Rows sit on either side of the boundaries. A corner reaches 14 pixels along an edge: y 13 still
// belongs to it, y 14 does not. Over the close button border and corner shrink to 2 pixels, so x
// 410, ten from the right, is plain top edge. Without resizing, the same points give whatever lies
// under the border.
TEST (WindowControls, KindsAtEdgesCornersAndButtons)
{
    struct Case
    {
        const char* name;
        juce::Point<int> p;
        bool resizable;
        WindowControl expected;
    } cases[] = {
        { "caption", { 100, 20 }, true, WindowControl::caption },
        { "below the caption", { 100, 300 }, true, WindowControl::client },
        { "logo mark stays clickable", { 20, 20 }, true, WindowControl::client },
        { "header button stays clickable", { 210, 20 }, true, WindowControl::client },
        { "minimise", { 300, 20 }, true, WindowControl::minimise },
        { "maximise", { 350, 20 }, true, WindowControl::maximise },
        { "close", { 400, 20 }, true, WindowControl::close },
        { "top edge", { 100, 0 }, true, WindowControl::sizeTop },
        { "top edge, last pixel of the border", { 100, 5 }, true, WindowControl::sizeTop },
        { "left edge", { 0, 300 }, true, WindowControl::sizeLeft },
        { "right edge", { 419, 300 }, true, WindowControl::sizeRight },
        { "bottom edge", { 200, 639 }, true, WindowControl::sizeBottom },
        { "top-left corner", { 2, 2 }, true, WindowControl::sizeTopLeft },
        { "top-left corner along the left edge", { 3, 13 }, true, WindowControl::sizeTopLeft },
        { "just past the corner on the left edge", { 3, 14 }, true, WindowControl::sizeLeft },
        { "bottom-left corner", { 1, 635 }, true, WindowControl::sizeBottomLeft },
        { "bottom-right corner", { 418, 638 }, true, WindowControl::sizeBottomRight },
        { "top-right corner inside close, on its thin edge", { 419, 1 }, true, WindowControl::sizeTopRight },
        { "close button 3 pixels from the top is the button", { 400, 3 }, true, WindowControl::close },
        { "close button on its 2-pixel edge resizes", { 400, 1 }, true, WindowControl::sizeTop },
        { "over the close button the corner is only 2 pixels", { 410, 1 }, true, WindowControl::sizeTop },
        { "close button 3 pixels from the right is the button", { 416, 30 }, true, WindowControl::close },
        { "no resizing: top edge is caption", { 100, 0 }, false, WindowControl::caption },
        { "no resizing: corner is close", { 419, 0 }, false, WindowControl::close },
        { "no resizing: left edge is client", { 0, 300 }, false, WindowControl::client },
        { "outside to the right", { 420, 20 }, true, WindowControl::client },
        { "outside above", { 100, -1 }, true, WindowControl::client },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (tavelin::windowControlAt (headerLayout (c.resizable), c.p), c.expected);
    }
}

TEST (WindowControls, MiniPlayerOnlyResizesAtItsEdges)
{
    // the window fills no caption in its compact form: everything but the borders is client
    tavelin::WindowHitMap layout;
    // Caption height, buttons and clickable areas keep their defaults, so y 20, caption in the
    // full header, is client here.
    layout.width = 360;
    layout.height = 120;
    layout.resizable = true;
    EXPECT_EQ (tavelin::windowControlAt (layout, { 180, 3 }), WindowControl::sizeTop);
    EXPECT_EQ (tavelin::windowControlAt (layout, { 180, 20 }), WindowControl::client);
    // The last column and row of 360 x 120, where the right and bottom borders meet.
    EXPECT_EQ (tavelin::windowControlAt (layout, { 359, 119 }), WindowControl::sizeBottomRight);
}

} // namespace
