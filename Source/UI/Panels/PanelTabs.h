#pragma once

#include "Source/UI/Panels/TextTab.h"

#include <functional>

namespace tavelin
{

/** The QUEUE and LIBRARY tabs at the top of the queue and library panels. Each panel builds its own pair with its
    own tab marked; a click on the other tab asks the owner to switch panels. Message thread. */
class PanelTabs : public juce::Component
{
public:
    /** library: the pair belongs to the library panel, so its tab is the marked one. */
    explicit PanelTabs (bool library);

    /** Translated texts and tooltips, then the layout. */
    void updateTexts();

    /** Both tabs' text widths plus 30: what the layout needs. */
    int preferredWidth() const;

    void resized() override;

    /** false for the queue, true for the library; only called for the tab that is not the marked one. */
    std::function<void (bool)> onSelect;
    TextTab queueTab;
    TextTab libraryTab;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelTabs)
};

} // namespace tavelin
