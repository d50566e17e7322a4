#pragma once

#include "Source/Core/Playback/MeterTap.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/UI/Chrome/HeaderBar.h"
#include "Source/UI/Chrome/StageBar.h"
#include "Source/UI/Chrome/TransportBar.h"
#include "Source/UI/Main/MainLayout.h"
#include "Source/UI/Scenes/SceneArea.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Source/UI/Theme/PanelPainters.h"
#include "Source/UI/Theme/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavelin::test
{

/** Stands in for the main component: its resized runs the layout, as the real one does. */
struct LayoutOwner : juce::Component
{
    std::function<void()> onResized;
    void resized() override
    {
        if (onResized)
            onResized();
    }
};

/** A side panel for the layout: the panel background and its name, so that screenshots show where it lies. */
struct PanelStandIn : juce::Component
{
    explicit PanelStandIn (const juce::String& name) : juce::Component (name) {}
    void paint (juce::Graphics& g) override
    {
        paintPanelBackground (g, getLocalBounds().toFloat());
        g.setColour (juce::Colour (0xffeef2f8));
        g.drawText (getName(), getLocalBounds().reduced (12), juce::Justification::topLeft);
    }
};

/** Keeps the theme's skin as the test found it. */
struct SkinGuard
{
    Skin before = currentSkin();
    ~SkinGuard() { setSkin (before); }
};

/** The layout over a real scene area and bars, with plain components for the panels and cards, the owner's
    flags and a clock the test moves. */
struct LayoutRig
{
    core::AppSettings settings;
    VisualEngine engine;
    core::MeterTap meterTap { engine };
    LayoutOwner owner;
    HeaderBar header;
    SceneArea sceneArea { engine };
    GlassDeck glassDeck;
    TransportBar transport;
    juce::Component miniPlayer, placeholder, settingsCard, helpCard;
    PanelStandIn queuePanel { "QUEUE" }, libraryPanel { "LIBRARY" }, eqPanel { "EQUALIZER" };
    StageBar stageBar;

    bool equalizerOpen = false, libraryOpen = false;
    double nowMs = 10000.0;
    juce::Point<int> mouse { 5, 5 };
    int saves = 0;

    MainLayout layout { MainLayoutViews { owner, header, sceneArea, glassDeck, transport, miniPlayer, stageBar,
                                          queuePanel, libraryPanel, nullptr, &placeholder, &settingsCard, {} },
                        MainLayoutState { equalizerOpen, libraryOpen }, settings };

    LayoutRig()
    {
        for (auto* c : std::initializer_list<juce::Component*> { &header, &sceneArea, &transport, &miniPlayer,
                                                                 &stageBar, &queuePanel, &libraryPanel, &eqPanel,
                                                                 &placeholder, &settingsCard, &helpCard })
            owner.addAndMakeVisible (c);
        settingsCard.setVisible (false);
        helpCard.setVisible (false);
        layout.clock = [this] { return nowMs; };
        layout.mousePosition = [this] { return mouse; };
        layout.saveSoon = [this] { ++saves; };
        layout.fade.desktopReducedMotion = [] { return false; };
        layout.addCard (settingsCard);
        layout.addCard (helpCard);
        layout.setEqualizerPanel (&eqPanel);
        owner.onResized = [this] { layout.resized(); };
    }

    ~LayoutRig()
    {
        owner.onResized = nullptr;
        layout.deck.leaveGlassDeck();
    }

    void size (int width, int height) { owner.setBounds (0, 0, width, height); }
};

} // namespace tavelin::test
