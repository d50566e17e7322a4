#pragma once

#include "Source/Core/Library/SyncEnvironment.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tavelin::platform
{

/** Stores the network-path test and the share-root lookup in the library's hooks. Message thread, once at
    start-up. */
void installNetworkPathHook();

/** Stores the file-attribute reader in the library's hook. Linux has no cloud placeholders: it answers 0. */
void installCloudFileHook();

/** The cloud-sync lookups for this system: environment variables and small files; there is no registry, so
    the registry lookups answer empty. Any thread. */
core::SyncEnvironment systemSyncEnvironment();

/** True when the path lies at or below a mount point of a network file system (/proc/self/mountinfo).
    Nothing is read on the share itself. Any thread. */
bool isNetworkDrivePath (const juce::String& path);

/** One mount of /proc/self/mountinfo: where it is mounted and its file-system type. */
struct MountPoint
{
    juce::String path;
    juce::String type;
};

/** Parses the text of /proc/self/mountinfo (octal escapes in mount points decoded). */
std::vector<MountPoint> parseMountInfo (const juce::String& text);

/** Whether a file-system type is a network one (nfs, cifs, sshfs, ...). */
bool isNetworkFileSystem (const juce::String& type);

/** The rule behind isNetworkDrivePath, over given mounts: the deepest mount point containing the path decides. */
bool isOnNetworkMount (const juce::String& path, const std::vector<MountPoint>& mounts);

/** The deepest mount point at or above the path when it is a network file system, over given mounts: the root of
    the share that holds the path. Empty when the deepest mount is local or the path is not absolute. */
juce::String networkMountPointOf (const juce::String& path, const std::vector<MountPoint>& mounts);

/** networkMountPointOf over the live /proc/self/mountinfo, for path texts in the forms isNetworkDrivePath takes.
    Any thread. */
juce::String networkMountPoint (const juce::String& path);

} // namespace tavelin::platform
