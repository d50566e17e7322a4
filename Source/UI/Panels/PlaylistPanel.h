#pragma once

#include "Source/Core/Library/Playlist.h"
#include "Source/UI/Panels/PanelTabs.h"
#include "Source/UI/Theme/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tavelin
{

/** The side panel's queue page: the play queue as a list of two-line rows with the playing entry marked, the panel
    tabs, a summary and three buttons (add files, add a folder, clear). It edits the queue itself only to remove
    and reorder rows; everything else goes to the owner through the callbacks, any of which may be empty (the
    matching menu items are then left out). Message thread. */
class PlaylistPanel : public juce::Component, public juce::ListBoxModel
{
public:
    explicit PlaylistPanel (core::Playlist& queue);
    ~PlaylistPanel() override;

    /** Stores the playing entry's id, scrolls it into view and repaints; the same id again does nothing. */
    void setPlayingId (int64_t id);
    /** The queue changed (rows or favourites). */
    void refresh();
    void updateTexts();
    /** The header's summary: "1 track" or "{n} tracks", with the total length when one is known; empty for an
        empty queue. */
    juce::String summaryText() const;

    void showRowMenu (int row);
    /** The menu showRowMenu opens for a row, with the selection as it stands. */
    juce::PopupMenu buildRowMenu (int row);
    void removeSelected();
    /** The files of the selected rows, each once, in row order. */
    juce::Array<juce::File> selectedFiles() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;
    juce::String getTooltipForRow (int row) override;

    std::function<void (int row)> onPlay;
    std::function<void()> onAddFiles;
    std::function<void()> onAddFolder;
    std::function<void()> onClear;
    std::function<bool (const core::QueueEntry&)> isFavourite;
    std::function<void (const core::QueueEntry&)> onToggleFavourite;
    std::function<void (const juce::Array<juce::File>&)> onDeleteFiles;
    std::function<void (int64_t id)> onExportVideo;
    /** How a row menu is shown; empty: asynchronously at the mouse, at least 200 px wide. Tests replace it. */
    std::function<void (const juce::PopupMenu&)> showMenu;

    /** The width of the star column at the right of the list; a click there toggles the favourite. */
    static constexpr int starColumnWidth = 46;

    /** The list hands Alt+Up and Alt+Down to the panel before its own row keys see them. */
    class QueueList : public juce::ListBox
    {
    public:
        explicit QueueList (PlaylistPanel& p) : owner (p) {}
        bool keyPressed (const juce::KeyPress& key) override;

    private:
        PlaylistPanel& owner;
    };

    PanelTabs tabs { false };
    core::Playlist& queue;
    QueueList list { *this };
    int64_t playingId = 0;
    IconButton addFilesButton { 11, "Add files", 0 };
    IconButton addFolderButton { 12, "Add a folder", 0 };
    IconButton clearButton { 19, "Clear", 0 };

private:
    bool favourite (const core::QueueEntry& entry) const;
    void selectOnly (int row);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistPanel)
};

} // namespace tavelin
