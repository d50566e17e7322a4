/*
 * Loads the settings and session records, passes the header's buttons on to the window's hooks and
 * writes both records back on destruction. The window reads and sets the public state flags
 * directly, so code here acts on whatever they hold at the time of the call. Layout and painting
 * cover just the header strip and a plain background.
 */
#include "MainComponent.h"

#include "Source/UI/Theme/PanelPainters.h"
#include "Source/UI/Theme/Theme.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/Core/Files/DataFile.h"

namespace tavelin
{

MainComponent::MainComponent()
{
    // a save cut short by a kill leaves its temporary file behind; nothing else would ever remove it
    core::removeStaleTemporaryFiles (core::dataFolder());
    settings = core::AppSettings::load (core::AppSettings::defaultFile());
    session = core::SessionState::load (core::SessionState::defaultFile());
    // The saved forms become requests only; fullScreen and miniPlayer stay false until something
    // outside the constructor sets them.
    pendingFullScreen = session.fullScreen;
    pendingMiniPlayer = session.miniPlayer;

    // The hooks are looked up at the click, so the window can set them after construction.
    header.onMinimise = [this] {
        if (onMinimise)
            onMinimise();
    };
    header.onMaximise = [this] {
        if (onToggleMaximise)
            onToggleMaximise();
    };
    header.onClose = [this] {
        if (onClose)
            onClose();
    };
    for (auto* b : { &header.minimiseButton, &header.maximiseButton, &header.closeButton })
        b->setWantsKeyboardFocus (false);
    addAndMakeVisible (header);
    setWantsKeyboardFocus (true);
    setSize (420, 640);
}

MainComponent::~MainComponent()
{
    // The save still calls windowBoundsText, so whatever that hook uses must outlive this
    // component.
    saveAll();
}

void MainComponent::setOwnTitleBar (bool own)
{
    ownTitleBar = own;
    header.setWindowButtons (own);
    resized();
    repaint();
}

void MainComponent::setMaximised (bool isMaximised)
{
    maximised = isMaximised;
    header.setMaximised (isMaximised);
}

void MainComponent::captionArea (WindowHitMap& map) const
{
    header.captionArea (map);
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
        // Alt+Space counts as handled even when no hook is set.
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
        // There is no track list here, so both commands leave the state as it is.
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
    // Without the hook the bounds loaded at the start are written back unchanged.
    if (windowBoundsText)
        settings.window = windowBoundsText();
    settings.save (core::AppSettings::defaultFile());
    // The current forms are stored, not the pending ones.
    session.fullScreen = fullScreen;
    session.miniPlayer = miniPlayer;
    session.save (core::SessionState::defaultFile());
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (colourNight);
    // A hidden header keeps its bounds, so visibility has to be tested before painting its strip.
    if (header.isVisible())
        paintHeaderBackground (g, header.getBounds().toFloat());
}

void MainComponent::resized()
{
    // At 420 x 640 the header gets the top 420 x 44. Its visibility is settled only here, so a
    // change of fullScreen shows after the next resized().
    header.setBounds (getLocalBounds().removeFromTop (headerHeight));
    // until the mini player exists the compact form keeps the header, and with it the window buttons
    header.setVisible (! fullScreen);
}

} // namespace tavelin
