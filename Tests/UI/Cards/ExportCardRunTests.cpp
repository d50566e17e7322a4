// The export card's runs in a window, with the job shrunk to 320 x 180: a 2 s tone exports, the replace question's
// three answers, a cancel during a run, and the finished file's buttons: the caption on the clipboard, sharing
// through a test portal and showing the file through a test file manager on a bus of the test's own. Pictures of
// the card in its states go to the build folder.
#include "CardTestSupport.h"
#include "ExportCardTestSupport.h"
#include "Source/Platform/FileManager.h"
#include "Source/UI/Theme/TavelinLookAndFeel.h"
#include "Source/UI/Theme/Theme.h"
#include "Tests/Platform/Media/TestPortal.h"
#include "Tests/Support/MessagePump.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace tavelin
{
namespace
{
using test::pumpUntil;

/** Whether two pictures agree within a few levels a channel over the area, but for a few stray pixels. */
bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int differing = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) > 8 || std::abs (p.getGreen() - q.getGreen()) > 8
                || std::abs (p.getBlue() - q.getBlue()) > 8)
                ++differing;
        }
    return differing * 200 < area.getWidth() * area.getHeight();
}

/** The card over a host window, as the main component holds it, with the job shrunk and its question answered
    by the test. */
struct ExportCardRun : test::ExportCardFixture
{
    TavelinLookAndFeel look;
    juce::Component host;
    juce::File tone;
    juce::StringArray questions;
    int answer = 0;

    ExportCardRun()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        setSkin (Skin::classic);
        applySkinNow();
        tone = folder.getChildFile ("Song.wav");
        test::runTool ({ "sox", "-D", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", tone.getFullPathName(),
                         "synth", "2", "sine", "440", "vol", "0.5" });
        host.setBounds (100, 100, 420, 780);
        host.addAndMakeVisible (card);
        host.addToDesktop (0);
        host.setVisible (true);
        card.crisp = false;
        card.adjustJob = [] (ExportJob::Settings& s) {
            s.width = 320;
            s.height = 180;
            s.framesPerSecond = 10;
            s.useGpu = false;
        };
        card.showBox = [this] (const juce::MessageBoxOptions& options, std::function<void (int)> result) {
            questions.add (options.getTitle() + " | " + options.getMessage() + " | " + options.getButtonText (0)
                           + " | " + options.getButtonText (1) + " | " + options.getButtonText (2));
            result (answer);
        };
    }

    ~ExportCardRun() override
    {
        host.removeFromDesktop();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    void openTone() { card.open (trackOf (2.0), "galaxy"); }

    bool finishes() { return pumpUntil ([this] { return ! card.isRunning(); }, 240000); }

    juce::File target() const { return folder.getChildFile ("Song 1080p.mp4"); }

    juce::Image picture() { return test::paintCard (card); }

    /** The window as the display shows it (ImageMagick's import of the root window), else as painted. */
    void savePicture (const juce::String& name)
    {
        const juce::File shots (TAVELIN_CARD_SHOTS);
        shots.createDirectory();
        const auto file = shots.getChildFile ("export-" + name + ".png");
        file.deleteFile();
        if (auto* peer = host.getPeer(); peer != nullptr && test::haveTool ("import"))
        {
            // shot again until the display shows what the card paints above its status rows (the window may not be
            // mapped yet, or still show the state before)
            const auto painted = picture();
            const auto top = card.cardBounds().withBottom (card.computeLayout (card.cardBounds()).separator.getBottom());
            pumpUntil (
                [&] {
                    peer->performAnyPendingRepaintsNow();
                    const auto area = host.getScreenBounds();
                    file.deleteFile();
                    test::runTool ({ "import", "-window", "root", "-crop",
                                     juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+"
                                         + juce::String (area.getX()) + "+" + juce::String (area.getY()),
                                     "+repage", file.getFullPathName() });
                    const auto shown = juce::ImageFileFormat::loadFrom (file);
                    return shown.isValid() && shown.getBounds().contains (top) && sameArea (shown, painted, top);
                },
                10000);
        }
        if (! file.existsAsFile())
        {
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (picture(), out);
        }
    }

    int noticePixels (juce::Colour colour)
    {
        const auto rows = card.computeLayout (card.cardBounds());
        return test::countColour (picture(), rows.progressArea, colour, 40);
    }
};

/** A click as the button's own handler takes it, at once; only a shown, enabled button can be pressed. */
void press (juce::Button& button)
{
    ASSERT_TRUE (button.isShowing() && button.isEnabled()) << button.getButtonText();
    button.onClick();
}

juce::var probeExportedVideo (const juce::File& file)
{
    juce::String output;
    EXPECT_EQ (test::runTool ({ "ffprobe", "-v", "error", "-show_streams", "-of", "json", file.getFullPathName() },
                              &output),
               0)
        << output;
    return juce::JSON::parse (output);
}

void expectExportedVideo (const juce::File& file)
{
    SCOPED_TRACE (file.getFileName().toStdString());
    const auto info = probeExportedVideo (file);
    auto* streams = info["streams"].getArray();
    ASSERT_NE (streams, nullptr);
    bool video = false, audio = false;
    for (const auto& s : *streams)
    {
        if (s["codec_type"].toString() == "video")
        {
            video = true;
            EXPECT_EQ (s["codec_name"].toString(), "h264");
            EXPECT_EQ ((int) s["width"], 320);
            EXPECT_EQ ((int) s["height"], 180);
        }
        audio = audio || s["codec_type"].toString() == "audio";
    }
    EXPECT_TRUE (video);
    EXPECT_TRUE (audio);
}

TEST_F (ExportCardRun, ExportTheQuestionAndCancel)
{
    if (! test::haveTool ("sox") || ! test::haveTool ("ffprobe"))
        GTEST_SKIP() << "needs sox and ffprobe";
    openTone();
    ASSERT_TRUE (card.canStart()) << card.exportBlocker();
    savePicture ("classic-idle");

    press (card.exportButton);
    ASSERT_TRUE (card.isRunning());
    EXPECT_TRUE (questions.isEmpty()) << "nothing was there to replace";
    EXPECT_FALSE (card.exportButton.isVisible());
    EXPECT_EQ (card.cancelButton.getButtonText(), "Cancel");
    EXPECT_FALSE (card.closable);
    EXPECT_FALSE (card.presetBox.isEnabled());

    // nothing closes the card or changes its entry while it runs
    card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent outside (juce::Desktop::getInstance().getMainMouseSource(), { 2.0f, 2.0f }, {},
                                    juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &card, &card, now,
                                    { 2.0f, 2.0f }, now, 1, false);
    ASSERT_FALSE (card.cardBounds().contains (2, 2));
    card.mouseDown (outside);
    card.close();
    card.open (trackOf (99.0, -1.0, folder.getChildFile ("Other.wav").getFullPathName()), "galaxy");
    EXPECT_TRUE (card.isVisible());
    EXPECT_EQ (card.track.path, tone.getFullPathName());

    juce::StringArray lines;
    pumpUntil (
        [&] {
            lines.addIfNotAlreadyThere (card.progressText());
            return ! card.isRunning();
        },
        240000);
    ASSERT_FALSE (card.isRunning());
    EXPECT_TRUE (lines.size() >= 2) << lines.joinIntoString (" / ");
    EXPECT_EQ (card.getLastStatus().state, 1) << card.getLastStatus().key << ": " << card.getLastStatus().message;
    EXPECT_EQ (card.getNotice(), "Saved: Song 1080p.mp4");
    EXPECT_GT (noticePixels (colourGreen), 0);
    EXPECT_TRUE (card.openFolderButton.isVisible());
    EXPECT_TRUE (card.captionButton.isVisible());
    EXPECT_TRUE (card.closable);
    expectExportedVideo (target());
    savePicture ("classic-done");

    // the same name again: Cancel starts nothing
    answer = 0;
    press (card.exportButton);
    ASSERT_EQ (questions.size(), 1);
    EXPECT_EQ (questions[0], "The file is there already | Song 1080p.mp4 is in this folder already. | Replace | "
                             "Keep both | Cancel");
    EXPECT_FALSE (card.isRunning());
    EXPECT_EQ (card.getLastStatus().state, 1);

    // Keep both writes the next free name; this run is pictured in the glass skin
    setSkin (Skin::glass);
    applySkinNow();
    answer = 2;
    press (card.exportButton);
    ASSERT_TRUE (card.isRunning());
    EXPECT_TRUE (card.getNotice().isEmpty());
    savePicture ("glass-running");
    ASSERT_TRUE (finishes());
    EXPECT_EQ (card.getNotice(), "Saved: Song 1080p (2).mp4");
    savePicture ("glass-done");
    setSkin (Skin::classic);
    applySkinNow();
    expectExportedVideo (folder.getChildFile ("Song 1080p (2).mp4"));

    // Replace: the old bytes stay in place until the new file is complete. A thread of its own watches the folder
    // for the whole run, as the picture below may hold the message thread for longer than the run takes.
    ASSERT_TRUE (target().replaceWithText ("the old video"));
    const auto video = target(), temp = core::exportTempFile (video);
    std::atomic<int> oldSeen { 0 }, replacedEarly { 0 };
    std::atomic<bool> watching { true };
    std::thread watcher ([&] {
        while (watching)
        {
            // the target is read before the check for the file beside it: a target read while that file is
            // still there was read before the new video took its place
            const auto bytes = video.loadFileAsString();
            if (temp.existsAsFile())
                (bytes == "the old video" ? oldSeen : replacedEarly) += 1;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
    answer = 1;
    press (card.exportButton);
    const bool running = card.isRunning();
    if (running)
        savePicture ("classic-running");
    const bool finished = finishes();
    watching = false;
    watcher.join();
    ASSERT_TRUE (running);
    ASSERT_TRUE (finished);
    EXPECT_GT (oldSeen.load(), 0);
    EXPECT_EQ (replacedEarly.load(), 0);
    EXPECT_EQ (card.getNotice(), "Saved: Song 1080p.mp4");
    expectExportedVideo (target());
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "*.exporting.mp4").isEmpty());

    // a cancel during a run leaves no file and no result buttons
    const auto elsewhere = folder.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    card.setFolder (elsewhere.getFullPathName());
    press (card.exportButton);
    ASSERT_TRUE (card.isRunning());
    press (card.cancelButton);
    ASSERT_TRUE (finishes());
    EXPECT_EQ (card.getLastStatus().state, 2);
    EXPECT_EQ (card.getNotice(), "Export cancelled. No file was left.");
    EXPECT_GT (noticePixels (colourInkSoft), 0);
    EXPECT_FALSE (card.openFolderButton.isVisible());
    EXPECT_FALSE (card.shareButton.isVisible());
    EXPECT_FALSE (card.captionButton.isVisible());
    EXPECT_TRUE (elsewhere.findChildFiles (juce::File::findFiles, false).isEmpty());

    // idle, a click outside and Close each hide the card once; a hidden card closes no more
    int closes = 0;
    card.onClose = [&closes] { ++closes; };
    card.mouseDown (outside);
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (closes, 1);
    openTone();
    press (card.cancelButton);
    EXPECT_FALSE (card.isVisible());
    card.close();
    EXPECT_EQ (closes, 2);
}

TEST_F (ExportCardRun, TheFinishedFilesButtons)
{
    if (! test::haveTool ("sox") || ! test::haveTool ("xclip"))
        GTEST_SKIP() << "needs sox and xclip";
    test::TestSessionBus bus;
    ASSERT_TRUE (bus.isReady());
    openTone();
    press (card.exportButton);
    ASSERT_TRUE (card.isRunning());
    ASSERT_TRUE (finishes());
    ASSERT_EQ (card.getLastStatus().state, 1) << card.getLastStatus().key;
    const auto video = target();
    EXPECT_FALSE (card.shareButton.isVisible()) << "no portal on this bus";

    // the caption, read back by another program
    auto policy = test::openPolicy();
    policy.export_artist_name = false;
    card.policyOverride = policy;
    press (card.captionButton);
    EXPECT_EQ (card.getNotice(), "The caption is copied. Paste it where you post the video.");
    // the clipboard is served from this message loop while xclip waits; the display may not have heard of the new
    // owner yet when the first xclip asks (the framework sends its request with the next pass of the loop)
    const juce::String caption = "Song | made with TAVELIN #TAVELIN #musicvisualizer";
    juce::String pasted;
    EXPECT_TRUE (pumpUntil (
        [&] {
            juce::ChildProcess xclip;
            if (! xclip.start (juce::StringArray { "xclip", "-o", "-selection", "clipboard" }))
                return false;
            if (! pumpUntil ([&] { return ! xclip.isRunning(); }, 10000))
                xclip.kill();
            pasted = xclip.readAllProcessOutput();
            return pasted == caption;
        },
        20000));
    EXPECT_EQ (pasted, caption);

    // sharing through the portal, on behalf of the card's window
    {
        test::TestPortal portal;
        card.refreshControls();
        ASSERT_TRUE (card.shareButton.isVisible());
        press (card.shareButton);
        const auto calls = portal.received();
        ASSERT_EQ (calls.size(), 1u);
        EXPECT_EQ (calls[0].path, video.getFullPathName().toStdString());
        const auto window = (juce::int64) reinterpret_cast<uintptr_t> (host.getPeer()->getNativeHandle());
        EXPECT_EQ (calls[0].parent, ("x11:" + juce::String::toHexString (window)).toStdString());
        EXPECT_EQ (card.getNotice(), "The caption is copied. Paste it where you post the video.");
    }
    press (card.shareButton);
    EXPECT_EQ (card.getNotice(), "The share window could not be opened. Your video is saved: Song 1080p.mp4");

    // showing the file: the file manager selects it, without one the folder opens
    {
        test::TestFileManager manager;
        press (card.openFolderButton);
        const auto calls = manager.received();
        ASSERT_EQ (calls.size(), 1u);
        EXPECT_EQ (calls[0], std::vector<std::string> { platform::fileUri (video).toStdString() });
    }
    const auto bin = folder.getChildFile ("bin");
    const auto opened = folder.getChildFile ("opened.txt");
    ASSERT_TRUE (bin.createDirectory());
    const auto opener = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.getFullPathName() + ".part'\nmv '"
                                         + opened.getFullPathName() + ".part' '" + opened.getFullPathName() + "'\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    ::setenv ("PATH", (bin.getFullPathName() + ":" + path).toRawUTF8(), 1);
    press (card.openFolderButton);
    const bool reached = pumpUntil ([&] { return opened.existsAsFile(); }, 10000);
    ::setenv ("PATH", path.toRawUTF8(), 1);
    ASSERT_TRUE (reached);
    EXPECT_EQ (opened.loadFileAsString(), folder.getFullPathName());
}

TEST (ExportCardFileLinks, PercentEncoded)
{
    EXPECT_EQ (platform::fileUri (juce::File ("/tmp/a b/Song (2).mp4")), "file:///tmp/a%20b/Song%20%282%29.mp4");
    EXPECT_EQ (platform::fileUri (juce::File (juce::String::fromUTF8 ("/tmp/Ёж.mp4"))),
               "file:///tmp/%D0%81%D0%B6.mp4");
}

TEST_F (ExportCardRun, PicturesOfEachState)
{
    // running and done are painted during the runs above, in both skins
    setSkin (Skin::glass);
    applySkinNow();
    openTone();
    savePicture ("glass-idle");
    card.ownTrackPath = folder.getChildFile ("none.wav").getFullPathName();
    card.setSoundOption (1);
    EXPECT_FALSE (card.exportBlocker().isEmpty());
    savePicture ("glass-blocker");
    setSkin (Skin::classic);
    applySkinNow();
    savePicture ("classic-blocker");
    EXPECT_FALSE (chooserTitles.isEmpty()) << "the card is visible, so choosing an own track asks at once";
}

} // namespace
} // namespace tavelin
