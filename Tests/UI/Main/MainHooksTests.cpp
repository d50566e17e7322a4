// Every callback the bars, cards and scene views of the main window declare, walked in the built component: a hook
// the component leaves unset is a button that does nothing.
#include "MainTestRig.h"

#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/MessagePump.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <typeindex>

namespace
{
using namespace tavelin;
using tavelin::test::MainTestRig;

/** One hook of one class of the window: its class and member names, and whether a component of that class has it
    set. */
struct Hook
{
    // Compared with a component's exact run-time type before isSet is called on it.
    std::type_index type;
    juce::String className, name;
    // Casts its argument without a check, so it may only be given a component whose type equals
    // the one stored above.
    std::function<bool (juce::Component&)> isSet;
};

// Deduces the class and the member type from the member pointer and keeps the pointer in a closure
// that tests the member for emptiness. The class deduced is the one that declares the member. For
// an inherited member that is the base, whose type would match no card in the window, so inherited
// hooks go through closeHook.
template <typename C, typename M>
Hook hook (const char* className, const char* name, M C::*member)
{
    return { typeid (C), className, name, [member] (juce::Component& c) {
                return static_cast<bool> (static_cast<C&> (c).*member);
            } };
}

// Registers the onClose a card inherits from OverlayCard under the card's own type. With plain
// hook, &CrashCard::onClose would deduce OverlayCard as the class. Converting the pointer to a
// member of C first, and naming C explicitly, makes the stored type CrashCard. HeaderBar and
// MiniPlayer have an onClose of their own and need no conversion.
template <typename C>
Hook closeHook (const char* className)
{
    return hook<C> (className, "onClose", static_cast<std::function<void()> C::*> (&OverlayCard::onClose));
}

// The hand-written table both halves of the test work from. The strings must be spelled exactly as
// in the headers, because they are compared with names read from the header text. The member
// pointers are checked by the compiler, so a hook that is renamed or removed breaks the build
// here, while a new one is caught by the header scan.
std::vector<Hook> windowHooks()
{
    return {
        hook ("HeaderBar", "onQueue", &HeaderBar::onQueue),
        hook ("HeaderBar", "onEqualizer", &HeaderBar::onEqualizer),
        hook ("HeaderBar", "onSettings", &HeaderBar::onSettings),
        hook ("HeaderBar", "onLogo", &HeaderBar::onLogo),
        hook ("HeaderBar", "onMiniPlayer", &HeaderBar::onMiniPlayer),
        hook ("HeaderBar", "onMinimise", &HeaderBar::onMinimise),
        hook ("HeaderBar", "onMaximise", &HeaderBar::onMaximise),
        hook ("HeaderBar", "onClose", &HeaderBar::onClose),
        hook ("MiniPlayer", "onPlayPause", &MiniPlayer::onPlayPause),
        hook ("MiniPlayer", "onPrevious", &MiniPlayer::onPrevious),
        hook ("MiniPlayer", "onNext", &MiniPlayer::onNext),
        hook ("MiniPlayer", "onExpand", &MiniPlayer::onExpand),
        hook ("MiniPlayer", "onClose", &MiniPlayer::onClose),
        hook ("MiniPlayer", "onSeek", &MiniPlayer::onSeek),
        hook ("StageBar", "onPlayPause", &StageBar::onPlayPause),
        hook ("StageBar", "onPrevious", &StageBar::onPrevious),
        hook ("StageBar", "onNext", &StageBar::onNext),
        hook ("StageBar", "onNextScene", &StageBar::onNextScene),
        hook ("StageBar", "onTitle", &StageBar::onTitle),
        hook ("StageBar", "onLeaveFullScreen", &StageBar::onLeaveFullScreen),
        hook ("StageBar", "onSeek", &StageBar::onSeek),
        hook ("TransportBar", "onPlayPause", &TransportBar::onPlayPause),
        hook ("TransportBar", "onPrevious", &TransportBar::onPrevious),
        hook ("TransportBar", "onNext", &TransportBar::onNext),
        hook ("TransportBar", "onShuffle", &TransportBar::onShuffle),
        hook ("TransportBar", "onRepeat", &TransportBar::onRepeat),
        hook ("TransportBar", "onMute", &TransportBar::onMute),
        hook ("TransportBar", "onScenes", &TransportBar::onScenes),
        hook ("TransportBar", "onFullScreen", &TransportBar::onFullScreen),
        hook ("TransportBar", "onSleepPlate", &TransportBar::onSleepPlate),
        hook ("TransportBar", "onSeek", &TransportBar::onSeek),
        hook ("TransportBar", "onVolume", &TransportBar::onVolume),
        hook ("AboutOverlay", "clock", &AboutOverlay::clock),
        closeHook<AboutOverlay> ("AboutOverlay"),
        hook ("CrashCard", "onSend", &CrashCard::onSend),
        hook ("CrashCard", "onNotNow", &CrashCard::onNotNow),
        hook ("CrashCard", "onNeverAsk", &CrashCard::onNeverAsk),
        closeHook<CrashCard> ("CrashCard"),
        hook ("FlashWarningCard", "onStart", &FlashWarningCard::onStart),
        hook ("FlashWarningCard", "onDismiss", &FlashWarningCard::onDismiss),
        closeHook<FlashWarningCard> ("FlashWarningCard"),
        hook ("HelpOverlay", "manual", &HelpOverlay::manual),
        closeHook<HelpOverlay> ("HelpOverlay"),
        hook ("HotkeyCard", "onChoose", &HotkeyCard::onChoose),
        closeHook<HotkeyCard> ("HotkeyCard"),
        hook ("QuickStartCard", "onAddFolder", &QuickStartCard::onAddFolder),
        hook ("QuickStartCard", "onShowScenes", &QuickStartCard::onShowScenes),
        hook ("QuickStartCard", "onOpenEqualizer", &QuickStartCard::onOpenEqualizer),
        closeHook<QuickStartCard> ("QuickStartCard"),
        hook ("SceneSettingsCard", "onChanged", &SceneSettingsCard::onChanged),
        closeHook<SceneSettingsCard> ("SceneSettingsCard"),
        hook ("SceneBrowser", "onPick", &SceneBrowser::onPick),
        hook ("SceneBrowser", "onFavouritesChanged", &SceneBrowser::onFavouritesChanged),
        hook ("SceneBrowser", "onPacks", &SceneBrowser::onPacks),
        hook ("SceneBrowser", "onPageChanged", &SceneBrowser::onPageChanged),
        closeHook<SceneBrowser> ("SceneBrowser"),
        hook ("PacksCard", "onPacksChanged", &PacksCard::onPacksChanged),
        hook ("PacksCard", "onRetrySwitchedOff", &PacksCard::onRetrySwitchedOff),
        hook ("PacksCard", "listFetcher", &PacksCard::listFetcher),
        hook ("PacksCard", "fileFetcher", &PacksCard::fileFetcher),
        closeHook<PacksCard> ("PacksCard"),
        hook ("UpdateCard", "skippedVersion", &UpdateCard::skippedVersion),
        hook ("UpdateCard", "onSkipVersion", &UpdateCard::onSkipVersion),
        hook ("UpdateCard", "onChecked", &UpdateCard::onChecked),
        hook ("UpdateCard", "canPopUp", &UpdateCard::canPopUp),
        hook ("UpdateCard", "startInstaller", &UpdateCard::startInstaller),
        hook ("UpdateCard", "openDownloadPage", &UpdateCard::openDownloadPage),
        hook ("UpdateCard", "listFetcher", &UpdateCard::listFetcher),
        closeHook<UpdateCard> ("UpdateCard"),
        hook ("RemoteCard", "onEnabledChanged", &RemoteCard::onEnabledChanged),
        hook ("RemoteCard", "onNewCode", &RemoteCard::onNewCode),
        hook ("RemoteCard", "onNextAddress", &RemoteCard::onNextAddress),
        closeHook<RemoteCard> ("RemoteCard"),
        hook ("ExportCard", "onOptionsChanged", &ExportCard::onOptionsChanged),
        hook ("ExportCard", "showBox", &ExportCard::showBox),
        hook ("ExportCard", "showChooser", &ExportCard::showChooser),
        hook ("ExportCard", "adjustJob", &ExportCard::adjustJob),
        hook ("ExportCard", "writerCheck", &ExportCard::writerCheck),
        closeHook<ExportCard> ("ExportCard"),
        hook ("SceneArea", "onMilkdropFailed", &SceneArea::onMilkdropFailed),
        hook ("SceneArea", "onDoubleClick", &SceneArea::onDoubleClick),
        hook ("SceneArea", "onGlassTitleChanged", &SceneArea::onGlassTitleChanged),
    };
}

/** The hooks left unset on purpose, with the reason. */
const std::map<juce::String, const char*>& unsetOnPurpose()
{
    // The keys have the form "Class::member", as the test builds them. An entry only excuses an
    // unset hook: one that is listed here and set all the same still passes.
    static const std::map<juce::String, const char*> reasons {
        { "AboutOverlay::onClose", "nothing follows the close" },
        { "HelpOverlay::onClose", "nothing follows the close" },
        { "HotkeyCard::onClose", "nothing follows the close" },
        { "SceneSettingsCard::onClose", "every change is reported as it is made" },
        { "SceneBrowser::onClose", "nothing follows the close" },
        { "HelpOverlay::manual", "unset, the card shows the current language's manual" },
        { "SceneArea::onGlassTitleChanged", "set by the glass deck only while a glass skin shows" },
        { "RemoteCard::onClose", "nothing follows the close" },
        { "UpdateCard::startInstaller", "no copy of ours installs itself: an offer opens the download page" },
        { "ExportCard::onClose", "nothing follows the close" },
        { "ExportCard::showBox", "unset, the framework's box asks" },
        { "ExportCard::showChooser", "unset, the framework's choosers open" },
        { "ExportCard::adjustJob", "the job runs as the options say" },
        { "ExportCard::writerCheck", "unset, the MP4 writer itself answers" },
    };
    return reasons;
}

/** Classes of these folders that declare hooks but are no child of the main window. */
const std::set<juce::String> notInTheWindow { "OverlayCard" };

/** The hooks one class declares, with the folder of its header. */
struct Declared
{
    // The relative folder as declaredHooks lists it. The test reads its ending to tell scene views
    // from bars and cards.
    juce::String folder;
    std::set<juce::String> hooks;
};

/** Class name -> the hook members its header declares, from every header of the bars, the cards and the scene
    views; a card's base hooks count for the card. */
juce::String identifierAt (const juce::String& text, int start)
{
    // Reads letters, digits and underscores from start and stops at the first other character.
    // "class HeaderBar : public X" read from 6 gives "HeaderBar". The result is empty if no such
    // character stands at start.
    int end = start;
    while (end < text.length() && (juce::CharacterFunctions::isLetterOrDigit (text[end]) || text[end] == '_'))
        ++end;
    return text.substring (start, end);
}

// Reads the headers as text, line by line, and does not parse C++. A class is recognised when its
// name and public base stand on one line, and a hook when its line begins with std::function<.
// Declarations laid out in another way are not seen, so the headers have to keep to this form for
// the test to cover them.
std::map<juce::String, Declared> declaredHooks()
{
    std::map<juce::String, Declared> declared;
    std::map<juce::String, juce::String> bases;
    // The search does not go into subfolders; a header in a new subfolder would need its folder
    // listed here.
    for (const char* folder : { "Source/UI/Chrome", "Source/UI/Cards", "Source/UI/Scenes" })
        for (const auto& header : juce::File (tavelin::test::inSource (folder))
                                      .findChildFiles (juce::File::findFiles, false, "*.h"))
        {
            juce::StringArray lines;
            lines.addLines (header.loadFileAsString());
            // Starts empty for each header, so that a function member standing before the first
            // class is not counted for the last class of the header read before.
            juce::String current;
            for (const auto& line : lines)
            {
                const auto text = line.trim();
                // Asking for the base as well skips forward declarations such as "class Foo;".
                if (text.startsWith ("class ") && text.contains (": public "))
                {
                    current = identifierAt (text, 6);
                    // The 9 is the length of ": public ". A base such as juce::Component is read
                    // as "juce", because the colon ends the identifier; it matches no declared
                    // class and so adds no hooks later.
                    bases[current] = identifierAt (text, text.indexOf (": public ") + 9);
                    // Creates the entry even if no hook follows, so classes without hooks are in
                    // the map with an empty set.
                    declared[current].folder = folder;
                }
                else if (current.isNotEmpty() && text.startsWith ("std::function<"))
                {
                    // the name follows the template's closing bracket: "std::function<...> name;" (or " = ...")
                    const int end = text.indexOfAnyOf (";={");
                    // Cuts the line before its end or initialiser first, so that the arrow of a
                    // lambda's return type is not taken for the template's bracket. The last
                    // bracket of what remains is the outer one, also with nested templates. In
                    // "std::function<void()> onSeek;" it is at 20, a space follows at 21, and the
                    // name is read from 22.
                    const int close = text.substring (0, end < 0 ? text.length() : end).lastIndexOfChar ('>');
                    if (close > 0)
                        declared[current].hooks.insert (identifierAt (text, close + 1 + (text[close + 1] == ' ')));
                }
            }
        }
    // Runs after all headers are read, since a base may be declared in a file read later than its
    // card. The count comes before the index operator so that an unknown base does not get an
    // empty entry. The base's set is copied before its names are inserted into the derived class.
    for (auto& [name, base] : bases)
        if (declared.count (base) > 0 && name != base)
            for (const auto& inherited : std::set<juce::String> (declared[base].hooks))
                declared[name].hooks.insert (inherited);
    return declared;
}

// Lists all descendants depth first, each parent before its own children; the parent given is not
// in the list. Hidden components are included, which matters because cards are mostly closed. The
// pointers are not owned and hold only while the component tree stands.
void collect (juce::Component& parent, std::vector<juce::Component*>& out)
{
    for (auto* child : parent.getChildren())
    {
        out.push_back (child);
        collect (*child, out);
    }
}

// Returns the first descendant that is a C or derived from it, or null. This is looser than the
// exact type comparison of the hook test. C cannot be deduced and must be named by the caller.
template <typename C>
C* findIn (juce::Component& root)
{
    std::vector<juce::Component*> all;
    collect (root, all);
    for (auto* c : all)
        if (auto* found = dynamic_cast<C*> (c))
            return found;
    return nullptr;
}
} // namespace

TEST (MainHooks, EveryHookOfTheBarsAndCardsIsSet)
{
    // Works in two steps: first the table is compared with the headers, then with the components
    // of a built window. The first finds hooks missing from the table, the second hooks the window
    // leaves unset.
    const auto table = windowHooks();

    // the table names every hook the headers declare, so that a new hook cannot be forgotten here
    std::set<juce::String> inTable, classes;
    for (const auto& h : table)
    {
        inTable.insert (h.className + "::" + h.name);
        classes.insert (h.className);
    }
    const auto headers = declaredHooks();
    // Guards the scan itself. If it found no headers, the loop below would have nothing to check
    // and would pass. It is an assertion because at() on the next line throws for a missing class.
    ASSERT_EQ (headers.count ("TransportBar"), 1u);
    EXPECT_EQ (headers.at ("TransportBar").hooks.count ("onScenes"), 1u);
    EXPECT_EQ (headers.at ("QuickStartCard").hooks.count ("onClose"), 1u) << "a card's base hooks count";
    for (const auto& [className, declared] : headers)
    {
        if (declared.hooks.empty() || notInTheWindow.count (className) > 0)
            continue;
        // every bar and card is in the table; of the scene views, the two the window itself holds
        if (classes.count (className) == 0)
        {
            // A scene view outside the table is tolerated, since not each of them sits in the
            // window. An unknown class from the other two folders fails, unless it has no hooks or
            // is named in notInTheWindow.
            EXPECT_TRUE (declared.folder.endsWith ("Scenes")) << className << " declares hooks this test does not know";
            continue;
        }
        for (const auto& name : declared.hooks)
            EXPECT_EQ (inTable.count (className + "::" + name), 1u)
                << className << "::" << name << " is declared but not in this test's table";
    }

    MainTestRig rig;
    std::vector<juce::Component*> children;
    collect (rig.main(), children);
    std::set<juce::String> found;
    // Compares exact run-time types, which is what makes the unchecked cast inside isSet valid. If
    // the window holds several components of one class, each of them is tested.
    for (const auto& h : table)
        for (auto* child : children)
            if (std::type_index (typeid (*child)) == h.type)
            {
                const auto full = h.className + "::" + h.name;
                found.insert (h.className);
                EXPECT_TRUE (h.isSet (*child) || unsetOnPurpose().count (full) > 0)
                    << full << " is left unset: its control does nothing";
            }
    // Without this, a class that no component in the window has would pass unnoticed, because none
    // of its hooks would ever have been looked at.
    for (const auto& h : table)
        EXPECT_EQ (found.count (h.className), 1u) << h.className << " is not in the main window";
}

// Follows three controls to their effect, since the test above only shows that a hook is set, not
// that it does the right thing.
TEST (MainHooks, ScenesButtonOpensTheBrowserAndNextSceneSteps)
{
    MainTestRig rig;
    auto& main = rig.main();
    main.setSize (900, 640);
    auto* transport = findIn<TransportBar> (main);
    auto* stage = findIn<StageBar> (main);
    auto* browser = findIn<SceneBrowser> (main);
    auto* area = findIn<SceneArea> (main);
    ASSERT_TRUE (transport != nullptr && stage != nullptr && browser != nullptr && area != nullptr);

    // triggerClick posts a message instead of calling the handler, so the effect is only visible
    // once messages have been pumped.
    transport->scenesButton.triggerClick();
    ASSERT_TRUE (tavelin::test::pumpUntil ([&] { return browser->isVisible(); }, 5000));
    browser->setVisible (false);

    // Only a change is asked for. The test does not depend on which scene comes first or on the
    // order of the scenes.
    const auto before = area->currentScene;
    stage->nextSceneButton.triggerClick();
    EXPECT_TRUE (tavelin::test::pumpUntil ([&] { return area->currentScene != before; }, 5000))
        << "the stage bar's next-scene button left " << before;

    const auto second = area->currentScene;
    // Called through the base class, where the method is public; the virtual call still reaches
    // the scene area. The 2 near the end is the number of clicks and the last false says the mouse
    // was not dragged.
    static_cast<juce::Component*> (area)->mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {},
                                              juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, area, area,
                                              juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2,
                                              false));
    EXPECT_TRUE (tavelin::test::pumpUntil ([&] { return area->currentScene != second; }, 5000));
}
