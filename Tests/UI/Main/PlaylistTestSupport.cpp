/*
 * Makes cheap queue data for the playlist tests and lets them read and drive pop-up menus without
 * showing them. A menu item is named by a path of texts joined with slashes, and choosing it runs
 * its action directly.
 */
#include "PlaylistTestSupport.h"

namespace tavelin::test
{

core::PlaybackEngine::FileOpener silentOpener()
{
    return [] (const juce::File&) { return core::OpenedReader {}; };
}

juce::File makeTrackFile (const juce::File& folder, const juce::String& name)
{
    auto file = folder.getChildFile (name);
    // The name may contain subfolders, so the file's own parent is created and not just the given
    // folder.
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("not sound, only a name the queue takes");
    return file;
}

core::QueueEntry stationEntry (const juce::String& link)
{
    core::QueueEntry entry;
    entry.title = "Station";
    entry.link = link;
    return entry;
}

std::vector<juce::String> menuTexts (const juce::PopupMenu& menu)
{
    std::vector<juce::String> texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.push_back (it.getItem().isSeparator ? juce::String ("-") : it.getItem().text);
    return texts;
}

// With "Sub/Item" the head is "Sub" and the rest "Item", looked up in the submenu; without a slash
// the rest is empty and the item itself is the answer. Only the first submenu with a matching text
// is searched, and a text that contains a slash cannot be found.
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& path)
{
    const auto head = path.upToFirstOccurrenceOf ("/", false, false);
    const auto rest = path.fromFirstOccurrenceOf ("/", false, false);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator || item.text != head)
            continue;
        if (rest.isEmpty())
            return &item;
        if (item.subMenu != nullptr)
            return findItem (*item.subMenu, rest);
    }
    return nullptr;
}

bool choose (const juce::PopupMenu& menu, const juce::String& path)
{
    const auto* item = findItem (menu, path);
    // An item that exists but carries no action counts as not chosen.
    if (item == nullptr || ! item->action)
        return false;
    item->action();
    return true;
}

juce::StringArray linesOf (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    // Drops blank lines, so the result has no empty last entry and line counts cover only lines
    // with text.
    lines.removeEmptyStrings();
    return lines;
}

} // namespace tavelin::test
