#include "KeyboardFocus.h"

namespace tavelin
{
namespace
{
/** Owns itself: deleted by its own callbacks. */
class FocusWatch final : private juce::FocusChangeListener, private juce::ComponentListener
{
public:
    explicit FocusWatch (juce::Component& component) : target (&component)
    {
        juce::Desktop::getInstance().addFocusChangeListener (this);
        component.addComponentListener (this);
    }

    ~FocusWatch() override
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        if (target != nullptr)
            target->removeComponentListener (this);
    }

private:
    void globalFocusChanged (juce::Component* focused) override
    {
        if (target == nullptr || ! target->isVisible() || target->hasKeyboardFocus (true))
        {
            delete this;
            return;
        }
        // focus in another window (a menu, another program's dialog) is left alone; a target whose window is not
        // on the screen yet waits for it
        if (target->isShowing() && focused != nullptr
            && focused->getTopLevelComponent() == target->getTopLevelComponent())
            target->grabKeyboardFocus();
    }

    void componentVisibilityChanged (juce::Component& component) override
    {
        if (! component.isVisible())
            delete this;
    }

    void componentBeingDeleted (juce::Component&) override { delete this; }

    juce::Component::SafePointer<juce::Component> target;
};
} // namespace

void focusWhenShown (juce::Component& target)
{
    if (! target.isVisible())
        return;
    if (target.isShowing())
        target.grabKeyboardFocus();
    // kept even when the grab took: a menu's closing gives the focus back to what it found, after this
    new FocusWatch (target);
}

} // namespace tavelin
