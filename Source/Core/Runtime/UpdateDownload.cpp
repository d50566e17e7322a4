/*
 * Fetches an installer into a folder that only this user can write to, and accepts it only when it
 * matches the update list. downloadAndCheckInstaller drives the job: it prepares and empties the
 * folder, makes a random sub-folder, hands the transfer to the given downloader and has UpdateInfo
 * check the result. downloadToFile has the signature of such a downloader and calls back after
 * each block it writes. In the job that callback stores job.done and reads job.cancel, the two
 * atomics shared with another thread.
 */
#include "Source/Core/Runtime/UpdateDownload.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelin::core
{
namespace
{
constexpr int blockBytes = 65536;
constexpr int fileBufferBytes = 16384;

// Works upwards until it meets something that exists, then makes the folders on the way back down.
// The root is its own parent, which ends the recursion. EEXIST counts as success because another
// process may make the folder between the two calls.
bool makeFolder (const juce::File& folder)
{
    struct stat info
    {};
    if (::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0)
        return true; // what it is gets checked by the caller
    if (errno != ENOENT)
        return false;
    const auto parent = folder.getParentDirectory();
    if (parent != folder && ! makeFolder (parent))
        return false;
    return ::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0 || errno == EEXIST;
}

bool isPrivateFolder (const juce::File& folder)
{
    struct stat info
    {};
    // lstat looks at the link itself, so a link to a folder fails S_ISDIR even when its target
    // would pass.
    return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Links inside are removed as links: what they point at stays.
bool emptyFolder (const juce::File& folder)
{
    bool worked = true;
    // The deletion stands before "&& worked" so that one failure does not keep the remaining
    // children from being tried.
    for (const auto& child :
         folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        worked = child.deleteRecursively (false) && worked;
    return worked;
}

juce::String randomFolderName()
{
    juce::Random random;
    return juce::String::toHexString ((juce::int64) random.nextInt64());
}
} // namespace

juce::File updateDownloadFolder()
{
    const char* cache = std::getenv ("XDG_CACHE_HOME");
    const auto base = cache != nullptr && juce::File::isAbsolutePath (cache)
        ? juce::File (cache)
        : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    return base.getChildFile ("HOLLOWMERESTANE").getChildFile ("TAVELIN").getChildFile ("update");
}

bool preparePrivateFolder (const juce::File& folder)
{
    return folder.getFullPathName().isNotEmpty() && makeFolder (folder) && isPrivateFolder (folder);
}

bool downloadToFile (const juce::URL& url, const juce::File& target, int64_t expected,
                     const std::function<bool (int64_t)>& progress)
{
    int status = 0;
    const auto stream = url.createInputStream (updateRequestOptions (15000, &status));
    if (stream == nullptr || status != 200)
        return false;
    juce::FileOutputStream out (target, fileBufferBytes);
    // FileOutputStream opens an existing file at its end; without the rewind and truncation new
    // bytes would follow old ones.
    if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk())
        return false;

    const auto finish = [&out] (bool complete) {
        out.flush();
        return complete && out.getStatus().wasOk();
    };
    if (stream->isExhausted())
        return finish (expected == 0);
    juce::HeapBlock<char> block (blockBytes);
    int64_t total = 0;
    for (;;)
    {
        const int got = stream->read (block.get(), blockBytes);
        if (got <= 0)
            return finish (total == expected);
        // The total is tested before the write, so no more than the expected bytes reach the file.
        // With 100000 expected, blocks of 65536 and 34464 end exactly on it, and one further byte
        // fails.
        total += got;
        if (total > expected || ! out.write (block.get(), (size_t) got))
            return false;
        if (progress && ! progress (total))
            return false;
        if (stream->isExhausted())
            return finish (total == expected);
    }
}

InstallerDownload downloadAndCheckInstaller (const UpdateDownloader& downloader, UpdateDownloadJob& job,
                                             const UpdateInfo& info, const juce::File& folder)
{
    const auto sub = folder.getChildFile (randomFolderName());
    InstallerDownload result { downloadFolderFailed, sub.getChildFile (info.file) };
    // the folder must be this user's own before anything in it is deleted
    if (! preparePrivateFolder (folder))
        return result;
    emptyFolder (folder);
    // mkdir fails on a name that exists, so success means this job made the sub-folder itself,
    // whatever the emptying left behind.
    if (::mkdir (sub.getFullPathName().toRawUTF8(), 0700) != 0)
        return result;

    const bool arrived =
        downloader && downloader (info.downloadUrl(), result.installer, info.size, [&job] (int64_t bytes) {
            job.done = bytes;
            return ! job.cancel.load();
        });
    // Cancelling also makes the downloader return false, so it is tested first; otherwise it would
    // be reported as a failed download.
    if (job.cancel)
        result.outcome = downloadCancelled;
    else if (! arrived)
        result.outcome = downloadFailed;
    else
        result.outcome = info.matchesFile (result.installer) ? downloadReady : downloadMismatch;

    if (result.outcome != downloadReady)
        sub.deleteRecursively (false);
    return result;
}

} // namespace tavelin::core
