/*
 * Helpers for library tests that build file trees, write exact bytes, and fill and print playlist
 * queues.
 */
#include "LibraryTestSupport.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace tavelin::test
{

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

void makeTree (const juce::File& folder, std::initializer_list<const char*> names)
{
    for (const auto* name : names)
    {
        const juce::String n (name);
        const auto file = folder.getChildFile (n);
        // Tested on the name, because juce::File drops a trailing slash.
        if (n.endsWithChar ('/'))
            ASSERT_TRUE (file.createDirectory()) << name;
        else
            ASSERT_TRUE (file.create()) << name;
    }
}

void writeText (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // The count excludes the terminating zero, so none ends up in the file.
    ASSERT_TRUE (writeBytes (file, text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

void fillQueue (core::Playlist& queue, int count)
{
    for (int i = 0; i < count; ++i)
    {
        core::QueueEntry entry;
        entry.path = juce::File ("/q/" + juce::String (i) + ".mp3");
        // The entry takes the old value: a queue whose nextId is 1 gets ids 1, 2, 3.
        entry.id = queue.nextId++;
        queue.entries.add (entry);
    }
    // Runs once, after all entries are in.
    queue.rebuildOrder();
}

juce::String idsOf (const core::Playlist& queue)
{
    juce::StringArray ids;
    for (const auto& entry : queue.entries)
        ids.add (juce::String (entry.id));
    return ids.joinIntoString (" ");
}

} // namespace tavelin::test
