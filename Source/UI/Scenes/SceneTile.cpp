/*
 * Draws and drives one picture button of the scene grid, and finds the picture it shows. The
 * constructor sets the key, mood and thumbnail; afterwards setFavourite and setState change the
 * flags and the note and ask for a repaint, and paintButton draws from those fields. A star click
 * and the F key both end in onFavouriteToggle, which does not flip the flag itself: the new value
 * has to come back through setFavourite. Pictures are taken from the program's own data first and
 * from scene packs second.
 */
#include "SceneTile.h"

#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include "TavelinData.h"

#include <cmath>
#include <cstring>
#include <map>

namespace tavelin
{

namespace
{
constexpr int thumbnailWidth = 320;

juce::uint8 alphaOf (float share)
{
    // Rounds to the nearest step and caps at 255: a share of 0.55 gives 140.25, so 140. Only the
    // top is capped, so shares have to be 0 or more.
    return (juce::uint8) std::min (255L, std::lround (255.0f * share));
}

bool tileEnabled (const juce::Component& tile)
{
    const auto* parent = tile.getParentComponent();
    return tile.isEnabled() && (parent == nullptr || parent->isEnabled());
}
} // namespace

const char* namedResource (const char* resourceName, int& size)
{
    // Zeroed first so that each early return reports no bytes; the length from the lookup waits in
    // found until the name itself has matched.
    size = 0;
    if (resourceName == nullptr)
        return nullptr;
    int found = 0;
    const char* data = TavelinData::getNamedResource (resourceName, found);
    if (data == nullptr)
        return nullptr;
    // the generated lookup compares hashes only: a name of another file with the same hash must not pass
    for (int i = 0; i < TavelinData::namedResourceListSize; ++i)
        if (std::strcmp (TavelinData::namedResourceList[i], resourceName) == 0)
        {
            size = found;
            return data;
        }
    return nullptr;
}

juce::Image sceneThumbnail (const juce::String& key)
{
    // message thread only, but made on first use from whichever call comes first
    static std::map<juce::String, juce::Image> cache;
    // A hit may be a null picture, because failed decodes are stored as well.
    if (const auto hit = cache.find (key); hit != cache.end())
        return hit->second;

    int size = 0;
    const auto resourceName = key + "_jpg";
    if (const char* bytes = namedResource (resourceName.toRawUTF8(), size); bytes != nullptr && size > 0)
    {
        juce::Image picture;
        if (size > 4)
            picture = juce::ImageFileFormat::loadFrom (bytes, (size_t) size);
        // Only shrinks, with the height following in whole pixels: 640 x 360 becomes 320 x 180,
        // and 500 x 333 becomes 320 x 213.
        if (picture.isValid() && picture.getWidth() > thumbnailWidth)
            picture = picture.rescaled (thumbnailWidth, picture.getHeight() * thumbnailWidth / picture.getWidth(),
                                        juce::Graphics::highResamplingQuality);
        // Stored even when decoding failed, so a damaged picture is not decoded again at each
        // call, and the packs are not asked for that key. Copies of a juce::Image share their
        // pixels, so the cache and the tiles hold one bitmap between them.
        cache[key] = picture;
        return picture;
    }
    // not kept: a pack installed later brings its own pictures
    return packScenePicture (key);
}

// The mood comes from the scene registry, which the first such lookup in the process creates. The
// MilkDrop key skips that lookup and gets -1, the value that switches off the star and the F key
// below.
SceneTile::SceneTile (const juce::String& sceneKey, const juce::String& displayName, const juce::String& collectionName)
    : juce::Button (displayName),
      key (sceneKey),
      name (displayName),
      collection (collectionName),
      mood (sceneKey == core::MILKDROP_SCENE ? -1 : (int) registrySceneMood (sceneKey)),
      thumbnail (sceneThumbnail (sceneKey)),
      star (29, {}, 0)
{
    star.iconSize = 15.0f;
    star.onClick = [this] {
        if (onFavouriteToggle)
            onFavouriteToggle();
    };
    // Added without being shown, so that the mood alone decides whether the star appears.
    addChildComponent (star);
    star.setVisible (mood >= 0);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Runs last to give the star its first icon and spoken name, which need the name field.
    setFavourite (false);
}

void SceneTile::resized()
{
    // Flush with the picture's lower right corner: the picture ends at x = width - 1 and y =
    // height - 25, and so does this 28 px square. A change to the 26 px kept free under the
    // picture in paintButton must be made here too.
    star.setBounds (getWidth() - 29, getHeight() - 53, 28, 28);
}

bool SceneTile::keyPressed (const juce::KeyPress& press)
{
    const auto mods = press.getModifiers();
    const int code = press.getKeyCode();
    // Tested before the enabled check, so F also works on a disabled scene tile. The key counts as
    // used even when no callback is set.
    if (mood >= 0 && (code == 'F' || code == 'f') && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        if (onFavouriteToggle)
            onFavouriteToggle();
        return true;
    }
    if (! tileEnabled (*this) || code != juce::KeyPress::returnKey)
        return false;
    // JUCE delivers this click through the message queue, so onClick runs after this method has
    // returned.
    triggerClick();
    return true;
}

void SceneTile::setFavourite (bool isFavourite)
{
    favourite = isFavourite;
    star.icon = favourite ? 30 : 29;
    star.active = favourite;
    star.setIconName (translateWith (favourite ? "{scene}: remove from favourites (F)" : "{scene}: add to favourites (F)",
                                     { { "scene", name } }));
    star.repaint();
    repaint();
}

void SceneTile::setState (bool current, const juce::String& newNote)
{
    isCurrent = current;
    // Same flag again, to refresh the star's icon, text and colours along with the new state.
    setFavourite (favourite);
    note = newNote;
    // The note doubles as the enabled switch: an empty one turns the tile on again.
    setEnabled (note.isEmpty());

    juce::String tip;
    if (note.isNotEmpty())
        tip = name + ": " + note;
    else if (isCurrent)
        tip = translateWith ("{scene}: showing now", { { "scene", name } });
    else
        tip = translateWith ("{scene}: click to show it", { { "scene", name } });
    setTooltip (tip);
    setTitle (favourite ? name + ", " + translate ("favourite") : name);
    setDescription (tip);
    repaint();
}

void SceneTile::paintButton (juce::Graphics& g, bool isMouseOver, bool isDown)
{
    const int w = getWidth(), h = getHeight();
    // Keeps 1 px free at the sides and top and 25 px below, where the name goes. The clamps stop a
    // tile that is not laid out yet from giving negative sizes.
    const juce::Rectangle<int> area (1, 1, std::max (w - 2, 0), std::max (h - 26, 0));
    const bool enabled = tileEnabled (*this);
    const float a = enabled ? 1.0f : 0.3f;
    const auto background = shownBackground();

    {
        // Limits the rounded clip to this block; the frame, name and focus ring further down must
        // be drawn without it.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (area.toFloat(), 8.0f);
        g.reduceClipRegion (clip);
        g.setColour (background);
        g.fillRect (area);
        if (thumbnail.isValid())
        {
            // fillDestination scales the picture until it covers the whole area, so one of another
            // shape hangs over two edges and relies on the clip to be cut off.
            g.setOpacity (a);
            g.drawImageWithin (thumbnail, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                               juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
        }
        else
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF1A2540).withAlpha (alphaOf (a)), 1.0f, 1.0f,
                                                     juce::Colour (0xFF3F6FA8).withAlpha (alphaOf (0.55f * a)),
                                                     (float) area.getRight(), (float) area.getBottom(), false));
            g.fillRect (area);
            g.setColour (colourInkSoft.withAlpha (alphaOf (a)));
            g.setFont (themeFont (22.0f, ThemeFont::light));
            g.drawText (name.substring (0, 1), area, juce::Justification::centred, false);
        }
        if (isMouseOver && enabled)
        {
            g.setColour (juce::Colours::white.withAlpha (alphaOf (isDown ? 0.14f : 0.07f)));
            g.fillRect (area);
        }
    }

    if (mood >= 0)
    {
        // A 22 px disc behind the star keeps it readable on bright pictures; it is denser for a
        // favourite.
        g.setColour (background.withAlpha (alphaOf (favourite ? 0.78f : 0.55f)));
        g.fillEllipse (star.getBounds().reduced (3).toFloat());
    }

    if (isCurrent)
    {
        g.setColour (shownAccent());
        g.drawRoundedRectangle (1.0f, 1.0f, (float) std::max (w - 2, 0), (float) std::max (h - 26, 0), 8.0f, 2.0f);
        g.fillEllipse ((float) w - 15.0f, 9.0f, 8.0f, 8.0f);
    }
    else
    {
        g.setColour (colourHairline);
        // The half pixel offset puts a 1 px line exactly on a pixel row, from 1 to 2, instead of
        // smearing it over two.
        g.drawRoundedRectangle (1.5f, 1.5f, (float) std::max (w - 3, 0), (float) std::max (h - 27, 0), 8.0f, 1.0f);
    }

    g.setFont (themeFont (12.0f, isCurrent ? ThemeFont::medium : ThemeFont::regular));
    g.setColour (! enabled ? colourDisabled : (isCurrent ? shownAccent() : colourInk));
    g.drawText (name, juce::Rectangle<int> (2, h - 24, std::max (w - 4, 0), 24), juce::Justification::centredLeft, true);

    if (hasKeyboardFocus (false) && keyboardNavigationSeen())
    {
        g.setColour (colourFocus);
        g.drawRoundedRectangle (0.75f, 0.75f, (float) w - 1.5f, (float) h - 1.5f, 8.0f, 1.5f);
    }
}

} // namespace tavelin
