// Drawing of the rows, the status strip and the empty page, the row tooltips, and the pointer and key input.
#include "LibraryPanel.h"

#include "Source/Core/Format/FormatTexts.h"
#include "Source/Core/Library/NetworkShares.h"
#include "Source/Core/Library/TextFolding.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/Icons.h"
#include "Source/UI/Theme/PanelPainters.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <limits>

namespace tavelin
{
namespace
{

// Turns the panel's rows into pixels, tooltips and actions. A row holds a kind and, for most
// kinds, an index into the list behind it, so painting, tooltips and titles look the item up again
// and check the index first. The list box calls paintListBoxItem to draw and sends clicks and keys
// to thin handlers, which hand plain coordinates or modifiers to clickRow, doubleClickRow and
// returnOnRow; these end in performAction or the row menu. The column widths used for drawing and
// the x limits used for clicks are separate numbers that must change together. Paint adds the
// status strip and, when there are no rows, the explanation of the empty page.
const juce::Colour titleColour { 0xFFEEF2F8 };
const juce::Colour dimColour { 0xFF8497B8 };
const juce::Colour subtitleColour { 0xFFB4C0D6 };
const juce::Colour quietColour { 0xFF6B7DA0 };
const juce::Colour unavailableColour { 0xFF5E6F90 };
const juce::Colour selectedColour { 0xFF121B31 };
const juce::Colour headingLineColour { 0xFF24304D };
const juce::Colour placeholderColour { 0xFF1A2540 };

juce::String countText (const char* key, int n)
{
    return translateWith (key, { { "n", juce::String (n) } });
}

int textWidthOf (const juce::Font& font, const juce::String& text)
{
    // Rounding up makes 100.2 pixels count as 101, so a text that passes a "<= width" test is not
    // a fraction too wide.
    return (int) std::ceil (font.getStringWidthFloat (text));
}

} // namespace

// The icon is 16 by 16 whatever the size of the area, which only decides where the centre lies.
// The left column (8, 6, 26, 36) has its centre at (21, 24), so the icon starts at (13, 16).
void LibraryPanel::drawIconCentred (juce::Graphics& g, int icon, juce::Rectangle<int> area, juce::Colour colour) const
{
    const auto c = area.toFloat().getCentre();
    drawIcon (g, icon, juce::Rectangle<float> (c.x - 8.0f, c.y - 8.0f, 16.0f, 16.0f), colour);
}

bool LibraryPanel::isFavourite (const Row& row) const
{
    // The set holds keys made by pathKey, so the path has to go through the same function before
    // the lookup. A row for which rowFavourite gives nothing counts as no favourite.
    const auto fav = rowFavourite (row);
    return fav && favourites.paths.count (core::pathKey (fav->path)) > 0;
}

//==============================================================================
juce::String LibraryPanel::rowTitle (const Row& row) const
{
    const auto& lib = *library;
    // Both ends are tested because an index can be negative or past the end of its list. Each case
    // below that indexes a list asks this first, and a failed test gives an empty title instead of
    // a read out of bounds.
    const auto in = [&row] (size_t n) { return row.index >= 0 && row.index < (int) n; };
    switch (row.kind)
    {
        case artist:
            return in (lib.artists.size()) ? artistText (lib.artists[(size_t) row.index].name,
                                                          lib.artists[(size_t) row.index].compilation)
                                           : juce::String();
        case album: return in (lib.albums.size()) ? albumTitleText (lib.albums[(size_t) row.index]) : juce::String();
        case track: return in (lib.tracks.size()) ? lib.tracks[(size_t) row.index].title : juce::String();
        case favourite: return in (favourites.items.size()) ? favourites.items[(size_t) row.index].title : juce::String();
        case queueEntry:
            return in ((size_t) queue.entries.size()) ? queue.entries.getReference (row.index).title : juce::String();
        case folder: return in ((size_t) folders.size()) ? folders[row.index] : juce::String();
        case station: return in (stations.size()) ? stations[(size_t) row.index].first : juce::String();
        case podcast: return in (podcasts.size()) ? podcasts[(size_t) row.index].title : juce::String();
        case episode:
        {
            // An episode's index counts within the podcast now shown, not over all podcasts, so
            // without a shown podcast there is no title.
            const auto* p = shownPodcast();
            return p != nullptr && in (p->episodes.size()) ? p->episodes[(size_t) row.index].title : juce::String();
        }
        default: return row.text;
    }
}

juce::String LibraryPanel::emptyPageText() const
{
    // The order of the tests decides which reason is named. A search comes first, since it can
    // empty a page that otherwise has rows; the text is trimmed so that spaces alone do not count
    // as a search.
    if (searchBox.getText().trim().isNotEmpty())
        return translate ("Nothing found");
    // Favourites are asked before the library's state, because neither a running read nor a
    // missing folder explains an empty list of stars.
    if (section == 3)
        return translate ("No favourites yet: click the star of a track to keep it here.");
    if (reading)
        return translate ("Reading the library...");
    if (folders.isEmpty())
        return translate ("Add a folder with your music (the folder button above).\n"
                          "TAVELIN reads it in the background and lists it by artist, album and track.");
    if (hiddenCount <= 0)
        return translate ("No music found in the library folders.");
    // Reached only when there are folders, nothing is being read and at least one item is hidden.
    return translate ("Everything here is hidden. The folder button above brings the hidden items back.");
}

juce::Rectangle<int> LibraryPanel::statusStripBounds() const
{
    // The strip takes what the tabs leave on their line, so it is right only after resized has
    // placed the tabs and the view button. With the fourth tab ending at 300 and the view button
    // at 356, it runs from 308 to 354, 46 pixels wide.
    const int x = sectionTabs[3].getRight() + 8;
    const int right = viewButton.isVisible() ? viewButton.getX() - 2 : getWidth() - 16;
    // In a small panel the differences turn negative; the limits make the strip empty instead, and
    // paint then skips it.
    return { x, 40, std::max (0, right - x), std::max (0, std::min (getHeight() - 40, 32)) };
}

juce::String LibraryPanel::statusText (int width) const
{
    return statusLines (width).first;
}

juce::String LibraryPanel::statusNote (int width) const
{
    return statusLines (width).second;
}

// The first text is the count, the second the note for the line below it. Both are measured in the
// font that paint uses, so a change of font has to be made in both places. While the library is
// being read nothing is put in the note.
std::pair<juce::String, juce::String> LibraryPanel::statusLines (int width) const
{
    const auto font = themeFont (12.0f, ThemeFont::regular);
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    juce::String text = reading ? countText ("Reading: {n} files", filesRead)
                                : countText ("{n} tracks", (int) library->tracks.size());
    juce::StringArray leftOut;
    if (! reading)
    {
        // what the count leaves out, as far as the strip holds it
        auto longer = text;
        for (const auto& [key, n] : { std::pair { "{n} hidden", hiddenCount }, { "{n} unreadable names", unreadableNames } })
        {
            if (n <= 0)
                continue;
            const auto next = longer + dot + countText (key, n);
            // Once one part has been left out, the later ones follow it even if they would fit,
            // which keeps their order. If "120 tracks · 3 hidden" is too wide, "3 hidden" and "2
            // unreadable names" both go to the note.
            if (! leftOut.isEmpty() || textWidthOf (font, next) > width)
                leftOut.add (countText (key, n));
            else
                longer = next;
        }
        if (longer != text)
            text = longer;
    }

    // a narrow strip says the rest on the line below the count, as far as it holds it
    juce::String note;
    for (const auto& part : leftOut)
    {
        const auto next = note.isEmpty() ? part : note + dot + part;
        // Stops at the first part that does not fit instead of trying the next, so the note is cut
        // at its end and has no gap in the middle.
        if (textWidthOf (font, next) > width)
            break;
        note = next;
    }

    if (textWidthOf (font, text) <= width)
        return { text, note };
    // The last resort is the bare number: "1234 tracks" becomes "1234", and during a read
    // "1234...". If even that is too wide the text stays empty, because a number cut short would
    // read as a different count.
    text = juce::String (reading ? filesRead : (int) library->tracks.size()) + (reading ? "..." : "");
    return { textWidthOf (font, text) <= width ? text : juce::String(), note };
}

juce::String LibraryPanel::statusTooltip() const
{
    // Without hidden or unreadable items the strip's count leaves nothing out, so there is nothing
    // to add in a tooltip.
    if (reading || (hiddenCount <= 0 && unreadableNames <= 0))
        return {};
    // With the largest possible width every part fits on the first line and the note stays empty,
    // so the first text alone is the whole count.
    return statusText (std::numeric_limits<int>::max());
}

juce::String LibraryPanel::getTooltip()
{
    // the whole count, also where the strip shows only part of it
    return statusStripBounds().contains (getMouseXYRelative()) ? statusTooltip() : juce::String();
}

juce::String LibraryPanel::stationSubtitle (const juce::String& status, const juce::String& link, int width)
{
    const auto font = themeFont (12.0f, ThemeFont::regular);
    const auto full = joinWithDot (status, link);
    // With one of the two texts missing there is nothing to weigh against the other, so the text
    // is returned uncut and may be wider than the width.
    if (status.isEmpty() || link.isEmpty() || textWidthOf (font, full) <= width)
        return full;
    // a failure's text is what the row is read for: the link gives way, not "(404)"
    const auto cut = [&] (int n) { return joinWithDot (status, link.substring (0, n) + juce::String::fromUTF8 ("\xe2\x80\xa6")); };
    // Stays -1 when not even the status with a bare ellipsis fits.
    int fits = -1;
    // A binary search for the longest beginning of the link that still fits, which relies on the
    // text growing wider with each character. The upper end is length - 1 because the whole link
    // has already failed. For a link of 20 characters of which 11 fit, it tries 9 (fits), 14 (too
    // wide), 11 (fits) and 12 (too wide), and keeps 11.
    for (int low = 0, high = link.length() - 1; low <= high;)
    {
        const int middle = (low + high) / 2;
        if (textWidthOf (font, cut (middle)) <= width)
        {
            fits = middle;
            low = middle + 1;
        }
        else
            high = middle - 1;
    }
    // At least one character of the link must remain; an ellipsis alone would say nothing, so the
    // status then stands by itself. The status is not shortened here, even if it is wider than the
    // row.
    return fits >= 1 ? cut (fits) : status;
}

void LibraryPanel::paint (juce::Graphics& g)
{
    paintPanelBackground (g, getLocalBounds().toFloat());

    const auto strip = statusStripBounds();
    if (! strip.isEmpty())
    {
        g.setFont (themeFont (12.0f, ThemeFont::regular));
        g.setColour (dimColour);
        // Both texts come already fitted to this width, which is why they are drawn below without
        // an ellipsis.
        const auto [line, note] = statusLines (strip.getWidth());
        if (note.isEmpty())
        {
            g.drawText (line, strip, juce::Justification::centredRight, false);
        }
        else
        {
            // The count sits at the bottom of the upper half and the note at the top of the lower
            // half, so the two lines meet in the middle of the strip.
            auto lines = strip;
            g.drawText (line, lines.removeFromTop (strip.getHeight() / 2), juce::Justification::bottomRight, false);
            g.drawText (note, lines, juce::Justification::topRight, false);
        }
    }

    // The text is drawn on the panel itself and shows through the list, whose background is
    // transparent.
    if (rows.empty())
    {
        g.setFont (themeFont (13.0f, ThemeFont::regular));
        g.setColour (dimColour);
        // Up to four lines are allowed, and the scale of 1.0 keeps the letters from being squeezed
        // together to fit.
        g.drawFittedText (emptyPageText(), 24, 84, std::max (0, getWidth() - 48), std::max (0, getHeight() - 96),
                          juce::Justification::centred, 4, 1.0f);
    }
}

//==============================================================================
void LibraryPanel::paintAlbumCover (juce::Graphics& g, const core::LibraryAlbum& a, int h)
{
    // The inner height leaves 6 pixels above and below. In a row of 48 it is 36, so the cover
    // starts at y = 6 and fills it exactly; in a taller row the cover is centred.
    const float ih = (float) (h - 12);
    const juce::Rectangle<float> box (16.0f, 6.0f + (ih - 36.0f) / 2.0f, 36.0f, 36.0f);
    // This can start the reading of the cover and return an invalid image at once. The letter
    // below is then drawn, and the list is repainted when the picture arrives.
    const auto cover = coverFor (a);
    juce::Path clip;
    clip.addRoundedRectangle (box, 4.0f);
    if (cover.isValid())
    {
        // The clip that rounds the corners must end with this block; without the saved state the
        // row's title, drawn later with the same context, would be cut to the cover's shape.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (clip);
        g.drawImage (cover, box, juce::RectanglePlacement::fillDestination);
        return;
    }
    g.setColour (placeholderColour);
    g.fillPath (clip);
    g.setColour (quietColour);
    g.setFont (themeFont (15.0f, ThemeFont::medium));
    g.drawText (CoverGrid::placeholderLetter (albumTitleText (a)), box, juce::Justification::centred, false);
}

const core::LibraryTrack* LibraryPanel::libraryTrackOf (const Row& row) const
{
    // Favourites and queue entries give null even if their file is in the library, so the cloud
    // sign and the library's own availability mark appear on track rows only. The pointer leads
    // into the current library and must not be kept after that is replaced.
    if (row.kind == track && row.index >= 0 && row.index < (int) library->tracks.size())
        return &library->tracks[(size_t) row.index];
    return nullptr;
}

juce::String LibraryPanel::trackSubtitle (const Row& row) const
{
    const auto fav = rowFavourite (row);
    auto subtitle = fav ? joinWithDot (fav->artist, fav->album) : juce::String();
    const auto* libTrack = libraryTrackOf (row);
    // Each notice is put in front of what is already there, so the one added last is read first: a
    // file not available now that is also in the cloud shows that notice, then the cloud, then
    // artist and album.
    if (libTrack != nullptr && libTrack->cloud)
        subtitle = joinWithDot (translate ("In the cloud"), subtitle);
    // The row's own mark comes before the library's, so only one of the two notices appears.
    if (row.unavailable)
        subtitle = joinWithDot (translate ("File not found"), subtitle);
    else if (libTrack != nullptr && libTrack->unavailable)
        subtitle = joinWithDot (translate ("Not available now"), subtitle);
    return subtitle;
}

void LibraryPanel::paintTrackLike (juce::Graphics& g, const Row& row, int textX, int textW, int h)
{
    const int ih = h - 12, half = ih / 2;
    const auto fav = rowFavourite (row);
    const auto* libTrack = libraryTrackOf (row);
    // The cloud sign and the duration narrow the title only, since they stand on the upper line;
    // the subtitle keeps the full width. With textX 42 and textW 300 the cloud moves the right
    // edge from 342 to 318, the duration fills 266 to 318, and the title gets 224 pixels, ending
    // at 266.
    int titleW = textW;
    int rightEdge = textX + textW;
    if (libTrack != nullptr && libTrack->cloud)
    {
        rightEdge -= 24;
        titleW -= 24;
        drawIconCentred (g, 38, { rightEdge, 6, 24, half }, quietColour);
    }
    // A length of zero or less counts as unknown: nothing is drawn and the title keeps the 52
    // pixels.
    if (fav && fav->seconds > 0.0)
    {
        g.setFont (themeFont (12.0f, ThemeFont::regular));
        g.setColour (dimColour);
        g.drawText (core::formatDuration (fav->seconds), rightEdge - 52, 6, 52, half,
                    juce::Justification::centredRight, false);
        titleW -= 52;
    }
    const bool dim = row.unavailable || (libTrack != nullptr && libTrack->unavailable);
    g.setFont (themeFont (13.0f, ThemeFont::regular));
    g.setColour (dim ? unavailableColour : titleColour);
    g.drawText (rowTitle (row), textX, 6, std::max (0, titleW), half, juce::Justification::centredLeft, true);
    g.setFont (themeFont (12.0f, ThemeFont::regular));
    g.setColour (row.unavailable ? unavailableColour : subtitleColour);
    g.drawText (trackSubtitle (row), textX, 6 + half, std::max (0, textW), ih - half, juce::Justification::centredLeft,
                true);
}

void LibraryPanel::paintListBoxItem (int rowNumber, juce::Graphics& g, int w, int h, bool selected)
{
    // The list box may ask for rows beyond the end of the model, so the number has to be tested
    // before it is used.
    if (rowNumber < 0 || rowNumber >= (int) rows.size())
        return;
    const Row row = rows[(size_t) rowNumber];
    const auto& lib = *library;
    const auto accent = shownAccent();

    // Returns before the selection is drawn, so a heading does not look selected. Its text takes
    // the lower two thirds of the row, 16 to 48 in a row of 48, which sets it nearer to the rows
    // it heads.
    if (row.kind == heading)
    {
        g.setFont (themeFont (11.0f, ThemeFont::semiBold).withExtraKerningFactor (0.12f));
        g.setColour (dimColour);
        g.drawText (row.text, 16, h / 3, std::max (0, w - 32), h - h / 3, juce::Justification::centredLeft, true);
        g.setColour (headingLineColour);
        g.fillRect (16, h - 1, std::max (0, w - 32), 1);
        return;
    }
    if (selected)
    {
        g.setColour (selectedColour);
        g.fillRect (0, 0, w, h);
    }

    // right-hand signs, from the right edge of the inner area leftwards
    const int ih = h - 12, half = ih / 2;
    // Starts at w - 8. Columns of 26, 32 and 32 then begin at w - 34, w - 66 and w - 98, the same
    // limits that clickRow and doubleClickRow test.
    int right = 8 + std::max (0, w - 16);
    // Each call moves the right edge before drawing, so the signs must be asked for from right to
    // left. What remains in "right" afterwards is the end of the text.
    const auto sign = [&] (int width, int icon, juce::Colour colour) {
        right -= width;
        drawIconCentred (g, icon, { right, 6, width, ih }, colour);
    };
    // Relies on the order of the row kinds: openHeader, artist, album, track, favourite and
    // queueEntry must stay ahead of the kinds handled below.
    if (row.kind <= queueEntry)
    {
        sign (26, 18, quietColour);
        if (! row.unavailable && row.kind != queueEntry)
            sign (32, 28, subtitleColour);
        if (row.kind == openHeader || row.kind == artist || row.kind == album)
            sign (32, 0, subtitleColour);
    }
    else if (row.kind == folder)
        sign (32, 13, subtitleColour);
    else if (row.kind == station || row.kind == podcast)
    {
        sign (26, 18, quietColour);
        sign (32, 13, subtitleColour);
    }
    else if (row.kind == episode)
    {
        sign (26, 18, quietColour);
        sign (32, 28, subtitleColour);
    }

    // left-hand sign
    const juce::Rectangle<int> leftColumn (8, 6, 26, ih);
    // The text starts at 42, which is also the limit below which clickRow takes a click as one on
    // the star.
    int textX = 8 + 26 + 6;
    const auto* p = shownPodcast();
    // Feed and key must both match, so an equal key in another feed does not light up. The result
    // is kept because the sign and the title both depend on it.
    const bool episodePlays = row.kind == episode && p != nullptr && row.index >= 0
                              && row.index < (int) p->episodes.size() && playingFeed == p->feed
                              && playingEpisode == p->episodes[(size_t) row.index].key;
    switch (row.kind)
    {
        case openHeader: drawIconCentred (g, 31, leftColumn, subtitleColour); break;
        case track:
        case favourite:
        case queueEntry:
        {
            const bool fav = isFavourite (row);
            drawIconCentred (g, fav ? 30 : 29, leftColumn, fav ? accent : quietColour);
            break;
        }
        case folder: drawIconCentred (g, 32, leftColumn, shownAccentSoft()); break;
        case command:
        {
            // For a command row the index is the number of the command and not a place in a list,
            // so it is compared and never used to look anything up.
            const int icon = row.index == rescanFolders || row.index == refreshAllPodcasts || row.index == refreshPodcast
                                 ? 5
                                 : row.index == restoreHidden ? 31 : 28;
            drawIconCentred (g, icon, leftColumn, accent);
            break;
        }
        case station:
        {
            // Stations are told apart by their link, the second of the pair, so two with the same
            // name do not both appear to play.
            const bool plays = row.index >= 0 && row.index < (int) stations.size()
                               && stations[(size_t) row.index].second == playingStation;
            drawIconCentred (g, 36, leftColumn, plays ? accent : quietColour);
            break;
        }
        case podcast:
        {
            const bool fresh = row.index >= 0 && row.index < (int) podcasts.size()
                               && podcasts[(size_t) row.index].unplayedCount() >= 1;
            drawIconCentred (g, 37, leftColumn, fresh ? accent : quietColour);
            break;
        }
        case episode:
        {
            const bool played = p != nullptr && row.index >= 0 && row.index < (int) p->episodes.size()
                                && p->episodes[(size_t) row.index].played;
            // Playing comes before played: an episode heard once and started again shows the
            // accent.
            drawIconCentred (g, 37, leftColumn, episodePlays ? accent : played ? unavailableColour : quietColour);
            break;
        }
        // An artist has no sign on the left, so the text moves out to 16.
        case artist: textX = 8 + 8; break;
        case album:
            if (row.index >= 0 && row.index < (int) lib.albums.size())
                paintAlbumCover (g, lib.albums[(size_t) row.index], h);
            // The cover ends at 16 + 36 = 52, and the text starts 10 pixels after it. This holds
            // for a placeholder too, so titles stay aligned.
            textX = 8 + 44 + 10;
            break;
        default: break;
    }
    // Can be worked out only now, when the signs have fixed the right edge and the kind has fixed
    // the left one.
    const int textW = std::max (0, right - textX);

    // title and subtitle
    const auto titleFont = themeFont (13.0f, ThemeFont::regular);
    const auto subFont = themeFont (12.0f, ThemeFont::regular);
    // The lower line takes ih - half, so an odd inner height loses no pixel: 37 is split into 18
    // and 19.
    const auto drawTwo = [&] (const juce::String& title, juce::Colour titleC, const juce::Font& tf,
                              const juce::String& sub, juce::Colour subC) {
        g.setFont (tf);
        g.setColour (titleC);
        g.drawText (title, textX, 6, textW, half, juce::Justification::centredLeft, true);
        g.setFont (subFont);
        g.setColour (subC);
        g.drawText (sub, textX, 6 + half, textW, ih - half, juce::Justification::centredLeft, true);
    };
    const auto subC = row.unavailable ? unavailableColour : subtitleColour;
    switch (row.kind)
    {
        case openHeader:
            drawTwo (row.text, accent, themeFont (13.0f, ThemeFont::medium), translate ("Back"), subC);
            break;
        case artist:
            if (row.index >= 0 && row.index < (int) lib.artists.size())
            {
                const auto& a = lib.artists[(size_t) row.index];
                drawTwo (rowTitle (row), titleColour, titleFont,
                         joinWithDot (countText ("{n} albums", a.albumCount), countText ("{n} tracks", a.trackCount)),
                         subC);
            }
            break;
        case album:
            if (row.index >= 0 && row.index < (int) lib.albums.size())
            {
                const auto& a = lib.albums[(size_t) row.index];
                // Inside an opened artist the name would be the same on each album, so it is left
                // out, as is a year of zero or less. The line is then "1999 · 12 tracks" instead
                // of the artist's name followed by both.
                const auto first = joinWithDot (artistOpen ? juce::String() : artistText (a.artist, a.compilation),
                                                a.year > 0 ? juce::String (a.year) : juce::String());
                drawTwo (rowTitle (row), titleColour, titleFont,
                         joinWithDot (first, countText ("{n} tracks", a.trackCount)), subC);
            }
            break;
        case track:
        case favourite:
        case queueEntry: paintTrackLike (g, row, textX, textW, h); break;
        case folder:
            if (row.index >= 0 && row.index < folders.size())
            {
                const auto& text = folders[row.index];
                auto trimmed = text;
                // Separators at the end have to go first, or the part after the last one would be
                // empty. "D:\Music\" becomes "D:\Music" and then "Music"; with no separator in the
                // text, the whole of it is kept.
                while (trimmed.endsWithChar ('/') || trimmed.endsWithChar ('\\'))
                    trimmed = trimmed.dropLastCharacters (1);
                auto name = trimmed.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
                // A path made of separators only, such as "/", has no last part and is shown as it
                // stands.
                if (name.isEmpty())
                    name = text;
                juce::String status;
                if (! row.unavailable)
                    status = countText ("{n} tracks", row.index < (int) folderTrackCounts.size()
                                                          ? folderTrackCounts[(size_t) row.index]
                                                          : 0);
                else
                    status = translate (core::pathKind (text) == 1 ? "Share not available now" : "Not found now");
                drawTwo (name, row.unavailable ? unavailableColour : titleColour, titleFont, joinWithDot (status, text),
                         subC);
            }
            break;
        case command:
            g.setFont (themeFont (13.0f, ThemeFont::medium));
            g.setColour (accent);
            g.drawText (row.text, textX, 6, textW, ih, juce::Justification::centredLeft, true);
            break;
        case station:
            if (row.index >= 0 && row.index < (int) stations.size())
            {
                const auto& s = stations[(size_t) row.index];
                const bool plays = s.second == playingStation;
                // Only the playing station has a status to show, so only there is the link
                // shortened to make room for it.
                drawTwo (rowTitle (row), plays ? accent : titleColour, titleFont,
                         plays ? stationSubtitle (stationStatus, s.second, textW) : s.second, subC);
            }
            break;
        case podcast:
            if (row.index >= 0 && row.index < (int) podcasts.size())
            {
                const auto& pc = podcasts[(size_t) row.index];
                const auto readingText = readingFeeds.count (pc.feed) > 0 ? translate ("Reading the feed...")
                                                                          : juce::String();
                juce::String episodes;
                // An empty podcast has two meanings, told apart by its reading time: below 1 it
                // has not been read, otherwise the feed had no episodes.
                if (pc.episodes.empty())
                    episodes = translate (pc.read < 1 ? "Not read yet" : "No episodes");
                else
                {
                    episodes = countText ("{n} episodes", (int) pc.episodes.size());
                    if (const int fresh = pc.unplayedCount(); fresh > 0)
                        episodes << juce::String::fromUTF8 (" \xc2\xb7 ") << countText ("{n} new", fresh);
                }
                drawTwo (rowTitle (row), titleColour, titleFont,
                         joinWithDot (joinWithDot (readingText, pc.author), episodes), subC);
            }
            break;
        case episode:
            if (p != nullptr && row.index >= 0 && row.index < (int) p->episodes.size())
            {
                const auto& e = p->episodes[(size_t) row.index];
                // The date counts milliseconds since 1970 and is shown in the computer's time
                // zone; a value below 1 stands for no date and is left out.
                const auto date = e.date >= 1 ? juce::Time (e.date).formatted ("%Y-%m-%d") : juce::String();
                const auto length = e.seconds > 0.0 ? core::formatDuration (e.seconds) : juce::String();
                juce::String state;
                // Played is tested first, so a position left over in a finished episode does not
                // bring back "Stopped at".
                if (e.played)
                    state = translate ("Played");
                else if (e.position > 0.0)
                    state = translateWith ("Stopped at {t}", { { "t", core::formatDuration (e.position) } });
                else
                    state = translate ("New");
                drawTwo (rowTitle (row), episodePlays ? accent : e.played ? dimColour : titleColour, titleFont,
                         joinWithDot (joinWithDot (date, length), state), subC);
            }
            break;
        default: break;
    }
}

//==============================================================================
juce::String LibraryPanel::getTooltipForRow (int rowNumber)
{
    if (rowNumber < 0 || rowNumber >= (int) rows.size())
        return {};
    const auto& row = rows[(size_t) rowNumber];
    const auto in = [&row] (size_t n) { return row.index >= 0 && row.index < (int) n; };
    switch (row.kind)
    {
        case track:
            // A track that is not in the cloud leaves the switch and gets the common tooltip at
            // the end.
            if (in (library->tracks.size()) && library->tracks[(size_t) row.index].cloud)
                return library->tracks[(size_t) row.index].path + "\n"
                       + translate ("Only in the cloud: playing it downloads it. Its tags and length are read once it "
                                    "is on this computer");
            break;
        case folder:
            if (in ((size_t) folders.size()))
                return folders[row.index] + "\n"
                       + translate ("The cross takes the folder out of the library (the files stay on the disk)");
            return {};
        case station:
            if (in (stations.size()))
                return stations[(size_t) row.index].second + "\n"
                       + translate ("Double click or Enter plays the station; the cross takes it out of your list");
            return {};
        case podcast:
            if (in (podcasts.size()))
                return podcasts[(size_t) row.index].feed + "\n"
                       + translate ("Double click or Enter opens the episodes; the cross takes the podcast out of "
                                    "your list");
            return {};
        case episode:
            if (const auto* p = shownPodcast(); p != nullptr && in (p->episodes.size()))
                return p->episodes[(size_t) row.index].about + "\n"
                       + translate ("Double click or Enter plays the episode; the plus sign adds it to the queue");
            return {};
        case artist:
        case album: return translate ("Double click or Enter opens it; the signs on the right play it or add it to the queue");
        default: break;
    }
    // The common tooltip of title, artist and path, with no blank line where the artist is
    // missing. A row without an entry of this sort gets no tooltip.
    if (const auto fav = rowFavourite (row))
    {
        auto text = fav->title;
        if (fav->artist.isNotEmpty())
            text << "\n" << fav->artist;
        return text + "\n" + fav->path;
    }
    return {};
}

//==============================================================================
void LibraryPanel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    // The event is measured from the component that was clicked, so x is converted to the list's
    // coordinates before it is compared with the columns.
    clickRow (row, e.getEventRelativeTo (&list).x, list.getVisibleRowWidth(), e.mods.isPopupMenu());
}

// Finds the sign under x from the same columns that paintListBoxItem draws. In a row 400 wide the
// menu starts at 366, the next sign at 334 and the play sign at 302. A click on the text of a
// track, album or station does nothing here; opening or playing it takes a double click.
void LibraryPanel::clickRow (int rowNumber, int x, int w, bool popup)
{
    if (rowNumber < 0 || rowNumber >= (int) rows.size())
        return;
    // Copied, so that nothing below holds a reference into the rows while an action runs.
    const int kind = rows[(size_t) rowNumber].kind;
    if (kind == heading)
        return;
    // The right button opens the menu wherever it is pressed in the row, so it is handled before x
    // is looked at.
    if (popup)
    {
        showRowMenu (rowNumber);
        return;
    }
    const auto act = [this, rowNumber] (RowAction a) { performAction (rowNumber, a); };
    switch (kind)
    {
        case folder:
            if (x >= w - 40)
                act (RowAction::remove);
            return;
        case command: act (RowAction::activate); return;
        case station:
        case podcast:
            if (x >= w - 34)
                showRowMenu (rowNumber);
            else if (x >= w - 66)
                act (RowAction::remove);
            return;
        case episode:
            if (x >= w - 34)
                showRowMenu (rowNumber);
            else if (x >= w - 66)
                act (RowAction::addToQueue);
            return;
        default: break;
    }
    // openHeader to queueEntry
    if (x >= w - 34)
        showRowMenu (rowNumber);
    else if (x < 42 && (kind == track || kind == favourite || kind == queueEntry))
        act (RowAction::toggleFavourite);
    else if (x < 42 && kind == openHeader)
        act (RowAction::activate);
    else if (x >= w - 66 && kind <= favourite)
        act (RowAction::addToQueue);
    else if (x >= w - 98 && x < w - 66 && (kind == openHeader || kind == artist || kind == album))
        act (RowAction::play);
}

void LibraryPanel::listBoxItemDoubleClicked (int row, const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    doubleClickRow (row, e.getEventRelativeTo (&list).x, list.getVisibleRowWidth());
}

// Activates only where the row has no sign, so a quick second click on the star, plus or cross
// does not also open or play the row. In a row 400 wide a track reacts from 42 to 333 and a queue
// entry, which has only the menu sign, to 365. Folders, commands and headings do nothing here; a
// command has already run on the single click.
void LibraryPanel::doubleClickRow (int rowNumber, int x, int w)
{
    if (rowNumber < 0 || rowNumber >= (int) rows.size())
        return;
    const int kind = rows[(size_t) rowNumber].kind;
    bool activate = false;
    switch (kind)
    {
        case station:
        case podcast:
        case episode: activate = x < w - 66; break;
        case openHeader:
        case artist:
        case album: activate = x < w - 98; break;
        case track:
        case favourite: activate = x >= 42 && x < w - 66; break;
        case queueEntry: activate = x >= 42 && x < w - 34; break;
        default: break;
    }
    if (activate)
        performAction (rowNumber, RowAction::activate);
}

void LibraryPanel::returnKeyPressed (int lastRowSelected)
{
    returnOnRow (lastRowSelected, juce::ModifierKeys::getCurrentModifiers());
}

void LibraryPanel::returnOnRow (int row, juce::ModifierKeys mods)
{
    // Shift is asked first, so Shift and Ctrl together add to the queue instead of playing.
    if (mods.isShiftDown())
        performAction (row, RowAction::addToQueue);
    else if (mods.isCtrlDown())
        performAction (row, RowAction::play);
    else
        performAction (row, RowAction::activate);
}

void LibraryPanel::deleteKeyPressed (int rowNumber)
{
    if (rowNumber < 0 || rowNumber >= (int) rows.size())
        return;
    const int kind = rows[(size_t) rowNumber].kind;
    // Delete on a favourite takes its star away through the same action as a click on it. Queue
    // entries, podcasts and episodes are in neither branch, so the key leaves them alone.
    if (kind == favourite)
        performAction (rowNumber, RowAction::toggleFavourite);
    else if (kind == artist || kind == album || kind == track || kind == folder || kind == station)
        removeRowAndKeepSelection (rowNumber, RowAction::remove);
}

void LibraryPanel::removeRowAndKeepSelection (int rowNumber, RowAction action)
{
    // The action runs first and the number of rows is read again afterwards, since the list may
    // have become shorter. With row 2 of five gone, the row that moved up to 2 is selected; with
    // the last row, 4, gone, row 3 is.
    performAction (rowNumber, action);
    if (! rows.empty())
        list.selectRow (std::min (rowNumber, (int) rows.size() - 1));
}

bool LibraryPanel::keyPressed (const juce::KeyPress& key)
{
    if (! key.isKeyCode (juce::KeyPress::backspaceKey))
        return false;
    const auto mods = key.getModifiers();
    // Returning false leaves the key to others. In the search box Backspace has to delete a
    // character, and the test includes the box's children, one of which may hold the focus.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || searchBox.hasKeyboardFocus (true))
        return false;
    // Backspace is used up only if there is something to go back from; otherwise it passes on to
    // the parent components.
    const bool somethingOpen = albumOpen || artistOpen || (podcastsPage && openPodcast >= 0)
                               || searchBox.getText().isNotEmpty();
    if (! somethingOpen)
        return false;
    goBack();
    return true;
}

int LibraryPanel::getNumRows()
{
    return (int) rows.size();
}

} // namespace tavelin
