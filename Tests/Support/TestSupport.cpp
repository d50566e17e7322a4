/*
 * Gives tests folders and environment variables of their own, runs outside programs for them, and
 * moves raw bytes through files and pipes. The two classes change the environment of the whole
 * process and put it back in their destructors, so overlapping instances must end in the reverse
 * order of their creation. makeTempFolder reads HOME at each call, so a folder made while a
 * ScopedTempHome lives lies inside it and goes with it. Tool lookup, fixtures and the run in a
 * separate process all go through runTool and judge by its exit code.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavelin::test
{

namespace
{
// The constructor saves by this list and the destructor restores by it, so a variable set in one
// but absent here would stay changed.
const char* homeVariables[] = { "XDG_CONFIG_HOME", "HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME" };

// mkdtemp is atomic: processes started in the same instant never share a folder
juce::File uniqueFolderIn (const juce::File& base, const juce::String& prefix)
{
    base.createDirectory();
    // mkdtemp overwrites the six X in place, so the pattern must be a writable string and holds
    // the real path afterwards: "t-XXXXXX" may become "t-a1B2c3". On failure the caller gets an
    // empty File.
    auto pattern = base.getChildFile (prefix + "-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (juce::String (pattern));
}

juce::File newTempFolder (const juce::String& prefix)
{
    // This goes by the system's temporary directory, not by HOME, so a second home is not nested
    // in the first.
    return uniqueFolderIn (juce::File::getSpecialLocation (juce::File::tempDirectory), prefix);
}
} // namespace

ScopedTempHome::ScopedTempHome() : folder (newTempFolder ("tavelin-home"))
{
    for (auto* name : homeVariables)
    {
        // An unset variable is saved as a marker, because an empty value is something else and has
        // to come back as empty.
        if (const char* v = std::getenv (name))
            saved.set (name, v);
        else
            saved.set (name, "\x01unset");
    }
    // The runtime folder gets mode 0700 below because the XDG rules demand that its owner alone
    // has access. The data and cache folders are named but not created.
    auto config = folder.getChildFile (".config");
    auto runtime = folder.getChildFile ("run");
    config.createDirectory();
    runtime.createDirectory();
    ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", folder.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CACHE_HOME", folder.getChildFile (".cache").getFullPathName().toRawUTF8(), 1);
}

ScopedTempHome::~ScopedTempHome()
{
    // The variables go back before the folder is deleted, so none of them names a folder that is
    // already gone.
    for (auto* name : homeVariables)
    {
        const auto v = saved[name];
        if (v == "\x01unset")
            ::unsetenv (name);
        else
            ::setenv (name, v.toRawUTF8(), 1);
    }
    folder.deleteRecursively();
}

juce::File makeTempFolder (const juce::String& prefix)
{
    // Without a HOME the folder lands in the system's temporary directory, where no ScopedTempHome
    // removes it.
    const char* home = std::getenv ("HOME");
    auto base = home != nullptr ? juce::File (home).getChildFile ("tmp")
                                : juce::File::getSpecialLocation (juce::File::tempDirectory);
    return uniqueFolderIn (base, prefix);
}

RecordingOpener::RecordingOpener()
    : bin (makeTempFolder ("opener")), oldPath (juce::SystemStats::getEnvironmentVariable ("PATH", {}))
{
    const auto script = bin.getChildFile ("xdg-open");
    // written under a temporary name and renamed, so a reader never sees half a record
    script.replaceWithText ("#!/bin/sh\nf=$(mktemp \"" + bin.getFullPathName() + "/open.XXXXXX\")\n"
                            "printf '%s\\n' \"$@\" > \"$f\"\nmv \"$f\" \"$f.txt\"\n",
                            false, false, "\n");
    // Without the execute bit the PATH search would pass over this script and find the real
    // xdg-open.
    script.setExecutePermission (true);
    ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
}

RecordingOpener::~RecordingOpener()
{
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
}

juce::StringArray RecordingOpener::opened() const
{
    juce::StringArray firsts;
    // The pattern needs the .txt ending that the script's final rename adds, so a record still
    // being written is not listed.
    for (const auto& file : bin.findChildFiles (juce::File::findFiles, false, "open.*.txt"))
    {
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());
        if (! lines.isEmpty())
            firsts.add (lines[0]);
    }
    return firsts;
}

int runTool (const juce::StringArray& arguments, juce::String* output, int timeoutMs)
{
    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;
    // The output is drained before the wait: a program that filled the pipe with nobody reading
    // would block and not end.
    auto text = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return -1;
    }
    // Both paths that return -1 leave the caller's string as it was.
    if (output != nullptr)
        *output = text;
    return (int) process.getExitCode();
}

bool writeAll (int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    for (size_t done = 0; done < size;)
    {
        // A write may take fewer bytes than asked. If it takes 65536 of 100000, the next one
        // starts at offset 65536 and asks for 34464. A size of 0 writes nothing and succeeds.
        const auto n = ::write (fd, bytes + done, size - done);
        if (n <= 0)
            return false;
        done += (size_t) n;
    }
    return true;
}

int runToolWithInput (const std::vector<std::string>& arguments, const std::function<bool (int fd)>& writeInput)
{
    // The spawn call wants mutable char pointers, hence the copy. It must not change once argv
    // points into it.
    std::vector<std::string> args (arguments);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    if (args.empty())
        return -1;
    // a program that stops reading early must not end this process
    std::signal (SIGPIPE, SIG_IGN);

    int fds[2];
    if (pipe (fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[0], 0);
    // A child that kept the write end would hold its own input open and wait for an end that
    // cannot come.
    posix_spawn_file_actions_addclose (&actions, fds[1]);
    pid_t child = 0;
    const int spawned = posix_spawnp (&child, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's read end is closed too, or writes to a child that has quit would fill the pipe
    // and block instead of failing.
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[0]);
    if (spawned != 0)
    {
        ::close (fds[1]);
        return -1;
    }
    const bool written = ! writeInput || writeInput (fds[1]);
    ::close (fds[1]);
    // The write end has to be closed before this wait, since a child that reads to the end of its
    // input would otherwise not finish.
    int status = 0;
    waitpid (child, &status, 0);
    if (! written || ! WIFEXITED (status))
        return -1;
    return WEXITSTATUS (status);
}

bool passesInOwnProcess (juce::String& output)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr)
        return false;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto filter = juce::String ("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const int code = runTool ({ self, filter }, &output, 300000);
    // The exit code is not enough: a filter that matches no test, or a test that skips, also ends
    // with 0.
    return code == 0 && output.contains ("[  PASSED  ] 1 test") && ! output.contains ("[  SKIPPED ]");
}

bool haveTool (const juce::String& name)
{
    // The name arrives as $0, so the shell does not parse it as part of the command.
    return runTool ({ "sh", "-c", "command -v \"$0\" >/dev/null", name }) == 0;
}

juce::File sourceFolder()
{
    return juce::File (TAVELIN_SOURCE_DIR);
}

juce::File fixture (const juce::String& name, const juce::StringArray& command)
{
    const juce::File folder (TAVELIN_FIXTURE_DIR);
    folder.createDirectory();
    const auto out = folder.getChildFile (name);
    // An existing file is returned whatever the command says, so a changed command needs a new
    // name or a cleared folder.
    if (out.existsAsFile())
        return out;

    juce::StringArray args { "python3",
                             sourceFolder().getChildFile ("Tests/Fixtures/make_fixture.py").getFullPathName(),
                             out.getFullPathName(), "--" };
    for (auto arg : command)
        args.add (arg.replace ("{src}", sourceFolder().getFullPathName()));
    juce::String log;
    const int code = runTool (args, &log, 300000);
    if (code != 0 || ! out.existsAsFile())
    {
        // ADD_FAILURE does not stop the test, so the caller still gets a path to go on with.
        ADD_FAILURE() << "fixture " << name << " failed (" << code << "): " << log;
        return folder.getChildFile (name + ".missing");
    }
    return out;
}

juce::File fixture (const juce::String& name, std::initializer_list<const char*> command)
{
    juce::StringArray args;
    for (auto* c : command)
        args.add (c);
    return fixture (name, args);
}

juce::MemoryBlock readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

bool makePipe (const juce::File& file)
{
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

bool endsDespitePipes (const std::function<void()>& work, std::initializer_list<juce::File> pipes, int timeoutMs)
{
    auto running = std::async (std::launch::async, work);
    if (running.wait_for (std::chrono::milliseconds (timeoutMs)) == std::future_status::ready)
    {
        // get() also rethrows whatever the work threw, here and after the release below.
        running.get();
        return true;
    }
    // a writer that comes and goes lets a blocked open() return; the reader then sees the end of the pipe
    while (running.wait_for (std::chrono::milliseconds (50)) != std::future_status::ready)
        for (const auto& pipe : pipes)
        {
            // With O_NONBLOCK, opening a pipe that has no reader fails at once, so this loop
            // cannot hang on it. It repeats because the work may go on to open another pipe.
            const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close (fd);
        }
    running.get();
    return false;
}

bool writeBytes (const juce::File& file, const void* data, size_t size)
{
    file.deleteFile();
    return file.replaceWithData (data, size);
}

} // namespace tavelin::test
