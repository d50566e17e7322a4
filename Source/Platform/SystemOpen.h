#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::platform
{

/** Opens a file, a folder, a web link or a mail link with the desktop's handler (xdg-open, started with an
    argument array, never through a shell). Returns false when the handler could not be started. */
bool openWithSystem (const juce::String& target);

} // namespace tavelin::platform
