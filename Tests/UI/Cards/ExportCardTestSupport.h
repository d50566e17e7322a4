#pragma once

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Cards/ExportCard.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/UI/Export/ExportJobTestSupport.h"

#include <gtest/gtest.h>

namespace tavelin::test
{

/** A card sized as in a window, counting onOptionsChanged, under the open policy, with a track file that
    exists (its bytes need not be audio unless a test exports it). */
struct ExportCardFixture : ::testing::Test
{
    ExportCard card;
    int changes = 0;
    /** The titles the card's choosers asked with; their answers wait in `answer`. */
    juce::StringArray chooserTitles;
    std::function<void (const juce::File&)> answer;
    juce::File folder = makeTempFolder ("export_card");
    juce::File trackFile = folder.getChildFile ("Song.wav");

    ExportCardFixture()
    {
        setLanguage ("en");
        card.setBounds (0, 0, 420, 780);
        card.onOptionsChanged = [this] { ++changes; };
        card.policyOverride = openPolicy();
        card.showChooser = [this] (const ExportCard::Choice& choice, std::function<void (const juce::File&)> done) {
            chooserTitles.add (choice.title);
            answer = std::move (done);
        };
        trackFile.replaceWithText ("not audio");
    }

    ExportTrack trackOf (double length, double position = -1.0, const juce::String& path = {}) const
    {
        ExportTrack t;
        t.path = path.isEmpty() ? trackFile.getFullPathName() : path;
        t.title = "Song";
        t.artist = "Band";
        t.detailLine = juce::String::fromUTF8 ("Band · Album");
        t.lengthSeconds = length;
        t.positionSeconds = position;
        return t;
    }

    void openFor (double length, double position = -1.0, const juce::String& scene = "galaxy")
    {
        card.open (trackOf (length, position), scene);
    }

    static juce::StringArray itemTexts (const juce::ComboBox& box)
    {
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i));
        return texts;
    }
};

} // namespace tavelin::test
