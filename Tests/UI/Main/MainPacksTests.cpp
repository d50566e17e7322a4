// The main window's scene packs: pack files among opened and dropped files, the gear item, the browser's Packs
// button and its way back, and a saved scene whose pack went.
#include "MainTestRig.h"
#include "Source/Core/Packs/SignedText.h"
#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Tests/Support/PackFixtures.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;
using test::MainTestRig;

juce::File tone (const char* name)
{
    // Two seconds of a 440 Hz sine at half level. The -R switch keeps sox's random numbers the
    // same from run to run, so the samples do not vary.
    return test::fixture (juce::String ("packs/") + name, { "sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16",
                                                             "{out}", "synth", "2", "sine", "440", "vol", "0.5" });
}

// Writes a signed pack of two scenes. The id decides the scene names, so "dropped" gives
// "dropped_1" and "dropped_2"; the file name is separate and may differ from the id.
juce::File packFile (const juce::String& id, const juce::String& name)
{
    const auto file = test::makeTempFolder ("pack").getChildFile (name);
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a file.
    EXPECT_TRUE (test::TestPack::plain (id, 2).write (file, test::TestSigner::build()));
    return file;
}

struct MainPacks : ::testing::Test
{
    MainTestRig rig;
    // The packs are set through a static call and so outlive the rig: without this reset, the
    // scenes of one test would still be known in the next. TearDown runs before the fixture's
    // members are destroyed, so the rig still exists here.
    void TearDown() override { VisualEngine::setPacks ({}, {}, nullptr, false); }
};

TEST_F (MainPacks, ADroppedPackInstallsAndTheMusicBesideItIsAppended)
{
    auto& main = rig.main();
    const auto pack = packFile ("dropped", "Dropped.VEKPACK");
    EXPECT_TRUE (main.isInterestedInFileDrag ({ pack.getFullPathName() }));
    // The pack lies between the two music files, so the queue count below shows that both sides of
    // it are kept.
    main.filesDropped ({ tone ("a.wav").getFullPathName(), pack.getFullPathName(), tone ("b.wav").getFullPathName() }, 5, 5);

    EXPECT_TRUE (rig.packsCard().isVisible());
    EXPECT_EQ (rig.packsCard().noticeText(), "Installed Pack dropped: 2 scenes.");
    // The file was dropped as "Dropped.VEKPACK": where file names are case-sensitive, a copy under
    // the dropped name would not pass.
    EXPECT_TRUE (core::packsFolder().getChildFile ("dropped.vekpack").existsAsFile());
    EXPECT_EQ (main.core().queue().entries.size(), 2) << "the music goes to the queue";
    // Entry id 0 means that nothing is current.
    ASSERT_TRUE (rig.pumpUntil ([&] { return main.core().engine().currentEntry() != 0; })) << "the first music file plays";
    // the pack's scenes are offered at once
    EXPECT_NE (core::SceneCatalogue::find ("dropped_1"), nullptr);
    EXPECT_TRUE (sceneAvailable ("dropped_2"));

    // a refused file speaks on the card, and nothing is queued for it
    const auto text = test::makeTempFolder ("pack").getChildFile ("notes.vekpack");
    text.replaceWithText ("not a pack");
    // The file name ends like a pack's but the content is none: the file must be refused by its
    // content and still not fall through to the queue, which stays at 2.
    main.openFiles ({ text }, false);
    EXPECT_EQ (rig.packsCard().noticeText(), "This is not a TAVELIN scene pack file.");
    EXPECT_TRUE (rig.packsCard().isNoticeError());
    EXPECT_EQ (main.core().queue().entries.size(), 2);
}

TEST_F (MainPacks, TheBrowsersPacksButtonAndTheGearItem)
{
    rig.main().openSceneBrowser();
    ASSERT_TRUE (rig.sceneBrowser().isVisible());
    ASSERT_TRUE (rig.sceneBrowser().packs.isVisible());
    rig.sceneBrowser().packs.triggerClick();
    // triggerClick delivers the click through the message loop, so the card cannot be visible yet
    // when the call returns.
    ASSERT_TRUE (rig.pumpUntil ([&] { return rig.packsCard().isVisible(); }));
    EXPECT_FALSE (rig.sceneBrowser().isVisible());

    rig.packsCard().close();
    EXPECT_TRUE (rig.sceneBrowser().isVisible()) << "the browser comes back";
    rig.sceneBrowser().close();
    // The first close has used up the way back to the browser. If it were kept, this second close
    // would open the browser again.
    rig.packsCard().close(); // hidden already
    EXPECT_FALSE (rig.sceneBrowser().isVisible()) << "once only";

    // the gear item opens the card and its close leaves the browser alone
    const auto menu = rig.main().buildMenu();
    const juce::PopupMenu::Item* item = nullptr;
    // The iterator covers the top level of the menu, not submenus. The pointer found refers to an
    // item inside the menu, which therefore has to live until the action has run.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Scene packs...")
            item = &it.getItem();
    ASSERT_NE (item, nullptr);
    item->action();
    EXPECT_TRUE (rig.packsCard().isVisible());
    rig.packsCard().close();
    EXPECT_FALSE (rig.sceneBrowser().isVisible());
}

TEST_F (MainPacks, ASavedSceneWhosePackWentBecomesGalaxy)
{
    auto& main = rig.main();
    main.openFiles ({ packFile ("going", "going.vekpack") }, false);
    ASSERT_TRUE (sceneAvailable ("going_1"));
    main.selectScene ("going_1");
    ASSERT_EQ (main.core().settings().scene, "going_1");

    rig.packsCard().remove ("going");
    rig.packsCard().remove ("going");
    EXPECT_EQ (rig.packsCard().noticeText(), "Removed Pack going.");
    EXPECT_FALSE (sceneAvailable ("going_1"));
    // The saved setting and the scene on show are checked apart: changing one alone would leave
    // the other naming a scene that is gone.
    EXPECT_EQ (main.core().settings().scene, "galaxy");
    EXPECT_EQ (rig.sceneArea().currentScene, "galaxy");
}

} // namespace
