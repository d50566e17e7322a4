#include "MainComponent.h"

#include "Source/UI/Theme/Theme.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/Core/Files/DataFile.h"

namespace tavelin
{

namespace
{
constexpr int buttonWidth = 46;

juce::Path linePath (juce::Line<float> a, juce::Line<float> b = {})
{
    juce::Path p;
    p.addLineSegment (a, 1.2f);
    if (b.getLength() > 0.0f)
        p.addLineSegment (b, 1.2f);
    return p;
}

void styleButton (juce::ShapeButton& button, const juce::Path& shape, juce::Colour over)
{
    button.setShape (shape, false, true, false);
    button.setColours (colourInk, over, over.darker (0.3f));
    button.setBorderSize (juce::BorderSize<int> (16, 17, 16, 17));
}
} // namespace

MainComponent::MainComponent()
{
    // a save cut short by a kill leaves its temporary file behind; nothing else would ever remove it
    core::removeStaleTemporaryFiles (core::dataFolder());
    settings = core::AppSettings::load (core::AppSettings::defaultFile());
    session = core::SessionState::load (core::SessionState::defaultFile());
    pendingFullScreen = session.fullScreen;
    pendingMiniPlayer = session.miniPlayer;

    styleButton (minimiseButton, linePath ({ 0.0f, 5.0f, 10.0f, 5.0f }), colourDefaultAccent);
    styleButton (closeButton, linePath ({ 0.0f, 0.0f, 10.0f, 10.0f }, { 0.0f, 10.0f, 10.0f, 0.0f }), colourCloseHover);
    updateMaximiseButton();
    minimiseButton.setTooltip (translate ("Minimise"));
    closeButton.setTooltip (translate ("Close"));
    minimiseButton.onClick = [this] {
        if (onMinimise)
            onMinimise();
    };
    maximiseButton.onClick = [this] {
        if (onToggleMaximise)
            onToggleMaximise();
    };
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    for (auto* b : { &minimiseButton, &maximiseButton, &closeButton })
    {
        b->setWantsKeyboardFocus (false);
        addChildComponent (b);
    }
    setWantsKeyboardFocus (true);
    setSize (420, 640);
}

MainComponent::~MainComponent()
{
    saveAll();
}

void MainComponent::setOwnTitleBar (bool own)
{
    ownTitleBar = own;
    for (auto* b : { &minimiseButton, &maximiseButton, &closeButton })
        b->setVisible (own);
    resized();
    repaint();
}

void MainComponent::setMaximised (bool isMaximised)
{
    maximised = isMaximised;
    if (buttonsShowMaximised != isMaximised)
    {
        buttonsShowMaximised = isMaximised;
        updateMaximiseButton();
    }
}

void MainComponent::updateMaximiseButton()
{
    juce::Path shape;
    if (buttonsShowMaximised)
    {
        shape.addRectangle (0.0f, 2.5f, 7.5f, 7.5f);
        shape.addLineSegment ({ 2.5f, 0.0f, 10.0f, 0.0f }, 1.0f);
        shape.addLineSegment ({ 10.0f, 0.0f, 10.0f, 7.5f }, 1.0f);
    }
    else
        shape.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    juce::Path outline;
    juce::PathStrokeType (1.2f).createStrokedPath (outline, shape);
    styleButton (maximiseButton, outline, colourDefaultAccent);
    maximiseButton.setTooltip (buttonsShowMaximised ? translate ("Restore the window size") : translate ("Maximise"));
    maximiseButton.repaint();
}

juce::Rectangle<int> MainComponent::logoArea() const
{
    return { 8, (headerHeight - 26) / 2, 26, 26 };
}

void MainComponent::captionArea (WindowHitMap& map) const
{
    map.captionHeight = headerHeight;
    if (ownTitleBar)
    {
        map.minimiseButton = minimiseButton.getBounds();
        map.maximiseButton = maximiseButton.getBounds();
        map.closeButton = closeButton.getBounds();
    }
    map.interactive.push_back (logoArea());
}

juce::String MainComponent::nowPlayingTitle() const
{
    // nothing plays in this form of the content
    return "TAVELIN";
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::altModifier, 0))
    {
        if (onWindowMenu)
            onWindowMenu();
        return true;
    }
    return false;
}

void MainComponent::handleMediaCommand (platform::MediaCommand command)
{
    switch (command)
    {
        case platform::MediaCommand::play: playing = true; break;
        case platform::MediaCommand::pause:
        case platform::MediaCommand::stop: playing = false; break;
        case platform::MediaCommand::toggle: playing = ! playing; break;
        case platform::MediaCommand::next:
        case platform::MediaCommand::previous: break;
    }
}

juce::PopupMenu MainComponent::buildWallpaperMenu()
{
    juce::PopupMenu menu;
    menu.addItem (translate ("Live wallpaper on the desktop"), false, wallpaperRunning, [] {});
    return menu;
}

void MainComponent::saveAll()
{
    if (windowBoundsText)
        settings.window = windowBoundsText();
    settings.save (core::AppSettings::defaultFile());
    session.fullScreen = fullScreen;
    session.miniPlayer = miniPlayer;
    session.save (core::SessionState::defaultFile());
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (colourNight);
    if (fullScreen)
        return;
    g.setColour (colourSurface);
    g.fillRect (getLocalBounds().removeFromTop (headerHeight));
    g.setColour (colourDefaultAccent);
    g.fillEllipse (logoArea().toFloat().reduced (4.0f));
    g.setColour (colourInk);
    g.setFont (15.0f);
    g.drawText ("TAVELIN", logoArea().getRight() + 8, 0, 200, headerHeight, juce::Justification::centredLeft);
}

void MainComponent::resized()
{
    auto strip = getLocalBounds().removeFromTop (headerHeight);
    const bool show = ownTitleBar && ! fullScreen;
    closeButton.setBounds (strip.removeFromRight (buttonWidth));
    maximiseButton.setBounds (strip.removeFromRight (buttonWidth));
    minimiseButton.setBounds (strip.removeFromRight (buttonWidth));
    for (auto* b : { &minimiseButton, &maximiseButton, &closeButton })
        b->setVisible (show);
}

} // namespace tavelin
