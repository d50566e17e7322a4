#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tavelin
{

/** A borderless window on top of the others that takes over a component (the scene area) and fills one display
    with it. It comes to the front without taking the keyboard focus from the main window. Plain Esc goes to
    onEscape, every other key to onKey. Message thread only. */
class SceneWindow : public juce::Component
{
public:
    SceneWindow();
    ~SceneWindow() override;

    std::function<void()> onEscape;
    /** Any other key; answers whether it was used. Unset: not used. */
    std::function<bool (const juce::KeyPress&)> onKey;

    /** Shows `content` over `screenArea` (desktop coordinates). Again while showing: moves there, with this
        content. */
    void attach (juce::Component& content, juce::Rectangle<int> screenArea);
    /** Gives the content back (the caller adds it to its own parent again) and hides the window. */
    void detach();

    juce::Component* shownContent() const noexcept { return content; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    juce::Component* content = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SceneWindow)
};

/** The panel shown in the main window where the scene was while it is on another display: a title, a hint, and a
    click (not a drag) that brings the scene back. */
class ScenePlaceholder : public juce::Component
{
public:
    ScenePlaceholder();

    std::function<void()> onClick;

    void setTexts (const juce::String& title, const juce::String& hint);
    const juce::String& titleText() const noexcept { return title; }
    const juce::String& hintText() const noexcept { return hint; }

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    juce::String title, hint;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScenePlaceholder)
};

} // namespace tavelin
