#pragma once

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Panels/EqPanel.h"
#include "Tests/Support/MessagePump.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace tavelin::test
{

/** A message box the panel asked for, as the framework would have shown it. */
struct ShownBox
{
    juce::String title, message;
    juce::MessageBoxIconType icon;
};

/** An equalizer panel over its own output stage and a library in a fresh folder; message boxes are recorded. */
class EqPanelTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** A graphic own preset with the given first band gain, preamp and balance, saved in the library. */
    void addOwnPreset (const juce::String& name, float firstGain, float preamp = -3.0f, float balance = 0.0f);

    void pumpMessages (int ms = 30);

    juce::File folder;
    core::OutputStage stage;
    std::unique_ptr<core::EqLibrary> library;
    std::unique_ptr<EqPanel> panel;
    std::vector<ShownBox> boxes;
    int changes = 0;
};

/** A ParametricEQ.txt text with `count` filters cycling through LSC, PK and HSC. */
juce::String parametricText (int count, const juce::String& preampLine = "Preamp: -6.5 dB");

/** A GraphicEQ.txt text: a gentle bass lift and a treble dip. */
juce::String graphicText();

} // namespace tavelin::test
