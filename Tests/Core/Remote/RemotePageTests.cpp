#include <TavelinData.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
juce::String pageText()
{
    return juce::String::fromUTF8 (TavelinData::remote_html, TavelinData::remote_htmlSize);
}
} // namespace

TEST (RemotePage, HoldsThePlaceholderAndEveryText)
{
    const auto page = pageText();
    EXPECT_GT (TavelinData::remote_htmlSize, 12 * 1024);
    EXPECT_LT (TavelinData::remote_htmlSize, 20 * 1024);

    const juce::String placeholder = "/*TAVELIN_STRINGS*/null";
    const int at = page.indexOf (placeholder);
    ASSERT_GE (at, 0);
    EXPECT_EQ (page.indexOf (at + 1, placeholder), -1) << "exactly once";

    for (const char* text : { "Phone remote", "LIVE", "Seek", "Previous track", "Play", "Pause", "Next track", "Volume",
                              "Scene", "Previous scene", "Random scene", "Next scene", "Add to the favourites",
                              "Remove from the favourites", "Full screen", "Leave full screen",
                              "Connecting to TAVELIN...", "Nothing is playing",
                              "This code is no longer valid. Scan the new QR code in TAVELIN.",
                              "TAVELIN does not answer. Is it running, with the phone remote on, in this network?" })
    {
        SCOPED_TRACE (text);
        // a key of the script, an attribute, or the status line's first text
        EXPECT_TRUE (page.contains ("'" + juce::String (text) + "'") || page.contains ("\"" + juce::String (text) + "\"")
                     || page.contains (">" + juce::String (text) + "<"));
    }
}

TEST (RemotePage, FetchesNothingAndWritesNoMarkup)
{
    const auto page = pageText();
    EXPECT_TRUE (page.contains ("<meta name=\"referrer\" content=\"no-referrer\">"));
    EXPECT_TRUE (page.contains ("name=\"viewport\""));
    EXPECT_TRUE (page.contains ("max-width: 460px"));
    EXPECT_TRUE (page.contains ("TAV<b>ELIN</b>"));
    // texts from the player's tags go in as text only
    for (const char* markupWriter : { "innerHTML", "outerHTML", "insertAdjacentHTML", "document.write", "eval(",
                                      "new Function", "http:", "https:", "@import", "url(" })
    {
        SCOPED_TRACE (markupWriter);
        EXPECT_FALSE (page.contains (markupWriter));
    }
}
