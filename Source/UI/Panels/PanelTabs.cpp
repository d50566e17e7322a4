/*
 * Lays out two text tabs side by side and turns a click on the unmarked one into an onSelect call.
 * A click leaves both marks as the constructor set them; the switch is the owner's. Texts decide
 * the tab widths, so updateTexts ends with a layout.
 */
#include "PanelTabs.h"

#include "Source/Core/Settings/Translation.h"

#include <algorithm>

namespace tavelin
{

PanelTabs::PanelTabs (bool library)
{
    libraryTab.selected = library;
    queueTab.selected = ! library;
    queueTab.onClick = [this] {
        if (! queueTab.selected && onSelect)
            onSelect (false);
    };
    libraryTab.onClick = [this] {
        if (! libraryTab.selected && onSelect)
            onSelect (true);
    };
    addAndMakeVisible (queueTab);
    addAndMakeVisible (libraryTab);
    updateTexts();
}

void PanelTabs::updateTexts()
{
    queueTab.setTextAndTooltip (translate ("QUEUE"), translate ("The queue: what plays now and next"));
    libraryTab.setTextAndTooltip (translate ("LIBRARY"),
                                  translate ("The library: your music folders by artist, album and track"));
    resized();
}

int PanelTabs::preferredWidth() const
{
    // 30 is the layout's 8 extra pixels per tab plus the gap of 14, so at this width neither tab
    // is cut.
    return queueTab.textWidth() + libraryTab.textWidth() + 30;
}

void PanelTabs::resized()
{
    const int w = std::max (0, getWidth()), h = std::max (0, getHeight());
    const int queueWidth = std::min (w, queueTab.textWidth() + 8);
    queueTab.setBounds (0, 0, queueWidth, h);
    int left = w - queueWidth;
    const int gap = std::min (left, 14);
    left -= gap;
    libraryTab.setBounds (queueWidth + gap, 0, std::min (left, libraryTab.textWidth() + 8), h);
}

} // namespace tavelin
