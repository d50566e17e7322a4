// The now-playing texts of the whole window: the language switch and the window title over the main component.
#include "Tests/Support/BuildPaths.h"
#include "MainTestRig.h"

#include "Source/Core/Settings/Translation.h"

#include <gtest/gtest.h>

using tavelin::test::MainTestRig;

namespace
{
juce::Image snapshot (tavelin::MainComponent& main)
{
    // At scale 1 a component pixel is an image pixel, so two snapshots of a window of unchanged
    // size can be compared point by point.
    return main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f);
}

// Walks the size of the first image, so both are expected to have the same size.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;
    return count;
}

MainTestRig::Options withQueue()
{
    MainTestRig::Options options;
    // Leaves a saved queue of one short tone in the folder. The artist and title stand only in the
    // playlist's #EXTINF line; sox is given no tags to write.
    options.prepare = [] (const juce::File& folder) {
        const auto tone = tavelin::test::fixture ("session/tone_1.wav", { "sox", "-n", "-r", "8000", "-c", "1", "-b",
                                                                          "16", "{out}", "synth", "1", "sine", "440",
                                                                          "vol", "0.3" });
        MainTestRig::writeText (folder.getChildFile ("Queue.m3u8"),
                                "#EXTM3U\n#EXTINF:1,Some Artist - First Song\n" + tone.getFullPathName() + "\n");
    };
    return options;
}
} // namespace

TEST (NowPlayingWindow, LanguageSwitchRetranslatesEveryVisibleText)
{
    MainTestRig rig (withQueue());
    auto& main = rig.main();
    // Waits for the length too: a row that was still being filled in would change pixels for a
    // reason other than the language.
    ASSERT_TRUE (rig.pumpUntil ([&] { return main.core().queue().entries.size() == 1 && main.core().queue().entries[0].seconds > 0; }));
    rig.tick();
    const auto english = snapshot (main);
    const auto englishTip = rig.header().queueButton.getTooltip();

    main.setLanguage ("ru");
    rig.tick();
    const auto russian = snapshot (main);
    const juce::File folder (TAVELIN_SESSION_SHOTS);
    folder.createDirectory();
    {
        juce::FileOutputStream out (folder.getChildFile ("language_ru.png"));
        // A FileOutputStream opens an existing file at its end, so an older picture must be cut
        // off first or the new one would be appended to it.
        out.setPosition (0);
        out.truncate();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (russian, out));
    }

    EXPECT_EQ (main.core().settings().language, "ru");
    EXPECT_EQ (rig.header().queueButton.getTooltip(), tavelin::translate ("Queue: show or hide the play list"));
    EXPECT_NE (rig.header().queueButton.getTooltip(), englishTip);
    EXPECT_EQ (main.getName(), "TAVELIN");
    EXPECT_GT (differingPixels (english, russian), 200) << "the panel texts did not change";

    main.setLanguage ("en");
    rig.tick();
    EXPECT_EQ (rig.header().queueButton.getTooltip(), englishTip);
    // An exact match is not asked for, as other parts of the window may have changed meanwhile.
    // The picture only has to be nearer to the first English one than the Russian one was.
    EXPECT_LT (differingPixels (english, snapshot (main)), differingPixels (english, russian));
}

TEST (NowPlayingWindow, TitleFollowsTheTagsOfTheCuedEntry)
{
    MainTestRig rig (withQueue());
    auto& main = rig.main();
    EXPECT_EQ (main.nowPlayingTitle(), "TAVELIN"); // nothing cued yet, and no session to resume
    main.playIndex (0, 0.0, false, false, false);
    // 0 is the key of no entry, so any other value means that the engine has taken the cued one.
    ASSERT_TRUE (rig.pumpUntil ([&] { return main.core().engine().currentEntry() != 0; }));
    // A known length shows that the file has been read, so the checks below see the row as it is
    // after the tags were looked for.
    ASSERT_TRUE (rig.pumpUntil ([&] { return main.core().queue().entries[0].seconds > 0; }));
    // the file has no tags: the playlist line's title stays, and no artist is known
    const auto& entry = main.core().queue().entries.getReference (0);
    EXPECT_FALSE (entry.title.isEmpty());
    EXPECT_TRUE (entry.artist.isEmpty());
    // Without an artist the " - " is left out as well.
    EXPECT_EQ (main.nowPlayingTitle(), entry.title + " | TAVELIN");
}
