// The cards of the chrome host: one card over a stand-in window content, its hooks printed line by line.
#include "ChromeHostCards.h"

#include "Source/UI/Cards/CrashCard.h"
#include "Source/UI/Cards/HotkeyCard.h"
#include "Source/UI/Cards/RemoteCard.h"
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

juce::String option (const juce::StringArray& args, const char* name, const char* fallback)
{
    const auto i = args.indexOf (name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : juce::String (fallback);
}

class CardHost : public juce::Component, private juce::Timer
{
public:
    explicit CardHost (std::unique_ptr<OverlayCard> shownCard) : card (std::move (shownCard))
    {
        setWantsKeyboardFocus (true);
        addChildComponent (*card);
        if (! card->onClose) // the crash card answers "Not now" through its own
            card->onClose = [] { print ("onClose"); };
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
            shownOnce = true;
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
            print (juce::String ("focus ") + (card->hasKeyboardFocus (true) ? "card" : "lost"));
        }
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        print ("passed " + key.getTextDescription());
        return false;
    }

private:
    std::unique_ptr<OverlayCard> card;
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
        print ("onChoose " + text + " -> " + juce::String ((int) answer.first) + " "
               + juce::String ((int) answer.second));
        return answer;
    };
    const auto shown = option (args, "--hotkey", "Ctrl+Shift+M");
    const bool held = shown.isNotEmpty() && shown == taken;
    card->showWith (shown, shown.isNotEmpty() && ! held, held);
    return card;
}

std::unique_ptr<OverlayCard> makeRemoteCard (const juce::StringArray& args)
{
    auto card = std::make_unique<RemoteCard>();
    auto* remote = card.get();
    const auto link = option (args, "--link", "");
    const int addresses = option (args, "--addresses", "1").getIntValue();
    // the owner's side: a flip of the toggle starts or stops the server, which then reports its state
    remote->onEnabledChanged = [remote, link, addresses] (bool on) {
        print ("onEnabledChanged " + juce::String ((int) on));
        remote->setStatus (on, link, addresses, on ? 1 : 0);
    };
    remote->onNewCode = [] { print ("onNewCode"); };
    remote->onNextAddress = [] { print ("onNextAddress"); };
    remote->setStatus (option (args, "--enabled", "1").getIntValue() != 0, link, addresses,
                       option (args, "--state", "1").getIntValue());
    return card;
}
} // namespace

bool isCardComponent (const juce::String& kind)
{
    return kind == "crash-card" || kind == "hotkey-card" || kind == "remote-card";
}

std::unique_ptr<juce::Component> makeCardHost (const juce::String& kind, const juce::StringArray& args)
{
    if (kind == "hotkey-card")
        return std::make_unique<CardHost> (makeHotkeyCard (args));
    if (kind == "remote-card")
        return std::make_unique<CardHost> (makeRemoteCard (args));
    return std::make_unique<CardHost> (makeCrashCard());
}

} // namespace tavelin::test
