#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tavelin::test
{

/** True for the components that show one card: "crash-card", "hotkey-card", "remote-card", "help-card",
    "about-card", "flash-card", "quickstart-card". */
bool isCardComponent (const juce::String& kind);

/** Window content with the card shown over a stand-in for the player; each hook prints one line on standard
    output, and so does every key the card leaves unused. Options read from the command line:
      hotkey-card: --hotkey <text> (shown first, default Ctrl+Shift+M), --taken <text> (the combination another
                   program holds: choosing it answers (false, true))
      remote-card: --enabled 0|1, --link <text>, --addresses <n>, --state <code>
      help-card: --language <code>
      about-card: --animations 0|1 (the desktop's setting), --logo-at <ms> (the entrance held that far in)
      flash-card: --mode scenes|presets */
std::unique_ptr<juce::Component> makeCardHost (const juce::String& kind, const juce::StringArray& args);

} // namespace tavelin::test
