#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tavelin::test
{

/** Records every repaint a component asks for, its children's included, in its own coordinates; a repaint of the
    whole component shows as its local bounds. Installed on a visible component for its lifetime: the component
    paints nothing while it is installed. */
class RepaintRecorder
{
public:
    explicit RepaintRecorder (juce::Component& component);
    ~RepaintRecorder();

    const std::vector<juce::Rectangle<int>>& areas() const { return recorded; }
    void clear() { recorded.clear(); }

private:
    class Image;
    juce::Component& target;
    std::vector<juce::Rectangle<int>> recorded;
};

/** A synthetic left-button mouse event on the component at (x, y). */
juce::MouseEvent mouseEventAt (juce::Component& component, int x, int y, bool dragged = false, int clicks = 1,
                               juce::Point<int> downAt = { -1, -1 });

} // namespace tavelin::test
