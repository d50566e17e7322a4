#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tavelin
{

/** The main window's asynchronous dialogs: the confirmation box of destructive actions, short message boxes and
    the file and folder choosers. Each result arrives later on the message thread, and never after the Dialogs
    object is gone. The two show functions are the seam through which tests answer a box or a chooser by its
    result; left empty, the framework's own windows appear. Message thread only. */
class Dialogs
{
public:
    /** owner: the component the boxes belong to (the main component). */
    explicit Dialogs (juce::Component& owner);
    ~Dialogs();

    /** A box with the question icon, the title, the message and two buttons: `button` (result 1) and the
        translated "Cancel" (result 0). onOk runs only when the box closes through `button`. */
    void confirm (const juce::String& title, const juce::String& message, const juce::String& button,
                  std::function<void()> onOk);

    /** A box with one translated "OK" button; the texts are shown as given. */
    void notify (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message);

    /** What a file or folder chooser asks. */
    struct Choice
    {
        juce::String title;
        juce::File start;
        juce::String patterns; ///< e.g. "*.wav;*.mp3"; empty for none
        int flags = 0; ///< juce::FileBrowserComponent flags
    };

    /** Opens a chooser; done gets the chosen files, none when it was closed without a choice. The chooser is
        kept until the next one replaces it. */
    void choose (const Choice& choice, std::function<void (const juce::Array<juce::File>&)> done);

    /** Seams: how a box is shown (its result goes to the second argument) and how a chooser is shown. */
    std::function<void (const juce::MessageBoxOptions&, std::function<void (int)>)> showBox;
    std::function<void (const Choice&, std::function<void (const juce::Array<juce::File>&)>)> showChooser;

private:
    void show (const juce::MessageBoxOptions& options, std::function<void (int)> result);

    juce::Component& owner;
    std::unique_ptr<juce::FileChooser> chooser;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dialogs)
};

} // namespace tavelin
