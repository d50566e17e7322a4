#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tavelin::core
{

/** Process-wide hooks through which the library asks the platform about paths. Installed once at start-up,
    before any library work, and never changed afterwards; the functions themselves may run on any thread.
    All are empty until the platform installs them; readers test that a hook is set before calling it. */

/** Whether a path that is not a UNC-style path lies on a network share. */
extern std::function<bool (const juce::String&)> networkPathHook;

/** The root of the network share that holds a path that is not a UNC-style path (on Linux the mount point of
    its network file system), or an empty text when it lies on none. */
extern std::function<juce::String (const juce::String&)> networkRootHook;

/** The file attributes of a path, read without opening the file; a file with any of cloudOnlyAttributes set is a
    cloud placeholder and is not opened. 0 when unknown. */
extern std::function<unsigned (const juce::File&)> cloudFileHook;

/** Recall on data access, recall on open, offline. */
constexpr unsigned cloudOnlyAttributes = 0x441000u;

} // namespace tavelin::core
