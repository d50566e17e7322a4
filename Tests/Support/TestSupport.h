#pragma once

#include "BuildPaths.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace tavelin::test
{

/** Points XDG_CONFIG_HOME, HOME and XDG_RUNTIME_DIR at a fresh temporary folder for its lifetime and removes it
    afterwards, so no test touches the real user's data folder. The test main already installs one for the whole
    process; make another where a test needs an empty home of its own. */
class ScopedTempHome
{
public:
    ScopedTempHome();
    ~ScopedTempHome();

    juce::File home() const { return folder; }

private:
    juce::File folder;
    juce::StringPairArray saved;
};

/** A fresh empty folder below the process's temporary home, removed when the process ends. */
juce::File makeTempFolder (const juce::String& prefix = "t");

/** A stand-in xdg-open first on the PATH while this lives: each start writes its arguments, one a line, into a
    file of its own, so starts close together never mix. */
class RecordingOpener
{
public:
    RecordingOpener();
    ~RecordingOpener();

    /** The first argument of every start so far, in no particular order. */
    juce::StringArray opened() const;

private:
    juce::File bin;
    juce::String oldPath;
};

/** Runs a program with an argument array (never through a shell). Returns its exit code, or -1 when it did not
    start or did not end within the time limit (a program that cannot be run exits non-zero); its output (stdout and stderr) goes to `output` when given. */
int runTool (const juce::StringArray& arguments, juce::String* output = nullptr, int timeoutMs = 120000);

/** Runs a program found on the PATH (argument array, no shell) with its standard input a pipe that `writeInput`
    fills through the descriptor it is given; the pipe is closed when it returns. Returns the exit code, or -1 when
    the program did not start, writeInput answered false or the program was ended by a signal. Output is not
    captured. For benchmarks that time a reference tool fed from memory. */
int runToolWithInput (const std::vector<std::string>& arguments, const std::function<bool (int fd)>& writeInput);

/** Writes all the bytes to the descriptor; false when a write fails. */
bool writeAll (int fd, const void* data, size_t size);

/** Runs the current test once more in a process of its own (this program, filtered to this test): for a check of
    process-wide state that an earlier test in the same process may already have changed for good. True when that
    run passed without skipping; its output goes to `output`. */
bool passesInOwnProcess (juce::String& output);

/** True when the program is on the PATH. */
bool haveTool (const juce::String& name);

/** A generated fixture in the build's fixture folder, made once by running `command` with every "{out}"
    replaced by the output path (and "{src}" by the source folder). Generation runs through
    Tests/Fixtures/make_fixture.py, which writes atomically under a lock, so parallel tests share one copy.
    Fails the current test (and returns a non-existent file) when the tool fails. */
juce::File fixture (const juce::String& name, std::initializer_list<const char*> command);
juce::File fixture (const juce::String& name, const juce::StringArray& command);

/** The folder of the repository's sources. */
juce::File sourceFolder();

/** Reads a whole file into memory. */
juce::MemoryBlock readBytes (const juce::File& file);

/** A named pipe (FIFO) at `file`, with no writer: a blocking open of it never returns. */
bool makePipe (const juce::File& file);

/** Runs `work` on a thread of its own and answers whether it ended within `timeoutMs`. When it did not (it hangs on
    one of the pipes), each pipe is opened for writing once, which releases a reader stuck in open(), and the call
    waits for the work to end, so that the test can report instead of hanging. */
bool endsDespitePipes (const std::function<void()>& work, std::initializer_list<juce::File> pipes,
                       int timeoutMs = 3000);

/** Writes bytes to a file, replacing it. */
bool writeBytes (const juce::File& file, const void* data, size_t size);
inline bool writeBytes (const juce::File& file, const std::vector<uint8_t>& bytes)
{
    return writeBytes (file, bytes.data(), bytes.size());
}

} // namespace tavelin::test
