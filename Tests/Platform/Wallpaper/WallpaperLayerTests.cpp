// Runs on a display of its own with openbox (see CMakeLists.txt). The test thread plays the wallpaper's thread:
// it makes, pumps and destroys the layer.
#include "Source/Platform/SystemHelpers.h"
#include "Source/Platform/WallpaperLayer.h"
#include "X11TestSupport.h"

#include <cstdlib>
#include <thread>

namespace
{
using namespace tavelin::platform;
using tavelin::test::Observer;
using tavelin::test::OtherWindow;
using tavelin::test::pumpUntil;
using tavelin::test::rgb;
using tavelin::test::screenshot;

// Upper limit for each wait on the window manager or on the screen's content.
constexpr int waitMs = 20000;

/** A frame of one colour (0xRRGGBB) in the layer's byte order. */
std::vector<std::uint8_t> solidFrame (int width, int height, juce::uint32 colour)
{
    // Four bytes per pixel. The factors are widened before the multiplication, so it is not done
    // in int.
    std::vector<std::uint8_t> frame ((size_t) width * (size_t) height * 4);
    for (size_t i = 0; i < frame.size(); i += 4)
    {
        // Blue comes first: 0x2040c0 is stored as c0, 40, 20, 00.
        frame[i] = (std::uint8_t) (colour & 0xff);
        frame[i + 1] = (std::uint8_t) ((colour >> 8) & 0xff);
        frame[i + 2] = (std::uint8_t) ((colour >> 16) & 0xff);
        frame[i + 3] = 0;
    }
    return frame;
}

// The tests judge the layer from outside: through the observer's connection, screenshots and the
// pointer, beside the return values of the calls.
class Wallpaper : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE (observer.display, nullptr) << "no display"; }

    /** Pumps the layer's events until a screenshot passes `check`; the last one is kept under `name`. */
    bool showsUntil (const juce::String& name, const std::function<bool (const juce::Image&)>& check)
    {
        return pumpUntil (
            [&] {
                // The layer belongs to this thread, so its events are handled only when the test
                // pumps them. Each round does so before it takes a new picture.
                pumpMessages();
                return check (screenshot (name));
            },
            waitMs);
    }

    /** The top-level window under the pointer (None when it is over the root window alone). */
    ::Window underPointer()
    {
        ::Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        XQueryPointer (observer.display, DefaultRootWindow (observer.display), &root, &child, &rootX, &rootY, &x, &y,
                       &mask);
        // This is a direct child of the root, so for a window with a frame it is the frame and not
        // the client's own window.
        return child;
    }

    /** The window and the window manager's frame around it, when it has one. */
    std::vector<::Window> windowAndFrame (::Window window)
    {
        // The window is first and the outermost one found is last. Without a frame front() and
        // back() are the same, so back() can be compared with the root's children in either case.
        std::vector<::Window> found { window };
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (observer.display, window, &root, &parent, &children, &count))
        {
            // Xlib allocates the list of children and the caller must free it. It is null for a
            // window without any.
            if (children != nullptr)
                XFree (children);
            if (parent != root)
                found.push_back (parent);
        }
        return found;
    }

    Observer observer;
};

// The steps build on each other: the layer is made, shown below a red window, given a smaller
// frame, clicked through, and at last destroyed by another client.
TEST_F (Wallpaper, ShowsFramesBelowOtherWindowsAndLetsClicksThrough)
{
    // Opened before the layer, which therefore has to go below a window that is already there.
    OtherWindow ordinary ({ "--class", "Ordinary", "--geometry", "100,100,300,200", "--colour", "ff0000" });
    ASSERT_NE (ordinary.id, 0u);

    auto layer = liveWallpaperWindow ({ 0, 0, 1920, 1080 });
    ASSERT_NE (layer, nullptr) << lastWallpaperError();
    EXPECT_EQ (lastWallpaperError(), "");
    ASSERT_EQ (layer->width, 1920);
    ASSERT_EQ (layer->height, 1080);
    EXPECT_TRUE (isWallpaperLayerValid (layer.get()));
    // Samples the four bytes of the first pixel and the very last byte: a new layer starts out
    // zeroed over its whole buffer.
    for (int i : { 0, 1, 2, 3, 1920 * 1080 * 4 - 1 })
        EXPECT_EQ (layer->pixels[i], 0) << i;
    ASSERT_TRUE (pumpUntil ([&] { return observer.isManaged (layer->window); }, waitMs));
    EXPECT_TRUE (observer.hasState (layer->window, "_NET_WM_STATE_BELOW"));
    EXPECT_TRUE (observer.hasState (layer->window, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE (observer.hasState (layer->window, "_NET_WM_STATE_SKIP_PAGER"));

    const auto solid = solidFrame (1920, 1080, 0x2040c0);
    EXPECT_TRUE (presentWallpaperFrame (layer.get(), solid.data(), 1920, 1080));
    // The first two points lie on the bare layer. The third, 250,200, is inside the ordinary
    // window and must stay red.
    EXPECT_TRUE (showsUntil ("wallpaper_solid", [] (const juce::Image& shot) {
        return rgb (shot, 1000, 600) == 0x2040c0 && rgb (shot, 10, 1070) == 0x2040c0 && rgb (shot, 250, 200) == 0xff0000;
    })) << "see the screenshots in the build folder";
    // The layer has to come earlier in the list than the ordinary window. If the layer were
    // missing, layerAt would be the end and the comparison would fail as well.
    const auto stack = observer.stacking();
    const auto layerAt = std::find (stack.begin(), stack.end(), layer->window);
    const auto ordinaryAt = std::find (stack.begin(), stack.end(), ordinary.id);
    EXPECT_TRUE (layerAt < ordinaryAt && ordinaryAt != stack.end());

    // half the size, left half green and right half yellow: scaled up to the whole layer
    std::vector<std::uint8_t> half ((size_t) 960 * 540 * 4);
    for (int y = 0; y < 540; ++y)
        for (int x = 0; x < 960; ++x)
        {
            auto* p = half.data() + ((size_t) y * 960 + (size_t) x) * 4;
            p[0] = 0;
            // Bytes 1 and 2 are green and red, so the left half reads as 0x00a000 and the right
            // half as 0xe0e000.
            p[1] = x < 480 ? 0xa0 : 0xe0;
            p[2] = x < 480 ? 0 : 0xe0;
            p[3] = 0;
        }
    EXPECT_TRUE (presentWallpaperFrame (layer.get(), half.data(), 960, 540));
    // The edge at x 480 of the frame lands at 960 on the layer. The samples at 957 and 962 sit
    // close on both sides of it, which leaves room for a narrow blend but not for a shifted
    // picture.
    EXPECT_TRUE (showsUntil ("wallpaper_scaled", [] (const juce::Image& shot) {
        return rgb (shot, 500, 800) == 0x00a000 && rgb (shot, 957, 800) == 0x00a000 && rgb (shot, 962, 800) == 0xe0e000
               && rgb (shot, 1900, 1000) == 0xe0e000 && rgb (shot, 250, 200) == 0xff0000;
    })) << "see the screenshots in the build folder";

    // a click at its middle reaches what lies below it: here a window of the test's own, put under the layer
    auto* display = observer.display;
    XSetWindowAttributes attributes {};
    // Keeps the window manager from framing or restacking this window, so XLowerWindow can put it
    // at the very bottom.
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask;
    // Covers 860 to 1060 by 440 to 640, so the click at 960,540 falls inside it.
    const auto below = XCreateWindow (display, DefaultRootWindow (display), 860, 440, 200, 200, 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapWindow (display, below);
    XLowerWindow (display, below);
    XSync (display, False);
    const auto layerWindows = windowAndFrame (layer->window);
    {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        ASSERT_TRUE (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count));
        // XQueryTree lists children from the bottom up, so a smaller index means further down.
        // This proves that the layer lies between the window and the pointer before the click is
        // made.
        const std::vector<::Window> order (children, children + count);
        XFree (children);
        EXPECT_LT (std::find (order.begin(), order.end(), below), std::find (order.begin(), order.end(), layerWindows.back()));
    }
    EXPECT_EQ (tavelin::test::runTool ({ "xdotool", "mousemove", "960", "540", "click", "1" }), 0);
    XEvent press {};
    // This call returns at once when no press is queued, so pumpUntil can keep its time limit.
    // XWindowEvent would block.
    EXPECT_TRUE (pumpUntil ([&] { return XCheckTypedWindowEvent (display, below, ButtonPress, &press); }, waitMs));
    const auto under = underPointer();
    EXPECT_EQ (under, below) << "layer " << layerWindows.front() << " frame " << layerWindows.back();
    XDestroyWindow (display, below);
    XSync (display, False);

    // destroyed by someone else: no longer valid, and frames go nowhere
    EXPECT_EQ (tavelin::test::runTool ({ TAVELIN_TEST_WINDOW, "destroy", juce::String (layer->window) }), 0);
    // Asked before any events are pumped, so the answer must not depend on the layer having
    // handled the news of its end.
    EXPECT_FALSE (isWallpaperLayerValid (layer.get()));
    EXPECT_FALSE (presentWallpaperFrame (layer.get(), solid.data(), 1920, 1080));
    pumpMessages();
    // The window is already gone, yet the holder must still be emptied without trouble.
    destroyWallpaperLayer (layer);
    EXPECT_EQ (layer, nullptr);
}

TEST_F (Wallpaper, DestroyingTheLayerLeavesTheRootAsBefore)
{
    // a desktop picture of its own, so that the root shows something the layer could hide
    const auto root = DefaultRootWindow (observer.display);
    XSetWindowBackground (observer.display, root, 0x806040);
    // Setting the background does not repaint the root. Clearing it does, and the reference
    // picture needs the new colour.
    XClearWindow (observer.display, root);
    XSync (observer.display, False);
    const auto before = screenshot ("wallpaper_before");
    ASSERT_TRUE (before.isValid());
    EXPECT_EQ (rgb (before, 500, 500), 0x806040u);
    // Reaches from 200,200 to 840,560. The samples below lie ten pixels inside two of its corners,
    // and 190,190 lies just outside.
    const juce::Rectangle<int> area (200, 200, 640, 360);
    auto layer = liveWallpaperWindow (area);
    ASSERT_NE (layer, nullptr) << lastWallpaperError();
    const auto solid = solidFrame (640, 360, 0x30c050);
    EXPECT_TRUE (presentWallpaperFrame (layer.get(), solid.data(), 640, 360));
    EXPECT_TRUE (showsUntil ("wallpaper_small", [] (const juce::Image& shot) {
        return rgb (shot, 210, 210) == 0x30c050 && rgb (shot, 830, 550) == 0x30c050 && rgb (shot, 190, 190) != 0x30c050;
    }));

    destroyWallpaperLayer (layer);
    EXPECT_EQ (layer, nullptr);
    destroyWallpaperLayer (layer); // an empty holder is nothing to do
    EXPECT_TRUE (pumpUntil (
        [&] {
            const auto after = screenshot ("wallpaper_after");
            // Compares every seventh pixel in both directions, 92 columns by 52 rows. One
            // difference ends the round, and the next takes a new picture, as the root may need a
            // moment to be redrawn.
            for (int y = area.getY(); y < area.getBottom(); y += 7)
                for (int x = area.getX(); x < area.getRight(); x += 7)
                    if (rgb (after, x, y) != rgb (before, x, y))
                        return false;
            return true;
        },
        waitMs));
}

TEST_F (Wallpaper, FailuresAreToldInWords)
{
    // An empty or negative size is refused with one message. The oversized width below gets
    // another, so callers can tell the cases apart.
    EXPECT_EQ (liveWallpaperWindow ({ 0, 0, 0, 100 }), nullptr);
    EXPECT_EQ (lastWallpaperError(), "no wallpaper layer");
    EXPECT_EQ (liveWallpaperWindow ({ 0, 0, 100, -1 }), nullptr);
    EXPECT_EQ (lastWallpaperError(), "no wallpaper layer");
    EXPECT_EQ (liveWallpaperWindow ({ 0, 0, 100000, 100 }), nullptr);
    EXPECT_EQ (lastWallpaperError(), "no bitmap");

    auto layer = liveWallpaperWindow ({ 0, 0, 64, 32 });
    ASSERT_NE (layer, nullptr);
    EXPECT_EQ (lastWallpaperError(), ""); // cleared by the call that worked
    const auto frame = solidFrame (64, 32, 0x102030);
    // Each bad argument is tried alone with the others valid. The good call after them shows that
    // the refusals left the layer usable.
    EXPECT_FALSE (presentWallpaperFrame (layer.get(), nullptr, 64, 32));
    EXPECT_FALSE (presentWallpaperFrame (layer.get(), frame.data(), 0, 32));
    EXPECT_FALSE (presentWallpaperFrame (layer.get(), frame.data(), 64, -2));
    EXPECT_FALSE (presentWallpaperFrame (nullptr, frame.data(), 64, 32));
    EXPECT_TRUE (presentWallpaperFrame (layer.get(), frame.data(), 64, 32));
    EXPECT_FALSE (isWallpaperLayerValid (nullptr));
    EXPECT_EQ (desktopLayerWindow(), (unsigned long) DefaultRootWindow (observer.display));

    // a thread of its own without a display has no layer, no desktop and nothing to pump
    const std::string display = std::getenv ("DISPLAY");
    ::unsetenv ("DISPLAY");
    juce::String error;
    // Starts at 1 so that the 0 expected below can only come from the thread.
    unsigned long desktop = 1;
    // The new thread runs while DISPLAY is unset, and join ends it before the variable is
    // restored. It reads the error itself, right after the failed call, and the test looks at both
    // results only after the join.
    std::thread ([&] {
        pumpMessages();
        desktop = desktopLayerWindow();
        if (liveWallpaperWindow ({ 0, 0, 64, 32 }) == nullptr)
            error = lastWallpaperError();
    }).join();
    ::setenv ("DISPLAY", display.c_str(), 1);
    EXPECT_EQ (desktop, 0u);
    EXPECT_EQ (error, "no wallpaper layer");
    // This layer was made before DISPLAY was touched and is destroyed on the thread that made it.
    destroyWallpaperLayer (layer);
}

} // namespace
