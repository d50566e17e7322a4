/*
 * Decides from the clock and the rhythm when a scene change is due, and which scenes it may pick
 * from. due compares the phrase and drop counters with the values saved on earlier calls, so it
 * has to be polled steadily. It does not reset itself when it reports a change: restart has to
 * follow, which begins a new count.
 */
#include "Source/UI/Main/AutoSceneChange.h"

#include <algorithm>

namespace tavelin
{

void AutoSceneTimer::arm (double now, const core::Rhythm& rhythm)
{
    armed = true;
    start = now;
    phrase = rhythm.phraseIndex;
    drops = rhythm.drops;
    phrasesSeen = 0;
    pending = -1.0;
}

int AutoSceneTimer::due (double now, const core::Rhythm& rhythm)
{
    if (! armed)
        arm (now, rhythm);

    if (pending >= 0.0)
    {
        // After a phrase-locked restart nothing is due until the phrase or drop counter moves, the
        // rhythm is lost or the deadline passes.
        if (rhythm.phraseIndex == phrase && rhythm.drops == drops && rhythm.valid && now < pending)
            return notDue;
        // the change has landed on its boundary: the 30 s count from here
        arm (now, rhythm);
        return notDue;
    }

    if (rhythm.phraseIndex != phrase)
    {
        ++phrasesSeen;
        phrase = rhythm.phraseIndex;
    }
    const int dropsBefore = drops;
    // Saved before the time check, so a drop that comes too early is used up and does not fire
    // later.
    drops = rhythm.drops;

    if (mode <= 0 || mode > 3)
        return notDue;

    const double elapsed = now - start;
    if (mode == 3)
        return drops != dropsBefore && elapsed >= minimumSeconds ? Due::now : notDue;

    if (rhythm.valid)
    {
        // The change lands on the next boundary, so one boundary seen makes two phrases and three
        // make four. The time left in the phrase counts too: at 120 BPM with 8 bars of 4 a phrase
        // lasts 16 s, and mode 1 is due as the second begins, since 16 + 16 is at least 30.
        const int phrasesNeeded = mode == 1 ? 1 : 3;
        return phrasesSeen >= phrasesNeeded && secondsToPhraseEnd (rhythm) + elapsed >= minimumSeconds
                 ? atPhraseStart
                 : notDue;
    }
    return elapsed >= (mode == 1 ? 32.0 : 64.0) ? Due::now : notDue;
}

void AutoSceneTimer::restart (double now, const core::Rhythm& rhythm, bool phraseLocked)
{
    arm (now, rhythm);
    if (phraseLocked && rhythm.valid)
        pending = secondsToPhraseEnd (rhythm) + now + 1.0;
}

double AutoSceneTimer::secondsToPhraseEnd (const core::Rhythm& rhythm)
{
    if (! rhythm.valid || rhythm.bpm < 1.0f)
        return farAway;
    const double bars = rhythm.barsPerPhrase > 0 ? rhythm.barsPerPhrase : 8;
    const double beats = rhythm.beatsPerBar > 0 ? rhythm.beatsPerBar : 4;
    // At 120 BPM, 8 bars of 4 and a phase of 0.75, 8 beats remain, which is 4 s.
    return bars * beats * (1.0 - std::clamp ((double) rhythm.phrasePhase, 0.0, 1.0)) * 60.0 / rhythm.bpm;
}

double AutoSceneTimer::secondsToBeat (const core::Rhythm& rhythm)
{
    if (! rhythm.valid || rhythm.bpm < 1.0f)
        return farAway;
    return (1.0 - std::clamp ((double) rhythm.beatPhase, 0.0, 1.0)) * 60.0 / rhythm.bpm;
}

bool AutoSceneTimer::beatIsNear (const core::Rhythm& rhythm)
{
    return secondsToBeat (rhythm) < beatNearSeconds;
}

juce::StringArray autoSceneCandidates (const juce::StringArray& keys, const juce::String& currentKey, int moodSetting,
                                       const std::function<int (const juce::String&)>& moodOf, bool favouritesOnly,
                                       const juce::StringArray& favourites)
{
    auto fitsMood = [&] (const juce::String& key) {
        return moodSetting == 0 || (moodOf != nullptr && moodOf (key) + 1 == moodSetting);
    };
    auto isFavourite = [&] (const juce::String& key) { return favourites.contains (key, false); };
    auto passes = [&] (const juce::String& key) { return fitsMood (key) && (! favouritesOnly || isFavourite (key)); };

    juce::StringArray chosen;
    for (const auto& key : keys)
        if (passes (key))
            chosen.add (key);
    if (! chosen.isEmpty())
        return chosen;

    // the scene on screen is already the only one that fits: it stays
    if (currentKey.isNotEmpty() && passes (currentKey))
        return {};

    for (const auto& key : keys)
        if (fitsMood (key))
            chosen.add (key);
    if (! chosen.isEmpty())
        return chosen;

    // With a null moodOf no scene fits a mood other than 0, so such a call ends here with all
    // keys.
    if (currentKey.isEmpty() || ! fitsMood (currentKey))
        return keys;
    return {};
}

} // namespace tavelin
