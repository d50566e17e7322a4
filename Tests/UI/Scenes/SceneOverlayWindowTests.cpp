// The meters view and the scene toast on a display with a window manager: the faces over a 1 kHz tone fed to the
// tap and the toast's timing, kept as screenshots in the build folder, and a click through the toast.
#include "WindowTestSupport.h"
#include "Source/UI/Scenes/MetersView.h"
#include "Source/UI/Scenes/SceneToast.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/UI/Scenes/MetersViewRig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tavelin
{
namespace
{
using test::pumpUntil;
using test::pumpFor;
using test::screenshot;

template <typename Test> int countPixels (const juce::Image& image, juce::Rectangle<int> area, Test test)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += test (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

bool isDark (juce::Colour c)
{
    return c.getRed() + c.getGreen() + c.getBlue() < 120;
}

// A plain light window that counts the presses it gets.
struct ClickTarget : juce::Component
{
    ClickTarget()
    {
        setBounds (240, 200, 640, 400);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
        toFront (true);
    }
    ~ClickTarget() override { removeFromDesktop(); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFFC8C8C8)); }
    void mouseDown (const juce::MouseEvent& e) override
    {
        ++presses;
        at = e.getScreenPosition();
    }

    int presses = 0;
    juce::Point<int> at;
};

TEST (SceneToastWindow, AClickOnTheNoteReachesTheWindowBelow)
{
    ClickTarget below;
    ASSERT_TRUE (pumpUntil ([&] { return below.isShowing(); }, 5000));
    pumpFor (500); // the window manager frames and maps it

    // the pointer comes to rest before the press, as a hand's does
    const auto click = [] (juce::Point<int> at) {
        if (test::runTool ({ "xdotool", "mousemove", "--sync", juce::String (at.x), juce::String (at.y) }) != 0)
            return -1;
        pumpFor (150);
        return test::runTool ({ "xdotool", "click", "1" });
    };
    // first beside the note's place, so that a miss below shows as a fault of the window, not of the note
    const auto beside = below.getScreenBounds().getCentre().translated (0, 100);
    ASSERT_EQ (click (beside), 0);
    ASSERT_TRUE (pumpUntil ([&] { return below.presses == 1; }, 3000)) << "the window below takes no clicks at all";
    EXPECT_LE (below.at.getDistanceFrom (beside), 1);

    SceneToast toast;
    toast.show (below, below.getLocalBounds(), "Galaxy", "Space and sky");
    ASSERT_TRUE (toast.isOnDesktop());
    pumpFor (300);
    const auto centre = toast.getScreenBounds().getCentre();
    ASSERT_TRUE (toast.isOnScreen());
    ASSERT_TRUE (below.getScreenBounds().contains (centre));

    ASSERT_EQ (click (centre), 0);
    EXPECT_TRUE (pumpUntil ([&] { return below.presses == 2; }, 1000)) << "the note caught the click";
    EXPECT_EQ (below.presses, 2);
    EXPECT_LE (below.at.getDistanceFrom (centre), 1);
    EXPECT_TRUE (toast.isOnDesktop()) << "the click leaves the note alone";
}

TEST (SceneToastWindow, ANoteShowsAtHalfASecondAndIsGoneAtTwoAndAHalf)
{
    ClickTarget below;
    ASSERT_TRUE (pumpUntil ([&] { return below.isShowing(); }, 5000));
    pumpFor (500);

    SceneToast toast;
    toast.show (below, below.getLocalBounds(), "Light Lattice", "Crystal collection");
    const double start = toast.startedAt();
    const auto note = toast.getScreenBounds();
    const auto area = below.getScreenBounds();
    const auto inShot = note - area.getPosition();

    pumpUntil ([&] { return juce::Time::getMillisecondCounterHiRes() >= start + 500.0; }, 2000);
    const auto shown = screenshot (area, "toast_at_0.5s");
    ASSERT_TRUE (shown.isValid());
    // the dark plate fills most of the note; the window around it stays light
    const int plate = countPixels (shown, inShot.reduced (inShot.getHeight() / 2, 8), isDark);
    EXPECT_GT (plate, inShot.reduced (inShot.getHeight() / 2, 8).getWidth() * 10) << "no note on screen";
    EXPECT_EQ (countPixels (shown, { 0, inShot.getBottom() + 20, area.getWidth(), 100 }, isDark), 0);

    pumpUntil ([&] { return juce::Time::getMillisecondCounterHiRes() >= start + 2500.0; }, 4000);
    EXPECT_FALSE (toast.isOnDesktop());
    EXPECT_FALSE (toast.isTicking());
    const auto gone = screenshot (area, "toast_at_2.5s");
    ASSERT_TRUE (gone.isValid());
    EXPECT_EQ (countPixels (gone, inShot, isDark), 0) << "the note is still on screen";
}

// A stereo 1 kHz sine peaking at -18 dBFS from sox, where the studio places 0 VU, as 32-bit floats.
std::vector<float> toneFixture (std::vector<float>& right)
{
    const auto file = test::fixture ("meters_view_sine1k_stereo_m18.f32",
                                     { "sox", "-R", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32",
                                       "{out}", "synth", "8", "sine", "1000", "gain", "-18" });
    const auto bytes = test::readBytes (file);
    const size_t frames = bytes.getSize() / (2 * sizeof (float));
    std::vector<float> interleaved (frames * 2);
    if (frames > 0)
        std::memcpy (interleaved.data(), bytes.getData(), interleaved.size() * sizeof (float));
    std::vector<float> left (frames);
    right.assign (frames, 0.0f);
    for (size_t i = 0; i < frames; ++i)
    {
        left[i] = interleaved[2 * i];
        right[i] = interleaved[2 * i + 1];
    }
    return left;
}

// The view's own blank callback drains the tap while the tone plays at about four times its speed.
TEST (MetersViewWindow, TheThreeFacesOverAOneKilohertzTone)
{
    std::vector<float> right;
    const auto left = toneFixture (right);
    ASSERT_EQ (left.size(), (size_t) 8 * 48000);

    test::SilentSink sink;
    auto tap = std::make_unique<core::MeterTap> (sink);
    tap->prepare (48000.0);
    MetersView view (*tap);
    view.setBounds (240, 160, 720, 405);
    view.setTexts ("Sine 1 kHz", "sox fixture at -18 dBFS");
    view.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    view.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return view.isShowing(); }, 5000));

    const auto play = [&] (double seconds) {
        size_t at = 0;
        const size_t end = std::min (left.size(), (size_t) (seconds * 48000.0));
        while (at < end)
        {
            const int n = (int) std::min ((size_t) 1920, end - at);
            tap->pushPlayed (left.data() + at, right.data() + at, n, (int64_t) at, true, 1);
            at += (size_t) n;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
        pumpFor (200);
    };

    const auto face = MetersView::layoutFor (720.0f, 405.0f, true).face;
    const char* names[] = { "", "meters_spectrum", "meters_vu", "meters_loudness" };
    for (int mode : { 1, 2, 3 })
    {
        SCOPED_TRACE (names[mode]);
        view.setMode (mode);
        play (mode == MetersView::loudness ? 8.0 : 2.0);
        if (mode == MetersView::spectrum)
            pumpFor (3500); // the bars and peaks of the tone's onset fall to the floor
        EXPECT_GT (view.lastStep(), 0.0) << "the blank callback ran";
        EXPECT_EQ (tap->read (nullptr, nullptr, 100000), 0);
        const auto shot = screenshot (view.getScreenBounds(), names[mode]);
        ASSERT_TRUE (shot.isValid());

        if (mode == MetersView::spectrum)
        {
            // the bar of the 1 kHz band stands; a band far below it stays at the floor
            const float g = face.getWidth() / 48.0f;
            const auto column = [&] (int band) {
                const int x = (int) (face.getX() + (band + 0.5f) * g);
                return countPixels (shot, { x, (int) face.getY() + 16, 1, (int) face.getHeight() - 40 },
                                    [] (juce::Colour c) { return c.getBlue() > 120; });
            };
            EXPECT_NEAR (view.spectrumAnalyser().levels[27], -18.0f, 1.5f);
            EXPECT_GT (column (27), (int) (face.getHeight() * 0.5f));
            EXPECT_LT (column (5), 12);
        }
        else if (mode == MetersView::vu)
        {
            EXPECT_NEAR (view.peakHold (0).level, -18.0f, 0.1f);
            EXPECT_NEAR (view.peakHold (1).level, -18.0f, 0.1f);
            EXPECT_GT (view.needle (0).stage2, 0.0);
        }
        else
        {
            const auto texts = view.loudnessTexts();
            EXPECT_NEAR (texts[0].getDoubleValue(), -18.0, 0.3) << texts[0];
            EXPECT_NEAR (texts[2].getDoubleValue(), -18.0, 0.5) << texts[2];
            int drawn = 0;
            for (float v : view.history())
                drawn += v > -70.0f;
            EXPECT_GE (drawn, 20);
        }
    }
    view.removeFromDesktop();
}

} // namespace
} // namespace tavelin
