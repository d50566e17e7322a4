/*
 * Collects the local folders of four sync services from the places where their clients leave a
 * path: environment variables, registry values, settings files and usual folder names. Each
 * candidate goes through Finder::add, which tidies the text, asks env.isFolder and drops repeats,
 * so the search itself may offer empty or outdated paths. The order of the calls matters: it is
 * the order of the result, and the first service to name a folder keeps it. Without env.isFolder
 * nothing is found, while the other lookups may be unset one by one.
 */
#include "Source/Core/Library/CloudFolders.h"

namespace tavelin::core
{
namespace
{
// Gathers the results of one search. It holds only a reference to the environment, which must
// outlive it; keys has the compared form of each path in found.
class Finder
{
public:
    explicit Finder (const SyncEnvironment& e) : env (e) {}

    void add (const juce::String& service, const juce::String& pathText)
    {
        auto text = pathText.trim();
        // A closing quote is taken off only after an opening one, and the two need not be of the
        // same kind.
        if (text.startsWithChar ('"') || text.startsWithChar ('\''))
        {
            text = text.substring (1);
            if (text.endsWithChar ('"') || text.endsWithChar ('\''))
                text = text.dropLastCharacters (1);
        }
        text = text.trim();
        // Trailing separators go, so that "D:\Sync\" and "D:\Sync" give one key. Texts of up to
        // three characters keep theirs: "D:\" is the root of a drive, but "D:" alone means the
        // current folder on it.
        if (text.length() > 3)
            while (text.endsWithChar ('\\') || text.endsWithChar ('/'))
                text = text.dropLastCharacters (1);
        if (text.isEmpty() || ! env.isFolder || ! env.isFolder (text))
            return;
        // one folder named twice: in letter case too where the file system tells names apart by it
        const auto key =
            juce::File::areFileNamesCaseSensitive() ? text : text.toLowerCase().replaceCharacter ('/', '\\');
        // Where letter case is ignored, "C:/Sync" and "c:\sync" both have the key "c:\sync", and
        // the first one found stays.
        if (keys.contains (key))
            return;
        keys.add (key);
        // the lookups decide what a folder is; a text they accept is taken as it stands
        found.emplace_back (service, juce::File::createFileWithoutCheckingPath (text));
    }

    juce::String environment (const char* name) const
    {
        return env.environment ? env.environment (name).trim() : juce::String();
    }

    juce::String readText (const juce::String& path) const
    {
        return env.readTextFile ? env.readTextFile (path) : juce::String();
    }

    void addDropbox (const juce::String& infoFile)
    {
        // Text that does not parse gives a void var, whose properties come back as the empty
        // default, so the loop below adds nothing.
        const auto json = juce::JSON::parse (readText (infoFile));
        juce::StringArray taken;
        for (const char* account : { "personal", "business" })
        {
            const auto path = json.getProperty (account, {}).getProperty ("path", {});
            if (! path.isString())
                continue;
            const auto text = path.toString();
            // Both accounts may name the same folder. add would drop the repeat too, but only
            // after asking isFolder again.
            if (text.isEmpty() || taken.contains (text))
                continue;
            taken.add (text);
            add ("Dropbox", text);
        }
    }

    const SyncEnvironment& env;
    std::vector<CloudFolder> found;

private:
    juce::StringArray keys;
};

/** A path below a base, joined with this system's separator. */
juce::String below (const juce::String& base, const juce::String& rest)
{
    auto text = base;
    // "/home/me" and "/home/me/" thus lead to the same path; a base of "/" becomes empty and gets
    // its separator back below.
    while (text.endsWithChar ('\\') || text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);
    return text + juce::File::getSeparatorString() + rest;
}

juce::String join (std::initializer_list<const char*> parts)
{
    juce::StringArray names;
    for (const auto* part : parts)
        names.add (part);
    return names.joinIntoString (juce::File::getSeparatorString());
}

/** "~" at the front of a Linux client's setting stands for the home folder. */
juce::String withHome (const juce::String& value, const juce::String& home)
{
    // With the home "/home/me", "~/Sync" becomes "/home/me/Sync". A lone "~" becomes "/home/me/",
    // whose last separator add removes. "~other/Sync" stays as it is.
    if (home.isNotEmpty() && (value == "~" || value.startsWith ("~/")))
        return below (home, value.substring (2));
    return value;
}
} // namespace

juce::String folderSetting (const juce::String& text, const juce::String& key)
{
    for (const auto& rawLine : juce::StringArray::fromLines (text))
    {
        const auto line = rawLine.trim();
        if (! line.startsWithIgnoreCase (key))
            continue;
        const auto rest = line.substring (key.length()).trimStart();
        // This also turns away longer keys with the same beginning: for the key "dir", a line
        // "dirs = 5" leaves "s = 5" here and the search goes on.
        if (! rest.startsWithChar ('='))
            continue;
        auto value = rest.substring (1).trim();
        if (value.startsWithChar ('"'))
        {
            // Whatever follows the closing quote is dropped, so a value of "/data/My Disk" in
            // quotes with a remark behind it gives just the path. Without a closing quote the rest
            // of the line is kept.
            value = value.substring (1);
            const int close = value.indexOfChar ('"');
            if (close >= 0)
                value = value.substring (0, close);
        }
        return value.trim();
    }
    return {};
}

std::vector<CloudFolder> findCloudFolders (const SyncEnvironment& env)
{
    Finder finder (env);
    // Either may be empty, and the steps that build on it are then skipped.
    const auto profile = finder.environment ("USERPROFILE");
    const auto home = finder.environment ("HOME");

    // Dropbox
    if (env.readTextFile)
    {
        for (const char* base : { "LOCALAPPDATA", "APPDATA" })
            if (const auto folder = finder.environment (base); folder.isNotEmpty())
                finder.addDropbox (below (folder, join ({ "Dropbox", "info.json" })));
        if (home.isNotEmpty())
            finder.addDropbox (below (home, join ({ ".dropbox", "info.json" })));
    }

    // OneDrive
    for (const char* name : { "OneDrive", "OneDriveConsumer", "OneDriveCommercial" })
        finder.add ("OneDrive", finder.environment (name));
    if (env.registrySubkeys && env.registryValue)
    {
        const juce::String accounts ("Software\\Microsoft\\OneDrive\\Accounts");
        // Every account below the key is asked, which finds folders beyond those the environment
        // variables name; one already found there is dropped as a repeat.
        for (const auto& name : env.registrySubkeys (accounts))
            finder.add ("OneDrive", env.registryValue (accounts + "\\" + name, "UserFolder"));
    }
    if (env.readTextFile && home.isNotEmpty())
        finder.add ("OneDrive",
                    withHome (folderSetting (finder.readText (below (home, join ({ ".config", "onedrive", "config" }))),
                                             "sync_dir"),
                              home));

    // Google Drive
    if (env.registryValue)
        finder.add ("Google Drive", env.registryValue ("Software\\Google\\DriveFS\\Share", "MountPoint"));
    // The client may mount its drive under different letters, so "D:\My Drive" to "Z:\My Drive"
    // are tried in turn.
    for (char letter = 'D'; letter <= 'Z'; ++letter)
    {
        const auto drive = juce::String::charToString (letter) + ":\\My Drive";
        if (env.isFolder && env.isFolder (drive))
            finder.add ("Google Drive", drive);
    }
    // Usual folder names come after the registry and the drives, so a folder found there keeps its
    // earlier place.
    if (profile.isNotEmpty())
        for (const char* name : { "My Drive", "Google Drive" })
            finder.add ("Google Drive", below (profile, name));

    // Yandex Disk
    if (env.readTextFile)
    {
        for (const char* base : { "APPDATA", "LOCALAPPDATA" })
        {
            const auto folder = finder.environment (base);
            if (folder.isEmpty())
                continue;
            for (const char* name : { "YandexDisk2", "YandexDisk" })
                finder.add (
                    "Yandex Disk",
                    folderSetting (finder.readText (below (folder, join ({ "Yandex", name, "config.cfg" }))), "dir"));
        }
        // XDG_CONFIG_HOME wins when it is set; ".config" in the home folder is the default for it.
        auto config = finder.environment ("XDG_CONFIG_HOME");
        if (config.isEmpty() && home.isNotEmpty())
            config = below (home, ".config");
        // When the file has no "dir" line, folderSetting gives an empty text, withHome leaves it
        // empty and add ignores it.
        if (config.isNotEmpty())
            finder.add ("Yandex Disk",
                        withHome (folderSetting (
                                      finder.readText (below (config, join ({ "yandex-disk", "config.cfg" }))), "dir"),
                                  home));
    }
    if (profile.isNotEmpty())
        for (const char* name : { "Yandex.Disk", "YandexDisk" })
            finder.add ("Yandex Disk", below (profile, name));

    // found is a member and not a local variable, so without the move the whole vector would be
    // copied.
    return std::move (finder.found);
}

} // namespace tavelin::core
