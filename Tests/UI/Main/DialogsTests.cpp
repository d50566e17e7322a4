/*
 * Checks that a confirmation runs its action only when its own button is pressed, and that a
 * notice has a single button. Most tests replace the showBox and showChooser hooks of Dialogs,
 * keep the options and the callback they are handed, and then play the user's answer by calling
 * that callback. One test leaves the hooks alone, finds the real alert window on the desktop and
 * clicks it while pumping messages.
 */
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Main/Dialogs.h"
#include "Tests/Support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;

// Walks the desktop's top-level components and returns the first alert window, or null when none
// is open. The result is not owned and dangles once the box closes, so callers look it up again.
juce::AlertWindow* openAlert()
{
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            return alert;
    return nullptr;
}

// Searches direct children only and compares the text as shown, so a translated button must be
// asked for by its translation.
juce::Button* buttonOf (juce::Component& alert, const juce::String& text)
{
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}


TEST (Dialogs, ConfirmActsOnlyOnItsButton)
{
    setLanguage ("ru");
    juce::Component owner;
    Dialogs dialogs (owner);
    juce::MessageBoxOptions shown;
    std::function<void (int)> answer;
    dialogs.showBox = [&] (const juce::MessageBoxOptions& o, std::function<void (int)> result) {
        shown = o;
        answer = std::move (result);
    };
    int done = 0;
    dialogs.confirm ("Title", "Message", "Remove", [&] { ++done; });
    EXPECT_EQ (shown.getIconType(), juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ (shown.getTitle(), "Title");
    EXPECT_EQ (shown.getMessage(), "Message");
    // Fatal on purpose: the lines below read the buttons at index 0 and 1.
    ASSERT_EQ (shown.getNumButtons(), 2);
    EXPECT_EQ (shown.getButtonText (0), "Remove");
    EXPECT_EQ (shown.getButtonText (1), translate ("Cancel"));
    EXPECT_NE (shown.getButtonText (1), "Cancel") << "the Cancel text is translated";
    EXPECT_EQ (shown.getAssociatedComponent(), &owner);
    // Only result 1, the first button, may run the action. The others cover Cancel, a number past
    // the first button and a negative one.
    for (int result : { 0, 2, -1 })
        answer (result);
    EXPECT_EQ (done, 0);
    answer (1);
    EXPECT_EQ (done, 1);
    // The language is global state, and later tests compare English texts.
    setLanguage ("en");
}

TEST (Dialogs, AnswerAfterTheOwnerIsGoneDoesNothing)
{
    juce::Component owner;
    std::function<void (int)> answer;
    std::function<void (const juce::Array<juce::File>&)> chosen;
    int done = 0;
    {
        // Dialogs dies at the end of this block while both stored callbacks live on. The counter
        // is declared outside, so a callback that wrongly ran would still count into a live
        // variable.
        Dialogs dialogs (owner);
        dialogs.showBox = [&] (const juce::MessageBoxOptions&, std::function<void (int)> r) { answer = std::move (r); };
        dialogs.showChooser = [&] (const Dialogs::Choice&, std::function<void (const juce::Array<juce::File>&)> d) {
            chosen = std::move (d);
        };
        dialogs.confirm ("T", "M", "Delete", [&] { ++done; });
        dialogs.choose ({}, [&] (const juce::Array<juce::File>&) { ++done; });
    }
    answer (1);
    chosen ({ juce::File ("/tmp") });
    EXPECT_EQ (done, 0);
}

// a real desktop window: runs on a display with a window manager of its own (see CMakeLists.txt)
TEST (Dialogs, FrameworkBoxRunsTheActionOnlyThroughItsButton)
{
    if (juce::SystemStats::getEnvironmentVariable ("TAVELIN_MAIN_DIALOGS", {}) != "1")
        GTEST_SKIP() << "runs as ui_main_library.FrameworkBox";
    struct Case
    {
        const char* name;
        const char* press;
        int runs;
    } cases[] = { { "the action's button", "Remove", 1 }, { "Cancel", "Cancel", 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Component owner;
        owner.setSize (400, 300);
        Dialogs dialogs (owner);
        int runs = 0;
        dialogs.confirm ("Remove the folder from the library?", "/music", "Remove", [&] { ++runs; });
        test::pumpUntil ([] { return openAlert() != nullptr; }, 5000);
        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Remove the folder from the library?");
        auto* button = buttonOf (*alert, c.press);
        ASSERT_NE (button, nullptr);
        // triggerClick posts a message instead of clicking at once, so nothing happens until the
        // loop is pumped.
        button->triggerClick();
        // An action that must not run gives nothing to wait for, so Cancel gets a fixed 100 ms in
        // which a wrong call would show up.
        if (c.runs > 0)
            test::pumpUntil ([&] { return openAlert() == nullptr && runs == c.runs; }, 5000);
        else
            test::pumpFor (100);
        EXPECT_EQ (openAlert(), nullptr);
        EXPECT_EQ (runs, c.runs);
    }
}

TEST (Dialogs, NotifyShowsOneOkButton)
{
    juce::Component owner;
    Dialogs dialogs (owner);
    juce::MessageBoxOptions shown;
    dialogs.showBox = [&] (const juce::MessageBoxOptions& o, std::function<void (int)>) { shown = o; };
    dialogs.notify (juce::MessageBoxIconType::WarningIcon, "Not deleted", "a.flac");
    EXPECT_EQ (shown.getIconType(), juce::MessageBoxIconType::WarningIcon);
    ASSERT_EQ (shown.getNumButtons(), 1);
    EXPECT_EQ (shown.getButtonText (0), "OK");
}

} // namespace
