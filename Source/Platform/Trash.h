#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::platform
{

/** Moves a file or folder to the desktop's Trash (the freedesktop.org Trash through GIO), with the ".trashinfo"
    record that lets the user bring it back. Nothing is ever deleted outright: where no Trash can take the file,
    it stays where it is and the answer is false. A path that does not exist fails at once. Any thread; blocks on
    the file system. */
bool moveToTrash (const juce::File& file);

} // namespace tavelin::platform
