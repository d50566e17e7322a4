/*
 * Checks how paths are told to be on a network file system or on a local disk. The first tests
 * parse a fixed mount table and ask about paths against it, so their answers do not depend on the
 * machine. The share test then puts that table behind the library's process-wide hooks, to see
 * that pathKind and shareRootOf follow them. The last two tests use the running system instead:
 * temporary folders, the installed hooks, environment variables and small files.
 */
#include "Source/Core/Library/FileHooks.h"
#include "Source/Core/Library/NetworkShares.h"
#include "Source/Platform/NetworkPaths.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tavelin::platform;

namespace
{
// The first three lines carry an optional shared:N field and the next three do not, so the type
// has to be found after the lone dash and not at a fixed column. The doubled backslash puts a
// literal \040 in the text, octal 40 being 32, a space.
const char* sampleMountInfo = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                              "40 22 0:35 / /mnt/nas rw,relatime shared:20 - nfs4 nas:/export rw,vers=4.2\n"
                              "41 40 8:2 / /mnt/nas/local rw shared:21 - ext4 /dev/sdb1 rw\n"
                              "42 22 0:40 / /media/My\\040Share rw - cifs //server/share rw\n"
                              "43 22 0:41 / /home/u/remote rw,nosuid - fuse.sshfs u@host: rw\n"
                              "44 22 0:42 / /tmp rw - tmpfs tmpfs rw\n"
                              "malformed line\n";
} // namespace

TEST (NetworkPaths, ParsesMountInfo)
{
    const auto mounts = parseMountInfo (sampleMountInfo);
    // Seven lines go in and six mounts come out: the malformed one is dropped without spoiling the
    // rest, and the indexes below follow the order of the text.
    ASSERT_EQ (mounts.size(), 6u);
    EXPECT_EQ (mounts[1].path, "/mnt/nas");
    EXPECT_EQ (mounts[1].type, "nfs4");
    EXPECT_EQ (mounts[3].path, "/media/My Share") << "octal escapes decoded";
    EXPECT_EQ (mounts[4].type, "fuse.sshfs");
}

TEST (NetworkPaths, DeepestMountDecides)
{
    // The file /mnt/nas/local/a.flac lies below /mnt/nas (nfs4) and below /mnt/nas/local (ext4),
    // and the longer mount point wins, so it is local. /mnt/nasty only shares its first letters
    // with /mnt/nas; whole path components must match, so it falls to the ext4 root.
    const auto mounts = parseMountInfo (sampleMountInfo);
    struct Case
    {
        const char* path;
        bool network;
    } cases[] = {
        { "/mnt/nas", true },
        { "/mnt/nas/music/a.flac", true },
        { "/mnt/nas/local/a.flac", false },
        { "/mnt/nasty/a.flac", false },
        { "/media/My Share/x.mp3", true },
        { "/home/u/remote/song.opus", true },
        { "/home/u/music", false },
        { "/tmp/x", false },
        { "relative/path", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (isOnNetworkMount (c.path, mounts), c.network);
    }
}

TEST (NetworkPaths, SharesBelowNetworkMountsHaveTheMountPointAsRoot)
{
    const auto mounts = parseMountInfo (sampleMountInfo);
    // The hooks outlive this test while the lambdas below hold a reference to its local table.
    // They must be put back before the function returns, which is why the loop uses EXPECT and not
    // ASSERT, whose early return would skip that.
    const auto savedTest = tavelin::core::networkPathHook;
    const auto savedRoot = tavelin::core::networkRootHook;
    tavelin::core::networkPathHook = [&] (const juce::String& p) { return isOnNetworkMount (p, mounts); };
    tavelin::core::networkRootHook = [&] (const juce::String& p) { return networkMountPointOf (p, mounts); };
    struct Case
    {
        const char* path;
        int kind;
        const char* root;
    } cases[] = {
        { "/media/My Share/x.mp3", 1, "/media/My Share" }, // cifs
        { "/mnt/nas/music/a.flac", 1, "/mnt/nas" }, // nfs4
        { "  /mnt/nas ", 1, "/mnt/nas" },
        { "/mnt/nas/local/a.flac", 0, "" }, // a local disk mounted inside the share
        { "/home/u/remote/song.opus", 1, "/home/u/remote" },
        { "/tmp/x", 0, "" },
    };
    // The case with blanks around /mnt/nas expects a root without them, so the path is trimmed
    // before it is looked up.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (tavelin::core::pathKind (c.path), c.kind);
        EXPECT_EQ (tavelin::core::shareRootOf (c.path), c.root);
    }
    tavelin::core::networkPathHook = savedTest;
    tavelin::core::networkRootHook = savedRoot;
}

TEST (NetworkPaths, LiveTestOfLocalAndOddPaths)
{
    const auto home = tavelin::test::makeTempFolder ("local").getFullPathName();
    EXPECT_FALSE (isNetworkDrivePath (home));
    EXPECT_FALSE (isNetworkDrivePath ("   " + home + "  "));
    // Windows share paths are not drive paths and give false here, as does an empty path.
    EXPECT_FALSE (isNetworkDrivePath ("\\\\server\\share\\a.mp3"));
    EXPECT_FALSE (isNetworkDrivePath ("\\\\?\\UNC\\server\\share\\a.mp3"));
    EXPECT_FALSE (isNetworkDrivePath (""));

    installNetworkPathHook();
    installCloudFileHook();
    // Checked with ASSERT because the next line calls through the hook, which must not be empty.
    ASSERT_TRUE (tavelin::core::networkPathHook);
    EXPECT_FALSE (tavelin::core::networkPathHook (home));
    ASSERT_TRUE (tavelin::core::networkRootHook);
    EXPECT_EQ (tavelin::core::networkRootHook (home), "");
    EXPECT_EQ (networkMountPoint (home), "");
    ASSERT_TRUE (tavelin::core::cloudFileHook);
    EXPECT_EQ (tavelin::core::cloudFileHook (juce::File (home)), 0u);
}

TEST (NetworkPaths, SyncEnvironmentLookups)
{
    // The lookups answer with empty values where there is nothing to find: an unset variable, and
    // registry keys on a system without a registry.
    auto env = systemSyncEnvironment();
    ::setenv ("TAVELIN_TEST_VALUE", "/data/Dropbox", 1);
    EXPECT_EQ (env.environment ("TAVELIN_TEST_VALUE"), "/data/Dropbox");
    EXPECT_EQ (env.environment ("TAVELIN_TEST_UNSET_VALUE"), "");
    EXPECT_EQ (env.registryValue ("Software\\Dropbox", "Path"), "");
    EXPECT_TRUE (env.registrySubkeys ("Software").isEmpty());

    const auto folder = tavelin::test::makeTempFolder ("sync");
    const auto small = folder.getChildFile ("info.json");
    small.replaceWithText ("{\"personal\": {\"path\": \"/x\"}}");
    const auto large = folder.getChildFile ("large.json");
    // 70000 characters are over the reader's size limit, and such a file reads as empty text
    // instead of being cut short. A folder or an empty path reads as empty too, so callers see one
    // result for each of these failures.
    large.replaceWithText (juce::String::repeatedString ("x", 70000));
    EXPECT_EQ (env.readTextFile (small.getFullPathName()), "{\"personal\": {\"path\": \"/x\"}}");
    EXPECT_EQ (env.readTextFile (large.getFullPathName()), "");
    EXPECT_EQ (env.readTextFile (folder.getFullPathName()), "");
    EXPECT_EQ (env.readTextFile (""), "");
    EXPECT_TRUE (env.isFolder (folder.getFullPathName()));
    EXPECT_FALSE (env.isFolder (small.getFullPathName()));
    EXPECT_FALSE (env.isFolder (folder.getChildFile ("none").getFullPathName()));
}
