// The panel's children, their layout and texts, the cover views of artists and albums, the shared scroll
// position and the small covers of album rows read on the panel's own thread.
#include "LibraryPanel.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <cmath>

namespace tavelin
{
namespace
{

/** Reads one album's list cover on the pool and hands it to the message thread. */
class ListCoverJob : public juce::ThreadPoolJob
{
public:
    ListCoverJob (juce::File f, juce::String k, std::weak_ptr<std::atomic<bool>> a,
                  juce::Component::SafePointer<LibraryPanel> p)
        : juce::ThreadPoolJob ("TAVELIN covers"), file (std::move (f)), key (std::move (k)), alive (std::move (a)),
          panel (p)
    {
    }

    // Runs on the pool's thread, so it works on its own copies of the file and key and leaves the
    // panel's members to the callback on the message thread.
    JobStatus runJob() override
    {
        auto picture = CoverCache::coverPictureFor (file, nullptr);
        // Scaling here keeps the large picture out of the cache and spares the message thread the
        // work. An invalid picture is passed on as it is.
        if (picture.isValid())
            picture = picture.rescaled (LibraryPanel::listCoverSize, LibraryPanel::listCoverSize,
                                        juce::Graphics::mediumResamplingQuality);
        // Becomes true when the panel's destructor empties the pool; the result is then dropped.
        if (shouldExit())
            return jobHasFinished;
        // The callback may run after the pool has deleted this job, so it captures copies of the
        // members and not "this".
        juce::MessageManager::callAsync ([alive = alive, panel = panel, key = key, picture] {
            const auto flag = alive.lock();
            // The callback may still be waiting when the panel goes. An expired flag, a flag set
            // to false or a null pointer each mean that the panel must not be touched.
            if (flag == nullptr || ! flag->load() || panel == nullptr)
                return;
            // A failed read is stored as well: coverFor then finds the invalid image and does not
            // start the same job again. No repaint is needed for it, because the placeholder is
            // already on the screen.
            panel->covers[key] = picture;
            if (picture.isValid())
                panel->list.repaint();
        });
        return jobHasFinished;
    }

private:
    juce::File file;
    juce::String key;
    // A weak pointer, so a waiting job does not prolong the life of the panel's flag.
    std::weak_ptr<std::atomic<bool>> alive;
    juce::Component::SafePointer<LibraryPanel> panel;
};

} // namespace

//==============================================================================
LibraryPanel::LibraryPanel (core::Playlist& q, core::Favourites& f)
    : queue (q), favourites (f), library (core::LibraryIndex::build ({}, false))
{
    // the framework names every pool worker "Pool": the worker takes the pool's name before any cover job
    coverPool.addJob ([] { juce::Thread::setCurrentThreadName ("TAVELIN covers"); });

    list.setModel (this);
    list.setRowHeight (48);
    // One vertical step of the viewport equals the row height set above, so a step moves by one
    // whole row.
    list.getViewport()->setSingleStepSizes (20, 48);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);

    searchBox.setFont (themeFont (13.0f, ThemeFont::regular));
    searchBox.setIndents (10, 0);
    searchBox.setJustification (juce::Justification::centredLeft);

    addAndMakeVisible (list);
    addAndMakeVisible (tabs);
    addAndMakeVisible (searchBox);
    searchBox.onTextChange = [this] { searchTextChanged(); };
    searchBox.onReturnKey = [this] { searchReturn(); };
    searchBox.onEscapeKey = [this] { searchEscape(); };

    for (int k = 0; k < 4; ++k)
    {
        sectionTabs[k].onClick = [this, k] { showSection (k); };
        addAndMakeVisible (sectionTabs[k]);
    }

    grid.onAction = [this] (int item, CoverGrid::Action action) { gridAction (item, action); };
    // Added without being shown; updateViews decides each time whether the grid or the list is
    // visible.
    addChildComponent (grid);

    for (auto* b : { &foldersButton, &radioButton, &podcastsButton, &viewButton })
        b->iconSize = 18.0f;
    viewButton.onClick = [this] { cycleView(); };
    addChildComponent (viewButton);
    // Passing the opposite of the current state makes a second click on the button leave the page
    // again.
    foldersButton.onClick = [this] { setPage (0, ! foldersPage); };
    radioButton.onClick = [this] { setPage (1, ! radioPage); };
    podcastsButton.onClick = [this] { setPage (2, ! podcastsPage); };
    addAndMakeVisible (foldersButton);
    // These two stay hidden until setRadioAndPodcastsOffered turns them on.
    addChildComponent (radioButton);
    addChildComponent (podcastsButton);

    updateTexts();
    rebuild (false);
}

LibraryPanel::~LibraryPanel()
{
    // The order matters: the flag goes first, so callbacks already queued do nothing. Then running
    // jobs are told to stop and given up to four seconds. Last the list lets go of this object as
    // its model, before the members are destroyed.
    alive->store (false);
    coverPool.removeAllJobs (true, 4000);
    list.setModel (nullptr);
}

void LibraryPanel::setRadioAndPodcastsOffered (bool offered)
{
    radioAndPodcastsOffered = offered;
    radioButton.setVisible (offered);
    podcastsButton.setVisible (offered);
    // The search box takes over the room of hidden buttons, so a change of visibility needs a new
    // layout.
    resized();
}

//==============================================================================
void LibraryPanel::updateTexts()
{
    tabs.updateTexts();
    static const char* const labels[][2] = { { "ARTISTS", "The library by artist" },
                                             { "ALBUMS", "The library by album" },
                                             { "TRACKS", "Every track of the library" },
                                             { "FAVOURITES", "The tracks you gave a star" } };
    for (int k = 0; k < 4; ++k)
        sectionTabs[k].setTextAndTooltip (translate (labels[k][0]), translate (labels[k][1]));
    foldersButton.setIconName (translate ("Library folders: add, remove, read again; restore hidden items"));
    radioButton.setIconName (translate ("Internet radio: your own stations"));
    podcastsButton.setIconName (translate ("Podcasts: your own feeds"));
    const auto hint = translate ("Search the library and the queue");
    searchBox.setTextToShowWhenEmpty (hint, colourInkMuted);
    searchBox.setTitle (hint);
    list.setTitle (translate ("Library"));
    grid.setTitle (translate ("Library"));
    // Rows can hold finished texts of the old language, so they are built again, and the layout
    // follows because the tab widths come from the lengths of their texts.
    rebuild (true);
    resized();
    repaint();
}

void LibraryPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int top = std::min (h, 40);
    // The top line is shared out from the right edge, and each part takes no more than remains, so
    // a narrow panel gives empty parts and no negative widths. At 400 the folders button gets 352
    // to 392, radio 312 to 352 and podcasts 272 to 312, which leaves 272 for the tabs and the
    // search.
    int remaining = std::max (w, 0);

    const int foldersWidth = std::min (remaining, 48);
    foldersButton.setBounds (remaining - foldersWidth, 0, std::max (0, foldersWidth - 8), top);
    remaining -= foldersWidth;
    for (auto* b : { &radioButton, &podcastsButton })
    {
        if (! b->isVisible())
            continue; // hidden buttons leave their room to the search box
        const int bw = std::min (remaining, 40);
        b->setBounds (remaining - bw, 0, bw, top);
        remaining -= bw;
    }

    const int tabsX = std::min (remaining, 12);
    const int tabsWidth = std::min (tabs.preferredWidth(), remaining - tabsX);
    tabs.setBounds (tabsX, 0, tabsWidth, top);
    const int gap = std::min (remaining - tabsX - tabsWidth, 8);
    const int searchX = tabsX + tabsWidth + gap;
    searchBox.setBounds (searchX, (top - 28) / 2, std::max (0, remaining - searchX), 28);

    const int stripHeight = std::min (std::max (h - 40, 0), 32);
    // The tabs start at 12, and a visible view button keeps 44 pixels on the right; at 400 with
    // the button, 344 remain.
    int available = std::max (w - 12, 0) - (viewButton.isVisible() ? 44 : 0);
    available = std::max (available, 0);
    int wanted[4], sum = 0;
    for (int k = 0; k < 4; ++k)
    {
        wanted[k] = sectionTabs[k].textWidth() + 8;
        sum += wanted[k];
    }
    // The spare width is divided over the three gaps between four tabs: 344 less 320 gives 8 each.
    // If the tabs are too wide the result is negative and becomes 0.
    const int tabGap = juce::jlimit (0, 10, (available - sum) / 3);
    // Tabs that are too wide shrink in proportion to their texts: with 300 available for a sum of
    // 400, a tab of 120 gets 90.
    if (sum > available && sum > 0)
        for (auto& x : wanted)
            x = juce::roundToInt ((double) x * available / sum);
    // Rounding can make the shrunken widths add up to a little more than the space; counting down
    // what is left takes the excess from the last tabs.
    int x = 12, left = available;
    for (int k = 0; k < 4; ++k)
    {
        const int tw = std::min (wanted[k], left);
        sectionTabs[k].setBounds (x, 40, tw, stripHeight);
        x += tw;
        left -= tw;
        const int g = std::min (tabGap, left);
        x += g;
        left -= g;
    }

    const int viewWidth = std::min (w, 44);
    viewButton.setBounds (w - viewWidth, 40, std::max (0, viewWidth - 8), stripHeight);
    list.setBounds (0, 72, w, std::max (h - 72, 0));
    // Grid and list share one place, since only one of them is visible at a time.
    grid.setBounds (list.getBounds());
}

//==============================================================================
int LibraryPanel::effectiveView() const
{
    // Covers belong only to the top level of artists and albums; an opened item, a page or a
    // search is shown as a list, whatever view was chosen.
    if (foldersPage || radioPage || podcastsPage || artistOpen || albumOpen || searchBox.getText().trim().isNotEmpty())
        return 0;
    return section == 1 ? albumView : section == 0 ? artistView : 0;
}

// The stored choice, even while something else is open. It differs from effectiveView, which tells
// what is on the screen now.
int LibraryPanel::viewFor (int sectionNumber) const
{
    return sectionNumber == 1 ? albumView : sectionNumber == 0 ? artistView : 0;
}

void LibraryPanel::setView (int sectionNumber, int view)
{
    if (sectionNumber != 0 && sectionNumber != 1)
        return;
    // Must be read before the rebuild, which can replace both the content and the component that
    // scrolls.
    const double scroll = scrollProportion();
    // from one cover size to the other the first item of the top row stays in the top row
    int keepItem = -1;
    if (grid.isVisible())
    {
        const int viewY = grid.viewport.getViewPositionY();
        // Looks at the first item of each row of tiles and stops at the first row not wholly above
        // the view. With 4 columns and rows ending at 100, 200 and 300, a view at 250 gives item
        // 8. The step is at least 1, because with 0 columns the loop would not end.
        for (int i = 0; i < (int) grid.items.size() && keepItem < 0; i += std::max (1, grid.columns))
            if (grid.cellBounds (i).getBottom() > viewY)
                keepItem = i;
    }
    (sectionNumber == 1 ? albumView : artistView) = view;
    rebuild (false);
    // Keeping an item works only from grid to grid. Between list and grid the items lie
    // differently, so the proportion read before is used instead.
    if (keepItem >= 0 && grid.isVisible() && keepItem < (int) grid.items.size())
        grid.viewport.setViewPosition (0, grid.cellBounds (keepItem).getY() - 4);
    else
        setScroll (scroll);
    if (onViewChanged)
        onViewChanged();
}

void LibraryPanel::cycleView()
{
    if (section != 0 && section != 1)
        return;
    const int current = viewFor (section);
    setView (section, current == 0 ? 1 : current == 1 ? 2 : 0);
}

std::vector<CoverGrid::Item> LibraryPanel::gridItems() const
{
    const auto& lib = *library;
    std::vector<CoverGrid::Item> items;
    // Each row gives exactly one item, blank if its index is out of range, so an item's number in
    // the grid is also its row's number.
    items.reserve (rows.size());
    const auto tracksText = [] (int n) { return translateWith ("{n} tracks", { { "n", juce::String (n) } }); };
    for (const auto& row : rows)
    {
        CoverGrid::Item item;
        if (row.kind == album && row.index >= 0 && row.index < (int) lib.albums.size())
        {
            const auto& a = lib.albums[(size_t) row.index];
            item.title = albumTitleText (a);
            item.shortSubtitle = joinWithDot (artistText (a.artist, a.compilation),
                                              a.year > 0 ? juce::String (a.year) : juce::String());
            item.subtitle = joinWithDot (item.shortSubtitle, tracksText (a.trackCount));
            item.key = albumCoverKey (lib, a);
            if (a.firstTrack >= 0 && a.firstTrack < (int) lib.tracks.size())
                item.file = lib.tracks[(size_t) a.firstTrack].path;
        }
        else if (row.kind == artist && row.index >= 0 && row.index < (int) lib.artists.size())
        {
            const auto& ar = lib.artists[(size_t) row.index];
            item.title = artistText (ar.name, ar.compilation);
            item.shortSubtitle = translateWith ("{n} albums", { { "n", juce::String (ar.albumCount) } });
            item.subtitle = item.shortSubtitle + juce::String::fromUTF8 (" \xc2\xb7 ") + tracksText (ar.trackCount);
            // An artist has no picture of its own and borrows that of the first album. It also
            // uses that album's key, so both ask for the same cover.
            if (ar.firstAlbum >= 0 && ar.firstAlbum < (int) lib.albums.size())
            {
                const auto& a = lib.albums[(size_t) ar.firstAlbum];
                item.key = albumCoverKey (lib, a);
                if (a.firstTrack >= 0 && a.firstTrack < (int) lib.tracks.size())
                    item.file = lib.tracks[(size_t) a.firstTrack].path;
            }
        }
        items.push_back (std::move (item));
    }
    return items;
}

void LibraryPanel::updateViews()
{
    // The button is offered by page, not by the view shown, or it would vanish in list view and
    // there would be no way back to the covers.
    const bool offered = ! foldersPage && ! radioPage && ! podcastsPage && ! artistOpen && ! albumOpen
                         && searchBox.getText().trim().isEmpty() && (section == 0 || section == 1);
    viewButton.setVisible (offered);
    const int view = offered ? viewFor (section) : 0;
    viewButton.icon = view == 1 ? 34 : view == 2 ? 35 : 33;
    const auto viewName = view == 1 ? translate ("View: small covers")
                                    : view == 2 ? translate ("View: large covers") : translate ("View: list");
    viewButton.setIconName (viewName + ". " + translate ("Click for the next view"));
    viewButton.repaint();

    // Without rows the list is shown even if covers are chosen, because the text of the empty page
    // shows through it.
    const bool showGrid = effectiveView() != 0 && ! rows.empty();
    if (showGrid)
    {
        grid.setLargeTiles (effectiveView() == 2);
        grid.setItems (gridItems());
    }
    else if (! grid.items.empty())
        grid.setItems ({});
    grid.setVisible (showGrid);
    list.setVisible (! showGrid);
    // The view button may have appeared or gone, and the tabs and status strip depend on its room.
    resized();
}

//==============================================================================
void LibraryPanel::setScroll (double p)
{
    if (grid.isVisible())
    {
        grid.setScroll (p);
        return;
    }
    auto* viewport = list.getViewport();
    // The distance the content can move, negative if it is shorter than the view; the limit below
    // then keeps the position at 0. With 1000 of content in a view of 500 and p = 0.5, the
    // position becomes 250.
    const int range = viewport->getViewedComponent() != nullptr
                          ? viewport->getViewedComponent()->getHeight() - viewport->getViewHeight()
                          : 0;
    viewport->setViewPosition (0, std::max (0, (int) std::lround ((double) range * p)));
}

double LibraryPanel::scrollProportion() const
{
    if (grid.isVisible())
        return grid.scrollFraction();
    auto* viewport = list.getViewport();
    const int range = viewport->getViewedComponent() != nullptr
                          ? viewport->getViewedComponent()->getHeight() - viewport->getViewHeight()
                          : 0;
    // Content that fits has no position to report, and this also avoids a division by zero.
    if (range <= 0)
        return 0.0;
    return (double) viewport->getViewPositionY() / (double) range;
}

//==============================================================================
juce::String LibraryPanel::albumCoverKey (const core::LibraryIndex& index, const core::LibraryAlbum& a)
{
    // The line break keeps "AB" with "C" apart from "A" with "BC".
    auto key = a.artist + "\n" + a.title;
    // Compilations with the same artist and title text are told apart by the folder of their first
    // track, so they do not share a cover.
    if (a.compilation && a.firstTrack >= 0 && a.firstTrack < (int) index.tracks.size())
        key << "\n" << core::parentFolderText (index.tracks[(size_t) a.firstTrack].path);
    return key;
}

juce::Image LibraryPanel::coverFor (const core::LibraryAlbum& a)
{
    const auto key = albumCoverKey (*library, a);
    if (const auto found = covers.find (key); found != covers.end())
        return found->second;
    // The insertion comes first in the condition, so an album is marked as asked even if it has no
    // usable first track. Later repaints then neither look for a file nor start a second job while
    // the first is running.
    if (coversAsked.insert (key).second && a.firstTrack >= 0 && a.firstTrack < (int) library->tracks.size())
    {
        // When the cache is over its limit everything is dropped, and the rows ask again as they
        // are painted. The current key has to be put back after the clearing, or the next repaint
        // would start this job twice.
        if (covers.size() > (size_t) maxListCovers)
        {
            covers.clear();
            coversAsked.clear();
            coversAsked.insert (key);
        }
        ++coverJobsStarted;
        // The pool owns the job and deletes it when done. It receives the flag and a pointer that
        // turns null with the panel, so it can outlive this object.
        coverPool.addJob (new ListCoverJob (juce::File (library->tracks[(size_t) a.firstTrack].path), key, alive,
                                            juce::Component::SafePointer<LibraryPanel> (this)),
                          true);
    }
    return {};
}

} // namespace tavelin
