/*
 * Shows a queue it holds by reference as a list, and turns clicks, keys and menu choices into
 * queue edits or callbacks. The panel is the list's model: the list asks it for the row count, the
 * painting and the tooltips, and these read the queue afresh. Nothing here watches the queue, so
 * code that changes it elsewhere has to call refresh. Rows are positions and shift with edits,
 * while ids name entries, so the playing mark and the menu items for a single entry go by id.
 * Removing and deleting work on the list's selection.
 */
#include "PlaylistPanel.h"

#include "Source/Core/Format/FormatTexts.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/Icons.h"
#include "Source/UI/Theme/PanelPainters.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <algorithm>

namespace tavelin
{
namespace
{

/** Each channel, alpha too, moved the proportion of the way to the other colour. */
juce::Colour mixChannels (juce::Colour a, juce::Colour b, float proportion)
{
    // Worked in float, then rounded: from 100 towards 200 at 0.06 a channel becomes 106, and it
    // can fall as well as rise.
    const auto mix = [proportion] (juce::uint8 x, juce::uint8 y) {
        return (juce::uint8) juce::roundToInt ((float) x + ((float) y - (float) x) * proportion);
    };
    return juce::Colour (mix (a.getRed(), b.getRed()), mix (a.getGreen(), b.getGreen()),
                         mix (a.getBlue(), b.getBlue()), mix (a.getAlpha(), b.getAlpha()));
}

juce::String joinDisplay (const juce::String& a, const juce::String& b)
{
    // The dot stands only between two non-empty texts, so a missing artist or album leaves no
    // stray separator.
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + juce::String::fromUTF8 (" \xc2\xb7 ") + b;
}

} // namespace

bool PlaylistPanel::QueueList::keyPressed (const juce::KeyPress& key)
{
    const bool upOrDown = key.isKeyCode (juce::KeyPress::upKey) || key.isKeyCode (juce::KeyPress::downKey);
    // With no row selected the panel returns false, and the list's own handling of the key is
    // still skipped.
    if (upOrDown && key.getModifiers().isAltDown())
        return owner.keyPressed (key);
    return juce::ListBox::keyPressed (key);
}

PlaylistPanel::PlaylistPanel (core::Playlist& q) : queue (q)
{
    list.setModel (this);
    list.setRowHeight (48);
    // The vertical scroll step is one row height; change the two 48s together.
    list.getViewport()->setSingleStepSizes (20, 48);
    list.setMultipleSelectionEnabled (true);
    // The list lies over the hint that paint draws for an empty queue, so an opaque background
    // would hide it.
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);

    for (auto* b : { &addFilesButton, &addFolderButton, &clearButton })
        b->iconSize = 18.0f;
    addFilesButton.onClick = [this] {
        if (onAddFiles)
            onAddFiles();
    };
    addFolderButton.onClick = [this] {
        if (onAddFolder)
            onAddFolder();
    };
    clearButton.onClick = [this] {
        if (onClear)
            onClear();
    };

    addAndMakeVisible (list);
    addAndMakeVisible (tabs);
    addAndMakeVisible (addFilesButton);
    addAndMakeVisible (addFolderButton);
    addAndMakeVisible (clearButton);
    updateTexts();
}

PlaylistPanel::~PlaylistPanel()
{
    // The list is a member and outlives this body, so it must let go of its model before the
    // panel's overrides are gone.
    list.setModel (nullptr);
}

void PlaylistPanel::setPlayingId (int64_t id)
{
    if (id == playingId)
        return;
    playingId = id;
    // An id without a row is kept all the same; its row is marked once it is in the queue and
    // painted.
    const int row = queue.indexOfId (id);
    if (row >= 0)
        list.scrollToEnsureRowIsOnscreen (row);
    list.repaint();
}

void PlaylistPanel::refresh()
{
    list.updateContent();
    list.repaint();
    // The summary and the empty-queue hint are painted by the panel, not the list, so they need
    // their own repaint.
    repaint();
}

void PlaylistPanel::updateTexts()
{
    addFilesButton.setIconName (translate ("Add files to the queue"));
    addFolderButton.setIconName (translate ("Add a folder to the queue"));
    clearButton.setIconName (translate ("Clear the queue (the files stay on the disk)"));
    list.setTitle (translate ("Queue"));
    tabs.updateTexts();
    // The tabs' preferred width changes with the language, so the header is laid out again after
    // the tabs have their texts.
    resized();
    repaint();
}

bool PlaylistPanel::favourite (const core::QueueEntry& entry) const
{
    return isFavourite && isFavourite (entry);
}

void PlaylistPanel::selectOnly (int row)
{
    list.deselectAllRows();
    // The false lets the list scroll the row into view; the true drops any other selection.
    list.selectRow (row, false, true);
}

//==============================================================================
int PlaylistPanel::getNumRows()
{
    return queue.entries.size();
}

void PlaylistPanel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (row < 0 || row >= queue.entries.size())
        return;
    if (e.mods.isPopupMenu())
    {
        // A right click inside the selection keeps it, so the menu acts on all the selected rows;
        // outside it, the clicked row becomes the selection.
        if (! list.isRowSelected (row))
            selectOnly (row);
        showRowMenu (row);
        return;
    }
    // Measured in the list's coordinates, whichever component got the click. With 300 px of
    // visible row the star column starts at 254, where paintListBoxItem puts the star's cell: 30
    // px of cell plus the 16 px right margin make 46.
    const int x = e.getEventRelativeTo (&list).x;
    if (x >= list.getVisibleRowWidth() - starColumnWidth && onToggleFavourite)
        onToggleFavourite (queue.entries.getReference (row));
}

void PlaylistPanel::listBoxItemDoubleClicked (int row, const juce::MouseEvent& e)
{
    if (row < 0 || row >= queue.entries.size() || e.mods.isPopupMenu())
        return;
    // Quick repeated clicks on the star must not start playback.
    if (e.getEventRelativeTo (&list).x >= list.getVisibleRowWidth() - starColumnWidth)
        return;
    if (onPlay)
        onPlay (row);
}

void PlaylistPanel::deleteKeyPressed (int)
{
    removeSelected();
}

void PlaylistPanel::returnKeyPressed (int lastRowSelected)
{
    if (lastRowSelected >= 0 && lastRowSelected < queue.entries.size() && onPlay)
        onPlay (lastRowSelected);
}

bool PlaylistPanel::keyPressed (const juce::KeyPress& key)
{
    const bool up = key.isKeyCode (juce::KeyPress::upKey), down = key.isKeyCode (juce::KeyPress::downKey);
    if (! (up || down) || ! key.getModifiers().isAltDown())
        return false;
    const auto rows = list.getSelectedRows();
    if (rows.isEmpty())
        return false;
    // Only the topmost selected row moves, and it ends up as the sole selection: with rows 2 and 5
    // selected, Alt+Up moves row 2 to 1 and selects row 1.
    const int from = rows[0];
    const int to = from + (up ? -1 : 1);
    if (from >= queue.entries.size() || to < 0 || to >= queue.entries.size())
        return true; // consumed at the ends: nothing moves
    queue.move (from, to);
    selectOnly (to);
    return true;
}

juce::String PlaylistPanel::getTooltipForRow (int row)
{
    if (row < 0 || row >= queue.entries.size())
        return {};
    const auto& e = queue.entries.getReference (row);
    // A copy of the title, so appending to it leaves the entry alone.
    auto text = e.title;
    if (e.artist.isNotEmpty())
        text << "\n" << e.artist;
    text << "\n" << e.path.getFullPathName() << "\n" << translate ("Del or a right click: remove from the queue");
    return text;
}

//==============================================================================
void PlaylistPanel::removeSelected()
{
    std::vector<int> rows;
    const auto ranges = list.getSelectedRows();
    // The rows are gathered before the queue changes, as the selection holds positions and would
    // then point at other entries.
    for (int i = 0; i < ranges.size(); ++i)
        rows.push_back (ranges[i]);
    if (rows.empty())
        return;
    std::sort (rows.begin(), rows.end());
    const int lowest = rows.front();
    queue.remove (rows);
    list.updateContent();
    list.deselectAllRows();
    // The row that moved up into the lowest gap is selected, or the last one: removing rows 3 and
    // 4 of five leaves three, so min (3, 2) selects row 2. The list must have its new row count by
    // now, hence updateContent above.
    if (! queue.entries.isEmpty())
        selectOnly (std::min (lowest, queue.entries.size() - 1));
}

juce::Array<juce::File> PlaylistPanel::selectedFiles() const
{
    juce::Array<juce::File> files;
    const auto ranges = list.getSelectedRows();
    for (int i = 0; i < ranges.size(); ++i)
    {
        const int row = ranges[i];
        // The selection can run past the end if the queue shrank and the list has not been updated
        // yet.
        if (row >= 0 && row < queue.entries.size())
            files.addIfNotAlreadyThere (queue.entries.getReference (row).path);
    }
    return files;
}

juce::PopupMenu PlaylistPanel::buildRowMenu (int row)
{
    juce::PopupMenu menu;
    if (row < 0 || row >= queue.entries.size())
        return menu;
    const int selectedCount = list.getNumSelectedRows();
    const auto id = queue.entries.getReference (row).id;
    // The menu is shown asynchronously, so the queue may change or the panel may go before a
    // choice is made. The items therefore hold an id and a safe pointer, not the row or a bare
    // this.
    juce::Component::SafePointer<PlaylistPanel> safe (this);

    if (selectedCount <= 1)
        menu.addItem (translate ("Play"), [safe, id] {
            if (safe != nullptr && safe->onPlay)
                safe->onPlay (safe->queue.indexOfId (id));
        });

    const auto removeText = selectedCount < 2 ? translate ("Remove from the queue")
                                              : translateWith ("Remove {n} tracks from the queue",
                                                               { { "n", juce::String (selectedCount) } });
    menu.addItem (removeText, [safe] {
        if (safe != nullptr)
            safe->removeSelected();
    });

    if (selectedCount <= 1 && onToggleFavourite)
    {
        const bool isFav = favourite (queue.entries.getReference (row));
        menu.addItem (translate (isFav ? "Remove from the favourites" : "Add to the favourites"), [safe, id] {
            if (safe == nullptr || ! safe->onToggleFavourite)
                return;
            if (const auto* entry = safe->queue.findById (id))
            {
                const auto copy = *entry; // the callback may change the queue
                safe->onToggleFavourite (copy);
            }
        });
    }

    if (selectedCount <= 1 && onExportVideo)
        menu.addItem (translate ("Export video..."), [safe, id] {
            if (safe != nullptr && safe->onExportVideo)
                safe->onExportVideo (id);
        });

    if (onDeleteFiles)
    {
        menu.addSeparator();
        menu.addItem (translate (selectedCount < 2 ? "Delete the file to the Trash..." : "Delete the files to the Trash..."),
                      [safe] {
                          if (safe != nullptr && safe->onDeleteFiles)
                              safe->onDeleteFiles (safe->selectedFiles());
                      });
    }
    return menu;
}

void PlaylistPanel::showRowMenu (int row)
{
    if (row < 0 || row >= queue.entries.size())
        return;
    auto menu = buildRowMenu (row);
    if (showMenu)
        showMenu (menu);
    else
        menu.showMenuAsync (juce::PopupMenu::Options().withMinimumWidth (200));
}

//==============================================================================
juce::String PlaylistPanel::summaryText() const
{
    if (queue.entries.isEmpty())
        return {};
    // the tables give one its own text; the rest is worded so that one form serves every other count
    const int count = queue.entries.size();
    auto text = count == 1 ? translate ("1 track") : translateWith ("{n} tracks", { { "n", juce::String (count) } });
    const double total = queue.totalSeconds();
    if (total > 0.0)
        text = joinDisplay (text, core::formatDuration (total));
    return text;
}

void PlaylistPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int headerHeight = std::min (std::max (h, 0), 40);
    // Buttons are placed from the right, each up to 40 wide and shifted 8 into the margin. At a
    // width of 300, clear starts at 252, add folder at 212 and add files at 172, leaving r at 164.
    // When space runs out, the later ones shrink to nothing.
    int r = std::max (0, w - 16);
    for (auto* b : { &clearButton, &addFolderButton, &addFilesButton })
    {
        const int bw = std::min (r, 40);
        b->setBounds (r - bw + 8, 0, bw, headerHeight);
        r -= bw;
    }
    // Starting at 12, a width of r - 4 ends at r + 8, the left edge of the add files button, so
    // the tabs cannot run under it.
    tabs.setBounds (12, 0, std::min (std::max (0, r - 4), tabs.preferredWidth()), headerHeight);
    list.setBounds (0, 40, w, std::max (0, h - 40));
}

void PlaylistPanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    paintPanelBackground (g, getLocalBounds().toFloat());
    g.setColour (colourInkMuted);
    if (! queue.entries.isEmpty())
    {
        const int x = tabs.getRight() + 10;
        g.setFont (themeFont (12.0f, ThemeFont::regular));
        // 112 is three buttons of 40 less their shift of 8, so the summary stops where the buttons
        // begin: at 172 for a width of 300.
        g.drawText (summaryText(), x, 0, std::max (0, std::max (0, w - 16 - x) - 112), std::min (h, 40),
                    juce::Justification::centredLeft, true);
    }
    else
    {
        g.setFont (themeFont (13.0f, ThemeFont::regular));
        g.drawFittedText (translate ("Drag files or a folder here, or add them with the buttons above.\n"
                                     "WAV, AIFF, FLAC, MP3, AAC / M4A, ALAC, Ogg, Opus, WMA, M3U"),
                          24, 52, std::max (0, w - 48), std::max (0, h - 64), juce::Justification::centred, 4, 1.0f);
    }
}

void PlaylistPanel::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    if (row < 0 || row >= queue.entries.size())
        return;
    const auto& entry = queue.entries.getReference (row);
    // 0 means that nothing is playing, so an entry with id 0 must not match it.
    const bool playing = entry.id != 0 && entry.id == playingId;
    const bool glass = isGlassSkin();
    const auto accent = shownAccent();

    if (playing || selected)
    {
        // A row that is both playing and selected gets the playing colour.
        const auto rowColour = playing ? colourPressed : colourWell;
        if (glass)
        {
            g.setColour (mixChannels (rowColour.withAlpha ((juce::uint8) 0x8C), accent, 0.06f));
            g.fillRoundedRectangle (12.0f, 2.0f, (float) w - 20.0f, (float) h - 4.0f, 8.0f);
        }
        else
        {
            g.setColour (rowColour);
            g.fillRect (0, 0, w, h);
        }
    }
    if (playing)
    {
        g.setColour (accent);
        if (glass)
            g.fillRoundedRectangle (12.0f, 10.0f, 3.0f, (float) h - 20.0f, 1.5f);
        else
            g.fillRect (0, 6, 3, h - 12);
    }

    // Number, star and length take their widths first and the text gets the rest, though it is
    // drawn second from the left. For w = 300: number at 16, text at 44 (126 wide), length at 170
    // and star at 254. For w = 100 the length shrinks to 10 and the text to 0.
    const int iw = std::max (0, w - 32), ih = std::max (0, h - 12);
    const int numberWidth = std::min (iw, 28);
    const int x0 = 16 + numberWidth;
    int rest = iw - numberWidth;
    const int starWidth = std::min (rest, 30);
    rest -= starWidth;
    const int lengthWidth = std::min (rest, 84);
    rest -= lengthWidth;
    const int textWidth = rest;
    const int textX = x0, lengthX = x0 + textWidth, starX = lengthX + lengthWidth;

    g.setColour (colourInkMuted);
    g.setFont (themeFont (12.0f, ThemeFont::regular));
    g.drawText (juce::String (row + 1), 16, 6, numberWidth, ih / 2, juce::Justification::centredLeft, false);

    const bool fav = favourite (entry);
    // Also used for the length and the detail below, so a favourite's whole right side takes the
    // accent.
    const auto sideColour = fav ? accent : colourDim;
    drawIcon (g, fav ? 30 : 29,
              juce::Rectangle<float> ((float) starX + ((float) starWidth - 16.0f) / 2.0f, (float) ((ih - 16) / 2 + 6),
                                      16.0f, 16.0f),
              sideColour);

    // For a row of 48, ih is 36 and this is 20: the length fills 6 to 26 and the detail 26 to 42.
    // An unknown length leaves its place blank and the detail does not move up.
    const int lengthHeight = std::min (ih, h / 2 - 4);
    g.setColour (sideColour);
    if (entry.seconds > 0.0)
    {
        g.setFont (themeFont (12.0f, ThemeFont::regular));
        g.drawText (core::formatDuration (entry.seconds), lengthX, 6, lengthWidth, lengthHeight,
                    juce::Justification::centredRight, false);
    }
    g.setFont (themeFont (11.0f, ThemeFont::regular));
    g.drawText (entry.detail, lengthX, 6 + lengthHeight, lengthWidth, std::max (0, ih - lengthHeight),
                juce::Justification::centredRight, true);

    g.setColour (playing ? accent : colourInk);
    g.setFont (themeFont (13.0f, playing ? ThemeFont::medium : ThemeFont::regular));
    g.drawText (entry.title, textX, 6, textWidth, ih / 2, juce::Justification::centredLeft, true);

    g.setColour (colourInkSoft);
    g.setFont (themeFont (12.0f, ThemeFont::regular));
    // The second line takes ih - ih / 2, so an odd pixel goes to it and is not lost.
    g.drawText (joinDisplay (entry.artist, entry.album), textX, 6 + ih / 2, textWidth, ih - ih / 2,
                juce::Justification::centredLeft, true);
}

} // namespace tavelin
