/*
 * Builds scene tiles without a window, drives them through their setters and key handler, and
 * checks the state, the texts and the painted pixels. The picture lookup behind the tiles is
 * tested first, both for pictures held in the program and for those a pack adds to the shared
 * registry. Painted results are compared with a colour tolerance, since gradients and scaling do
 * not give exact values. Clicks arrive through the message loop, so tests about them must run it
 * before they count.
 */
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Scenes/SceneTile.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"
#include "Tests/Support/MessagePump.h"
#include "Tests/UI/Cards/CardTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;
using tavelin::test::paintCard;

// A setState declared in SceneTile hides the one of juce::Button, which has other parameters.
// Naming both here lets a test set the current mark and note with one call and the hover or
// pressed look with the other.
struct OpenTile : SceneTile
{
    using SceneTile::SceneTile;
    using SceneTile::setState;
    using juce::Button::setState;
};

// The expected texts are English and the expected colours come from the skin, so both are set
// before each test whatever ran earlier.
class SceneTileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLanguage ("en");
        applySkinNow();
    }
};

juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

// Walks over the first image only. If the second is smaller, reading outside it gives a
// transparent colour and no error; if it is larger, the comparison of bounds at the end catches
// it.
bool sameImages (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return a.getBounds() == b.getBounds();
}

// Compares each channel on its own, with the tolerance included, and leaves alpha out. At the
// default of 3, red values 26 and 29 match, 26 and 30 do not.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

TEST_F (SceneTileTest, HeldThumbnailsShrinkToTheTileWidthAndAreDecodedOnce)
{
    int size = 0;
    const char* bytes = namedResource ("galaxy_jpg", size);
    ASSERT_NE (bytes, nullptr) << "the galaxy thumbnail is held in the program";
    EXPECT_GT (size, 4);
    // A JPEG begins with the bytes FF D8. The cast is needed because a plain char may be signed,
    // and 0xFF would then compare as -1.
    EXPECT_EQ ((unsigned char) bytes[0], 0xFF);
    EXPECT_EQ ((unsigned char) bytes[1], 0xD8);

    const auto galaxy = sceneThumbnail ("galaxy");
    ASSERT_TRUE (galaxy.isValid());
    EXPECT_EQ (galaxy.getWidth(), 320);
    EXPECT_EQ (galaxy.getHeight(), 180);
    // Equality of juce images means that they share the same pixel data, not that they look alike,
    // so this shows that no second decode took place.
    EXPECT_TRUE (galaxy == sceneThumbnail ("galaxy")) << "the second request shares the first picture";

    const auto milkdrop = sceneThumbnail ("milkdrop");
    ASSERT_TRUE (milkdrop.isValid());
    EXPECT_EQ (milkdrop.getWidth(), 320);
    EXPECT_EQ (milkdrop.getHeight(), 180);
}

// The hash clash in numbers: 104 * 31 + 66 for "hB" and 103 * 31 + 97 for "ga" are both 3290. The
// lookup must therefore compare the whole name as well.
TEST_F (SceneTileTest, UnknownNamesFindNoResource)
{
    // "hB" and "ga" give the same hash (h * 31 + byte), so the generated lookup alone would return the galaxy
    for (const char* name : { "no_such_jpg", "", "hBlaxy_jpg", "galaxy.jpg" })
    {
        // Starts at a value other than 0, so that the 0 found afterwards must have been written by
        // the call.
        int size = 7;
        EXPECT_EQ (namedResource (name, size), nullptr) << name;
        EXPECT_EQ (size, 0) << name;
    }
    int size = 7;
    EXPECT_EQ (namedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST_F (SceneTileTest, PackPreviewsAreLookedUpEveryTime)
{
    auto& pictures = sharedSceneRegistry().packPictures;
    juce::Image first (juce::Image::RGB, 64, 36, true), second (juce::Image::RGB, 48, 27, true);
    pictures["tile_test_pack_scene"] = first;
    EXPECT_TRUE (sceneThumbnail ("tile_test_pack_scene") == first);
    pictures["tile_test_pack_scene"] = second;
    EXPECT_TRUE (sceneThumbnail ("tile_test_pack_scene") == second) << "a pack's picture is not kept";
    // The registry is shared and outlives this test, so the entry is taken out again. The lookup
    // that follows also shows that no copy of the picture remained.
    pictures.erase ("tile_test_pack_scene");
    EXPECT_FALSE (sceneThumbnail ("tile_test_pack_scene").isValid());
}

TEST_F (SceneTileTest, WithoutPictureTheTileShowsTheGradientAndFirstLetter)
{
    OpenTile tile ("tile_test_unknown", "Zephyr", "Test");
    tile.setSize (160, 114);
    EXPECT_FALSE (tile.thumbnail.isValid());
    EXPECT_EQ (tile.mood, 1) << "a key the registry does not know is medium";
    const auto image = paintCard (tile);
    EXPECT_TRUE (near (pixel (image, 6, 6), juce::Colour (0xFF1A2540), 6)) << pixel (image, 6, 6).toDisplayString (true);
    // the far corner: #3F6FA8 at 55 % over the theme background
    const auto far = shownBackground().interpolatedWith (juce::Colour (0xFF3F6FA8), 0.55f);
    EXPECT_TRUE (near (pixel (image, 150, 85), far, 10)) << pixel (image, 150, 85).toDisplayString (true);

    // The picture area of a 160 px wide tile, one pixel in from its edges. The box for the letter
    // is 30 px square around its centre, from (65, 30) to (95, 60).
    const juce::Rectangle<int> area (1, 1, 158, 88);
    const auto letterArea = area.withSizeKeepingCentre (30, 30);
    EXPECT_GT (tavelin::test::countColour (image, letterArea, colourInkSoft, 40), 5) << "the letter Z is drawn";
}

TEST_F (SceneTileTest, StarSitsInTheThumbnailCorner)
{
    OpenTile tile ("galaxy", "Galaxy", "Core");
    tile.setSize (117, 89);
    // The right edge is at 88 + 28 = 116, one pixel inside the tile's width of 117.
    EXPECT_EQ (tile.star.getBounds(), juce::Rectangle<int> (88, 36, 28, 28));
    EXPECT_TRUE (tile.star.isVisible());
    EXPECT_EQ (tile.star.iconSize, 15.0f);
}

TEST_F (SceneTileTest, KeyFTogglesOnlyWithoutModifiers)
{
    using M = juce::ModifierKeys;
    struct Case
    {
        int code;
        int modifiers;
        bool handled;
    };
    // Both letter cases count as the key, but a single modifier is enough to refuse it. A refused
    // key returns false, which lets juce offer it to the parent component.
    const Case cases[] = {
        { 'F', 0, true },           { 'f', 0, true },
        { 'F', M::shiftModifier, false }, { 'F', M::ctrlModifier, false },
        { 'F', M::altModifier, false },   { 'G', 0, false },
    };
    for (const auto& c : cases)
    {
        // A new tile for each case keeps the toggle count from carrying over.
        OpenTile tile ("galaxy", "Galaxy", "Core");
        int toggles = 0;
        tile.onFavouriteToggle = [&] { ++toggles; };
        EXPECT_EQ (tile.keyPressed (juce::KeyPress (c.code, M (c.modifiers), 0)), c.handled) << (char) c.code << c.modifiers;
        EXPECT_EQ (toggles, c.handled ? 1 : 0);
    }
}

TEST_F (SceneTileTest, ReturnClicksAnEnabledTile)
{
    OpenTile tile ("galaxy", "Galaxy", "Core");
    int clicks = 0;
    tile.onClick = [&] { ++clicks; };
    EXPECT_TRUE (tile.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    tavelin::test::pumpUntil ([&] { return clicks == 1; }, 5000); // the click is posted
    EXPECT_EQ (clicks, 1);

    juce::Component parent;
    parent.addAndMakeVisible (tile);
    // isEnabled in juce also asks the parents, so the tile counts as disabled although its own
    // flag is untouched.
    parent.setEnabled (false);
    EXPECT_FALSE (tile.keyPressed (juce::KeyPress (juce::KeyPress::returnKey))) << "a disabled parent stops it";
    // Gives a wrongly posted click time to arrive; without it the count would still be 1 and prove
    // nothing.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (clicks, 1);
}

TEST_F (SceneTileTest, CurrentFavouriteTileSaysSo)
{
    OpenTile tile ("galaxy", "Galaxy", "Core");
    tile.setFavourite (true);
    // An empty note leaves the tile enabled; the flag alone decides between the two tooltips.
    tile.setState (true, {});
    EXPECT_EQ (tile.getTitle(), "Galaxy, favourite");
    EXPECT_EQ (tile.getTooltip(), "Galaxy: showing now");
    EXPECT_EQ (tile.getDescription(), "Galaxy: showing now");
    // Icon 30 goes with a favourite and 29 with a scene that is not one, as the second half shows.
    EXPECT_EQ (tile.star.icon, 30);
    EXPECT_TRUE (tile.star.active);
    EXPECT_EQ (tile.star.getTooltip(), "Galaxy: remove from favourites (F)");

    // The same tile is set back, so the texts must be rebuilt on every change and not only the
    // first time.
    tile.setFavourite (false);
    tile.setState (false, {});
    EXPECT_EQ (tile.getTitle(), "Galaxy");
    EXPECT_EQ (tile.getTooltip(), "Galaxy: click to show it");
    EXPECT_EQ (tile.star.icon, 29);
    EXPECT_EQ (tile.star.getTooltip(), "Galaxy: add to favourites (F)");
}

TEST_F (SceneTileTest, CurrentTileGetsTheAccentFrameAndDot)
{
    OpenTile tile ("tile_test_unknown", "Zephyr", "Test");
    tile.setSize (160, 114);
    tile.setState (true, {});
    const auto image = paintCard (tile);
    EXPECT_TRUE (near (pixel (image, 149, 13), shownAccent(), 8)) << "the current dot";
    // Looks at a strip 3 px wide and 40 px high on the left edge, away from the corners. More than
    // 10 of its 120 pixels must be close to the accent.
    EXPECT_GT (tavelin::test::countColour (image, { 0, 30, 3, 40 }, shownAccent(), 40), 10) << "the frame";
}

TEST_F (SceneTileTest, MilkdropTileWithNoteIsDisabled)
{
    OpenTile tile ("milkdrop", "MilkDrop presets", "Core");
    tile.setSize (160, 114);
    EXPECT_EQ (tile.mood, -1);
    EXPECT_FALSE (tile.star.isVisible());
    int toggles = 0, clicks = 0;
    tile.onFavouriteToggle = [&] { ++toggles; };
    tile.onClick = [&] { ++clicks; };
    EXPECT_FALSE (tile.keyPressed (juce::KeyPress ('F', {}, 0))) << "no favourite for the presets";

    // Painted before the note is set, as the reference for the dimmed picture below.
    const auto enabledPicture = paintCard (tile);
    // A note that is not empty disables the tile and takes the place of the usual tooltip text.
    tile.setState (false, "projectM 4 is not installed");
    EXPECT_FALSE (tile.isEnabled());
    EXPECT_EQ (tile.getTooltip(), "MilkDrop presets: projectM 4 is not installed");
    EXPECT_FALSE (tile.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (toggles + clicks, 0);

    const auto disabled = paintCard (tile);
    // Sets the button state directly, so the hover is tested without a pointer.
    tile.setState (juce::Button::buttonOver);
    const auto hovered = paintCard (tile);
    EXPECT_TRUE (sameImages (hovered, disabled)) << "no hover light on a disabled tile";

    // the picture at 30 %: each channel 30 % of the way from the background to the enabled picture
    const auto bg = shownBackground();
    // One point in the middle of the picture, read from both paintings. With 20 in the background
    // and 120 in the enabled picture, the dimmed channel should be 20 + 0.3 * 100 = 50.
    const auto full = pixel (enabledPicture, 80, 45), dim = pixel (disabled, 80, 45);
    EXPECT_TRUE (near (dim, bg.interpolatedWith (full, 0.3f), 6)) << dim.toDisplayString (true) << " " << full.toDisplayString (true);
    // The strip below the picture, where the name stands. It must hold some of the disabled grey
    // and nothing close to the normal ink.
    EXPECT_GT (tavelin::test::countColour (disabled, { 2, 90, 156, 24 }, colourDisabled, 30), 5) << "the name in grey";
    EXPECT_EQ (tavelin::test::countColour (disabled, { 2, 90, 156, 24 }, colourInk, 30), 0);
}

TEST_F (SceneTileTest, HoverLightsAnEnabledTile)
{
    OpenTile tile ("tile_test_unknown", "Zephyr", "Test");
    tile.setSize (160, 114);
    const auto plain = paintCard (tile);
    tile.setState (juce::Button::buttonOver);
    const auto over = paintCard (tile);
    tile.setState (juce::Button::buttonDown);
    const auto down = paintCard (tile);
    // All three are read at the same point, so only the light can differ. A channel at 26 should
    // rise to about 42 under the pointer and to about 58 when pressed.
    const auto p = pixel (plain, 6, 6), o = pixel (over, 6, 6), d = pixel (down, 6, 6);
    EXPECT_TRUE (near (o, p.interpolatedWith (juce::Colours::white, 0.07f), 3));
    EXPECT_TRUE (near (d, p.interpolatedWith (juce::Colours::white, 0.14f), 3));
}

} // namespace
