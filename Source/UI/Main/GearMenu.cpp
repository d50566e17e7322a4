/*
 * Builds the gear button's menu from the current settings and carries out what its items do.
 * buildMenu reads ticks and enabled states once and gives each choosable item a callback, which
 * runs later when the item is picked. Most actions write the setting first, then pass the value to
 * the engine, the scene area or an owner's hook, and end by asking for the deferred save. The
 * optional hooks also decide which items appear at all. Questions and notices go through question
 * and information, so the owner can replace the boxes.
 */
#include "Source/UI/Main/GearMenu.h"

#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/Core/Playback/TrackRequest.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Cards/OverlayCard.h"
#include "Source/UI/Chrome/HeaderBar.h"
#include "Source/UI/Scenes/MetersView.h"
#include "Source/UI/Scenes/SceneArea.h"
#include "Source/UI/Theme/Theme.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{
namespace
{
constexpr int menuMinimumWidth = 240;
constexpr double titleSwitchSeconds = 0.8;
} // namespace

GearMenu::GearMenu (core::AppSettings& s, core::PlaybackEngine& e, SceneArea& sceneArea, HeaderBar& headerBar, Cards c,
                    juce::Component& w)
    : settings (s),
      engine (e),
      area (sceneArea),
      header (headerBar),
      cards (c),
      window (w)
{
}

// The clamped value is rounded to whole seconds so that it can be compared with the menu's
// numbers: 3.4 ticks the item for 3. The menu offers no 7, 9 or 11, so those results tick nothing.
int GearMenu::crossfadeItemFor (double storedSeconds)
{
    return (int) std::lround (core::crossfadeSecondsClamped (storedSeconds));
}

void GearMenu::addItem (juce::PopupMenu& menu, const juce::String& text, bool enabled, bool ticked,
                        std::function<void()> action)
{
    juce::PopupMenu::Item item (text);
    item.itemID = nextItemId++; // an item without an id cannot be chosen
    item.isEnabled = enabled;
    item.isTicked = ticked;
    item.action = std::move (action);
    menu.addItem (std::move (item));
}

juce::PopupMenu GearMenu::buildMenu()
{
    // Ids start again with each menu and run on through the submenus filled by addItem, so no two
    // of those items share one. The choice is handled by the item's action, so an id carries no
    // meaning of its own.
    nextItemId = 1;
    juce::PopupMenu menu;

    addItem (menu, translate ("Audio Settings..."), true, false, [this] { showAudioSettings(); });
    // Both hooks are needed, one for the tick and one for the switch. The tick is the state at the
    // moment the menu is built and does not follow later changes while the menu is open.
    if (isSystemSoundRunning && toggleSystemSound)
        addItem (menu, translate ("Sound of this PC"), true, isSystemSoundRunning(), [this] { toggleSystemSound(); });
    if (buildDisplayMenu)
        menu.addSubMenu (translate ("Scene on another display"), buildDisplayMenu());
    if (buildWallpaperMenu)
        menu.addSubMenu (translate ("Live wallpaper"), buildWallpaperMenu(), true, nullptr,
                         isWallpaperRunning && isWallpaperRunning());
    // The action asks for the state again when the item is picked, so it reverses what is true
    // then, even if the device changed after the tick was drawn.
    if (isExclusiveActive && setExclusiveMode)
        addItem (menu, translate ("Exclusive mode (bit-perfect)"), true, isExclusiveActive(),
                 [this] { setExclusiveMode (! isExclusiveActive()); });

    {
        juce::PopupMenu crossfade;
        const int current = crossfadeItemFor (settings.crossfadeSeconds);
        addItem (crossfade, translate ("Off"), true, current == 0, [this] { setCrossfade (0.0); });
        for (int n : { 1, 2, 3, 4, 5, 6, 8, 10, 12 })
            addItem (crossfade, translateWith ("{n} s", { { "n", juce::String (n) } }), true, current == n,
                     [this, n] { setCrossfade (n); });
        crossfade.addSeparator();
        crossfade.addItem (translate ("An album played in order stays gapless"), false, false, nullptr);
        menu.addSubMenu (translate ("Crossfade"), crossfade);
    }

    {
        juce::PopupMenu crossfeed;
        // A stored level outside 0 to 3 is shown as "Off", which also keeps one item ticked. The
        // setting itself stays as it is until an item is picked.
        const int current = settings.crossfeed >= 0 && settings.crossfeed <= 3 ? settings.crossfeed : 0;
        const char* levels[] = { "Off", "Light (650 Hz, 9.5 dB)", "Medium (700 Hz, 6 dB)", "Strong (700 Hz, 4.5 dB)" };
        for (int level = 0; level < 4; ++level)
            addItem (crossfeed, translate (levels[level]), true, current == level, [this, level] { setCrossfeed (level); });
        crossfeed.addSeparator();
        crossfeed.addItem (translate ("For headphones: a little of each side reaches the other ear, as from speakers"),
                           false, false, nullptr);
        menu.addSubMenu (translate ("Headphone crossfeed"), crossfeed);
    }

    if (buildSleepMenu)
        menu.addSubMenu (translate ("Sleep timer"), buildSleepMenu());

    {
        juce::PopupMenu normalisation;
        const char* modes[] = { "Off", "By track", "By album" };
        for (int mode = 0; mode < 3; ++mode)
            addItem (normalisation, translate (modes[mode]), true, settings.normalise == mode,
                     [this, mode] { setNormalisation (mode); });
        menu.addSubMenu (translate ("Loudness normalisation"), normalisation);
    }

    {
        juce::PopupMenu dither;
        const std::pair<int, const char*> depths[] = { { 0, "Off (the device gets 32-bit float)" },
                                                       { 16, "16 bit TPDF" },
                                                       { 24, "24 bit TPDF" } };
        // The copy in the capture is needed because C++17 does not let a lambda capture a
        // structured binding by its plain name. The skin loop below copies its index for the same
        // reason, since the loop variables are gone when the item is picked.
        for (const auto& [bits, text] : depths)
            addItem (dither, translate (text), true, settings.ditherBits == bits, [this, bits = bits] { setDither (bits); });
        menu.addSubMenu (translate ("Dither"), dither);
    }

    addItem (menu, translate ("Soft light (flash limiter)"), true, settings.flashLimiter,
             [this] { toggleFlashLimiter(); });

    {
        juce::PopupMenu rates;
        // Any stored rate other than 120 or 144 ticks 60, so a setting of 75 shows as 60 without
        // being rewritten.
        const int current = settings.fps == 120 || settings.fps == 144 ? settings.fps : 60;
        for (int rate : { 60, 120, 144 })
            addItem (rates, juce::String (rate), true, current == rate, [this, rate] { setFrameRate (rate); });
        menu.addSubMenu (translate ("Frame rate"), rates);
    }

    addItem (menu, translate ("Scenes and colour..."), true, false, [this] { call (openSceneSettings); });
    addItem (menu, translate ("Scene packs..."), true, false, [this] { call (showScenePacks); });
    addItem (menu, translate ("Show the title over the scene"), true, settings.titleOverScene,
             [this] { toggleTitleOverScene(); });

    {
        juce::PopupMenu meters;
        const int current = settings.meterView >= 0 && settings.meterView <= 3 ? settings.meterView : 0;
        const juce::String views[] = { translate ("Off (the scene)"), translate ("Spectrum"), "VU",
                                       translate ("Loudness meter (EBU R128)") };
        for (int view = 0; view < 4; ++view)
            addItem (meters, views[view], true, current == view, [this, view] { setMeterView (view); });
        meters.addSeparator();
        addItem (meters, translate ("VU: 0 by the track's loudness"), true, ! settings.vuStudio,
                 [this] { setVuStudio (false); });
        addItem (meters, translate ("VU: 0 at -18 dBFS (studio)"), true, settings.vuStudio, [this] { setVuStudio (true); });
        menu.addSubMenu (translate ("Meters"), meters);
    }

    addItem (menu, translate ("Show lyrics from .lrc files"), true, settings.showLyrics, [this] { call (toggleLyrics); });
    addItem (menu, translate ("MilkDrop preset folder..."), true, false, [this] { call (chooseMilkdropFolder); });
    addItem (menu, translate ("Use the system title bar"), true, settings.systemTitleBar,
             [this] { toggleSystemTitleBar(); });

    {
        // the emerald skin stays valid when stored but is not offered
        juce::PopupMenu skins;
        const std::pair<Skin, const char*> offered[] = { { Skin::classic, "Classic" },
                                                         { Skin::glass, "Glass" },
                                                         { Skin::chameleon, "Chameleon" },
                                                         { Skin::cover, "Cover colours" },
                                                         { Skin::oled, "OLED Black" },
                                                         { Skin::daytime, "Time of day" } };
        // The tick compares the stored text id, while the hook receives the enum's number. A
        // stored skin that is not in this list leaves every item without a tick.
        for (const auto& [skin, text] : offered)
            addItem (skins, translate (text), true, settings.skin == skinId (skin),
                     [this, index = (int) skin] {
                         if (selectSkin)
                             selectSkin (index);
                     });
        menu.addSubMenu (translate ("Skin"), skins);
    }
    if (buildWindowMenu)
        menu.addSubMenu (translate ("Window"), buildWindowMenu());

    if (showRemoteCard)
        addItem (menu, translate ("Phone remote..."), true, settings.phoneRemote, [this] { showRemoteCard(); });
    // Asked once for both update items, the automatic check here and the manual one near the end,
    // so one menu shows either both or neither.
    const bool updates = canUpdate && canUpdate();
    addItem (menu, translate ("Ask to send a report after a crash"), true, settings.crashAsk, [this] {
        settings.crashAsk = ! settings.crashAsk;
        call (saveSoon);
    });
    if (updates)
        addItem (menu, translate ("Check for updates automatically"), true, settings.updateAutoCheck, [this] {
            settings.updateAutoCheck = ! settings.updateAutoCheck;
            call (saveSoon);
        });

    {
        juce::PopupMenu languagesMenu;
        const auto current = currentLanguageCode();
        for (const auto& language : languages())
            addItem (languagesMenu, language.name, true, language.code == current,
                     [this, code = language.code] { chooseLanguage (code); });
        menu.addSubMenu (translate ("Language"), languagesMenu);
    }

    if (buildPlaylistsMenu)
    {
        menu.addSeparator();
        menu.addSubMenu (translate ("Playlists"), buildPlaylistsMenu());
    }
    // The hook decides whether the item exists, the queue whether it can be chosen. With
    // queueHasEntries unset the item is present but disabled.
    if (openExportCard)
        addItem (menu, translate ("Export video..."), queueHasEntries && queueHasEntries(), false,
                 [this] { openExportCard(); });

    menu.addSeparator();
    addItem (menu, translate ("Help"), true, false, [this] { cards.help.show(); });
    addItem (menu, translate ("Quick start"), true, false, [this] { showQuickStart(); });
    if (updates)
        addItem (menu, translate ("Check for updates..."), true, false, [this] { call (checkForUpdates); });
    addItem (menu, translate ("About TAVELIN"), true, false, [this] { cards.about.show(); });
    return menu;
}

void GearMenu::openGearMenu()
{
    juce::Component* target = &header.settingsButton;
    if (! target->isShowing())
        target = &header;
    // The call returns while the menu is still open, and the item actions hold a pointer to this
    // object, so it must outlive the open menu.
    buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target).withMinimumWidth (menuMinimumWidth));
}

//==============================================================================

void GearMenu::showAudioSettings()
{
    if (! makeDeviceSelector)
        return;
    auto selector = makeDeviceSelector();
    if (selector == nullptr)
        return;
    // The size has to be set before launch, because the dialog takes its own size from the
    // content.
    selector->setSize (460, 360);

    juce::DialogWindow::LaunchOptions options;
    // Ownership passes to the dialog, which deletes the selector when it closes; release keeps the
    // unique_ptr from deleting it as well.
    options.content.setOwned (selector.release());
    // Uses the menu item's translation without its trailing dots, so "Audio Settings..." becomes
    // "Audio Settings" and no second text needs translating.
    options.dialogTitle = translate ("Audio Settings...").trimCharactersAtEnd (".");
    options.dialogBackgroundColour = shownSurface();
    options.componentToCentreAround = &window;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

void GearMenu::setCrossfade (double seconds)
{
    const double value = core::crossfadeSecondsClamped (seconds);
    // The setting keeps the chosen length even when the engine is given 0. Choosing 5 s while the
    // sleep timer waits for the track's end stores 5 and sends 0, so the choice is still there
    // afterwards.
    settings.crossfadeSeconds = (float) value;
    // the last track before a sleep at its end must not fade into the next one
    engine.setCrossfadeSeconds (sleepWaitsForTrackEnd && sleepWaitsForTrackEnd() ? 0.0 : value);
    call (saveSoon);
}

void GearMenu::setCrossfeed (int level)
{
    settings.crossfeed = level;
    engine.getOutputStage().crossfeed.mode.store (level);
    call (saveSoon);
}

void GearMenu::setNormalisation (int mode)
{
    // Written before the hooks run, so that a hook reading the setting sees the new mode. Metadata
    // is asked for only when a mode is on, but the gain is refreshed for "Off" too, since the
    // playing track's old gain would otherwise stay.
    settings.normalise = mode;
    if (mode != 0)
        call (requestMetadata);
    call (refreshTrackGain);
    call (saveSoon);
}

void GearMenu::setDither (int bits)
{
    settings.ditherBits = bits;
    // Only 16 and 24 reach the output stage as they are; any other number is sent as 0, while the
    // setting keeps the number passed in.
    engine.getOutputStage().setDitherBits (bits == 16 || bits == 24 ? bits : 0);
    call (saveSoon);
}

void GearMenu::toggleFlashLimiter()
{
    if (! settings.flashLimiter)
    {
        settings.flashLimiter = true;
        call (applySceneSettings);
        call (saveSoon);
        return;
    }
    // The question may be answered long after this method has returned. Until then the limiter
    // stays on, and a refusal changes nothing and saves nothing.
    question (translate ("Turn off the flash limiter?"),
              translate ("Without it, scenes may show fast flashes. People with photosensitive epilepsy should keep it on."),
              translate ("Turn off"), translate ("Keep it on"), [this] (bool turnOff) {
                  if (! turnOff)
                      return;
                  settings.flashLimiter = false;
                  call (applySceneSettings);
                  call (saveSoon);
              });
}

void GearMenu::setFrameRate (int framesPerSecond)
{
    settings.fps = framesPerSecond;
    call (applySceneSettings);
    call (saveSoon);
}

void GearMenu::toggleTitleOverScene()
{
    settings.titleOverScene = ! settings.titleOverScene;
    area.setShown (settings.titleOverScene);
    area.setScene (settings.scene, SceneArea::Switch::now, titleSwitchSeconds); // the title overlay follows
    call (saveSoon);
}

void GearMenu::setMeterView (int mode)
{
    settings.meterView = mode;
    area.setMeterMode (mode);
    call (saveSoon);
}

void GearMenu::setVuStudio (bool studio)
{
    settings.vuStudio = studio;
    // The meters view may not exist, and then only the setting is stored. When it does, the
    // repaint is needed because writing its plain field draws nothing by itself.
    if (auto* meters = area.metersView())
    {
        meters->studioReference = studio;
        meters->repaint();
    }
    call (saveSoon);
}

void GearMenu::toggleSystemTitleBar()
{
    // Only the stored value changes here; the window in use is left alone, which is why the user
    // is told about the next start.
    settings.systemTitleBar = ! settings.systemTitleBar;
    call (saveSoon);
    information ("TAVELIN", translate ("The window changes its title bar the next time TAVELIN starts."));
}

void GearMenu::chooseLanguage (const juce::String& code)
{
    // A set hook takes over the whole job, including the storing and saving, so nothing below may
    // run as well.
    if (setLanguage)
    {
        setLanguage (code);
        return;
    }
    settings.language = code;
    // The namespace must be written out: inside the class the plain name means the hook member,
    // which is empty on this path, and calling an empty std::function throws.
    tavelin::setLanguage (code);
    call (saveSoon);
}

void GearMenu::showQuickStart()
{
    call (leaveCompactModes);
    cards.quickStart.show();
}

//==============================================================================

void GearMenu::question (const juce::String& title, const juce::String& message, const juce::String& yes,
                         const juce::String& no, std::function<void (bool)> answer)
{
    // The owner's replacement gets the answer callback and must call it itself; the framework's
    // box is then not shown.
    if (ask)
    {
        ask (title, message, yes, no, std::move (answer));
        return;
    }
    // The box is asynchronous and the window may be gone when it closes, in which case the answer
    // is dropped. Only the window is watched, while the answers capture this object, so it must
    // live as long as the window.
    juce::Component::SafePointer<juce::Component> safe (&window);
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton (yes)
                                      .withButton (no)
                                      .withAssociatedComponent (&window),
                                  [safe, answer = std::move (answer)] (int result) {
                                      // Only the result 1 counts as the first button. Any other
                                      // result, such as 0 from the second button, is passed on as
                                      // false, so a question must put the choice that changes
                                      // something first.
                                      if (safe != nullptr && answer)
                                          answer (result == 1);
                                  });
}

void GearMenu::information (const juce::String& title, const juce::String& message)
{
    // With the hook unset the text is dropped without a fallback box, unlike question, because no
    // caller waits for a reply.
    if (inform)
        inform (title, message);
}

} // namespace tavelin
