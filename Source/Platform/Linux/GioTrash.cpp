#include "Source/Platform/Trash.h"

#include <gio/gio.h>
#include <sys/stat.h>

namespace tavelin::platform
{

bool moveToTrash (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info
    {};
    // lstat, so that a dangling link is still something to move; a vanished path must not count as moved
    if (path.isEmpty() || ::lstat (path.toRawUTF8(), &info) != 0)
        return false;

    // the local VFS always: its trash writes the ".trashinfo" and never falls back to deleting
    GFile* target = g_vfs_get_file_for_path (g_vfs_get_local(), path.toRawUTF8());
    if (target == nullptr)
        return false;
    GError* error = nullptr;
    const bool moved = g_file_trash (target, nullptr, &error) != FALSE;
    if (error != nullptr)
        g_error_free (error);
    g_object_unref (target);
    return moved;
}

} // namespace tavelin::platform
