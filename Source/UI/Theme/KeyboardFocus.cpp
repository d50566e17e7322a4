#include "KeyboardFocus.h"

namespace tavelin
{
namespace
{
/** Owns itself: deleted by its own callbacks. */
class FocusWatch final : private juce::FocusChangeListener, private juce::ComponentListener
{
public:
    FocusWatch (juce::Component& component, FocusHold holdToUse) : target (&component), hold (holdToUse)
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
        if (target == nullptr || ! target->isVisible())
        {
            delete this;
            return;
        }
        if (target->hasKeyboardFocus (true))
        {
            if (hold == FocusHold::untilTaken)
                delete this;
            return;
        }
        // a target whose window is not on the screen yet waits for it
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
    const FocusHold hold;
};
} // namespace

void focusWhenShown (juce::Component& target, FocusHold hold)
{
    if (! target.isVisible())
        return;
    if (target.isShowing())
        target.grabKeyboardFocus();
    // kept also when the grab took: a menu's closing gives the focus back to what it found, after this
    new FocusWatch (target, hold);
}

} // namespace tavelin
