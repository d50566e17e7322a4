#include "Source/Platform/CrashHandler.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tavelin::platform;

extern "C" void __cxa_pure_virtual();

namespace
{
/** Runs `crash` in a child process with the handler installed for `folder`; returns the child's wait status. */
template <typename Fn> int crashInChild (const juce::File& folder, Fn&& crash, bool install = true)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (install)
            installCrashHandler (folder.getFullPathName(), "1.5.2");
        crash();
        ::_exit (0);
    }
    int status = 0;
    ::waitpid (pid, &status, 0);
    return status;
}

juce::Array<juce::File> reportsIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "TAVELIN-*");
}

juce::StringArray reportLines (const juce::File& folder)
{
    const auto files = reportsIn (folder);
    juce::StringArray lines;
    if (files.size() == 1)
        lines.addTokens (files[0].loadFileAsString(), "\n", "");
    return lines;
}

void crashOnNullWrite()
{
    provokeCrash (0);
}

void throwUncaught()
{
    // on a thread of its own, so that no test framework catches it
    std::thread ([] { throw std::runtime_error ("nobody catches this"); }).join();
}
} // namespace

TEST (CrashHandler, DrillKindsLeaveOneReportEach)
{
    struct Case
    {
        const char* name;
        void (*crash)();
        const char* exceptionLine;
    } cases[] = {
        { "write to address 0", [] { provokeCrash (0); }, "Exception: 0xC0000005 (access violation)" },
        { "pure call drill", [] { provokeCrash (1); }, "Exception: 0xE0000001 (pure virtual call)" },
        { "invalid parameter drill", [] { provokeCrash (2); },
          "Exception: 0xE0000002 (invalid parameter in the C runtime)" },
        { "pure virtual call", [] { __cxa_pure_virtual(); }, "Exception: 0xE0000001 (pure virtual call)" },
        { "abort", [] { std::abort(); }, "Exception: 0xE0000003 (terminate or abort)" },
        { "uncaught exception", throwUncaught, "Exception: 0xE06D7363 (C++ exception)" },
        { "illegal instruction", [] { ::raise (SIGILL); }, "Exception: 0xC000001D (illegal instruction)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = tavelin::test::makeTempFolder ("crash");
        const int status = crashInChild (folder, c.crash);
        EXPECT_TRUE (WIFSIGNALED (status)) << "the process ends as a crash";

        const auto files = reportsIn (folder);
        ASSERT_EQ (files.size(), 1);
        const auto name = files[0].getFileName();
        EXPECT_TRUE (juce::String ("TAVELIN-00000000-000000.txt").length() == name.length()) << name;
        EXPECT_TRUE (name.matchesWildcard ("TAVELIN-????????-??????.txt", false)) << name;

        const auto text = files[0].loadFileAsString();
        EXPECT_TRUE (text.startsWith ("TAVELIN crash report\r\nVersion: 1.5.2\r\nSystem: Linux ")) << text;
        EXPECT_TRUE (text.contains (" (64-bit)\r\nTime: ")) << text;
        EXPECT_TRUE (text.contains (" (local time)\r\n" + juce::String (c.exceptionLine) + "\r\nModule: ")) << text;
        EXPECT_TRUE (text.endsWith ("\r\n"));
    }
}

TEST (CrashHandler, ModuleLineNamesTheFaultingModule)
{
    const auto folder = tavelin::test::makeTempFolder ("crash");
    crashInChild (folder, crashOnNullWrite);
    const auto lines = reportLines (folder);
    const auto module = lines[5].trim();
    ASSERT_TRUE (module.startsWith ("Module: ")) << module;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName();
    EXPECT_TRUE (module.startsWith ("Module: " + self + "+0x")) << module;
    EXPECT_TRUE (module.fromFirstOccurrenceOf ("+0x", false, false).containsOnly ("0123456789ABCDEF"));
}

TEST (CrashHandler, TwoThreadsCrashingGiveOneReport)
{
    const auto folder = tavelin::test::makeTempFolder ("crash");
    crashInChild (folder, [] {
        std::thread a ([] { provokeCrash (0); });
        std::thread b ([] { provokeCrash (0); });
        a.join();
        b.join();
    });
    EXPECT_EQ (reportsIn (folder).size(), 1);
}

TEST (CrashHandler, TooLongFolderInstallsNothing)
{
    auto folder = tavelin::test::makeTempFolder ("crash");
    while (folder.getFullPathName().length() + 1 < 984)
        folder = folder.getChildFile (
            juce::String::repeatedString ("f", juce::jmin (100, 984 - folder.getFullPathName().length() - 2)));
    ASSERT_GE (folder.getFullPathName().length() + 1, 984);
    const int status = crashInChild (folder, [] { ::raise (SIGTERM); });
    EXPECT_TRUE (WIFSIGNALED (status));
    crashInChild (folder, crashOnNullWrite);
    EXPECT_EQ (reportsIn (folder).size(), 0);

    // one character shorter is accepted
    auto shorter = folder.getParentDirectory().getChildFile (
        juce::String::repeatedString ("s", 984 - folder.getParentDirectory().getFullPathName().length() - 3));
    ASSERT_EQ (shorter.getFullPathName().length() + 1, 983);
    crashInChild (shorter, crashOnNullWrite);
    EXPECT_EQ (reportsIn (shorter).size(), 1);
}

TEST (CrashHandler, TextRules)
{
    EXPECT_EQ (crashVersionText ("1.5.2 (beta/x)"), "1.5.2 betax");
    EXPECT_EQ (crashVersionText (juce::String::repeatedString ("9", 50)), juce::String::repeatedString ("9", 40));
    EXPECT_EQ (crashVersionText ("1.0+git-3"), "1.0+git-3");
    EXPECT_EQ (crashReportStem (2026, 1, 2, 3, 4, 5), "TAVELIN-20260102-030405");
    EXPECT_EQ (crashReportStem (2026, 12, 31, 23, 59, 58), "TAVELIN-20261231-235958");

    struct Case
    {
        unsigned code;
        const char* name;
    } cases[] = { { 0xC0000005u, "access violation" },
                  { 0xC00000FDu, "stack overflow" },
                  { 0xE0000003u, "terminate or abort" },
                  { 0xE06D7363u, "C++ exception" },
                  { 0x12345678u, "" } };
    for (const auto& c : cases)
        EXPECT_STREQ (exceptionName (c.code), c.name);
}

TEST (CrashHandler, UnnamedCodeShowsOnlyDigits)
{
    // a floating-point trap other than integer division has no name
    const auto folder = tavelin::test::makeTempFolder ("crash");
    crashInChild (folder, [] { ::raise (SIGFPE); });
    const auto lines = reportLines (folder);
    ASSERT_GE (lines.size(), 5);
    EXPECT_EQ (lines[4].trim(), "Exception: 0xC0000090");
}
