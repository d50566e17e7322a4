/*
 * Switches one area between three views: the engine's scenes in a PlayerView, MilkDrop presets in
 * a MilkdropView and the meters. The player's rendering is decided in updateRendering from the
 * shown, detached, wake and meter state, while MilkDrop is started in setScene and stopped there
 * or when meters open. Captions go to the player as a picture, but while MilkDrop runs this
 * component paints them itself in a strip below that view. A timer drives the fades, that strip's
 * coming and going and the delayed restart after the area was detached.
 */
#include "Source/UI/Scenes/SceneArea.h"

#include "Source/UI/Scenes/MetersView.h"
#include "Source/UI/Scenes/MilkdropView.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Source/UI/Theme/PanelPainters.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"
#include "Visual/Contract/ColourSpace.h"
#include "Visual/Contract/Palette.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Engine/Analysis/FeatureHub.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{
using namespace vek::visual::v1;

namespace
{
constexpr double milkdropSwitchSeconds = 0.8;

SurfaceOptions playerOptions()
{
    SurfaceOptions options;
    options.flashLimiter = 1;
    options.seed = 0x5EED;
    options.gpuBudgetMs = 4.0f;
    return options;
}

// Set in place of the player's standard style. The colours equal the struct's defaults: 0xFFD59A
// is 255, 213, 154 and the alpha 0xBF is 191.
CaptionStyle areaCaptionStyle()
{
    CaptionStyle style;
    style.titleFont = juce::Font (30.0f, juce::Font::bold);
    style.subtitleFont = juce::Font (18.0f);
    style.justification = juce::Justification::centred;
    style.widthShare = 0.9f;
    style.minScale = 0.6f;
    style.titleLines = 2;
    style.titleColour = juce::Colour (0xFFFFD59Au);
    style.subtitleColour = juce::Colour (0xBFFFFFFFu);
    return style;
}

std::uint8_t waitFor (SceneArea::Switch when)
{
    switch (when)
    {
        case SceneArea::Switch::nextBeat: return 1;
        case SceneArea::Switch::phraseOrDrop: return 4;
        case SceneArea::Switch::now:
        default: return 0;
    }
}
} // namespace

// Settings other than 1 and 2 give 0, which the callers treat as cover colours switched off.
float coverColourAmountFor (int setting)
{
    switch (setting)
    {
        case 1: return 0.35f;
        case 2: return 0.7f;
        default: return 0.0f;
    }
}

// Setting 1 forces saving and 2 forbids it, whatever the power source; other values follow the
// battery.
bool batterySavingWanted (int setting, bool onBattery)
{
    if (setting == 1)
        return true;
    if (setting == 2)
        return false;
    return onBattery;
}

// Matches on the start of the failure text, so these prefixes must stay in step with the texts the
// MilkDrop view reports. Anything unmatched gets the general message.
juce::String milkdropStatusFor (const juce::String& failure)
{
    if (failure.startsWith ("OpenGL") || failure.startsWith ("no OpenGL"))
        return juce::translate ("needs OpenGL 3.3");
    if (failure.startsWith ("no MilkDrop preset"))
        return juce::translate ("no preset could be loaded");
    return juce::translate ("projectM could not start");
}

core::Rhythm rhythmFromStats (const FrameStats& stats)
{
    core::Rhythm r;
    // The other fields are filled in even when this is false, so readers have to check it first.
    r.valid = stats.locked != 0 && stats.rhythm.bpm > 1.0f;
    r.bpm = stats.rhythm.bpm;
    r.beatPhase = stats.rhythm.beatPhase;
    r.phraseIndex = (std::int64_t) stats.rhythm.phraseIndex;
    r.phrasePhase = stats.rhythm.phrasePhase;
    r.barsPerPhrase = stats.rhythm.barsPerPhrase;
    r.beatsPerBar = stats.rhythm.beatsPerBar;
    r.drops = (int) stats.rhythm.dropCount;
    return r;
}

// Fades in over 0.6 s, holds until 6.6 s and is gone at 7.5 s: at 7.05 s the result is 1 - 0.45 /
// 0.9 = 0.5. A time before the start gives 0.
float captionAlphaAt (double t)
{
    if (t < 0.6)
        return (float) std::max (0.0, t / 0.6);
    if (t < 6.6)
        return 1.0f;
    const double out = 1.0 - (t - 6.6) / 0.9;
    return out > 0.0 ? (float) out : 0.0f;
}

SceneArea::SceneArea (VisualEngine& engine)
{
    setOpaque (true);
    // Made first, because the setters called below all reach into the player.
    player = std::make_unique<PlayerView> (&engine.hub, currentSceneRegistry(), playerOptions());
    player->onDoubleClick = [this] { callDoubleClick(); };
    player->setCaptionStyle (areaCaptionStyle());
    addAndMakeVisible (*player);

    frameRateValue = 60;
    capabilityProfile = makeCapabilityProfile (frameRateValue);
    player->setCapabilities (capabilityProfile);

    setFlashLimiter (true);
    setColourOptions (0.7f, 0.75f, isOledSkin());
    captionShown = true;
    postOverlayFlags();

    resized();
    repaint();
    setScene ("galaxy", Switch::now, milkdropSwitchSeconds);
    startTimer (timerMs);
}

SceneArea::~SceneArea()
{
    stopTimer();
    // The MilkDrop view holds a reference to the library and calls into it, so it has to be gone
    // before the library is unloaded.
    milkdrop.reset();
    player.reset();
    library.unloadProjectM();
    meters.reset();
}

double SceneArea::nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

void SceneArea::callDoubleClick()
{
    if (onDoubleClick)
        onDoubleClick();
}

bool SceneArea::milkdropRunning() const
{
    return milkdrop != nullptr && milkdrop->isRunning();
}

// ---------------------------------------------------------------------------------------------------------------
// Scene

void SceneArea::setScene (const juce::String& key, Switch when, double seconds)
{
    if (key == "milkdrop")
    {
        // When MilkDrop cannot start, the current scene and its picture stay untouched.
        if (prepareMilkdrop().isNotEmpty())
            return;
        currentScene = key;
        // Only the choice is stored while the meters cover the area; setMeterMode calls setScene
        // again with this key once they close.
        if (meterModeValue != 0)
            return; // starts when the meters close

        // Created on first use and then kept, stopped and hidden, for later switches.
        if (milkdrop == nullptr)
        {
            milkdrop = std::make_unique<MilkdropView> (library);
            milkdrop->onDoubleClick = [this] { callDoubleClick(); };
            // Becomes null when the area is deleted, so a failure reported late does not reach a
            // dead object.
            juce::Component::SafePointer<SceneArea> safe (this);
            milkdrop->onFailure = [safe] (const juce::String& text) {
                if (safe != nullptr)
                    safe->milkdropFailed (text);
            };
            addChildComponent (*milkdrop);
        }
        // Choosing MilkDrop again while it runs leaves the current preset playing.
        if (! milkdrop->isRunning())
        {
            sceneShown = false;
            player->visualView().setPictureOn (false);
            player->setVisible (false);
            // Restarts the caption's timing so that the title shows as MilkDrop begins. The view
            // still gets the full height here, since the bar is wanted only once it runs; the
            // timer then makes room.
            captionClockMs = nowMs();
            milkdrop->setBounds (milkdropBounds());
            milkdrop->setVisible (true);
            // Comes last because it starts the view, which should have its bounds and be visible
            // by then.
            milkdrop->setPresets (milkdropPresets);
        }
        repaint();
        return;
    }

    if (milkdrop != nullptr)
    {
        milkdrop->stop();
        milkdrop->setVisible (false);
    }
    sceneShown = true;
    // Keeps the player off while meters are open or the area is detached; the scene is set below
    // all the same and appears when they allow it.
    updateRendering();
    currentScene = key;
    // Looks the palette up by currentScene, so the key must be stored first.
    applyScenePalette();

    SceneTransition t;
    t.style = 1;
    // A length of 0 becomes 0.1 s and 20 becomes 8 s. Infinity and NaN are replaced beforehand, as
    // clamp would let NaN through.
    t.seconds = (float) std::clamp (std::isfinite (seconds) ? seconds : 0.1, 0.1, 8.0);
    t.start = waitFor (when);
    t.variant = 0;
    t.impactX = 0.5f;
    t.impactY = 0.55f;
    t.seed = 0;
    t.density = 1.0f;
    t.crack = 0.15f;
    t.flash = 1.0f;
    transition = t;
    player->setScene (key, t);
    resized();
    repaint();
}

// Returns an empty text when MilkDrop can start, otherwise the reason to show. The library is
// loaded on the first attempt.
juce::String SceneArea::prepareMilkdrop()
{
    if (! library.isLoaded() && ! library.loadProjectM())
    {
        // The load attempt has just set libraryPath, so a file that exists there was found but
        // could not be used.
        const bool present = library.libraryPath.existsAsFile();
        return juce::translate (present ? "libprojectM-4.so is not compatible" : "libprojectM-4.so is missing");
    }
    // While an earlier failure is noted, it is returned again and no new start is tried.
    if (milkdropStatus.isNotEmpty())
        return milkdropStatus;
    if (! milkdropPresets.isEmpty())
        return {};
    return juce::translate ("no presets found");
}

void SceneArea::milkdropFailed (const juce::String& failure)
{
    // Stored before the callback runs, so a setScene made from inside it already sees the failure.
    milkdropStatus = milkdropStatusFor (failure);
    if (milkdrop != nullptr)
        milkdrop->setVisible (false);
    sceneShown = true;
    updateRendering();
    resized();
    if (onMilkdropFailed)
        onMilkdropFailed (milkdropStatus);
}

void SceneArea::setMilkdropPresets (const juce::StringArray& presets)
{
    const bool changed = presets != milkdropPresets;
    milkdropPresets = presets;
    // A list that did not change must not interrupt the running preset. When it did change, the
    // view has to be stopped before it takes the new one.
    if (changed && milkdropRunning())
    {
        milkdrop->stop();
        milkdrop->setPresets (milkdropPresets);
    }
}

void SceneArea::requestNextPreset()
{
    // Ignored unless running, so that an old request does not skip the first preset of a later
    // start.
    if (milkdropRunning())
        milkdrop->nextPresetRequested = true;
}

void SceneArea::pushMilkdropAudio (const float* samples, int count)
{
    if (milkdropRunning())
        milkdrop->pushAudio (samples, count);
}

core::Rhythm SceneArea::rhythm() const
{
    // The player's rhythm is not reported while MilkDrop has the area; callers get a default
    // Rhythm instead.
    if (milkdropRunning())
        return {};
    return rhythmFromStats (player->surface().stats());
}

bool SceneArea::hasPicture() const
{
    auto& view = player->visualView();
    return view.isPictureOn() && player->isVisible() && player->surface().renderMode() == renderGpu
        && view.hasFinishedFrame();
}

void SceneArea::refreshRegistry()
{
    player->surface().setRegistry (currentSceneRegistry());
    // the profile lists the catalogue's collections, the packs' among them
    capabilityProfile = makeCapabilityProfile (frameRateValue);
    player->setCapabilities (capabilityProfile);
}

// Gives the chameleon skin the primary colour of the current scene's palette. A scene that is not
// in the registry or names an unknown palette falls back to the standard one.
void SceneArea::applyScenePalette()
{
    auto palette = Palette::standard();
    if (const auto snapshot = currentSceneRegistry())
        if (const auto* entry = snapshot->find (currentScene.toStdString()))
            if (! Palette::byKey (entry->descriptor.palette, palette))
                palette = Palette::standard();

    // Turns a linear channel into an 8-bit sRGB value. The second clamp keeps the product within 0
    // to 255 before the narrowing cast.
    auto byte = [] (float linear) {
        return (juce::uint8) std::lround (std::clamp (linearToSrgb (std::clamp (linear, 0.0f, 1.0f)), 0.0f, 1.0f)
                                          * 255.0f);
    };
    setChameleonColour (juce::Colour (byte (palette.primary.r), byte (palette.primary.g), byte (palette.primary.b)));
    // Setting the skin again makes it take up the new colour.
    if (currentSkin() == Skin::chameleon)
        setSkin (Skin::chameleon);
}

// ---------------------------------------------------------------------------------------------------------------
// Caption

void SceneArea::setTrack (const juce::String& title, const juce::String& artist)
{
    // The same title and artist again must not restart the caption's fade.
    if (title != captionTitle || artist != captionArtist)
    {
        captionTitle = title;
        captionArtist = artist;
        showCaption();
        resized();
    }
    repaint();
}

void SceneArea::setStatus (const juce::String& text)
{
    if (text == status)
        return;
    status = text;
    // The status is a stand-by for the caption, so a change is shown only while there is no title.
    if (captionTitle.isEmpty())
        showCaption();
    repaint();
}

void SceneArea::setShown (bool shown)
{
    captionShown = shown;
    postOverlayFlags();
    resized();
    repaint();
}

void SceneArea::postOverlayFlags()
{
    // The player's own caption is switched off while a glass panel is set, even if captions are
    // shown.
    player->surface().setOverlayFlags (captionShown && ! glassPanelSet ? 1u : 0u);
}

void SceneArea::showCaption()
{
    captionClockMs = nowMs();
    postCaption();
}

void SceneArea::postCaption()
{
    // Remembers the size the picture was drawn for, so that resized can tell when it no longer
    // fits.
    captionSize = { getWidth(), getHeight() };
    if (captionTitle.isNotEmpty())
        player->setCaption (captionTitle, captionArtist);
    else
        player->setCaption (status, {});
}

float SceneArea::captionAlpha() const
{
    return captionAlphaAt ((nowMs() - captionClockMs) / 1000.0);
}

// The strip exists only for a running MilkDrop view with a title, and only until the caption has
// faded out.
bool SceneArea::captionBarWanted() const
{
    return milkdropRunning() && captionShown && captionTitle.isNotEmpty() && captionAlpha() > 0.0f;
}

juce::Rectangle<int> SceneArea::milkdropBounds() const
{
    auto area = getLocalBounds();
    // The strip is painted by this component, and a child covering it would hide it, so the view
    // is made shorter instead.
    if (captionBarWanted())
        area.setHeight (std::max (0, area.getHeight() - captionBarHeight));
    return area;
}

// ---------------------------------------------------------------------------------------------------------------
// Views and picture

void SceneArea::setMeterSource (core::MeterTap& tap)
{
    // The first source is kept; later calls have no effect.
    if (meters != nullptr)
        return;
    meters = std::make_unique<MetersView> (tap);
    meters->onDoubleClick = [this] { callDoubleClick(); };
    addChildComponent (*meters);
    meters->setBounds (getLocalBounds());
    meters->setTexts (overlayLine1, overlayLine2);
}

void SceneArea::setMeterMode (int mode)
{
    // Without a meter source any mode counts as closed.
    if (meters == nullptr)
        mode = 0;
    if (mode == meterModeValue)
        return;
    const int previous = meterModeValue;
    meterModeValue = mode;
    if (meters != nullptr)
        meters->setMode (mode);

    if (mode != 0)
    {
        if (milkdrop != nullptr)
        {
            milkdrop->stop();
            milkdrop->setVisible (false);
        }
        meters->setBounds (getLocalBounds());
        meters->setVisible (true);
        // The MilkDrop view may have been added after the meters and would then lie above them.
        meters->toFront (false);
        updateRendering();
    }
    else
    {
        if (meters != nullptr)
            meters->setVisible (false);
        updateRendering();
        // Opening the meters stopped MilkDrop, or it was chosen while they were open, so it is
        // started here.
        if (previous != 0 && currentScene == "milkdrop")
            setScene ("milkdrop", Switch::now, milkdropSwitchSeconds);
    }
    resized();
    repaint();
}

void SceneArea::setSceneShown (bool shown)
{
    sceneShown = shown;
    updateRendering();
}

// Detaching turns the picture off at once and cancels a pending wake. Attaching again only starts
// the count in wakeStep, which brings the picture back; it does nothing if the area was not
// detached.
void SceneArea::setDetached (bool detach)
{
    if (detach)
    {
        detached = true;
        wake = -1;
        player->visualView().setPictureOn (false);
        player->setVisible (false);
    }
    else if (detached)
    {
        detached = false;
        wake = 0;
    }
    repaint();
}

void SceneArea::updateRendering()
{
    // A wake of 0 or more means a restart is still being counted, so the picture stays off until
    // wakeStep sets it to -1.
    const bool active = sceneShown && ! detached && wake < 0 && meterModeValue == 0;
    auto& view = player->visualView();
    if (active != view.isPictureOn())
        view.setPictureOn (active); // switching on also forgets a stale processor fallback
    player->setVisible (active);
}

void SceneArea::setCover (const juce::Image& image)
{
    cover = image;
    setCoverColour (image.isValid() ? coverAccentColour (image) : juce::Colours::transparentBlack);
    // Applied again so that the cover skin picks up the colour set just above.
    if (currentSkin() == Skin::cover)
        setSkin (Skin::cover);
    if (cover.isValid() && coverAmount > 0.0f)
        player->setCoverArt (cover, coverAmount);
    else
        player->setCoverArt ({}, 0.0f);
    repaint();
}

void SceneArea::setCoverColourAmount (float amount)
{
    // Checked for a finite value first because clamp passes NaN on; such an amount counts as 0.
    amount = std::clamp (std::isfinite (amount) ? amount : 0.0f, 0.0f, 1.0f);
    if (std::abs (amount - coverAmount) < 0.0001f)
        return;
    coverAmount = amount;
    // A fade of 0 makes this change immediate, where setCover leaves the usual palette fade in
    // force.
    refreshCoverColours (0.0f);
}

void SceneArea::refreshCoverColours (float fadeSeconds)
{
    if (cover.isValid() && coverAmount > 0.0f)
        player->setCoverArt (cover, coverAmount, fadeSeconds);
    else
        player->setCoverArt ({}, 0.0f, fadeSeconds);
}

void SceneArea::setColourOptions (float hue, float vivid, bool oledFlag)
{
    auto unit = [] (float v) { return std::clamp (std::isfinite (v) ? v : 0.0f, 0.0f, 1.0f); };
    huePreserveValue = unit (hue);
    vibranceValue = unit (vivid);
    oled = oledFlag;
    auto& engine = player->surface();
    engine.setHuePreserve (huePreserveValue);
    engine.setVibrance (vibranceValue);
    // Either the caller's flag or an OLED skin is enough to switch this on.
    engine.setOled (oled || isOledSkin());
}

void SceneArea::setFlashLimiter (bool on)
{
    flashLimiterOn = on;
    player->surface().setFlashLimiter (on);
}

void SceneArea::setBatterySaving (bool saving)
{
    batterySavingOn = saving;
    player->visualView().setQualityMode (saving ? 0 : 2);
}

void SceneArea::setFrameRate (int framesPerSecond, const juce::String&)
{
    // Only 120 and 144 are accepted beside 60, so 90 becomes 60.
    frameRateValue = framesPerSecond == 120 || framesPerSecond == 144 ? framesPerSecond : 60;
    capabilityProfile = makeCapabilityProfile (frameRateValue);
    player->setCapabilities (capabilityProfile);
}

// ---------------------------------------------------------------------------------------------------------------
// Painting, layout, timer

void SceneArea::mouseDoubleClick (const juce::MouseEvent&)
{
    callDoubleClick();
}

void SceneArea::paint (juce::Graphics& g)
{
    g.fillAll (shownBackground());
    if (captionBarWanted())
        paintCaptionBar (g);
}

void SceneArea::paintCaptionBar (juce::Graphics& g)
{
    // An area lower than the bar is filled by it completely, so the top edge never becomes
    // negative.
    const int barHeight = std::min (getHeight(), captionBarHeight);
    const juce::Rectangle<int> bar (0, getHeight() - barHeight, getWidth(), barHeight);
    g.setColour (juce::Colour (0xB8050A18u));
    g.fillRect (bar);

    const float alpha = captionAlpha();
    const juce::Rectangle<int> content (bar.getX() + 20, bar.getY() + 6, std::max (0, bar.getWidth() - 40),
                                        std::max (0, bar.getHeight() - 12));
    int textLeft = content.getX();
    if (cover.isValid())
    {
        // The cover gets a box no wider than the content is high, so a wide cover is scaled down
        // and does not push the text aside.
        const int side = std::min (content.getWidth(), content.getHeight());
        const juce::Rectangle<int> box (content.getX(), content.getY(), side, content.getHeight());
        g.setOpacity (alpha);
        g.drawImageWithin (cover, box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                           juce::RectanglePlacement::centred);
        g.setOpacity (1.0f);
        textLeft = box.getRight() + 10;
    }

    // The text takes what the cover leaves; in a very narrow area that is nothing.
    auto texts = content.withLeft (textLeft);
    if (texts.getWidth() <= 0)
        return;
    // The title takes up to 24 rows and the artist the rest, because removeFromTop cuts its part
    // off the rectangle.
    const int titleHeight = std::min (content.getHeight(), 24);
    g.setFont (themeFont (16.0f, ThemeFont::medium));
    g.setColour (colourInk.withMultipliedAlpha (alpha));
    g.drawText (captionTitle, texts.removeFromTop (titleHeight), juce::Justification::centredLeft, true);
    g.setFont (themeFont (12.5f, ThemeFont::regular));
    g.setColour (colourInkMuted.withMultipliedAlpha (alpha));
    g.drawText (captionArtist, texts, juce::Justification::centredLeft, true);
}

void SceneArea::resized()
{
    if (meters != nullptr)
        meters->setBounds (getLocalBounds());
    // The overlay picture is made for one size, so it is renewed only when it has text and the
    // size changed.
    if ((overlayLine1.isNotEmpty() || overlayLine2.isNotEmpty())
        && lastImageSize != juce::Point<int> (getWidth(), getHeight()))
        refreshHostImage();
    if (milkdrop != nullptr)
        milkdrop->setBounds (milkdropBounds());
    if (player != nullptr)
        player->setBounds (getLocalBounds());
    // A caption that has already faded out is not redrawn; the next showCaption draws it at the
    // new size.
    if (captionSize != juce::Point<int> (getWidth(), getHeight()) && captionAlpha() > 0.0f)
        postCaption();
}

void SceneArea::timerCallback()
{
    glassTitleStep();
    fadeStep();
    wakeStep();

    if (milkdrop != nullptr)
    {
        // The bar appears and vanishes with the caption's fade and no resize announces that. A
        // view lower than the area means the bar has its room, so a mismatch asks for a new
        // layout.
        const bool wanted = captionBarWanted();
        if (wanted != (milkdrop->getHeight() < getHeight()))
            resized();
        // Repainted on each tick while it is wanted, as the alpha changes with time; only the
        // strip is marked.
        if (wanted)
        {
            const int barHeight = std::min (getHeight(), captionBarHeight);
            repaint (0, getHeight() - barHeight, getWidth(), barHeight);
        }
    }
}

void SceneArea::wakeStep()
{
    if (wake < 0)
        return;
    // Neither inside a parent nor a window of its own: the count starts over until the area is
    // placed somewhere.
    if (getParentComponent() == nullptr && ! isOnDesktop())
    {
        wake = 0;
        return;
    }
    auto* window = isOnDesktop() ? this : getTopLevelComponent();
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    // A minimised or hidden window, or an area without size, also sets the count back to 0.
    const bool onScreen =
        peer != nullptr && ! peer->isMinimised() && window->isVisible() && getWidth() > 0 && getHeight() > 0;
    if (! onScreen)
    {
        wake = 0;
        return;
    }
    // Three ticks in a row on screen are needed: the count goes 1, 2, 3 and then becomes -1, which
    // lets updateRendering switch the picture on.
    if (++wake >= 3)
    {
        wake = -1;
        updateRendering();
        repaint();
    }
}

} // namespace tavelin
