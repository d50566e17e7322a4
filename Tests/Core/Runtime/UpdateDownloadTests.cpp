// The installer download against a loopback server, its file check, and the rules of the per-user download
// folder.
#include "Source/Core/Packs/SignedText.h"
#include "Source/Core/Runtime/UpdateDownload.h"
#include "Tests/Support/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tavelin::core
{
namespace
{
using test::LoopbackServer;

// Makes repeatable test content. i * 7 alone would repeat every 256 bytes; the i / 251 term shifts
// it, so byte 0 is 0 and byte 256 is 1, and a block written at the wrong place shows up in a
// comparison.
std::string bytesOfSize (size_t size)
{
    std::string bytes (size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (char) (i * 7 + i / 251);
    return bytes;
}

// The declared length is passed apart from the body, so that an answer can promise more bytes than
// it sends.
LoopbackServer::Answer answer (const std::string& declared, const std::string& body)
{
    return LoopbackServer::reply ("HTTP/1.1 200 OK\r\nContent-Length: " + declared + "\r\nConnection: close\r\n\r\n" + body);
}

// Gives the permission bits, or -1 if the path cannot be read, which equals no mode. lstat
// describes a link itself, not what it points to.
int modeOf (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

TEST (UpdateDownload, DownloadToFileTakesExactlyTheListedBytes)
{
    const auto installer = bytesOfSize (200000);
    LoopbackServer server ([&] (int, const std::string& request) {
        // The path starts after the four characters of "GET " and runs to the next space: in "GET
        // /exact HTTP/1.1" that space is at 10, so six characters are taken.
        const auto path = request.substr (4, request.find (' ', 4) - 4);
        if (path == "/exact")
            return answer (std::to_string (installer.size()), installer);
        if (path == "/longer")
            return answer (std::to_string (installer.size() + 70000), installer + bytesOfSize (70000));
        if (path == "/early") // declares the whole file, sends half of it and closes
            return answer (std::to_string (installer.size()), installer.substr (0, 100000));
        return LoopbackServer::reply ("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    // Without a server the cases that expect a failure would pass for the wrong reason.
    ASSERT_TRUE (server.isListening());
    const auto folder = test::makeTempFolder ("download");
    const auto expected = (int64_t) installer.size();

    struct Case
    {
        const char* path;
        int64_t expected;
        bool stopAtFirstBlock;
        bool arrived;
    };
    // The /missing row expects 0 bytes and the 404 answer has 0, so the size alone cannot refuse
    // it; the status has to. In the last row the size is right and only the callback ends the
    // download.
    const Case cases[] = {
        { "/exact", expected, false, true },
        { "/exact", expected - 1, false, false }, // one byte more than listed
        { "/exact", expected + 1, false, false }, // one byte short
        { "/longer", expected, false, false },
        { "/early", expected, false, false },
        { "/missing", 0, false, false },
        { "/exact", expected, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.path) + " expecting " + juce::String (c.expected));
        // The cases share one target, so a later download starts with whatever an earlier one left
        // under this name.
        const auto target = folder.getChildFile ("setup.exe");
        std::vector<int64_t> reports;
        // The callback gets the running total, and returning false stops the download.
        const bool arrived = downloadToFile (juce::URL (server.link (c.path)), target, c.expected, [&] (int64_t done) {
            reports.push_back (done);
            return ! c.stopAtFirstBlock;
        });
        EXPECT_EQ (arrived, c.arrived);
        if (c.arrived)
        {
            EXPECT_EQ (test::readBytes (target), juce::MemoryBlock (installer.data(), installer.size()));
            ASSERT_FALSE (reports.empty());
            EXPECT_EQ (reports.back(), expected);
            // The reports are totals, so the difference of two neighbours is the size of one
            // block. 200,000 bytes in such blocks need at least four, as three hold only 196,608.
            for (size_t i = 1; i < reports.size(); ++i)
                EXPECT_LE (reports[i] - reports[i - 1], 65536) << "blocks of at most 65,536 bytes";
        }
        if (c.stopAtFirstBlock)
        {
            // One report means that the stop took effect at once, with no further block announced.
            EXPECT_EQ (reports.size(), 1u);
        }
        if (juce::String (c.path) == "/longer")
        {
            EXPECT_LE (target.getSize(), expected) << "the block that passes the size is not written";
        }
    }
}

TEST (UpdateDownload, TheJobChecksTheFileAndClearsItsFolder)
{
    const auto installer = bytesOfSize (150000);
    // The listed size and hash are taken from the unchanged installer and stay fixed, while the
    // served bytes vary from job to job.
    UpdateInfo info;
    info.version = "1.6";
    info.file = "TAVELIN-setup.exe";
    info.size = (int64_t) installer.size();
    info.sha256 = sha256Text (installer.data(), installer.size());

    std::string served = installer;
    // Reads served at the time of each request, so changing it between jobs changes the next
    // answer. The declared length follows it, which makes a shortened file a complete answer.
    LoopbackServer server ([&] (int, const std::string&) { return answer (std::to_string (served.size()), served); });
    juce::StringArray asked;
    // Records the address the job asks for, then fetches from the loopback server instead. Target,
    // size and progress are passed on unchanged, so the real download code still runs.
    const UpdateDownloader downloader = [&] (const juce::URL& url, const juce::File& target, int64_t size,
                                             const std::function<bool (int64_t)>& progress) {
        asked.add (url.toString (false));
        return downloadToFile (juce::URL (server.link ("/tavelin/" + info.file)), target, size, progress);
    };

    // The lower folders do not exist yet; the job has to make them, and the modes checked below
    // are those it gives them.
    const auto folder = test::makeTempFolder ("cache").getChildFile ("HOLLOWMERESTANE/TAVELIN/update");
    UpdateDownloadJob job;
    const auto first = downloadAndCheckInstaller (downloader, job, info, folder);
    EXPECT_EQ (first.outcome, downloadReady);
    EXPECT_EQ (asked[0], updateBaseAddress() + info.file);
    EXPECT_EQ (job.done.load(), info.size);
    EXPECT_TRUE (info.matchesFile (first.installer));
    EXPECT_EQ (first.installer.getFileName(), info.file);
    // The installer lies in a subfolder made for its job, hence two steps up to reach the root.
    EXPECT_EQ (first.installer.getParentDirectory().getParentDirectory(), folder);
    EXPECT_EQ (modeOf (folder), 0700) << "made for this user alone";
    EXPECT_EQ (modeOf (folder.getParentDirectory()), 0700);
    EXPECT_EQ (modeOf (first.installer.getParentDirectory()), 0700);

    // the next job deletes the first one's folder, and a file that is not the listed one is not kept
    served[1000] ^= 1;
    // One flipped bit leaves the size as listed, so the download itself succeeds and only the hash
    // can tell the difference.
    UpdateDownloadJob second;
    const auto changed = downloadAndCheckInstaller (downloader, second, info, folder);
    EXPECT_EQ (changed.outcome, downloadMismatch);
    // An installer path from an earlier result is valid only until the next job runs on the same
    // root.
    EXPECT_FALSE (first.installer.getParentDirectory().exists());
    EXPECT_FALSE (changed.installer.getParentDirectory().exists());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // 1,000 bytes against 150,000 listed already fail in the download, so the outcome is
    // downloadFailed and not downloadMismatch.
    served = installer.substr (0, 1000);
    UpdateDownloadJob third;
    EXPECT_EQ (downloadAndCheckInstaller (downloader, third, info, folder).outcome, downloadFailed);

    UpdateDownloadJob cancelled;
    // The flag is set before the job starts and the server would deliver the right file, so
    // cancelling alone decides the outcome.
    cancelled.cancel = true;
    served = installer;
    const auto stopped = downloadAndCheckInstaller (downloader, cancelled, info, folder);
    EXPECT_EQ (stopped.outcome, downloadCancelled);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // matchesFile itself
    const auto ready = downloadAndCheckInstaller (downloader, job, info, folder).installer;
    ASSERT_TRUE (info.matchesFile (ready));
    // Each copy differs from the listed values in one field, which shows that a right hash does
    // not make up for a wrong size, nor the reverse.
    auto other = info;
    other.size = info.size + 1;
    EXPECT_FALSE (other.matchesFile (ready)) << "another size";
    other = info;
    other.sha256 = juce::String::repeatedString ("0", 64);
    EXPECT_FALSE (other.matchesFile (ready)) << "another hash";
    EXPECT_FALSE (info.matchesFile (ready.getParentDirectory())) << "a folder";
    EXPECT_FALSE (info.matchesFile (ready.getSiblingFile ("gone.exe")));
    EXPECT_FALSE (info.matchesFile (juce::File()));
}

// Clearing a root deletes what is in it, so a root that is a link, is open to others or has
// another owner must be refused before anything is deleted or downloaded.
TEST (UpdateDownload, ARootThatIsNotTheUsersOwnIsLeftAlone)
{
    const auto top = test::makeTempFolder ("roots");
    const auto precious = top.getChildFile ("precious");
    ASSERT_TRUE (precious.createDirectory());
    ASSERT_TRUE (precious.getChildFile ("keep.txt").replaceWithText ("mine"));
    ASSERT_TRUE (precious.getChildFile ("inner").createDirectory());

    const auto link = top.getChildFile ("link");
    ASSERT_TRUE (precious.createSymbolicLink (link, true));
    const auto open = top.getChildFile ("open");
    ASSERT_TRUE (open.createDirectory());
    // Set explicitly, because the umask usually takes write permission for others away from a new
    // directory.
    ASSERT_EQ (::chmod (open.getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_TRUE (open.getChildFile ("keep.txt").replaceWithText ("theirs"));
    const auto foreign = top.getChildFile ("foreign");
    ASSERT_TRUE (foreign.createDirectory());
    ASSERT_TRUE (foreign.getChildFile ("keep.txt").replaceWithText ("theirs"));
    // Giving a folder away needs root. For other users the && skips the chown, and the third case
    // is left out.
    const bool canGiveAway = ::geteuid() == 0 && ::chown (foreign.getFullPathName().toRawUTF8(), 65534, 65534) == 0;

    UpdateInfo info;
    info.file = "setup.exe";
    info.size = 1;
    int calls = 0;
    const UpdateDownloader downloader = [&calls] (const juce::URL&, const juce::File&, int64_t,
                                                  const std::function<bool (int64_t)>&) {
        ++calls;
        return false;
    };
    struct Case
    {
        const char* name;
        juce::File root;
        // The folder whose content must survive. For the link this is its target, since that is
        // where a deletion through the link would do harm.
        juce::File watched;
    };
    std::vector<Case> cases = { { "a link to one of the user's folders", link, precious },
                                { "a folder anyone may write to", open, open } };
    if (canGiveAway)
        cases.push_back ({ "a folder of another owner", foreign, foreign });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UpdateDownloadJob job;
        // downloadFolderFailed, unlike downloadFailed, says that the job ended at the root and
        // never reached the downloader.
        EXPECT_EQ (downloadAndCheckInstaller (downloader, job, info, c.root).outcome, downloadFolderFailed);
        EXPECT_TRUE (c.watched.getChildFile ("keep.txt").existsAsFile()) << "nothing deleted";
        // precious holds keep.txt and inner, the other folders just keep.txt. An exact count also
        // catches a job folder left behind in a refused root.
        EXPECT_EQ (c.watched.getNumberOfChildFiles (juce::File::findFilesAndDirectories), c.watched == precious ? 2 : 1);
    }
    EXPECT_EQ (calls, 0) << "nothing downloaded";
    // Comes last so that the other two cases have run before the test is reported as skipped.
    if (! canGiveAway)
        GTEST_SKIP() << "not root: no folder of another owner can be made";
}

TEST (UpdateDownload, LinksInsideTheFolderAreRemovedNotFollowed)
{
    const auto top = test::makeTempFolder ("inside");
    const auto precious = top.getChildFile ("precious");
    // create() also makes the missing parent folder, so precious comes into being here.
    ASSERT_TRUE (precious.getChildFile ("keep.txt").create());
    const auto root = top.getChildFile ("update");
    // The root has to be one the job accepts, or it would end before clearing and the link would
    // prove nothing.
    ASSERT_TRUE (preparePrivateFolder (root));
    ASSERT_TRUE (precious.createSymbolicLink (root.getChildFile ("old"), true));

    UpdateInfo info;
    info.file = "setup.exe";
    info.size = 1;
    UpdateDownloadJob job;
    // The downloader fails on purpose: downloadFailed then shows that the root was accepted and
    // the job got as far as downloading.
    const auto result = downloadAndCheckInstaller (
        [] (const juce::URL&, const juce::File&, int64_t, const std::function<bool (int64_t)>&) { return false; }, job,
        info, root);
    EXPECT_EQ (result.outcome, downloadFailed);
    // Asks about the link itself, as exists() would follow it to its target. The link has to go
    // while the file behind it stays.
    EXPECT_FALSE (root.getChildFile ("old").isSymbolicLink());
    EXPECT_TRUE (precious.getChildFile ("keep.txt").existsAsFile());
}

TEST (UpdateDownload, TheFolderIsInTheUsersCache)
{
    const test::ScopedTempHome home;
    const auto cache = home.home().getChildFile ("cache");
    struct Case
    {
        const char* name;
        juce::String variable;
        juce::File expected;
    };
    // The home folder in the second row is looked up here, while the temporary home is in force,
    // and so matches what updateDownloadFolder() sees.
    const Case cases[] = {
        { "XDG_CACHE_HOME", cache.getFullPathName(), cache.getChildFile ("HOLLOWMERESTANE/TAVELIN/update") },
        { "a relative XDG_CACHE_HOME is ignored", "relative/cache",
          juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache/HOLLOWMERESTANE/TAVELIN/update") },
    };
    // Setting the variable affects the whole process, so its value is kept and put back at the
    // end. An empty value means that it stays unset.
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    for (const auto& c : cases)
    {
        ::setenv ("XDG_CACHE_HOME", c.variable.toRawUTF8(), 1);
        EXPECT_EQ (updateDownloadFolder(), c.expected) << c.name;
    }
    ::unsetenv ("XDG_CACHE_HOME");
    // An unset variable leads to the same fallback below the home folder as a relative one.
    EXPECT_EQ (updateDownloadFolder(), cases[1].expected) << "unset";
    if (saved.isNotEmpty())
        ::setenv ("XDG_CACHE_HOME", saved.toRawUTF8(), 1);
}

} // namespace
} // namespace tavelin::core
