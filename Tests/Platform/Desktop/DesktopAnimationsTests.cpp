// Each case runs in a process of its own (one ctest entry per case): GLib reads the schema folders once.
#include "Source/Platform/DesktopAnimations.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tavelin::platform;

namespace
{
/** A schema folder holding org.gnome.desktop.interface with the given default of enable-animations (or, with
    an empty default, a different schema only), compiled by glib-compile-schemas and made the only one GLib sees;
    the memory backend gives each key its default. */
void useSchemas (const juce::String& enableAnimationsDefault)
{
    const auto folder = tavelin::test::makeTempFolder ("schemas");
    const juce::String schema = enableAnimationsDefault.isNotEmpty()
                                    ? "<schema id='org.gnome.desktop.interface' path='/org/gnome/desktop/interface/'>"
                                      "<key name='enable-animations' type='b'><default>"
                                          + enableAnimationsDefault + "</default></key></schema>"
                                    : "<schema id='org.example.other' path='/org/example/other/'>"
                                      "<key name='x' type='b'><default>false</default></key></schema>";
    folder.getChildFile ("test.gschema.xml").replaceWithText ("<schemalist>" + schema + "</schemalist>\n");
    juce::ChildProcess compile;
    ASSERT_TRUE (compile.start (juce::StringArray { "glib-compile-schemas", folder.getFullPathName() }));
    compile.waitForProcessToFinish (30000);
    ASSERT_EQ (compile.getExitCode(), 0u) << compile.readAllProcessOutput();
    ::setenv ("GSETTINGS_SCHEMA_DIR", folder.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_DIRS", folder.getChildFile ("none").getFullPathName().toRawUTF8(), 1);
    ::setenv ("GSETTINGS_BACKEND", "memory", 1);
}
} // namespace

TEST (DesktopAnimations, SwitchedOffOnTheDesktop)
{
    useSchemas ("false");
    EXPECT_FALSE (desktopAnimationsEnabled());
    overrideDesktopAnimations (true);
    EXPECT_TRUE (desktopAnimationsEnabled()) << "the override wins";
    overrideDesktopAnimations (std::nullopt);
    EXPECT_FALSE (desktopAnimationsEnabled()) << "and goes again";
}

TEST (DesktopAnimations, SwitchedOnOnTheDesktop)
{
    useSchemas ("true");
    EXPECT_TRUE (desktopAnimationsEnabled());
    overrideDesktopAnimations (false);
    EXPECT_FALSE (desktopAnimationsEnabled());
    overrideDesktopAnimations (std::nullopt);
}

TEST (DesktopAnimations, WithoutTheSchemaAnimationsAreOn)
{
    // creating settings of a missing schema would end the process: this asks and answers on
    useSchemas ({});
    EXPECT_TRUE (desktopAnimationsEnabled());
    EXPECT_TRUE (desktopAnimationsEnabled());
}
