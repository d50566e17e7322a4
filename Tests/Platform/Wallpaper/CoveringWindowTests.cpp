// Runs on a display of its own with openbox (see CMakeLists.txt).
#include "Source/Platform/CoveringWindows.h"
#include "X11TestSupport.h"

#include <unistd.h>

namespace
{
using tavelin::platform::coveringWindow;
using tavelin::platform::isAreaCovered;
using tavelin::test::Observer;
using tavelin::test::OtherWindow;
using tavelin::test::pumpUntil;

// Upper limit for one pumpUntil wait. The window manager handles maps, moves and state changes in
// its own time, so the tests poll for a result instead of checking it once.
constexpr int waitMs = 15000;

// Each test opens real windows around a fixed area and compares coveringWindow's text with the one
// it expects. An empty text means that nothing covers the area. GoogleTest builds a new fixture
// for each test, so the observer's connection is not shared between them.
class Covering : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the bodies can use
    // observer.display without checking it again.
    void SetUp() override
    {
        ASSERT_NE (observer.display, nullptr) << "no display";
    }

    /** Waits until the answer for `area` is `expected`; true when it came. */
    bool becomes (const juce::String& expected, juce::Rectangle<int> where)
    {
        // The question is asked afresh in every round. Waiting for "" succeeds at once if no
        // window has appeared yet, so tests that expect a cover to go away first wait for its
        // name.
        return pumpUntil ([&] { return coveringWindow (where) == expected; }, waitMs);
    }
    bool becomes (const juce::String& expected) { return becomes (expected, area); }

    // ASSERT leaves only this helper, not the test that called it: a failure is recorded, but the
    // caller carries on with its next line.
    void waitUntilManaged (unsigned long window)
    {
        ASSERT_NE (window, 0u);
        ASSERT_TRUE (pumpUntil ([&] { return observer.isManaged (window); }, waitMs));
    }

    // Covers x 800 to 1120 and y 450 to 630. The geometries in the tests are chosen against these
    // edges.
    const juce::Rectangle<int> area { 800, 450, 320, 180 };
    Observer observer;
};

TEST_F (Covering, AnotherProgramsMaximisedWindowIsNamed)
{
    EXPECT_EQ (coveringWindow (area), "");
    // An en dash in UTF-8 checks that a title outside ASCII comes through whole. The space after
    // \x93 also ends the hex escape, which would otherwise swallow the "d" of "draft".
    const juce::String title = juce::CharPointer_UTF8 ("notes \xE2\x80\x93 draft");
    juce::StringArray options { "--class", "Editor", "--title" };
    options.add (title);
    // The geometry asked for ends at 240,190, far from the area, so only the maximised state can
    // make this window cover it.
    options.addArray ({ "--state", "maximised", "--geometry", "40,40,200,150" });
    OtherWindow editor (options);
    EXPECT_TRUE (becomes ("Editor '" + title + "'")) << coveringWindow (area);
    EXPECT_TRUE (isAreaCovered (area));
}

TEST_F (Covering, AFullScreenWindowIsTheSystemsFullScreen)
{
    // Full screen is answered with the system's own text, not with the window's class and title as
    // for a maximised window.
    OtherWindow video ({ "--class", "Video", "--title", "film", "--state", "fullscreen" });
    EXPECT_TRUE (becomes ("the system: full screen (4)")) << coveringWindow (area);
}

TEST_F (Covering, AWindowContainingTheAreaCountsAndOneBesideItDoesNot)
{
    // Overlaps the area but starts at x 900, which leaves the strip from 800 to 900 free. Partial
    // cover must not count.
    OtherWindow beside ({ "--class", "Beside", "--geometry", "900,500,600,300" });
    // Without this wait the empty answer below would also hold before the window is on the screen,
    // and would prove nothing.
    waitUntilManaged (beside.id);
    EXPECT_EQ (coveringWindow (area), "");
    OtherWindow small ({ "--class", "Small", "--geometry", "10,10,200,100" });
    waitUntilManaged (small.id);
    EXPECT_EQ (coveringWindow (area), "");

    // class and title are cut to 128 characters each; a window without the desktop's title gives its old one
    const juce::String longClass = juce::String::repeatedString ("C", 200);
    // Spans 700 to 1300 by 400 to 700 and so contains the area without being maximised.
    OtherWindow over ({ "--class", longClass, "--legacy-title", "--geometry", "700,400,600,300" });
    EXPECT_TRUE (becomes (longClass.substring (0, 128) + " 'legacy title'")) << coveringWindow (area);
    const juce::String longTitle = juce::String::repeatedString ("T", 200);
    // Same place as the window before it but opened later, so the answer has to move on to this
    // one.
    OtherWindow front ({ "--class", "Front", "--title", longTitle, "--geometry", "700,400,600,300" });
    EXPECT_TRUE (becomes ("Front '" + longTitle.substring (0, 128) + "'")) << coveringWindow (area);
}

TEST_F (Covering, TheDesktopsOwnKindsAndClickThroughWindowsNeverCount)
{
    // Each row is an option for the test window and its value. An empty value marks an option that
    // takes none.
    const char* const cases[][2] = {
        { "--type", "UTILITY" },
        { "--type", "DOCK" },
        { "--type", "TOOLBAR" },
        { "--type", "NOTIFICATION" },
        { "--clickthrough", "" },
    };
    for (const auto& c : cases)
    {
        // The window contains the whole area, so only its kind can keep it out of the answer. The
        // option stands last because its value has to follow it directly.
        juce::StringArray options { "--class", "Ignored", "--geometry", "0,0,1920,1080", c[0] };
        if (c[1][0] != 0)
            options.add (c[1]);
        OtherWindow window (options);
        ASSERT_NE (window.id, 0u) << c[0] << " " << c[1];
        // The result is dropped on purpose of the flow: a kind that is not reported as managed
        // costs up to 3000 ms but does not fail the test.
        pumpUntil ([&] { return observer.isManaged (window.id); }, 3000);
        EXPECT_EQ (coveringWindow (area), "") << c[0] << " " << c[1];
    }
}

TEST_F (Covering, OurOwnWindowsNeverCount)
{
    auto* display = observer.display;
    // Made on the test's own connection instead of through OtherWindow, so that the process id set
    // below is that of the process asking the question.
    const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1920, 1080, 0, 0, 0);
    // Xlib takes format 32 properties as an array of long, even where long has 64 bits, so the id
    // must not be passed as a pid_t or an int.
    const unsigned long pid = (unsigned long) ::getpid();
    XChangeProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                     (const unsigned char*) &pid, 1);
    Atom states[] = { XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                      XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_HORZ", False) };
    // Set before mapping, when a client may write its initial state itself. Once the window is
    // mapped, changes go through the window manager.
    XChangeProperty (display, window, XInternAtom (display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                     (const unsigned char*) states, 2);
    XMapWindow (display, window);
    XSync (display, False);
    waitUntilManaged (window);
    // Shows that the window really is maximised, so the empty answer that follows is due to its
    // owner.
    EXPECT_TRUE (observer.hasState (window, "_NET_WM_STATE_MAXIMIZED_VERT"));
    EXPECT_EQ (coveringWindow (area), "");
    XDestroyWindow (display, window);
    XSync (display, False);
}

TEST_F (Covering, AWindowOnAnotherDesktopOrMinimisedDoesNotCount)
{
    OtherWindow away ({ "--class", "Away", "--title", "a", "--state", "maximised" });
    ASSERT_TRUE (becomes ("Away 'a'")) << coveringWindow (area);
    // xdotool counts desktops from 0, so 1 is the second one.
    EXPECT_EQ (tavelin::test::runTool ({ "xdotool", "set_desktop_for_window", juce::String (away.id), "1" }), 0);
    EXPECT_TRUE (becomes ("")) << coveringWindow (area);

    // The first window still exists on the other desktop and must stay out of the answers here
    // too.
    OtherWindow minimised ({ "--class", "Minimised", "--title", "m", "--state", "maximised" });
    ASSERT_TRUE (becomes ("Minimised 'm'")) << coveringWindow (area);
    EXPECT_EQ (tavelin::test::runTool ({ "xdotool", "windowminimize", juce::String (minimised.id) }), 0);
    EXPECT_TRUE (becomes ("")) << coveringWindow (area);
}

TEST_F (Covering, OfTwoCoveringWindowsTheFrontOneIsNamed)
{
    OtherWindow first ({ "--class", "First", "--title", "1", "--state", "maximised" });
    ASSERT_TRUE (becomes ("First '1'")) << coveringWindow (area);
    OtherWindow second ({ "--class", "Second", "--title", "2", "--state", "maximised" });
    EXPECT_TRUE (becomes ("Second '2'")) << coveringWindow (area);
    // Both windows stay maximised. Only their order changes, so the answer must follow the
    // stacking.
    EXPECT_EQ (tavelin::test::runTool ({ "xdotool", "windowactivate", juce::String (first.id) }), 0);
    EXPECT_TRUE (becomes ("First '1'")) << coveringWindow (area);
}

} // namespace

namespace
{
/** Two monitors side by side on the one screen, for the test's life. */
struct TwoMonitors
{
    // The monitors split the screen at x 960. The one output goes to the left monitor and "none"
    // to the right. If the first call fails, the second is not tried and ok stays false.
    TwoMonitors()
    {
        ok = tavelin::test::runTool ({ "xrandr", "--setmonitor", "left", "960/254x1080/286+0+0", "screen" }) == 0
             && tavelin::test::runTool ({ "xrandr", "--setmonitor", "right", "960/254x1080/286+960+0", "none" }) == 0;
    }
    // Deletes both names even when only one was made, and ignores the results.
    ~TwoMonitors()
    {
        tavelin::test::runTool ({ "xrandr", "--delmonitor", "left" });
        tavelin::test::runTool ({ "xrandr", "--delmonitor", "right" });
    }
    bool ok = false;
};

TEST_F (Covering, AWindowMaximisedOnTheOtherMonitorCountsOnlyWhenItContainsTheArea)
{
    // Declared before the windows, so it is destroyed after them and the split lasts as long as
    // they do.
    TwoMonitors monitors;
    ASSERT_TRUE (monitors.ok);
    const juce::Rectangle<int> onLeft (100, 300, 320, 180), onRight (1200, 300, 320, 180);
    // the window manager maximises it on the monitor it was placed on
    OtherWindow right ({ "--class", "Right", "--title", "r", "--state", "maximised", "--geometry", "1200,100,300,200" });
    ASSERT_TRUE (becomes ("Right 'r'", onRight)) << coveringWindow (onRight);
    ASSERT_TRUE (pumpUntil (
        [&] {
            int x = 0, y = 0;
            ::Window child = 0;
            // Translates the window's own origin to the root, because a position relative to a
            // window manager's frame would not tell which monitor it is on.
            XTranslateCoordinates (observer.display, right.id, DefaultRootWindow (observer.display), 0, 0, &x, &y,
                                   &child);
            return x >= 960;
        },
        waitMs));
    // Being maximised is not enough: this window fills the right monitor, while the area asked
    // about ends at x 420 on the left one.
    EXPECT_EQ (coveringWindow (onLeft), "");

    // a window that spans both monitors contains the area on the left one
    OtherWindow wide ({ "--class", "Wide", "--title", "w", "--geometry", "0,0,1920,1080" });
    EXPECT_TRUE (becomes ("Wide 'w'", onLeft)) << coveringWindow (onLeft);
}

} // namespace
