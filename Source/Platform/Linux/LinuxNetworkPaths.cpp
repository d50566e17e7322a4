/*
 * Finds out whether a path lies on a network mount and fills in the hooks through which the core
 * asks about network paths, cloud files and its sync environment. A query runs from
 * networkMountPoint, which cleans the path and loads the kernel's mount table, through
 * parseMountInfo to networkMountPointOf, which picks the deepest mount covering the path and tests
 * its type. The table is read afresh for each query, so mounts that come and go need no cache to
 * be cleared.
 */
#include "Source/Platform/NetworkPaths.h"

#include "Source/Core/Library/FileHooks.h"
#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Files/LongPath.h"

#include <sys/stat.h>

namespace tavelin::platform
{

namespace
{
juce::String decodeOctalEscapes (const juce::String& field)
{
    // the kernel writes blanks, tabs, newlines and backslashes in mount points as \ooo
    if (! field.containsChar ('\\'))
        return field;
    juce::MemoryOutputStream out;
    const auto* p = field.toRawUTF8();
    while (*p != 0)
    {
        // Works on bytes, not characters: \303\251 gives the two bytes of one UTF-8 character.
        // \040 gives 0 << 6 | 4 << 3 | 0 = 32, a blank. The chain of tests stops at the
        // terminating zero, so an escape cut short is copied as it stands.
        if (p[0] == '\\' && p[1] >= '0' && p[1] <= '7' && p[2] >= '0' && p[2] <= '7' && p[3] >= '0' && p[3] <= '7')
        {
            out.writeByte ((char) (((p[1] - '0') << 6) | ((p[2] - '0') << 3) | (p[3] - '0')));
            p += 4;
        }
        else
            out.writeByte (*p++);
    }
    return out.toUTF8();
}

bool isAtOrBelow (const juce::String& path, const juce::String& mountPoint)
{
    if (mountPoint == "/")
        return path.startsWithChar ('/');
    // The added slash keeps /mnt/nas from covering /mnt/nasty.
    return path == mountPoint || path.startsWith (mountPoint + "/");
}
} // namespace

std::vector<MountPoint> parseMountInfo (const juce::String& text)
{
    std::vector<MountPoint> mounts;
    juce::StringArray lines;
    lines.addLines (text);
    for (const auto& line : lines)
    {
        juce::StringArray fields;
        fields.addTokens (line, " ", "");
        fields.removeEmptyStrings();
        // The count of optional fields before the "-" varies, so the type is found from the
        // separator. In "36 35 0:50 / /mnt/nas rw shared:1 - nfs4 host:/x rw" the separator is
        // field 7, the type field 8 and the mount point field 4. A line without a separator gives
        // -1 and is skipped.
        const int separator = fields.indexOf ("-");
        if (fields.size() < 5 || separator < 5 || separator + 1 >= fields.size())
            continue;
        mounts.push_back ({ decodeOctalEscapes (fields[4]), fields[separator + 1] });
    }
    return mounts;
}

bool isNetworkFileSystem (const juce::String& type)
{
    static const juce::StringArray network { "nfs",         "nfs4",
                                             "cifs",        "smb3",
                                             "smbfs",       "ncpfs",
                                             "afs",         "ceph",
                                             "9p",          "coda",
                                             "glusterfs",   "davfs",
                                             "fuse.sshfs",  "fuse.gvfsd-fuse",
                                             "fuse.rclone", "fuse.glusterfs",
                                             "fuse.davfs2", "fuse.s3fs" };
    return network.contains (type);
}

juce::String networkMountPointOf (const juce::String& path, const std::vector<MountPoint>& mounts)
{
    const MountPoint* deepest = nullptr;
    for (const auto& m : mounts)
        if (isAtOrBelow (path, m.path) && (deepest == nullptr || m.path.length() >= deepest->path.length()))
            deepest = &m; // later lines of the same depth are mounted over earlier ones
    // Only the deepest mount counts: with nfs on /mnt and vfat on /mnt/usb, /mnt/usb/a gives an
    // empty result although /mnt covers it too.
    return deepest != nullptr && isNetworkFileSystem (deepest->type) ? deepest->path : juce::String();
}

bool isOnNetworkMount (const juce::String& path, const std::vector<MountPoint>& mounts)
{
    return networkMountPointOf (path, mounts).isNotEmpty();
}

juce::String networkMountPoint (const juce::String& path)
{
    auto text = path.trim();
    // Cuts the four characters of a long path prefix. The UNC form keeps its prefix, fails the
    // slash test below and so gives an empty result.
    if (text.startsWith ("\\\\?\\") && ! text.startsWithIgnoreCase ("\\\\?\\UNC\\"))
        text = text.substring (4);
    if (! text.startsWithChar ('/'))
        return {};
    // A table that cannot be read loads as empty text, which leaves no mounts, and the path then
    // counts as local.
    const auto mountInfo = juce::File ("/proc/self/mountinfo").loadFileAsString();
    return networkMountPointOf (text, parseMountInfo (mountInfo));
}

bool isNetworkDrivePath (const juce::String& path)
{
    return networkMountPoint (path).isNotEmpty();
}

void installNetworkPathHook()
{
    core::networkPathHook = [] (const juce::String& path) { return isNetworkDrivePath (path); };
    core::networkRootHook = [] (const juce::String& path) { return networkMountPoint (path); };
}

void installCloudFileHook()
{
    core::cloudFileHook = [] (const juce::File&) { return 0u; };
}

core::SyncEnvironment systemSyncEnvironment()
{
    core::SyncEnvironment env;
    env.environment = [] (const juce::String& name) {
        const char* value = std::getenv (name.toRawUTF8());
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    };
    env.registryValue = [] (const juce::String&, const juce::String&) { return juce::String(); };
    env.registrySubkeys = [] (const juce::String&) { return juce::StringArray(); };
    env.readTextFile = [] (const juce::String& path) {
        juce::MemoryBlock bytes;
        // A relative path is turned away before juce::File could resolve it against the working
        // folder. Any outcome but ok reads as empty text, just like an empty file.
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path)
            || core::readRegularFile (juce::File (path), 65535, bytes) != core::RegularFileRead::ok)
            return juce::String();
        return juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
    };
    env.isFolder = [] (const juce::String& path) {
        return juce::File::isAbsolutePath (path) && core::isExistingFolder (juce::File (path));
    };
    return env;
}

} // namespace tavelin::platform
