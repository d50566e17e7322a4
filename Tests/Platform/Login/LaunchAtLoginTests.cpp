/*
 * Checks the autostart entry that starts the player at login, in two layers. desktopExecLine turns
 * an argument list into an Exec value, and argumentsOfExec reads that value back, so a wrong
 * escape shows up as a changed argument. The fixture tests then write, replace and remove the
 * entry below a temporary home and look at the file itself. The root searched for packaging
 * markers is state outside the fixture, so a test that moves it relies on TearDown to put it back.
 */
#include "Source/Platform/InstallationKind.h"
#include "Source/Platform/LaunchAtLogin.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>

namespace
{
using namespace tavelin::platform;

/** The arguments a desktop reads back from an Exec value: the value's escapes undone as GLib's key files undo
    them, "%%" made "%", then the quoting undone as GLib's desktop launcher does it. */
juce::StringArray argumentsOfExec (const juce::String& exec)
{
    // A key file has no keys outside a group, so the value is wrapped in one before GLib can read
    // it.
    const juce::String file = "[Desktop Entry]\nExec=" + exec + "\n";
    auto* keys = g_key_file_new();
    juce::StringArray arguments;
    // The length -1 tells GLib that the text ends at its null. Text that fails to load or parse
    // leaves the list empty, which then differs from the expected arguments.
    if (g_key_file_load_from_data (keys, file.toRawUTF8(), (gsize) -1, G_KEY_FILE_NONE, nullptr))
    {
        if (gchar* value = g_key_file_get_string (keys, "Desktop Entry", "Exec", nullptr))
        {
            // GLib has undone the value's backslashes by now, and the quoting comes last. Four
            // backslashes in the file are two here and one in the argument.
            const auto unescaped = juce::String::fromUTF8 (value).replace ("%%", "%");
            gchar** argv = nullptr;
            if (g_shell_parse_argv (unescaped.toRawUTF8(), nullptr, &argv, nullptr))
            {
                for (auto** a = argv; *a != nullptr; ++a)
                    arguments.add (juce::String::fromUTF8 (*a));
                g_strfreev (argv);
            }
            g_free (value);
        }
    }
    g_key_file_free (keys);
    return arguments;
}

TEST (DesktopExecLine, QuotesAndEscapesByTheDesktopEntryRules)
{
    struct Case
    {
        juce::StringArray arguments;
        const char* exec;
    };
    // In the case with an inner quote the file holds two backslashes before it; the key file makes
    // them one, and the shell parser reads backslash and quote as a plain quote. A percent sign is
    // doubled without needing quotes, an apostrophe needs quotes but no backslash, and an empty
    // argument is written as a pair of quotes, or it would vanish.
    const Case cases[] = {
        { { "/usr/bin/tavelin", "--wallpaper" }, "/usr/bin/tavelin --wallpaper" },
        { { "/opt/my player/tavelin" }, "\"/opt/my player/tavelin\"" },
        { { "/a\"b" }, "\"/a\\\\\"b\"" },
        { { "/a$b`c" }, "\"/a\\\\$b\\\\`c\"" },
        // a literal backslash in quotes: escaped for the quoting, then again for the value
        { { "/a\\b" }, "\"/a\\\\\\\\b\"" },
        { { "/100%/tavelin" }, "/100%%/tavelin" },
        { { "/x", "" }, "/x \"\"" },
        { { "/it's" }, "\"/it's\"" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (desktopExecLine (c.arguments), juce::String (c.exec));
        EXPECT_EQ (argumentsOfExec (desktopExecLine (c.arguments)), c.arguments) << c.exec;
    }
}

class LaunchAtLogin : public ::testing::Test
{
protected:
    void TearDown() override { setInstallationMarkerRoot (juce::File ("/")); }

    tavelin::test::ScopedTempHome home;
    // Initialised from home, so it has to stay declared after it.
    const juce::File entry = home.home().getChildFile (".config/autostart/tavelin.desktop");
};

TEST_F (LaunchAtLogin, WritesAnEntryTheDesktopAcceptsAndRemovesIt)
{
    ASSERT_EQ (launchAtLoginEntry(), entry);
    EXPECT_TRUE (canLaunchAtLogin());
    EXPECT_FALSE (isLaunchAtLoginOn());

    // Space, quotes, backslash, dollar and percent sign in one path, so that the escapes are tried
    // together.
    const juce::StringArray arguments { "/home/me/my \"odd\" \\ $HOME 100% player/tavelin", "--wallpaper" };
    const auto command = desktopExecLine (arguments);
    ASSERT_TRUE (setLaunchAtLogin (true, command));
    EXPECT_TRUE (isLaunchAtLoginOn());
    const auto text = entry.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("[Desktop Entry]\n")) << text;
    EXPECT_TRUE (text.contains ("\nType=Application\n")) << text;
    EXPECT_TRUE (text.contains ("\nName=TAVELIN\n")) << text;
    // The line feeds on both sides make the whole line match, not a part of a longer one.
    EXPECT_TRUE (text.contains ("\nExec=" + command + "\n")) << text;
    EXPECT_EQ (argumentsOfExec (command), arguments);

    if (tavelin::test::haveTool ("desktop-file-validate"))
    {
        juce::String output;
        EXPECT_EQ (tavelin::test::runTool ({ "desktop-file-validate", entry.getFullPathName() }, &output), 0)
            << output;
        EXPECT_FALSE (output.contains ("error")) << output;
    }
    else
    {
        ADD_FAILURE() << "desktop-file-validate is missing (desktop-file-utils)";
    }

    // a second write replaces the entry
    ASSERT_TRUE (setLaunchAtLogin (true, desktopExecLine ({ "/usr/bin/tavelin", "--wallpaper" })));
    EXPECT_TRUE (entry.loadFileAsString().contains ("\nExec=/usr/bin/tavelin --wallpaper\n"));

    // Turning off takes an empty command, which turning on refuses.
    EXPECT_TRUE (setLaunchAtLogin (false, {}));
    EXPECT_FALSE (entry.exists());
    EXPECT_FALSE (isLaunchAtLoginOn());
    // off without an entry is done already
    EXPECT_TRUE (setLaunchAtLogin (false, {}));
}

TEST_F (LaunchAtLogin, RefusesCommandsThatWouldBreakTheEntry)
{
    // A line feed would end the Exec value and let the rest be read as a key of its own: here
    // Hidden=true, which tells a desktop to treat the entry as deleted.
    for (const char* command : { "", "   ", "/usr/bin/tavelin\nHidden=true", "/usr/bin/tavelin\r--x" })
    {
        EXPECT_FALSE (setLaunchAtLogin (true, command)) << command;
        EXPECT_FALSE (entry.exists()) << command;
    }
}

TEST_F (LaunchAtLogin, APackagedProgramLeavesItToItsPackage)
{
    // an entry from the time before the program came as a package
    ASSERT_TRUE (entry.getParentDirectory().createDirectory());
    const juce::String old = "[Desktop Entry]\nType=Application\nName=TAVELIN\nExec=/old/tavelin\n";
    // JUCE writes CRLF line ends by default; the plain line feed keeps the file equal to old for
    // the comparison below.
    ASSERT_TRUE (entry.replaceWithText (old, false, false, "\n"));
    const auto sandbox = tavelin::test::makeTempFolder ("sandbox");
    ASSERT_TRUE (sandbox.getChildFile (".flatpak-info").replaceWithText ("[Application]\n"));
    // Moves the search for the Flatpak marker from the real root to the sandbox.
    setInstallationMarkerRoot (sandbox);

    EXPECT_FALSE (canLaunchAtLogin());
    EXPECT_FALSE (isLaunchAtLoginOn());
    EXPECT_FALSE (setLaunchAtLogin (true, "/usr/bin/tavelin --wallpaper"));
    EXPECT_FALSE (setLaunchAtLogin (false, {}));
    EXPECT_EQ (entry.loadFileAsString(), old);
    // The one child is the old entry: the refused calls left no visible file beside it.
    EXPECT_EQ (entry.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                 | juce::File::ignoreHiddenFiles),
               1);
}

TEST_F (LaunchAtLogin, FollowsXdgConfigHomeAndIgnoresARelativeOne)
{
    const auto other = tavelin::test::makeTempFolder ("config");
    ::setenv ("XDG_CONFIG_HOME", other.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (launchAtLoginEntry(), other.getChildFile ("autostart/tavelin.desktop"));
    ::setenv ("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ (launchAtLoginEntry(),
               juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config/autostart/tavelin.desktop"));
}

} // namespace
