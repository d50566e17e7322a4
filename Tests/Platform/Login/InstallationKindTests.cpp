/*
 * Checks how a copy of the program is classed by where it runs from. The first test passes a root
 * folder, a snap folder and an executable path to installationKindOf, the second covers the rule
 * that combines three yes-or-no answers, and the last asks about the running test program itself.
 */
#include "Source/Platform/InstallationKind.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using tavelin::platform::installationKindOf;

TEST (InstallationKind, PackagedOnlyInASandboxOrBelowTheSystemsUsr)
{
    const auto plainRoot = tavelin::test::makeTempFolder ("root");
    const auto flatpakRoot = tavelin::test::makeTempFolder ("flatpak");
    // The marker file in the root is what makes a sandbox here; /app/bin by itself is not below
    // /usr.
    ASSERT_TRUE (flatpakRoot.getChildFile (".flatpak-info").replaceWithText ("[Application]\nname=x\n"));

    struct Case
    {
        juce::File root;
        const char* snap;
        const char* executable;
        int kind;
    };
    // The /usr2 case shows that whole folder names are compared, not leading letters, and
    // /usr/local is left out although it lies below /usr.
    const Case cases[] = {
        { flatpakRoot, "", "/app/bin/tavelin", 0 },
        { plainRoot, "/snap/tavelin/12", "/snap/tavelin/12/usr/bin/tavelin", 0 },
        { plainRoot, "", "/usr/bin/tavelin", 0 },
        { plainRoot, "", "/usr/lib/tavelin/tavelin", 0 },
        // a copy installed by hand, and copies anywhere else
        { plainRoot, "", "/usr/local/bin/tavelin", 2 },
        { plainRoot, "", "/usr2/bin/tavelin", 2 },
        { plainRoot, "", "/home/someone/tavelin/build/tavelin", 2 },
        { plainRoot, "", "/opt/tavelin/tavelin", 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (installationKindOf (c.root, c.snap, juce::File (c.executable)), c.kind) << c.executable;
}

TEST (InstallationKind, TheKindFromItsThreeAnswers)
{
    using tavelin::platform::installKindFrom;
    struct Case
    {
        bool packagedCopy, uninstaller, folder;
        int kind;
    };
    // A packaged copy gives 0 whatever the other two say; otherwise either of them is enough for
    // 1.
    const Case cases[] = {
        { true, true, true, 0 },   { true, false, false, 0 }, { false, true, false, 1 },
        { false, false, true, 1 }, { false, true, true, 1 },  { false, false, false, 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (installKindFrom (c.packagedCopy, c.uninstaller, c.folder), c.kind)
            << c.packagedCopy << c.uninstaller << c.folder;
}

// Holds as long as the tests run from a build folder, outside a sandbox and the system's /usr.
TEST (InstallationKind, ThisTestProgramIsACopyOfItsOwn)
{
    EXPECT_EQ (tavelin::platform::installationKind(), 2);
}

} // namespace
