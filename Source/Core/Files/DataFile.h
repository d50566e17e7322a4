#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tavelin::core
{

/** Writes a data file so that a crash or a full disk never leaves it half written: the bytes go to a temporary
    file in the same folder (mode 0600), which then replaces the target; the replacement is tried up to 5 times,
    100 ms apart. The folder is created (mode 0700) when missing. Any thread; false when the file could not be
    written, and the old file is then left as it was. */
bool writeDataFileAtomically (const juce::File& target, const void* data, size_t size);
bool writeDataFileAtomically (const juce::File& target, const juce::String& text);

/** For tests that stop the program's writes as a kill would: when set, it is asked before a finished temporary
    file replaces its target, and false leaves the temporary file and the target as they are (the write fails).
    Unset in the program; set and cleared on the thread that writes. */
extern std::function<bool (const juce::File& target)> dataFileReplaceHook;

/** Creates the folder when missing, with every missing folder above it, and restricts it to its owner (0700);
    folders that already existed above it keep their mode. */
bool ensurePrivateFolder (const juce::File& folder);

/** Keeps an unreadable data file as "<name>.bad" beside it (mode 0600, like the file itself), so that the next
    save does not destroy what the user had. An older ".bad" file is replaced. Only regular files are kept: a pipe
    or device in the file's place is never read. True when there was nothing to keep or it was kept. */
bool keepUnreadableFile (const juce::File& file);

enum class RegularFileRead
{
    ok,
    missing, ///< no such file, or the path is empty
    notRegular, ///< a folder, pipe, socket or device
    tooLarge, ///< more than maxBytes
    failed ///< could not be opened or read
};

/** Reads a whole regular file of at most maxBytes bytes. The file is opened without blocking and checked on the
    open descriptor, so that a pipe in a data file's place cannot hang the caller and a swap after the check cannot
    slip one in. Any thread. */
RegularFileRead readRegularFile (const juce::File& file, int64_t maxBytes, juce::MemoryBlock& bytes);

/** Removes the temporary files writeDataFileAtomically leaves in `folder` when its process is killed during a
    save: only names of our own form (".<name>.<pid>.<thread>.<n>.tmp"), only regular files of this user, and only
    when no process with that id runs any more. Returns how many were removed. */
int removeStaleTemporaryFiles (const juce::File& folder);

/** Turns every line feed that has no carriage return in front into CR LF. Linear in the text's length. */
juce::String withCrLfLineEnds (const juce::String& text);

} // namespace tavelin::core
