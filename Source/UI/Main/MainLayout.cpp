/*
 * Turns the owner's size, the window's form and the chosen panels into visibility and bounds for
 * the main component's children. resized() derives the form from the height and the full-screen
 * flag, and a form that differs from the last one sets off modeChanged before anything is placed.
 * The two mode switches therefore place nothing themselves: they change the flag or the size and
 * let the owner's resized lead back here, as the fade and the deck do when they want a relayout.
 */
#include "Source/UI/Main/MainLayout.h"

#include "Source/UI/Chrome/StageBar.h"
#include "Source/UI/Chrome/TransportBar.h"
#include "Source/UI/Scenes/SceneArea.h"

#include <algorithm>

namespace tavelin
{

namespace
{
constexpr int headerHeight = 44;
constexpr int lowestEqualizerHeight = 300;

bool hasArea (juce::Rectangle<int> r)
{
    return r.getWidth() > 0 && r.getHeight() > 0;
}
} // namespace

// Members are initialised in the header's order, so fade and deck read v before views moves it
// away. Their hooks are set in the body, when mode, views and lastMode exist.
MainLayout::MainLayout (MainLayoutViews v, MainLayoutState s, core::AppSettings& appSettings)
    : fade (v.owner, v.header, v.sceneArea, v.stageBar, v.transport, appSettings),
      deck (v.glassDeck, GlassDeckViews { v.owner, v.header, v.sceneArea, v.transport, v.queuePanel, v.libraryPanel,
                                          v.eqPanel, v.sceneSettingsCard }),
      views (std::move (v)), state (s), settings (appSettings)
{
    fade.layoutMode = [this] { return lastMode; };
    fade.isFullScreen = [this] { return mode.isFullScreen(); };
    fade.relayout = [this] { views.owner.resized(); };
    deck.isFullScreen = [this] { return mode.isFullScreen(); };
    deck.sceneOnOtherDisplay = [this] { return mode.isSceneOnOtherDisplay(); };
    deck.relayout = [this] { views.owner.resized(); };
}

MainLayout::~MainLayout()
{
    if (keepingAwake && keepAwake)
        keepAwake (false);
}

void MainLayout::setEqualizerPanel (juce::Component* panel)
{
    // The deck was given its own copy of this pointer when it was built, so both must change
    // together. A panel set here also opens the way for resized(), which returns at once without
    // one.
    views.eqPanel = panel;
    deck.setEqualizerPanel (panel);
}

void MainLayout::setSceneSettingsCard (juce::Component* card)
{
    views.sceneSettingsCard = card;
    deck.setSceneSettingsCard (card);
}

double MainLayout::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

juce::Point<int> MainLayout::mouseNow() const
{
    return mousePosition ? mousePosition() : juce::Desktop::getMousePosition();
}

void MainLayout::modeChanged (int form)
{
    if (form == 2)
        fade.enterFullScreen (now(), mouseNow());
    else
        fade.leaveFullScreen();
    views.sceneArea.setShown (fade.titleShownInScene());
    // from the window to the mini player changes nothing here
    if (const bool awake = form == 2; awake != keepingAwake)
    {
        keepingAwake = awake;
        if (keepAwake)
            keepAwake (awake);
    }
    if (saveSoon)
        saveSoon(); // the mode is part of the session
    // JUCE expects a component to be on screen before it takes the keyboard focus, and a layout
    // can run before the window shows.
    if (views.owner.isShowing())
        views.owner.grabKeyboardFocus();
}

void MainLayout::resized()
{
    // the equalizer panel is made late in the owner's constructor
    if (views.eqPanel == nullptr)
        return;

    auto& owner = views.owner;
    const int width = owner.getWidth(), height = owner.getHeight();
    const int form = chromeMode (height, mode.isFullScreen());
    if (form != lastMode)
    {
        // Recorded before modeChanged, because the fade reads it through its layoutMode hook and
        // because a relayout started from in there then finds the same form and does not repeat
        // the mode work.
        lastMode = form;
        mode.setMiniPlayer (form == 0);
        modeChanged (form);
    }

    const int widthClassNow = widthClass (form, width);
    const bool twoColumns = widthClassNow == 2 && settings.playlistOpen;
    // At width class 2 an open playlist goes into columns, so the lower area is asked for by the
    // equalizer alone; narrower, the playlist needs it too. Playlist open and equalizer closed
    // gives false at class 2 and true at class 1.
    const bool panelBelow = widthClassNow == 2 ? state.equalizerOpen : (state.equalizerOpen || settings.playlistOpen);
    const int stageHeight = stageBarHeight (height, settings.fullScreenTitle, fade.stageFade);

    auto area = owner.getLocalBounds();
    last = layoutWindowChrome (form, area, panelBelow, stageHeight, twoColumns);
    const bool sideColumn = hasArea (last.leftColumn);
    const bool onOtherDisplay = mode.isSceneOnOtherDisplay();
    const bool window = form == 1;
    const bool eqClosed = ! state.equalizerOpen;

    views.header.setVisible (window);
    views.transport.setVisible (window);
    views.miniPlayer.setVisible (form == 0);
    views.stageBar.setVisible (form == 2);
    if (sideColumn)
    {
        views.queuePanel.setVisible (twoColumns || (widthClassNow == 1 && eqClosed && settings.playlistOpen));
        views.libraryPanel.setVisible (true);
    }
    else
    {
        views.queuePanel.setVisible (window && eqClosed && settings.playlistOpen && ! state.libraryOpen);
        views.libraryPanel.setVisible (window && eqClosed && settings.playlistOpen && state.libraryOpen);
    }
    views.eqPanel->setVisible (window && state.equalizerOpen);
    if (views.scenePlaceholder != nullptr)
        views.scenePlaceholder->setVisible (onOtherDisplay && form != 0);

    views.header.setBounds (last.header);
    if (form != 0)
    {
        if (onOtherDisplay)
        {
            if (views.scenePlaceholder != nullptr)
                views.scenePlaceholder->setBounds (last.scene);
        }
        else if (! isGlassBackdropOn())
        {
            views.sceneArea.setBounds (last.scene);
        }
    }
    else if (! onOtherDisplay)
    {
        // the mini player shows alone: the picture takes no room under it; a scene on another display keeps its size
        views.sceneArea.setBounds (last.scene);
    }
    views.transport.setBounds (last.transport);
    views.miniPlayer.setBounds (last.miniPlayer);
    views.stageBar.setBounds (last.stageBar);
    views.queuePanel.setBounds (twoColumns ? last.rightColumn : last.lower);
    views.libraryPanel.setBounds (sideColumn ? last.leftColumn : last.lower);
    if (last.lower.getHeight() >= lowestEqualizerHeight)
    {
        views.eqPanel->setBounds (last.lower);
    }
    else
    {
        // With too little room below, the panel lies over the bottom of the content instead.
        // Content from y 44 to 544 gives h = 300 and a top of 244; content only 240 high is
        // covered whole.
        const auto centre = last.content;
        const int h = std::min (centre.getHeight(), lowestEqualizerHeight);
        views.eqPanel->setBounds (centre.getX(), centre.getBottom() - h, centre.getWidth(), h);
    }

    const int top = window ? headerHeight : 0;
    for (auto* card : views.cards)
        if (card != nullptr)
            card->setBounds (0, top, width, std::max (height - top, 0));

    deck.layoutDeck (last.scene);
}

void MainLayout::setFullScreen (bool on)
{
    if (on == mode.isFullScreen())
        return;
    auto& owner = views.owner;
    if (on && (isCompact (owner.getHeight()) || mode.isSceneOnOtherDisplay()))
        return;
    // Set before the hook, since a window resized in there can run a layout that already reads the
    // mode.
    mode.setFullScreen (on);
    if (onFullScreen)
        onFullScreen (on);
    owner.resized();
}

void MainLayout::setMiniPlayer (bool on)
{
    if (mode.isFullScreen())
        return;
    auto& owner = views.owner;
    if (isCompact (owner.getHeight()) == on)
        return;
    if (onMiniPlayer)
        onMiniPlayer (on);
    else
        owner.setSize (on ? 360 : 420, on ? 120 : 640);
}

} // namespace tavelin
