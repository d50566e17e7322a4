/*
 * Shows boxes and choosers without blocking and hands their results back through callbacks.
 * confirm and notify build the options and meet in show, while choose drives the file chooser
 * itself. Both routes wrap the result callback with whileAlive before choosing between the seam
 * and the framework's window, so a test's answer passes the same guard as a real one. That guard
 * reads the shared alive flag, which the destructor clears.
 */
#include "Source/UI/Main/Dialogs.h"

#include "Source/Core/Settings/Translation.h"

#include <utility>

namespace tavelin
{

namespace
{
/** Wraps a result callback so that it does nothing once the dialogs' owner is gone. */
template <typename Fn> auto whileAlive (const std::shared_ptr<std::atomic<bool>>& alive, Fn fn)
{
    // Holding only a weak pointer, a pending dialog does not prolong the flag's life. A failed
    // lock means the owner is destroyed, and a false flag means its destructor has begun.
    return [weak = std::weak_ptr<std::atomic<bool>> (alive), fn = std::move (fn)] (auto&&... args) {
        const auto flag = weak.lock();
        if (flag != nullptr && flag->load())
            fn (std::forward<decltype (args)> (args)...);
    };
}
} // namespace

Dialogs::Dialogs (juce::Component& ownerComponent) : owner (ownerComponent) {}

Dialogs::~Dialogs()
{
    // The members are destroyed after this body, so a result arriving while the chooser is torn
    // down already finds the flag false.
    alive->store (false);
}

void Dialogs::show (const juce::MessageBoxOptions& options, std::function<void (int)> result)
{
    auto guarded = std::function<void (int)> (whileAlive (alive, std::move (result)));
    if (showBox)
    {
        showBox (options, std::move (guarded));
        return;
    }
    juce::AlertWindow::showAsync (options, [guarded] (int r) { guarded (r); });
}

void Dialogs::confirm (const juce::String& title, const juce::String& message, const juce::String& button,
                       std::function<void()> onOk)
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::QuestionIcon)
                             .withTitle (title)
                             .withMessage (message)
                             .withButton (button)
                             .withButton (translate ("Cancel"))
                             .withAssociatedComponent (&owner);
    // with two buttons the framework answers 1 for the first and 0 for the second (and for a box closed otherwise)
    show (options, [onOk = std::move (onOk)] (int result) {
        if (result == 1 && onOk)
            onOk();
    });
}

void Dialogs::notify (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (icon)
                             .withTitle (title)
                             .withMessage (message)
                             .withButton (translate ("OK"))
                             .withAssociatedComponent (&owner);
    // The guard calls its function without testing it, so a box with nothing to report passes an
    // empty lambda, not an empty std::function.
    show (options, [] (int) {});
}

void Dialogs::choose (const Choice& choice, std::function<void (const juce::Array<juce::File>&)> done)
{
    auto guarded = std::function<void (const juce::Array<juce::File>&)> (whileAlive (alive, std::move (done)));
    if (showChooser)
    {
        showChooser (choice, std::move (guarded));
        return;
    }
    // the previous chooser goes only now: a chooser must outlive its open dialog
    chooser = std::make_unique<juce::FileChooser> (choice.title, choice.start, choice.patterns);
    chooser->launchAsync (choice.flags, [guarded] (const juce::FileChooser& fc) {
        juce::Array<juce::File> files;
        // Results without a path are dropped, so a chooser closed without a choice still calls
        // back, with an empty array.
        for (const auto& file : fc.getResults())
            if (file.getFullPathName().isNotEmpty())
                files.add (file);
        guarded (files);
    });
}

} // namespace tavelin
