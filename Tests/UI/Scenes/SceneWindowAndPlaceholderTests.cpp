// The borderless window that shows the scene on another display, and the placeholder left in its place.
#include "Source/Platform/WindowHelpers.h"
#include "Source/UI/Scenes/SceneWindow.h"

#include <gtest/gtest.h>

namespace tavelin
{
namespace
{
struct Content : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::red); }
};

// Covers the order in which the window treats a key: plain Esc goes to its own hook, the rest to
// onKey, whose answer becomes the return value.
TEST (DetachedSceneWindow, PlainEscapeCallsOnEscapeAndEveryOtherKeyGoesToOnKey)
{
    SceneWindow window;
    int escapes = 0;
    juce::Array<juce::KeyPress> passed;
    window.onEscape = [&] { ++escapes; };

    // with no key hook only a plain Esc is used
    EXPECT_FALSE (window.keyPressed (juce::KeyPress ('f')));
    EXPECT_TRUE (window.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (escapes, 1);

    // Refuses only 'x' and records everything it is given, so a return value of false can be
    // traced back to the hook.
    window.onKey = [&] (const juce::KeyPress& key) {
        passed.add (key);
        return key.getKeyCode() != 'x';
    };
    // Esc with any of these modifiers is not a plain Esc and must reach onKey like the space key.
    const juce::KeyPress keys[] = {
        juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0),
        juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0),
        juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0),
        juce::KeyPress (juce::KeyPress::spaceKey),
    };
    for (const auto& key : keys)
        EXPECT_TRUE (window.keyPressed (key)) << key.getTextDescription();
    EXPECT_FALSE (window.keyPressed (juce::KeyPress ('x'))) << "the hook's answer";
    EXPECT_EQ (escapes, 1);
    // The four keys above and the 'x'. The count of escapes is still 1, so none of the modified
    // ones ran the other hook.
    ASSERT_EQ (passed.size(), 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (passed[i], keys[i]);
}

TEST (DetachedSceneWindow, AttachFillsTheAreaOnTopAndDetachGivesTheContentBack)
{
    // Has to come before the first window is put on the desktop.
    platform::prepareWindowSystem();
    juce::Component parent;
    Content content;
    parent.addAndMakeVisible (content);
    // Declared after the content, so it is destroyed first and never holds a child that is already
    // gone.
    SceneWindow window;

    // on an empty, hidden window detach changes nothing
    window.detach();
    EXPECT_FALSE (window.isVisible());
    EXPECT_FALSE (window.isOnDesktop());
    EXPECT_EQ (content.getParentComponent(), &parent);

    // The area is on the screen, while the content gets the same size at (0, 0), since its
    // position is relative to the window. Attaching also takes the content away from its former
    // parent.
    window.attach (content, { 40, 30, 320, 180 });
    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_TRUE (window.isVisible());
    EXPECT_TRUE (window.isAlwaysOnTop());
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (40, 30, 320, 180));
    EXPECT_EQ (content.getParentComponent(), &window);
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 320, 180));
    ASSERT_NE (window.getPeer(), nullptr);
    EXPECT_EQ (window.getPeer()->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar, 0);
    EXPECT_EQ (window.shownContent(), &content);

    // a second attach moves the window and keeps one child
    window.attach (content, { 0, 0, 200, 100 });
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
    EXPECT_EQ (window.getNumChildComponents(), 1);
    // A change of size that does not come through attach must lay out the content as well.
    window.setSize (120, 60);
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 120, 60));

    window.detach();
    EXPECT_FALSE (window.isVisible());
    EXPECT_FALSE (window.isOnDesktop());
    EXPECT_EQ (content.getParentComponent(), nullptr) << "the caller adds it back itself";
    EXPECT_EQ (window.shownContent(), nullptr);

    // destroyed while showing, the window lets go of the content
    {
        SceneWindow other;
        other.attach (content, { 0, 0, 100, 100 });
    }
    // The content outlives this window, so a parent pointer left behind would refer to a destroyed
    // object.
    EXPECT_EQ (content.getParentComponent(), nullptr);
}

// Makes a mouse event by hand so that mouseUp can be called directly, without a window or a
// pointer. Both positions are relative to the component, and the press and the release have the
// same time. The last argument is what juce reports as having been dragged; it is not worked out
// from the distance.
juce::MouseEvent mouseUpAt (juce::Component& component, juce::Point<float> down, juce::Point<float> up, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), up, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, down, now, 1, dragged);
}

TEST (ScenePlaceholder, AClickBringsTheSceneBackAndADragDoesNot)
{
    ScenePlaceholder placeholder;
    placeholder.setBounds (0, 0, 300, 200);
    placeholder.mouseUp (mouseUpAt (placeholder, { 20, 20 }, { 20, 20 }, false)); // no hook: nothing happens
    int clicks = 0;
    placeholder.onClick = [&] { ++clicks; };
    // Released inside the placeholder, so it is the drag and not the place that makes this no
    // click.
    placeholder.mouseUp (mouseUpAt (placeholder, { 20, 20 }, { 120, 80 }, true));
    EXPECT_EQ (clicks, 0);
    // A hand may slip by a pixel; as long as juce does not call it a drag, it counts as a click.
    placeholder.mouseUp (mouseUpAt (placeholder, { 20, 20 }, { 21, 20 }, false));
    EXPECT_EQ (clicks, 1);
}

TEST (ScenePlaceholder, TextsAreItsAccessibleTitleAndStayInsideTheirBoxes)
{
    ScenePlaceholder placeholder;
    // Both texts are repeated twelve times, far too long for their boxes, so the drawing has to
    // cut or shrink them.
    const auto title = juce::String::repeatedString ("The scene is on display 2 ", 12);
    const auto hint = juce::String::repeatedString ("Click here or press Esc to bring it back. ", 12);
    placeholder.setTexts (title, hint);
    EXPECT_EQ (placeholder.getTitle(), title);
    EXPECT_EQ (placeholder.getDescription(), hint);

    const int w = 300, h = 240;
    placeholder.setBounds (0, 0, w, h);
    juce::Image image (juce::Image::RGB, w, h, true);
    {
        // Its own scope ends the drawing before the pixels are read.
        juce::Graphics g (image);
        placeholder.paint (g);
    }
    // the title's box is (16, 80, 268, 48), the hint's (16, 124, 268, 40); the frame runs at 8 px from the edges
    const juce::Rectangle<int> titleBox (16, 80, 268, 48), hintBox (16, 124, 268, 40);
    // Taken between the frame and the title box, where nothing is drawn. The scan treats every
    // other colour as text.
    const auto background = image.getPixelAt (30, 30);
    int titleRows = 0;
    // Starts 12 px in, so that the frame at 8 px is not taken for text.
    for (int y = 12; y < h - 12; ++y)
    {
        bool rowHasTitle = false;
        for (int x = 12; x < w - 12; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c == background)
                continue;
            EXPECT_TRUE (titleBox.contains (x, y) || hintBox.contains (x, y)) << x << ", " << y;
            // The boxes share the rows 124 to 127, as the title's ends at 80 + 48 = 128. Only
            // bright pixels count as title, so that dimmer ones there are not mistaken for it.
            rowHasTitle = rowHasTitle || (titleBox.contains (x, y) && c.getBrightness() > 0.7f);
            // Stops at the first stray pixel; otherwise the scan of 276 by 216 pixels could report
            // thousands of failures.
            if (HasFailure())
                return;
        }
        titleRows += rowHasTitle ? 1 : 0;
    }
    // A single line of this size covers at most about 15 rows, so more of them means that the
    // title wrapped onto a second line.
    EXPECT_GT (titleRows, 15) << "two lines of 15 px text";
}

} // namespace
} // namespace tavelin
