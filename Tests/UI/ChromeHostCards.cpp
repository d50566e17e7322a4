// The cards of the chrome host: one card over a stand-in window content, its hooks printed line by line.
#include "ChromeHostCards.h"

#include "Source/Platform/DesktopAnimations.h"
#include "Source/UI/Cards/AboutOverlay.h"
#include "Source/UI/Cards/CrashCard.h"
#include "Source/UI/Cards/FlashWarningCard.h"
#include "Source/UI/Cards/HelpOverlay.h"
#include "Source/UI/Cards/QuickStartCard.h"
#include "Source/UI/Cards/HotkeyCard.h"
#include "Source/UI/Cards/RemoteCard.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <iostream>

namespace tavelin::test
{
namespace
{
void print (const juce::String& line)
{
    std::cout << line << std::endl;
}

// Takes the first occurrence of name and the argument after it, whatever that is; a name that
// comes last counts as missing.
juce::String option (const juce::StringArray& args, const char* name, const char* fallback)
{
    const auto i = args.indexOf (name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : juce::String (fallback);
}

// Plays the card's owner: holds the card hidden until the first layout, shows it once over the
// painted lines, keeps the focus on it by a timer and prints the keys it lets through.
class CardHost : public juce::Component, private juce::Timer
{
public:
    explicit CardHost (std::unique_ptr<OverlayCard> shownCard, std::function<void (OverlayCard&)> showIt = {})
        : card (std::move (shownCard)), showCard (std::move (showIt))
    {
        setWantsKeyboardFocus (true);
        addChildComponent (*card);
        if (! card->onClose) // the crash card answers "Not now" through its own
            card->onClose = [] { print ("onClose"); };
        // Runs ten times a second for the host's whole life; timerCallback does nothing once the
        // card is no longer showing.
        startTimer (100);
    }

    void paint (juce::Graphics& g) override
    {
        // something to dim behind the card
        g.fillAll (shownBackground());
        g.setColour (shownAccent());
        g.fillRect (0, 0, getWidth(), 6);
        g.setColour (colourInk);
        g.setFont (themeFont (15.0f, ThemeFont::medium));
        for (int y = 24; y < getHeight(); y += 40)
            g.drawText ("TAVELIN  Track title  Artist name", 16, y, getWidth() - 32, 20,
                        juce::Justification::centredLeft, true);
    }

    void resized() override
    {
        card->setBounds (getLocalBounds());
        if (! shownOnce)
        {
            // Set before the card is shown, so a layout caused by showing can't show it again.
            // Later ones just resize the card: one that was closed stays closed.
            shownOnce = true;
            if (showCard)
                showCard (*card);
            else
                card->show();
        }
    }

    // a focus asked for before the window manager made the window active is lost: while the card is shown it
    // asks again whenever the window has the focus and the card does not, as the running player keeps it
    void timerCallback() override
    {
        if (auto* peer = getPeer();
            peer != nullptr && peer->isFocused() && card->isShowing() && ! card->hasKeyboardFocus (true))
        {
            card->grabKeyboardFocus();
            // "focus lost" means the grab didn't take; the next tick tries again and prints
            // another line.
            print (juce::String ("focus ") + (card->hasKeyboardFocus (true) ? "card" : "lost"));
        }
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        // Keys come here from the card, a child of this component, when it doesn't use them. False
        // passes them on to HostWindow, which needs Tab.
        print ("passed " + key.getTextDescription());
        return false;
    }

private:
    std::unique_ptr<OverlayCard> card;
    std::function<void (OverlayCard&)> showCard;
    bool shownOnce = false;

};

std::unique_ptr<OverlayCard> makeCrashCard()
{
    auto card = std::make_unique<CrashCard>();
    card->onSend = [] { print ("onSend"); };
    card->onNotNow = [] { print ("onNotNow"); };
    card->onNeverAsk = [] { print ("onNeverAsk"); };
    return card;
}

std::unique_ptr<OverlayCard> makeHotkeyCard (const juce::StringArray& args)
{
    auto card = std::make_unique<HotkeyCard>();
    const auto taken = option (args, "--taken", "");
    card->onChoose = [taken] (const juce::String& text) {
        // like the owner: nothing registers while off, and the held combination fails
        const std::pair<bool, bool> answer { text.isNotEmpty() && text != taken, text.isNotEmpty() && text == taken };
        // Prints 1 0 after the arrow for a free combination, 0 1 for the held one and 0 0 for an
        // empty text.
        print ("onChoose " + text + " -> " + juce::String ((int) answer.first) + " "
               + juce::String ((int) answer.second));
        return answer;
    };
    const auto shown = option (args, "--hotkey", "Ctrl+Shift+M");
    // The same rule as in onChoose, so the card opens in the state that choosing the combination
    // would give.
    const bool held = shown.isNotEmpty() && shown == taken;
    card->showWith (shown, shown.isNotEmpty() && ! held, held);
    return card;
}

std::unique_ptr<OverlayCard> makeRemoteCard (const juce::StringArray& args)
{
    auto card = std::make_unique<RemoteCard>();
    // The lambda is stored in the card itself, so it keeps a plain pointer. That stays good when
    // the unique_ptr is moved into CardHost, as the card object doesn't move.
    auto* remote = card.get();
    const auto link = option (args, "--link", "");
    const int addresses = option (args, "--addresses", "1").getIntValue();
    // the owner's side: a flip of the toggle starts or stops the server, which then reports its state
    remote->onEnabledChanged = [remote, link, addresses] (bool on) {
        print ("onEnabledChanged " + juce::String ((int) on));
        // From here on the state is 1 or 0 by the toggle; --state sets just the one shown at the
        // start.
        remote->setStatus (on, link, addresses, on ? 1 : 0);
    };
    remote->onNewCode = [] { print ("onNewCode"); };
    remote->onNextAddress = [] { print ("onNextAddress"); };
    remote->setStatus (option (args, "--enabled", "1").getIntValue() != 0, link, addresses,
                       option (args, "--state", "1").getIntValue());
    return card;
}
std::unique_ptr<OverlayCard> makeAboutCard (const juce::StringArray& args)
{
    auto card = std::make_unique<AboutOverlay>();
    platform::overrideDesktopAnimations (option (args, "--animations", "1") != "0");
    // --logo-at <ms>: the entrance holds that far in, for a picture of it half drawn
    if (const auto at = option (args, "--logo-at", ""); at.isNotEmpty())
        card->clock = [shown = false, ms = at.getDoubleValue()]() mutable {
            // The first reading gives 0 and later ones give ms, so with --logo-at 300 the time
            // since the first reading stays at 300 however long the card is open.
            const double now = shown ? ms : 0.0;
            shown = true;
            return now;
        };
    return card;
}

/** Prints the step whenever a key moves it. */
struct ReportingQuickStart : QuickStartCard
{
    bool keyPressed (const juce::KeyPress& key) override
    {
        // Kept from before, as the base class may move step. Its result goes back unchanged, so
        // keys it doesn't use still reach CardHost.
        const int before = step;
        const bool used = QuickStartCard::keyPressed (key);
        if (step != before)
            print ("step " + juce::String (step));
        return used;
    }
};

std::unique_ptr<OverlayCard> makeQuickStartCard()
{
    auto card = std::make_unique<ReportingQuickStart>();
    auto* shown = card.get();
    // "open" or "closed" tells whether the card was still visible when it called the hook.
    card->onAddFolder = [shown] { print (juce::String ("onAddFolder ") + (shown->isVisible() ? "open" : "closed")); };
    card->onShowScenes = [shown] { print (juce::String ("onShowScenes ") + (shown->isVisible() ? "open" : "closed")); };
    card->onOpenEqualizer = [shown] {
        print (juce::String ("onOpenEqualizer ") + (shown->isVisible() ? "open" : "closed"));
    };
    return card;
}
} // namespace

// A new kind needs an entry here and a branch in makeCardHost. Without the first the program shows
// the gallery, without the second the crash card.
bool isCardComponent (const juce::String& kind)
{
    return kind == "crash-card" || kind == "hotkey-card" || kind == "remote-card" || kind == "help-card"
           || kind == "about-card" || kind == "flash-card" || kind == "quickstart-card";
}

std::unique_ptr<juce::Component> makeCardHost (const juce::String& kind, const juce::StringArray& args)
{
    if (kind == "hotkey-card")
        return std::make_unique<CardHost> (makeHotkeyCard (args));
    if (kind == "remote-card")
        return std::make_unique<CardHost> (makeRemoteCard (args));
    if (kind == "help-card")
    {
        // Done before the overlay is built, so that texts read in its constructor would be in that
        // language too.
        if (const auto language = option (args, "--language", ""); language.isNotEmpty())
            setLanguage (language);
        return std::make_unique<CardHost> (std::make_unique<HelpOverlay>());
    }
    if (kind == "about-card")
        return std::make_unique<CardHost> (makeAboutCard (args));
    if (kind == "quickstart-card")
        return std::make_unique<CardHost> (makeQuickStartCard());
    if (kind == "flash-card")
    {
        auto card = std::make_unique<FlashWarningCard>();
        card->onStart = [] { print ("onStart"); };
        card->onDismiss = [] (bool never) { print ("onDismiss " + juce::String ((int) never)); };
        const auto mode =
            option (args, "--mode", "scenes") == "presets" ? FlashWarningCard::presetsWarning : FlashWarningCard::scenesNotice;
        // The lambda runs at the first layout, after this function has returned, so mode is
        // copied. The cast holds because the card passed back is the FlashWarningCard made above.
        return std::make_unique<CardHost> (std::move (card), [mode] (OverlayCard& shown) {
            static_cast<FlashWarningCard&> (shown).showFor (mode);
        });
    }
    // Reached by "crash-card", and by a kind without a branch above.
    return std::make_unique<CardHost> (makeCrashCard());
}

} // namespace tavelin::test
