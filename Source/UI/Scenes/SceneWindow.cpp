/*
 * Moves a component into a borderless window on another display, and draws the panel that stands
 * in for it meanwhile. attach and detach are a pair around a borrowed pointer: the window never
 * deletes the content, which must stay alive until detach or the destructor has let go of it. Keys
 * reach the owner through the two callbacks, and the panel reports a click through its own.
 */
#include "Source/UI/Scenes/SceneWindow.h"

#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

namespace tavelin
{

SceneWindow::SceneWindow()
{
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setVisible (false);
}

SceneWindow::~SceneWindow()
{
    detach();
}

void SceneWindow::attach (juce::Component& newContent, juce::Rectangle<int> screenArea)
{
    if (content != nullptr && content != &newContent)
        removeChildComponent (content);
    content = &newContent;
    content->setVisible (true);
    // JUCE takes the component out of its former parent here, and does not show it by itself,
    // hence the setVisible before.
    addChildComponent (content);

    if (! isOnDesktop())
        addToDesktop (0); // no title bar, border or taskbar button

    setBounds (screenArea);
    setAlwaysOnTop (true);
    setVisible (true);
    toFront (false); // the main window keeps the keyboard focus
    // resized runs only when the window's size changes, so new content in a window of unchanged
    // size gets its bounds from this line.
    content->setBounds (getLocalBounds());
}

void SceneWindow::detach()
{
    if (content != nullptr)
    {
        removeChildComponent (content);
        content = nullptr;
    }
    setVisible (false);
    if (isOnDesktop())
        removeFromDesktop();
}

void SceneWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void SceneWindow::resized()
{
    if (content != nullptr)
        content->setBounds (getLocalBounds());
}

bool SceneWindow::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Esc with Shift, Ctrl or Alt held falls through to onKey. Plain Esc counts as used even with
    // no callback set.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown()
        && ! mods.isAltDown())
    {
        if (onEscape)
            onEscape();
        return true;
    }
    return onKey ? onKey (key) : false;
}

//==============================================================================
ScenePlaceholder::ScenePlaceholder() = default;

void ScenePlaceholder::setTexts (const juce::String& newTitle, const juce::String& newHint)
{
    title = newTitle;
    hint = newHint;
    setTitle (title);
    setDescription (hint);
    repaint();
}

void ScenePlaceholder::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = juce::jmax (0, getHeight());
    g.fillAll (shownBackground());

    g.setColour (juce::Colour (0xff24304d));
    g.drawRoundedRectangle (juce::Rectangle<int> (8, 8, juce::jmax (w - 16, 0), juce::jmax (h - 16, 0)).toFloat(),
                            12.0f, 1.0f);

    g.setColour (juce::Colour (0xffeef2f8));
    g.setFont (themeFont (15.0f, ThemeFont::medium));
    // Both boxes are placed from the middle: the title's centre lies 16 px above it and the hint's
    // 24 px below. At a height of 400 these are 184 and 224.
    g.drawFittedText (title, { 16, (h - 48) / 2 - 16, juce::jmax (w - 32, 0), 48 }, juce::Justification::centred, 2);

    g.setColour (juce::Colour (0xff8497b8));
    g.setFont (themeFont (12.0f, ThemeFont::regular));
    g.drawFittedText (hint, { 16, (h - 40) / 2 + 24, juce::jmax (w - 32, 0), 40 }, juce::Justification::centred, 2);
}

void ScenePlaceholder::mouseUp (const juce::MouseEvent& event)
{
    if (! event.mouseWasDraggedSinceMouseDown() && onClick)
        onClick();
}

} // namespace tavelin
