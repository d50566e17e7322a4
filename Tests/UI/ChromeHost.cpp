// chrome_host: one top-level window showing a chosen piece of the window chrome at a given size and skin, for the
// chrome tests driven from outside with xdotool. Every hook call is printed on standard output, one line each.
//   chrome_host [--component gallery|icons|bars|mini-player|stage-bar|crash-card|hotkey-card|remote-card|
//                            help-card|about-card|flash-card|quickstart-card] [--size 720x460]
//               [--skin classic|glass|oled|...] [card options, see ChromeHostCards.h]
#include "ChromeHostCards.h"
#include "Source/UI/Theme/IconButton.h"
#include "Source/UI/Theme/Icons.h"
#include "Source/UI/Theme/TavelinLookAndFeel.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"
#include "Source/Platform/WindowHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

#include "ChromeHostBars.h"

namespace
{
using namespace tavelin;

// std::endl flushes, so a driver reading through a pipe gets the line as soon as the event has
// happened.
void hook (const juce::String& line)
{
    std::cout << line << std::endl;
}

// Walks the whole tree, because repainting a parent doesn't throw away an image that a child has
// cached of itself.
void repaintAll (juce::Component& c)
{
    c.repaint();
    for (auto* child : c.getChildren())
        repaintAll (*child);
}

// Base of the gallery and the icon sheet. It can hold the keyboard focus, so HostWindow has a
// place to park it before a control is chosen.
class HostContent : public juce::Component
{
public:
    HostContent() { setWantsKeyboardFocus (true); }

    void paint (juce::Graphics& g) override { g.fillAll (shownBackground()); }
};

class Gallery : public HostContent
{
public:
    // Initial values are set without notification, or before the callback is assigned, so building
    // the gallery prints nothing.
    Gallery()
    {
        play.onClick = [] { hook ("onClick play"); };
        loud.setClickingTogglesState (true);
        loud.setToggleState (true, juce::dontSendNotification);
        // The handler runs after the button has flipped: loud starts on, so its first click prints
        // "onClick loud 0".
        loud.onClick = [this] { hook ("onClick loud " + juce::String ((int) loud.getToggleState())); };
        shuffle.onClick = [this] { hook ("onClick shuffle " + juce::String ((int) shuffle.getToggleState())); };
        menu.onClick = [this] { showMenu(); };
        play.setTooltip ("Play the queue");
        menu.setTooltip ("Open a menu");

        search.setText ("Search the library");
        search.onTextChange = [this] { hook ("onTextChange search " + search.getText()); };
        search.onReturnKey = [] { hook ("onReturnKey search"); };

        // Item ids are the skin's number plus 1, as a ComboBox keeps id 0 for "nothing selected".
        // A skin that isn't offered is left out, but the others keep their ids.
        for (int i = 0; i < 7; ++i)
            if (isOfferedSkin (static_cast<Skin> (i)))
                skins.addItem (skinName (static_cast<Skin> (i)), i + 1);
        skins.setSelectedId (static_cast<int> (currentSkin()) + 1, juce::dontSendNotification);
        skins.onChange = [this] { hook ("onChange skins " + juce::String (skins.getSelectedId())); };
        skins.setTooltip ("Skin");

        volume.setSliderStyle (juce::Slider::LinearHorizontal);
        volume.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        volume.setRange (0.0, 1.0);
        volume.setValue (0.6, juce::dontSendNotification);
        volume.onValueChange = [this] { hook ("onValueChange volume " + juce::String (volume.getValue(), 3)); };

        band.setSliderStyle (juce::Slider::LinearVertical);
        band.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        band.setRange (-12.0, 12.0);
        band.setValue (6.0, juce::dontSendNotification);
        band.onValueChange = [this] { hook ("onValueChange band " + juce::String (band.getValue(), 2)); };

        const struct
        {
            int icon;
            const char* name;
        } icons[] = { { 2, "Previous" }, { 4, "Shuffle" }, { 7, "Equalizer" }, { 13, "Close" } };
        for (const auto& i : icons)
        {
            auto* b = iconButtons.add (new IconButton (i.icon, {}, 0));
            b->setIconName (i.name);
            b->onClick = [name = juce::String (i.name)] { hook ("onClick " + name); };
        }
        // These indices follow the order of the icons table. Close, the last, is disabled, so
        // clicking it prints nothing.
        iconButtons[1]->active = true;
        iconButtons[2]->badge = "EQ";
        iconButtons[3]->setEnabled (false);
        playDisc.setIconName ("Play");
        playDisc.onClick = [] { hook ("onClick playDisc"); };

        small.setFont (juce::Font (9.0f));
        small.setText ("A label asked for 9 px", juce::dontSendNotification);

        for (juce::Component* c : std::initializer_list<juce::Component*> { &play, &loud, &shuffle, &menu, &search,
                                                                            &skins, &volume, &band, &playDisc, &small })
            addAndMakeVisible (c);
        for (auto* b : iconButtons)
            addAndMakeVisible (b);
    }

    // Positions ignore the window's size, so a driver can click the same points in any run. The
    // fourth icon button spans 164 to 208, clear of the disc at 220.
    void resized() override
    {
        play.setBounds (20, 20, 100, 32);
        loud.setBounds (130, 20, 100, 32);
        shuffle.setBounds (240, 20, 130, 32);
        menu.setBounds (380, 20, 100, 32);
        search.setBounds (20, 70, 300, 32);
        skins.setBounds (340, 70, 200, 32);
        volume.setBounds (20, 120, 300, 32);
        band.setBounds (600, 20, 40, 200);
        for (int i = 0; i < iconButtons.size(); ++i)
            iconButtons[i]->setBounds (20 + i * 48, 170, 44, 44);
        playDisc.setBounds (220, 160, 64, 64);
        small.setBounds (20, 240, 300, 20);
    }

private:
    // Opens the menu without waiting; the callback prints the chosen id later, or 0 when the menu
    // is dismissed. Choosing a skin here prints its id and leaves the skin as it is.
    void showMenu()
    {
        hook ("onClick menu");
        juce::PopupMenu m;
        m.addSectionHeader ("SKINS");
        m.addItem (1, "Classic", true, currentSkin() == Skin::classic);
        m.addItem (2, "Glass", true, currentSkin() == Skin::glass);
        m.addItem (3, "OLED Black", true, currentSkin() == Skin::oled);
        m.addSeparator();
        m.addItem (4, "Not now", false);
        m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menu),
                         [] (int result) { hook ("menu " + juce::String (result)); });
    }

    juce::TextButton play { "Play" }, loud { "Loud" }, menu { "Menu" };
    juce::ToggleButton shuffle { "Shuffle" };
    juce::TextEditor search;
    juce::ComboBox skins;
    juce::Slider volume, band;
    juce::OwnedArray<IconButton> iconButtons;
    IconButton playDisc { 0, {}, 1 };
    juce::Label small;
    juce::TooltipWindow tooltips { nullptr, 500 }; // a window of its own, as in the player
};

/** Every icon at 20 and 64 px, in the ink and the accent colour. */
class IconSheet : public HostContent
{
public:
    void paint (juce::Graphics& g) override
    {
        HostContent::paint (g);
        // 13 columns and three rows in each half give room for 39 icons. A 64 px icon fits its
        // column from a width of 832 px.
        const float cellW = getWidth() / 13.0f;
        const float bandH = getHeight() / 2.0f;
        for (int band = 0; band < 2; ++band)
            for (int icon = 0; icon < iconCount; ++icon)
            {
                const float cellH = bandH / 3.0f;
                // Icon 15 lands in column 2, row 1; in the lower half (band 1) the same cell is
                // moved down by bandH.
                const float x = (icon % 13) * cellW, y = band * bandH + (icon / 13) * cellH;
                const float side = band == 0 ? 20.0f : 64.0f;
                const auto colour = icon % 2 == 0 ? colourInk : shownAccent();
                // Raised 6 px above the cell's middle to leave the bottom 14 px to the number.
                drawIcon (g, icon,
                          juce::Rectangle<float> (side, side).withCentre ({ x + cellW / 2, y + cellH / 2 - 6 }),
                          colour);
                g.setColour (colourInkMuted);
                g.setFont (themeFont (10.0f, ThemeFont::regular));
                g.drawText (juce::String (icon), juce::Rectangle<float> (x, y + cellH - 14, cellW, 12),
                            juce::Justification::centred);
            }
    }
};

// Owns the content and decides where the focus goes: to the content at first, to its default
// control on the first Tab, then by the framework's own order.
class HostWindow : public juce::DocumentWindow
{
public:
    HostWindow (std::unique_ptr<juce::Component> content, int w, int h)
        : juce::DocumentWindow ("chrome_host", shownBackground(), juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        // The window takes over the pointer and, with false, doesn't fit itself to the content,
        // which has no size yet. The next call sets the content's size, with title bar and borders
        // added outside.
        setContentOwned (content.release(), false);
        setContentComponentSize (w, h);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
        // Has to come after setVisible, since a component that isn't showing can't take the focus.
        getContentComponent()->grabKeyboardFocus();
    }

    /** Tab turns focus rings on for the rest of the run, as the main component does; keys nobody used arrive
        here. */
    bool keyPressed (const juce::KeyPress& key) override
    {
        // The key code alone is compared, so Shift+Tab comes through here as well.
        if (key.getKeyCode() != juce::KeyPress::tabKey)
            return false;
        // A false result is the one case that prints the line and repaints the tree, so that rings
        // appear on controls already drawn.
        if (! markKeyboardNavigation())
        {
            hook ("keyboardNavigation");
            repaintAll (*this);
        }
        auto* content = getContentComponent();
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused == nullptr || focused == this || focused == content)
        {
            // from nowhere, Tab goes to the first control
            if (auto traverser = content->createKeyboardFocusTraverser())
                if (auto* first = traverser->getDefaultComponent (content))
                {
                    // Returning true uses up the key; with false the framework would move on at
                    // once from the first control to the next.
                    first->grabKeyboardFocus();
                    return true;
                }
        }
        return false; // the framework moves the focus on
    }

    // something must hold the focus for Tab to move it
    void activeWindowStatusChanged() override
    {
        // Grabs the focus when nothing has it, so coming back to the window doesn't take it from a
        // control.
        if (isActiveWindow() && juce::Component::getCurrentlyFocusedComponent() == nullptr)
            getContentComponent()->grabKeyboardFocus();
    }

    void closeButtonPressed() override
    {
        hook ("closed");
        juce::JUCEApplication::getInstance()->systemRequestedQuit();
    }
};

class ChromeHostApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "chrome_host"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        const auto args = getCommandLineParameterArray();
        // Gives the argument after name, whatever it looks like, or the fallback when name is
        // missing or comes last.
        const auto option = [&] (const char* name, const char* fallback) {
            const auto i = args.indexOf (name);
            return i >= 0 && i + 1 < args.size() ? args[i + 1] : juce::String (fallback);
        };
        const auto size = option ("--size", "720x460");
        // "900x600" gives 900 and 600. Without an x the width is still read, but the height is 0
        // and becomes 1, so "900" asks for 900 by 1.
        const int w = std::max (1, size.upToFirstOccurrenceOf ("x", false, false).getIntValue());
        const int h = std::max (1, size.fromFirstOccurrenceOf ("x", false, false).getIntValue());
        const auto skinText = option ("--skin", "classic");
        const auto kind = option ("--component", "gallery");

        // The skin comes first: Gallery selects currentSkin() in its constructor, and HostWindow
        // reads shownBackground() in its own.
        setSkin (skinText == "emerald" ? Skin::emerald : skinFromId (skinText));
        applySkinNow();
        lookAndFeel = std::make_unique<TavelinLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

        // A kind that isn't known gives the gallery. The bars also pass through that branch: a
        // Gallery is built and then dropped when makeBarsContent returns something.
        std::unique_ptr<juce::Component> content;
        if (kind == "icons")
            content = std::make_unique<IconSheet>();
        else if (test::isCardComponent (kind))
            content = test::makeCardHost (kind, args);
        else
            content = std::make_unique<Gallery>();
        if (auto bars = makeBarsContent (kind, args))
            content = std::move (bars);
        // the window manager may have started just before us, as at a first login
        tavelin::platform::prepareWindowSystem();
        window = std::make_unique<HostWindow> (std::move (content), w, h);
        // Printed after the window has been made visible, as the sign that it can be driven. The
        // kind is repeated as given, while the skin is the one in force.
        hook ("ready " + kind + " " + skinId (currentSkin()) + " " + juce::String (w) + "x" + juce::String (h));
    }

    // Order matters: the components go before the look and feel they draw with, and the default
    // pointer is cleared before its object is deleted, as JUCE doesn't own it.
    void shutdown() override
    {
        window.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lookAndFeel.reset();
        releaseThemeTypefaces();
    }

    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<TavelinLookAndFeel> lookAndFeel;
    std::unique_ptr<HostWindow> window;
};
} // namespace

START_JUCE_APPLICATION (ChromeHostApplication)
