/*
 * Presents the program on a card whose logo draws itself in over 1100 ms. A call of refreshTexts
 * restarts or skips that animation; the timer then turns elapsed clock time into logoProgress and
 * repaints, and paintContent only reads it. Painting fills the card from the top downwards, while
 * the credits and the button are measured from the bottom edge, so a change to one height has to
 * be checked against both.
 */
#include "AboutOverlay.h"

#include "Source/Core/Runtime/VersionText.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/Platform/DesktopAnimations.h"
#include "Source/Platform/SystemOpen.h"
#include "Source/UI/Theme/PanelPainters.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

namespace tavelin
{

namespace
{
constexpr double entranceMs = 1100.0;
constexpr const char* version = core::programVersion;
} // namespace

AboutOverlay::AboutOverlay()
    : noticesFile (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                       .getParentDirectory()
                       .getChildFile ("THIRD_PARTY_NOTICES.txt"))
{
    noticesButton.onClick = [this] { openNotices(); };
    addAndMakeVisible (noticesButton);
}

void AboutOverlay::openNotices()
{
    // the desktop's handler gets the path as one argument; a folder of that name or no file opens nothing
    if (noticesFile.existsAsFile())
        platform::openWithSystem (noticesFile.getFullPathName());
}

void AboutOverlay::refreshTexts()
{
    // A showing with animations off also has to stop a timer that an earlier showing may have left
    // running, or its next tick would overwrite the finished logo.
    if (platform::desktopAnimationsEnabled())
    {
        logoProgress = 0.0f;
        startTime = clock();
        startTimer (16);
    }
    else
    {
        logoProgress = 1.0f;
        stopTimer();
    }
}

void AboutOverlay::timerCallback()
{
    // Progress comes from elapsed time, not from a count of ticks, so late timer calls do not slow
    // the drawing: 550 ms after the start gives 0.5, and anything past 1100 ms is held at 1.
    logoProgress = (float) std::min ((clock() - startTime) / entranceMs, 1.0);
    if (logoProgress >= 1.0f)
    {
        logoProgress = 1.0f;
        stopTimer();
    }
    repaint();
}

void AboutOverlay::layoutContent (juce::Rectangle<int> c)
{
    const int iw = std::max (c.getWidth() - 56, 0);
    const int b = std::max (c.getHeight() - 32, 0);
    // On the preferred 380 x 586 card b is 554, so the button sits at y 538 and ends 16 pixels
    // above the bottom edge; its width is the smaller of 324 - 120 and 170, so 170.
    noticesButton.setBounds (c.getX() + 28, c.getY() + b - std::min (b, 32) + 16, std::min (iw - std::min (iw, 120), 170),
                             std::min (b, 32));
}

juce::Rectangle<int> AboutOverlay::creditsArea (juce::Rectangle<int> c)
{
    // With a card height of 586 a is 526 and the block covers y 430 to 526, which leaves 12 pixels
    // above the button.
    const int a = std::max (c.getHeight() - 60, 0);
    return { c.getX() + 28, c.getY() + a - std::min (a, 96), std::max (c.getWidth() - 56, 0), std::min (a, 96) };
}

void AboutOverlay::paintContent (juce::Graphics& g, juce::Rectangle<int> c)
{
    // Set at each paint so that the label follows the current language; JUCE repaints a button
    // only when its text differs, so this starts no endless repainting.
    noticesButton.setButtonText (translate ("Third-party notices"));

    juce::Rectangle<float> area ((float) c.getX() + 28.0f, (float) c.getY() + 24.0f,
                                 (float) std::max (c.getWidth() - 56, 0), (float) std::max (c.getHeight() - 48, 0));
    auto take = [&area] (float h) { return area.removeFromTop (std::min (h, area.getHeight())); };

    const auto logoBand = take (64.0f);
    drawLogoMark (g,
                  { area.getX() + (area.getWidth() - 96.0f) * 0.5f,
                    (float) c.getY() + 24.0f + (logoBand.getHeight() - 64.0f) * 0.5f, 96.0f, 64.0f },
                  false, logoProgress);
    take (6.0f);

    const auto wordBand = take (30.0f);
    // The kerning adds 22 x 0.2 = 4.4 pixels after each letter, the last one too, so the word is
    // moved right by half of that, 2.2, to look centred.
    const float tw = wordMarkFont (22.0f).withExtraKerningFactor (0.2f).getStringWidthFloat ("TAVELIN");
    drawWordMark (g,
                  { area.getX() + (area.getWidth() - (tw + 4.0f)) * 0.5f + 22.0f * 0.2f * 0.5f,
                    wordBand.getY() + (wordBand.getHeight() - 30.0f) * 0.5f, tw + 4.0f, 30.0f },
                  22.0f);

    g.setColour (colourLink);
    g.setFont (themeFont (12.5f, ThemeFont::regular));
    g.drawFittedText ("Music you can see.", take (22.0f).toNearestInt(), juce::Justification::centred, 1);

    g.setColour (shownAccent());
    g.setFont (themeCapsFont (11.0f));
    g.drawText ("MUSIC PLAYER", take (18.0f), juce::Justification::centred, false);

    g.setColour (colourInkSoft);
    g.setFont (themeFont (13.0f, ThemeFont::regular));
    g.drawText (translateWith ("Version {version}", { { "version", version } }), take (24.0f),
                juce::Justification::centred, false);

    take (10.0f);
    g.setColour (colourHairline);
    g.fillRect (juce::Rectangle<float> (area.getX(), area.getY(), area.getWidth(), std::min (area.getHeight(), 1.0f)));
    take (1.0f);
    take (10.0f);

    g.setColour (colourInkMuted);
    g.setFont (themeFont (11.5f, ThemeFont::regular));
    g.drawFittedText (translate ("Inter typeface: SIL Open Font License 1.1. Loudness: libebur128 (MIT).") + "\n"
                          + translate ("Presets: the MilkDrop-compatible visualizer projectM under the GNU LGPL 2.1, "
                                       "used as a separate library that you may replace with your own build of "
                                       "libprojectM-4.so. Its source is available from its makers, and from us on "
                                       "request for three years; see THIRD_PARTY_NOTICES.txt."),
                      creditsArea (c), juce::Justification::centred, 7);
}

} // namespace tavelin
