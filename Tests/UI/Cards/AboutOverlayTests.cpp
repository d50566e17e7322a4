/*
 * Checks the about card: the timed entrance of its logo, the rows its parts are painted in, the
 * place of its credits, and the button that hands the notices file to xdg-open. The base fixture
 * replaces the card's clock with a variable, so a test moves time by setting it and calling
 * step(). The derived fixture puts a recording script first on the PATH and compares what that
 * script wrote. The last test uses no card and reads the notices file the build put beside the
 * program.
 */
#include "CardTestSupport.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/Platform/DesktopAnimations.h"
#include "Source/UI/Cards/AboutOverlay.h"
#include "Source/UI/Theme/Theme.h"
#include "Tests/Support/MessagePump.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using namespace tavelin;
using R = juce::Rectangle<int>;

class AboutOverlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The language decides the button text and the skin the colours that the tests compare, so
        // both are fixed before each test.
        setLanguage ("en");
        setSkin (Skin::classic);
        applySkinNow();
        platform::overrideDesktopAnimations (true);
        card.clock = [this] { return now; };
        card.setBounds (0, 0, 800, 634); // the whole 586 px card at y 24
    }
    // The override lives outside the fixture, so it is taken back here and does not carry over
    // into the next test.
    void TearDown() override { platform::overrideDesktopAnimations (std::nullopt); }

    AboutOverlay card;
    double now = 10000.0;
};

TEST_F (AboutOverlayTest, LogoEntrance)
{
    platform::overrideDesktopAnimations (false);
    card.show();
    EXPECT_EQ (card.logoProgress, 1.0f) << "animations off: complete at once";
    EXPECT_FALSE (card.isAnimating());

    platform::overrideDesktopAnimations (true);
    card.show();
    EXPECT_EQ (card.logoProgress, 0.0f);
    EXPECT_TRUE (card.isAnimating());
    EXPECT_EQ (card.startTime, now);
    // Progress is the time since the start over 1100: at 10550 that is 550 / 1100 = 0.5. At 11099
    // the entrance still runs, and at 11100 it is complete and stops.
    const struct
    {
        double at;
        float progress;
        bool running;
    } ticks[] = { { 10016.0, 16.0f / 1100.0f, true }, { 10550.0, 0.5f, true }, { 11099.0, 1099.0f / 1100.0f, true },
                  { 11100.0, 1.0f, false } };
    for (const auto& t : ticks)
    {
        SCOPED_TRACE (t.at);
        now = t.at;
        card.step();
        EXPECT_FLOAT_EQ (card.logoProgress, t.progress);
        EXPECT_EQ (card.isAnimating(), t.running);
    }

    // a second showing starts from an empty mark, also while one runs
    now = 20000.0;
    // This showing has reached 500 / 1100 when show() comes again at 20500, which must drop that
    // progress and take 20500 as the new start.
    card.show();
    now = 20500.0;
    card.step();
    card.show();
    EXPECT_EQ (card.logoProgress, 0.0f);
    EXPECT_EQ (card.startTime, 20500.0);

    // a tick far too late: exactly 1, and the timer stops
    now = 99000.0;
    card.step();
    EXPECT_EQ (card.logoProgress, 1.0f);
    EXPECT_FALSE (card.isAnimating());

    // closing does not stop a running entrance
    card.show();
    // The entrance started at 99000, so the tick at 200000 lies far past its end and must stop it
    // although the card is closed.
    card.close();
    EXPECT_TRUE (card.isAnimating());
    now = 200000.0;
    card.step();
    EXPECT_FALSE (card.isAnimating());
}

TEST_F (AboutOverlayTest, BandsAtTheirRows)
{
    // With animations off the logo is complete on show(), so the picture needs no ticks.
    platform::overrideDesktopAnimations (false);
    card.show();
    const auto picture = test::paintCard (card);
    const auto c = card.cardBounds();
    // The card is centred: (800 - 380) / 2 = 210 and (634 - 586) / 2 = 24.
    ASSERT_EQ (c, R (210, 24, 380, 586));
    const auto surface = shownSurface();

    // every row of the card's inner column (left of the Close button) that holds anything but the surface,
    // measured from the card's top
    std::set<int> inked;
    for (int y = 1; y < c.getHeight() - 1; ++y)
        for (int x = c.getX() + 28; x < c.getRight() - 48; ++x)
        {
            const auto p = picture.getPixelAt (x, c.getY() + y);
            // The three channel differences are added up, and a sum of 12 still passes as surface.
            // One inked pixel settles the row, hence the break.
            if (std::abs (p.getRed() - surface.getRed()) + std::abs (p.getGreen() - surface.getGreen())
                    + std::abs (p.getBlue() - surface.getBlue())
                > 12)
            {
                inked.insert (y);
                break;
            }
        }
    // The rows between the bands must stay blank, such as 88 to 93 and 199 to 429. The first loop
    // below asks for ink in each band, the second for none elsewhere.
    const struct
    {
        const char* name;
        int top, bottom; // rows top .. bottom - 1
    } bands[] = { { "logo", 24, 88 },     { "word mark", 94, 124 }, { "tagline", 124, 146 },
                  { "caption", 146, 164 }, { "version", 164, 188 }, { "hairline", 198, 199 },
                  { "credits", 430, 526 }, { "button", 538, 570 } };
    for (const auto& b : bands)
    {
        SCOPED_TRACE (b.name);
        int rows = 0;
        for (int y = b.top; y < b.bottom; ++y)
            rows += (int) inked.count (y);
        EXPECT_GT (rows, 0);
    }
    for (const int y : inked)
    {
        bool inBand = false;
        for (const auto& b : bands)
            inBand = inBand || (y >= b.top && y < b.bottom);
        EXPECT_TRUE (inBand) << "ink outside the bands at row " << y;
    }
    // the hairline spans the inner column
    EXPECT_EQ (test::countColour (picture, { c.getX() + 28, c.getY() + 198, 324, 1 }, colourHairline), 324);
    EXPECT_EQ (card.noticesButton.getBounds(), R (c.getX() + 28, c.getY() + 538, 170, 32));
    EXPECT_EQ (card.noticesButton.getButtonText(), "Third-party notices");

    juce::PNGImageFormat png;
    const juce::File pictures (TAVELIN_CARD_SHOTS);
    pictures.createDirectory();
    // A JUCE file stream starts at the end of an existing file, so the old picture has to go
    // first. A stream that cannot be opened does not fail the test.
    pictures.getChildFile ("about-card.png").deleteFile();
    if (auto out = pictures.getChildFile ("about-card.png").createOutputStream())
        png.writeImageToStream (picture, *out);
}

TEST_F (AboutOverlayTest, CreditsHangFromTheBottom)
{
    // The credits end 60 px above the card's bottom and are 96 px high: 586 - 60 - 96 = 430. When
    // the top would pass the card's own, it stays at 0 and the height shrinks, so 100 leaves 40
    // rows and 60 or less leaves none.
    const struct
    {
        int height, top, rows;
    } cases[] = { { 586, 430, 96 }, { 585, 429, 96 }, { 500, 344, 96 }, { 157, 1, 96 }, { 100, 0, 40 },
                  { 61, 0, 1 },     { 60, 0, 0 },     { 20, 0, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        // The card starts at x 10 with an indent of 28 on each side: left 38, width 380 - 56 =
        // 324.
        const auto area = AboutOverlay::creditsArea ({ 10, 20, 380, c.height });
        EXPECT_EQ (area, R (38, 20 + c.top, 324, c.rows));
    }
    // a window under 610 px shrinks the card, which moves the credits up
    card.setBounds (0, 0, 800, 524);
    // The card keeps 24 px free in height, so 524 gives 500, and the credits start at 500 - 60 -
    // 96 = 344.
    EXPECT_EQ (card.cardBounds().getHeight(), 500);
    EXPECT_EQ (AboutOverlay::creditsArea (card.cardBounds()).getY() - card.cardBounds().getY(), 344);
}

class NoticesTest : public AboutOverlayTest
{
protected:
    void SetUp() override
    {
        AboutOverlayTest::SetUp();
        // a stand-in xdg-open first on the PATH records its arguments, one a line
        bin = test::makeTempFolder ("bin");
        record = bin.getChildFile ("args.txt");
        const auto script = bin.getChildFile ("xdg-open");
        // The script writes to a .part file and renames it, so once the record exists it is
        // complete.
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record.getFullPathName() + ".part\"\nmv \""
                                    + record.getFullPathName() + ".part\" \"" + record.getFullPathName() + "\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }
    void TearDown() override
    {
        ::setenv ("PATH", oldPath.toRawUTF8(), 1);
        AboutOverlayTest::TearDown();
    }
    bool recorded()
    {
        // Waits up to 100 times 20 ms. A test that expects no record spends the full two seconds
        // on each file.
        for (int i = 0; i < 100 && ! record.existsAsFile(); ++i)
            juce::Thread::sleep (20);
        return record.existsAsFile();
    }

    juce::File bin, record;
    juce::String oldPath;
};

TEST_F (NoticesTest, OpensAnExistingFileAsOneArgument)
{
    // The folder's name holds a shell substitution that would create the marker if the path ever
    // went through a shell. The slashes in it make this a chain of nested folders, which
    // createDirectory builds whole.
    const auto marker = bin.getChildFile ("ran");
    const auto folder = bin.getChildFile ("my notices $(touch " + marker.getFullPathName() + ")");
    ASSERT_TRUE (folder.createDirectory());
    card.noticesFile = folder.getChildFile ("THIRD_PARTY_NOTICES.txt");
    card.noticesFile.replaceWithText ("notices");
    card.show();
    // triggerClick posts a message instead of clicking at once, so the loop below has to pump
    // messages.
    card.noticesButton.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([this] { return record.existsAsFile(); }, 10000));
    // The script prints one argument a line, so a path split at its spaces would show up as
    // several lines.
    EXPECT_EQ (record.loadFileAsString(), card.noticesFile.getFullPathName() + "\n");
    EXPECT_FALSE (marker.exists()) << "nothing in the path ran";
    EXPECT_TRUE (card.isVisible()) << "the card stays open";
}

TEST_F (NoticesTest, NoFileOrAFolderOpensNothing)
{
    // Two ways of not being a file: a path whose parent does not exist either, and a folder that
    // has the right name.
    const auto missing = bin.getChildFile ("gone").getChildFile ("THIRD_PARTY_NOTICES.txt");
    const auto folder = bin.getChildFile ("THIRD_PARTY_NOTICES.txt");
    ASSERT_TRUE (folder.createDirectory());
    for (const auto& file : { missing, folder })
    {
        SCOPED_TRACE (file.getFullPathName());
        card.noticesFile = file;
        card.openNotices();
        EXPECT_FALSE (recorded());
    }
}

TEST (AboutOverlayNotices, TheBuildPutsTheNoticesBesideTheProgram)
{
    const auto notices = juce::File (TAVELIN_PROGRAM_DIR).getChildFile ("THIRD_PARTY_NOTICES.txt");
    ASSERT_TRUE (notices.existsAsFile());
    const auto text = notices.loadFileAsString();
    // The search is case-sensitive, and each name that is absent is reported separately.
    for (const char* name : { "JUCE", "FFmpeg", "libx264", "libFLAC", "libvorbis", "libopus", "libebur128", "libwebp",
                              "libpng", "libjpeg", "zlib", "FreeType", "libcurl", "libpulse", "libasound", "GIO",
                              "sdbus-c++", "libX11", "EGL", "Inter", "SIL Open Font License",
                              "libprojectM-4.so", "GNU Lesser General Public License, version 2.1" })
        EXPECT_TRUE (text.contains (name)) << name;
}

} // namespace
