#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::platform
{

/** Launch at login through the desktop's autostart folder: the entry "$XDG_CONFIG_HOME/autostart/tavelin.desktop"
    (~/.config when XDG_CONFIG_HOME is unset). A packaged program (installationKind 0) leaves this to its package:
    it can not, is never on, and writes nothing. Message thread. */
bool canLaunchAtLogin();

/** Not packaged and the entry exists. */
bool isLaunchAtLoginOn();

/** On writes the entry (replacing it atomically) with `command` as its Exec value, which the caller builds with
    desktopExecLine; false when packaged, when the command is empty or holds a line break, or when the file could
    not be written. Off removes the entry: true when there was none or it was removed. */
bool setLaunchAtLogin (bool on, const juce::String& command);

/** The entry's file. */
juce::File launchAtLoginEntry();

/** An Exec value that starts the program with exactly these arguments under the Desktop Entry rules: an argument
    with a blank or another reserved character goes in double quotes with '"', '`', '$' and '\' escaped, '%' is
    doubled, and the value's own escapes are applied on top (so a literal backslash is written as four). */
juce::String desktopExecLine (const juce::StringArray& arguments);

} // namespace tavelin::platform
