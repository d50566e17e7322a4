/*
 * Checks how the folders of cloud storage clients are found from environment variables, registry
 * values, settings files and folder tests. The search gets all of these as functions in a
 * SyncEnvironment, so most cases answer from in-memory tables and can play a Windows machine on
 * Linux. The last tests put real settings files into a temporary home. Results are joined into one
 * text in the order found, so a wrong order fails as well as a missing or doubled folder.
 */
#include "LibraryTestSupport.h"

#include "Source/Core/Library/CloudFolders.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace tavelin;
using core::SyncEnvironment;

namespace
{
/** Lookups answered from tables; a folder is any path in `folders`. */
struct FakeLookups
{
    // Keyed by variable name. A name that isn't listed answers with an empty string, as if it were
    // not set.
    std::map<juce::String, juce::String> variables;
    std::map<juce::String, juce::String> values; // "key|name"
    std::map<juce::String, juce::StringArray> subkeys;
    std::map<juce::String, juce::String> files;
    std::set<juce::String> folders;
    // Records each path asked about, in order, so a test can also check that a folder was not
    // probed.
    juce::StringArray folderQuestions;

    // The functions hold a pointer to this object, so it has to outlive the environment and stay
    // where it is. Changes to the tables after this call are still seen.
    SyncEnvironment all()
    {
        SyncEnvironment env;
        env.environment = [this] (const juce::String& n) {
            // Looks the name up with count first, because operator[] alone would add an empty
            // entry to the map for each unknown name.
            return variables.count (n) ? variables[n] : juce::String();
        };
        env.registryValue = [this] (const juce::String& k, const juce::String& n) {
            const auto key = k + "|" + n;
            return values.count (key) ? values[key] : juce::String();
        };
        env.registrySubkeys = [this] (const juce::String& k) {
            return subkeys.count (k) ? subkeys[k] : juce::StringArray();
        };
        env.readTextFile = [this] (const juce::String& p) { return files.count (p) ? files[p] : juce::String(); };
        env.isFolder = [this] (const juce::String& p) {
            folderQuestions.add (p);
            return folders.count (p) != 0;
        };
        return env;
    }
};

juce::String describe (const std::vector<core::CloudFolder>& found)
{
    juce::StringArray lines;
    // The list isn't sorted here, so the expected texts also fix the order of the search.
    for (const auto& [service, folder] : found)
        lines.add (service + "=" + folder.getFullPathName());
    return lines.joinIntoString ("; ");
}
} // namespace

TEST (CloudFolders, LookupTable)
{
    const struct Case
    {
        const char* what;
        std::function<void (FakeLookups&)> setUp;
        // Runs after the environment is built and can take lookups away. Rows that pass {} leave
        // it empty and use the full set.
        std::function<void (SyncEnvironment&)> trim;
        const char* expected;
    } cases[] = {
        { "no lookups at all", [] (FakeLookups&) {}, [] (SyncEnvironment& e) { e = SyncEnvironment(); }, "" },
        { "environment and folder test only",
          [] (FakeLookups& f) {
              f.variables["OneDrive"] = "/w/OneDrive";
              f.variables["USERPROFILE"] = "/w/user";
              f.variables["LOCALAPPDATA"] = "/w/local";
              // The Dropbox file and the registry mount are set up and their folders exist, yet
              // neither is expected: the functions that would read them are set to null below. A
              // lookup that isn't there has to act like one without an answer.
              f.files["/w/local/Dropbox/info.json"] = R"({"personal": {"path": "/w/Dropbox"}})";
              f.values["Software\\Google\\DriveFS\\Share|MountPoint"] = "/w/G";
              f.folders = { "/w/OneDrive", "/w/user/My Drive", "/w/Dropbox", "/w/G", "G:\\My Drive" };
          },
          [] (SyncEnvironment& e) {
              e.readTextFile = nullptr;
              e.registryValue = nullptr;
              e.registrySubkeys = nullptr;
          },
          "OneDrive=/w/OneDrive; Google Drive=G:\\My Drive; Google Drive=/w/user/My Drive" },
        { "Dropbox personal and business the same folder",
          [] (FakeLookups& f) {
              // The trailing slash must not be doubled when the rest is added: the table knows the
              // file as /w/roaming/Dropbox/info.json and nothing else.
              f.variables["APPDATA"] = "/w/roaming/";
              f.files["/w/roaming/Dropbox/info.json"] =
                  R"({"personal": {"path": "/w/Box"}, "business": {"path": "/w/Box"}})";
              f.folders = { "/w/Box" };
          },
          {},
          "Dropbox=/w/Box" },
        { "Dropbox business after personal; broken JSON gives nothing",
          [] (FakeLookups& f) {
              f.variables["LOCALAPPDATA"] = "/w/l";
              f.variables["APPDATA"] = "/w/r";
              // Business stands first in the JSON, but the personal folder has to come first in
              // the result.
              f.files["/w/l/Dropbox/info.json"] = R"({"business": {"path": "/w/Work"}, "personal": {"path": "/w/Me"}})";
              // The JSON is cut before its closing braces. /w/R exists as a folder, so its absence
              // from the result shows that nothing was taken from the broken text.
              f.files["/w/r/Dropbox/info.json"] = R"({"personal": {"path": "/w/R")";
              f.folders = { "/w/Work", "/w/Me", "/w/R" };
          },
          {},
          "Dropbox=/w/Me; Dropbox=/w/Work" },
        { "OneDrive variable and account folder in other letter case: two folders here",
          [] (FakeLookups& f) {
              f.variables["OneDrive"] = "/w/OneDrive";
              f.subkeys["Software\\Microsoft\\OneDrive\\Accounts"] = { "Personal", "Business1" };
              // Paths are compared with letter case here, so this spelling is a second folder. An
              // exact repeat would be dropped.
              f.values["Software\\Microsoft\\OneDrive\\Accounts\\Personal|UserFolder"] = "/W/ONEDRIVE";
              f.values["Software\\Microsoft\\OneDrive\\Accounts\\Business1|UserFolder"] = "/w/OneDrive - Firm";
              f.folders = { "/w/OneDrive", "/W/ONEDRIVE", "/w/OneDrive - Firm" };
          },
          {},
          "OneDrive=/w/OneDrive; OneDrive=/W/ONEDRIVE; OneDrive=/w/OneDrive - Firm" },
        { "quoted path with a trailing separator",
          [] (FakeLookups& f) {
              f.variables["OneDriveCommercial"] = "  \"/w/Firm/\"  ";
              // The text is an opening single quote, the path and two backslashes, with no closing
              // quote. All three extras have to go. The consumer folder is also expected ahead of
              // the commercial one, although it is set second.
              f.variables["OneDriveConsumer"] = "'/w/Mine\\\\";
              f.folders = { "/w/Firm", "/w/Mine" };
          },
          {},
          "OneDrive=/w/Mine; OneDrive=/w/Firm" },
        { "short texts keep their separator; missing folders are skipped",
          [] (FakeLookups& f) {
              // Cutting the separator here would leave D:, which on Windows means the current
              // folder of that drive and not its root.
              f.variables["OneDrive"] = "D:\\";
              f.variables["OneDriveConsumer"] = "/w/none";
              f.folders = { "D:\\" };
          },
          {},
          "OneDrive=D:\\" },
        { "Yandex config with a quoted dir after blanks; directory= is no setting",
          [] (FakeLookups& f) {
              f.variables["APPDATA"] = "/w/r";
              // The first line begins with the letters dir, but its key is directory, so it is
              // skipped although /w/wrong exists. In the second line the blanks around the key and
              // the text after the closing quote don't count.
              f.files["/w/r/Yandex/YandexDisk2/config.cfg"] =
                  "directory=/w/wrong\r\n  dir   =   \"/w/Yandex\" trailing\n";
              f.folders = { "/w/Yandex", "/w/wrong" };
          },
          {},
          "Yandex Disk=/w/Yandex" },
        { "Google Drive letters D to Z, the registry mount first, profile folders last",
          [] (FakeLookups& f) {
              f.values["Software\\Google\\DriveFS\\Share|MountPoint"] = "/w/Mount";
              f.variables["USERPROFILE"] = "/w/u";
              // C:\My Drive exists as well, yet it isn't expected, because the letters are tried
              // from D on.
              f.folders = { "/w/Mount", "C:\\My Drive", "G:\\My Drive", "/w/u/Google Drive", "/w/u/YandexDisk" };
          },
          {},
          "Google Drive=/w/Mount; Google Drive=G:\\My Drive; Google Drive=/w/u/Google Drive; Yandex Disk=/w/u/YandexDisk" },
        { "a folder found by two services keeps the first",
          [] (FakeLookups& f) {
              // The same path is reached again as My Drive in the profile folder. It is listed
              // once, under the service that found it first.
              f.variables["OneDrive"] = "/w/u/My Drive";
              f.variables["USERPROFILE"] = "/w/u";
              f.folders = { "/w/u/My Drive" };
          },
          {},
          "OneDrive=/w/u/My Drive" },
    };

    for (const auto& c : cases)
    {
        // Fresh tables for each row, so no folder or variable carries over.
        FakeLookups fake;
        c.setUp (fake);
        auto env = fake.all();
        if (c.trim)
            c.trim (env);
        EXPECT_EQ (describe (core::findCloudFolders (env)), c.expected) << c.what;
    }

    // The results can't show whether C: was asked about and found missing or not asked at all; the
    // recorded questions can. With empty tables no folder is found, and the first and last letters
    // must still have been tried.
    FakeLookups probed;
    core::findCloudFolders (probed.all());
    EXPECT_FALSE (probed.folderQuestions.contains ("C:\\My Drive"));
    EXPECT_TRUE (probed.folderQuestions.contains ("D:\\My Drive"));
    EXPECT_TRUE (probed.folderQuestions.contains ("Z:\\My Drive"));
}

TEST (CloudFolders, FolderSettingLines)
{
    // The key matches in any letter case and blanks around the value are dropped. A quote that
    // isn't closed gives the rest of the text. A longer key that begins with dir and a line that
    // starts with # are no settings.
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        { "dir=\"/home/u/Yandex.Disk\"\n", "/home/u/Yandex.Disk" },
        { "auth=\"x\"\nDIR = /plain/path  \n", "/plain/path" },
        { "dir=\"/open/quote", "/open/quote" },
        { "directory=/x\n", "" },
        { "# dir=/commented\n", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (core::folderSetting (c.text, "dir"), c.expected) << c.text;
}

TEST (CloudFolders, LinuxClientsInAFakeHome)
{
    const auto home = test::makeTempFolder ("home");
    const auto dropbox = home.getChildFile ("Dropbox");
    const auto yandex = home.getChildFile ("Yandex.Disk");
    const auto onedrive = home.getChildFile ("OneDrive");
    for (const auto& f : { dropbox, yandex, onedrive })
        ASSERT_TRUE (f.createDirectory());
    // The extra host value isn't a path and has to be passed over.
    test::writeText (home.getChildFile (".dropbox/info.json"),
                     "{\"personal\": {\"path\": \"" + dropbox.getFullPathName() + "\", \"host\": 1}}");
    test::writeText (home.getChildFile (".config/yandex-disk/config.cfg"),
                     "proxy=\"no\"\ndir=\"" + yandex.getFullPathName() + "\"\nauth=\"token\"\n");
    // The commented line names another folder and must not win over the real one. The ~ in the
    // second line stands for HOME and has to be replaced, because isFolder below accepts absolute
    // paths and nothing else.
    test::writeText (home.getChildFile (".config/onedrive/config"),
                     "# sync_dir = \"/nowhere\"\nsync_dir = \"~/OneDrive\"\n");

    // the real lookups behind a fake home; the platform layer fills them the same way
    SyncEnvironment env;
    env.environment = [home] (const juce::String& name) {
        return name == "HOME" ? home.getFullPathName() : juce::String();
    };
    env.readTextFile = [] (const juce::String& path) { return juce::File (path).loadFileAsString(); };
    env.isFolder = [] (const juce::String& path) {
        // The path is checked first because juce::File expects an absolute path and asserts in
        // debug builds when given a relative one.
        return juce::File::isAbsolutePath (path) && juce::File (path).isDirectory();
    };

    EXPECT_EQ (describe (core::findCloudFolders (env)),
               "Dropbox=" + dropbox.getFullPathName() + "; OneDrive=" + onedrive.getFullPathName()
                   + "; Yandex Disk=" + yandex.getFullPathName());

    // XDG_CONFIG_HOME moves the Yandex.Disk settings
    const auto config = test::makeTempFolder ("xdg");
    // The old settings in the home folder are still there and still name an existing folder. That
    // the third result is this one and that there is no fourth shows that the variable replaces
    // the default place and doesn't add a second.
    const auto other = home.getChildFile ("Other Yandex");
    ASSERT_TRUE (other.createDirectory());
    test::writeText (config.getChildFile ("yandex-disk/config.cfg"), "dir=\"" + other.getFullPathName() + "\"\n");
    env.environment = [home, config] (const juce::String& name) {
        return name == "HOME"           ? home.getFullPathName()
            : name == "XDG_CONFIG_HOME" ? config.getFullPathName()
                                        : juce::String();
    };
    const auto found = core::findCloudFolders (env);
    // An ASSERT, because reading found[2] from a shorter list would be out of range.
    ASSERT_EQ (found.size(), 3u);
    EXPECT_EQ (found[2].second, other);
}

TEST (CloudFolders, FoldersDifferingInLetterCaseAreTwo)
{
    const auto home = test::makeTempFolder ("home");
    const auto upper = home.getChildFile ("Dropbox");
    const auto lower = home.getChildFile ("dropbox");
    ASSERT_TRUE (upper.createDirectory());
    ASSERT_TRUE (lower.createDirectory());
    // Compares the paths as juce::File does, which on Linux takes letter case into account. If the
    // two were equal, the rest of the test would mean nothing.
    ASSERT_NE (upper, lower);
    // The business path ends in a slash that the expected text lacks, so the trailing separator
    // has to be cut for paths read from JSON too.
    test::writeText (home.getChildFile (".dropbox/info.json"),
                     "{\"personal\": {\"path\": \"" + upper.getFullPathName() + "\"}, \"business\": {\"path\": \""
                         + lower.getFullPathName() + "/\"}}");
    SyncEnvironment env;
    env.environment = [home] (const juce::String& name) {
        return name == "HOME" ? home.getFullPathName() : juce::String();
    };
    env.readTextFile = [] (const juce::String& path) { return juce::File (path).loadFileAsString(); };
    env.isFolder = [] (const juce::String& path) { return juce::File (path).isDirectory(); };
    EXPECT_EQ (describe (core::findCloudFolders (env)),
               "Dropbox=" + upper.getFullPathName() + "; Dropbox=" + lower.getFullPathName());
}
