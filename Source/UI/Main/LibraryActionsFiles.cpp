/*
 * Lets the user put files into the queue and move files to the Trash. Chosen files pass from
 * addWithChooser to openFiles, while addToQueueAndPlay works on the queue itself and hands the row
 * to playIndex. Deleting runs from askDeleteFiles, which words its question with deleteQuestion,
 * to moveFilesToRecycleBin once the user agrees; that removes the moved files from the queue and
 * starts a library scan. Callbacks are tested before use, so an empty one leaves out its step.
 */
#include "Source/UI/Main/LibraryActions.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/Platform/Trash.h"

#include <set>

namespace tavelin
{

void LibraryActions::addWithChooser (bool folder)
{
    if (! choose)
        return;
    Dialogs::Choice choice;
    choice.title = translate (folder ? "Add a folder to the queue" : "Add files to the queue");
    // juce::File expects an absolute path, so an empty or relative lastFolder becomes an empty
    // File instead.
    choice.start = juce::File::isAbsolutePath (settings.lastFolder) ? juce::File (settings.lastFolder) : juce::File();
    choice.patterns = folder ? juce::String() : juce::String (audioPatterns);
    choice.flags = juce::FileBrowserComponent::openMode
        | (folder ? juce::FileBrowserComponent::canSelectDirectories
                  : juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::canSelectMultipleItems);
    // The callback holds this object, which therefore has to outlive an open chooser. An empty
    // choice changes nothing, not even lastFolder.
    choose (choice, [this] (const juce::Array<juce::File>& chosen) {
        if (chosen.isEmpty())
            return;
        const auto& first = chosen.getFirst();
        // Only the first item decides: /music/a.flac gives /music, a chosen folder gives itself.
        settings.lastFolder =
            first.isDirectory() ? first.getFullPathName() : first.getParentDirectory().getFullPathName();
        if (saveSoon)
            saveSoon();
        // Playback starts only when the engine has no current entry; otherwise the files are just
        // passed on.
        if (openFiles)
            openFiles (chosen, engine.currentEntry() == 0);
    });
}

void LibraryActions::addToQueueAndPlay (const juce::Array<juce::File>& files, bool play)
{
    if (files.isEmpty())
        return;
    if (play && files.size() == 1)
    {
        // the same path (exactly, as Linux names files) already queued is played there, not added twice
        for (int row = 0; row < queue.entries.size(); ++row)
            if (queue.entries.getReference (row).link.isEmpty()
                && queue.entries.getReference (row).path.getFullPathName() == files.getFirst().getFullPathName())
            {
                if (playIndex)
                    playIndex (row, 0.0, true, false, false);
                return;
            }
    }
    // Read before adding, because the new entries go to the end: with 5 entries queued, the first
    // new one is row 5.
    const int firstAdded = queue.entries.size();
    const int added = queue.addFiles (files, -1);
    if (added > 0 && play && playIndex)
        playIndex (firstAdded, 0.0, true, false, false);
}

std::pair<juce::String, juce::String> LibraryActions::deleteQuestion (const juce::Array<juce::File>& files) const
{
    // With 8 files the message shows 6 names and then a line for the other 2.
    juce::StringArray lines;
    for (int i = 0; i < files.size() && i < namesInQuestion; ++i)
        lines.add (files.getReference (i).getFileName());
    if (files.size() > namesInQuestion)
        lines.add (translateWith ("... and {n} more", { { "n", juce::String (files.size() - namesInQuestion) } }));
    const auto message =
        lines.joinIntoString ("\n") + "\n\n"
        + translate (
            "The files leave the disk's folder, the queue and the library. You can bring them back from the Trash.");
    const auto title = files.size() == 1
        ? translate ("Delete this file to the Trash?")
        : translateWith ("Delete {n} files to the Trash?", { { "n", juce::String (files.size()) } });
    return { title, message };
}

void LibraryActions::askDeleteFiles (const juce::Array<juce::File>& files)
{
    if (files.isEmpty() || ! confirm)
        return;
    const auto [title, message] = deleteQuestion (files);
    // The list is captured by value, since the answer can come after the caller's array is gone.
    confirm (title, message, translate ("Delete"), [this, files] { moveFilesToRecycleBin (files); });
}

int LibraryActions::moveFilesToRecycleBin (const juce::Array<juce::File>& files)
{
    std::set<juce::String> moved;
    int movedCount = 0;
    juce::StringArray failed;
    for (const auto& file : files)
    {
        bool done = false;
        for (int attempt = 0; attempt < trashAttempts && ! done; ++attempt)
        {
            // A file that stays held is tried 10 times with 9 waits of 40 ms, so it can block the
            // message thread for about 360 ms.
            done = moveToTrash ? moveToTrash (file) : platform::moveToTrash (file);
            if (done)
                break;
            // only a file that is still there may be freed by its holder; anything else is retried at once
            if (attempt + 1 < trashAttempts && file.existsAsFile())
            {
                if (sleepMs)
                    sleepMs (trashRetryMs);
                else
                    juce::Thread::sleep (trashRetryMs);
            }
        }
        if (done)
        {
            ++movedCount;
            moved.insert (file.getFullPathName());
        }
        else
            failed.add (file.getFileName());
    }

    // Rows are collected first and removed in one call, so no index shifts during the search.
    // Entries with a link are not files on disk and stay.
    std::vector<int> rows;
    for (int row = 0; row < queue.entries.size(); ++row)
    {
        const auto& entry = queue.entries.getReference (row);
        if (entry.link.isEmpty() && moved.count (entry.path.getFullPathName()) != 0)
            rows.push_back (row);
    }
    if (! rows.empty())
        queue.remove (rows);
    if (movedCount > 0)
        rescanLibrary();

    // Names beyond the first 8 are left out of the box without a count.
    if (! failed.isEmpty() && notify)
    {
        juce::StringArray shown;
        for (int i = 0; i < failed.size() && i < namesInFailure; ++i)
            shown.add (failed[i]);
        notify (
            juce::MessageBoxIconType::WarningIcon, translate ("Not deleted"),
            translate ("These files could not be moved to the Trash (in use, protected, or on a drive without one):")
                + "\n" + shown.joinIntoString ("\n"));
    }
    return movedCount;
}

} // namespace tavelin
