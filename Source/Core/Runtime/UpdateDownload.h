#pragma once

#include "Source/Core/Runtime/UpdateList.h"

#include <atomic>
#include <functional>

namespace tavelin::core
{

/** What a download job hands back. */
enum DownloadOutcome
{
    downloadReady = 0, // the file matches the list; it stays in its folder
    downloadFailed = 1, // no answer, another status, a short or long body, a write error
    downloadMismatch = 2, // the right length but not the listed SHA-256
    downloadNotSigned = 3, // kept for the card's texts; no signer check runs on this system
    downloadRevocationUnchecked = 4,
    downloadFolderFailed = 5, // the download folder could not be made or is not the user's own
    downloadCancelled = 6
};

/** Shared between the update card and one download job: the job writes `done`, the card sets `cancel`. */
struct UpdateDownloadJob
{
    std::atomic<int64_t> done { 0 };
    std::atomic<bool> cancel { false };
};

/** The link, the target file, the listed size and a progress callback (bytes so far; false stops): true only when
    exactly the listed number of bytes arrived. */
using UpdateDownloader =
    std::function<bool (const juce::URL&, const juce::File&, int64_t, const std::function<bool (int64_t)>&)>;

/** The default downloader: a GET (15 s to connect, at most 5 redirects, status 200) streamed to the target in
    blocks of 65,536 bytes, stopping at the first block that passes the expected size. A partly written target
    is left for the caller. Blocks. */
bool downloadToFile (const juce::URL& url, const juce::File& target, int64_t expected,
                     const std::function<bool (int64_t)>& progress);

struct InstallerDownload
{
    int outcome = downloadFailed;
    juce::File installer;
};

/** The body of one download job: empties the download folder (never following links), downloads the listed
    installer into a new random sub-folder of it and checks its size and SHA-256. Every outcome but ready
    deletes the sub-folder. A folder that is a link, not the user's own or writable by others gives
    downloadFolderFailed and nothing is deleted. Runs on the job's thread. */
InstallerDownload downloadAndCheckInstaller (const UpdateDownloader& downloader, UpdateDownloadJob& job,
                                             const UpdateInfo& info, const juce::File& folder);

/** The per-user download folder: the cache folder ($XDG_CACHE_HOME when absolute, else ~/.cache) +
    "HOLLOWMERESTANE/TAVELIN/update". Another user cannot make it first, as with a fixed name in /tmp. */
juce::File updateDownloadFolder();

/** Makes the folder and its missing parents with mode 0700, then answers whether it is a real folder (not a
    link), owned by this user and writable by no one else. */
bool preparePrivateFolder (const juce::File& folder);

} // namespace tavelin::core
