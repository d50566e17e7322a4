/*
 * Sets up and clears away the equalizer panel the tests work on, and generates the import texts
 * they feed it. SetUp builds the library on a file in a temporary folder, then the panel on the
 * library and the stage. The panel's callbacks are redirected into boxes and changes, where the
 * tests read them.
 */
#include "EqPanelTestSupport.h"

namespace tavelin::test
{

void EqPanelTest::SetUp()
{
    // Set before the panel is built, because the tests compare English texts.
    setLanguage ("en");
    folder = makeTempFolder ("eqpanel");
    library = std::make_unique<core::EqLibrary> (folder.getChildFile ("EqPresets.json"));
    panel = std::make_unique<EqPanel> (stage, *library);
    panel->setSize (640, 420);
    panel->showMessageBox = [this] (const juce::MessageBoxOptions& o) {
        boxes.push_back ({ o.getTitle(), o.getMessage(), o.getIconType() });
    };
    panel->onChange = [this] { ++changes; };
}

void EqPanelTest::TearDown()
{
    // The panel was built on the library, so it has to be destroyed first.
    panel.reset();
    library.reset();
    folder.deleteRecursively();
    setLanguage ("en");
}

void EqPanelTest::addOwnPreset (const juce::String& name, float firstGain, float preamp, float balance)
{
    core::EqPreset p;
    p.name = name;
    p.left[0] = p.right[0] = firstGain;
    p.preamp = preamp;
    // Turned off so that the given preamp stands.
    p.autoPreamp = false;
    p.balance = balance;
    ASSERT_EQ (library->savePreset (p), core::EqLibrary::ok);
    // The preset was saved directly in the library, so the panel's list has to be refilled to show
    // it.
    panel->fillPresetBox();
}

void EqPanelTest::pumpMessages (int ms)
{
    test::pumpFor (ms);
}

juce::String parametricText (int count, const juce::String& preampLine)
{
    juce::StringArray lines;
    if (preampLine.isNotEmpty())
        lines.add (preampLine);
    const char* types[] = { "LSC", "PK", "HSC" };
    for (int i = 0; i < count; ++i)
    {
        // Frequencies grow by a factor of 1.6 while types repeat in threes and gains alternate:
        // the third filter is an HSC at 40 x 1.6 x 1.6 = 102.4 Hz with -2.5 dB.
        const double hz = 40.0 * std::pow (1.6, i);
        lines.add ("Filter " + juce::String (i + 1) + ": ON " + types[i % 3] + " Fc " + juce::String (hz, 0)
                   + " Hz Gain " + juce::String (i % 2 == 0 ? -2.5 : 1.5, 1) + " dB Q 0.90");
    }
    return lines.joinIntoString ("\r\n") + "\r\n";
}

juce::String graphicText()
{
    return "GraphicEQ: 20 5.0; 40 4.5; 80 3.0; 160 1.0; 320 0.0; 640 0.0; 1280 -0.5; 2560 -1.5; 5120 -2.5; "
           "10240 -3.0; 20000 -3.0\r\n";
}

} // namespace tavelin::test
