#pragma once

#include "Source/Core/Scenes/Rhythm.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace tavelin
{

/** When the automatic scene change is due: every two or four phrases, or on a drop, never within 30 s of the
    last change. Times are seconds of the scene clock, which runs only while music plays. */
struct AutoSceneTimer
{
    enum Due : int
    {
        notDue = 0,
        atPhraseStart = 1,
        now = 2
    };

    static constexpr double minimumSeconds = 30.0;
    static constexpr double beatNearSeconds = 0.45;
    static constexpr double farAway = 1.0e9;

    int mode = 0; // the setting autoScene, 0 .. 3
    bool armed = false;
    double start = 0.0;
    std::int64_t phrase = 0;
    int drops = 0;
    int phrasesSeen = 0;
    double pending = -1.0; // while 0 or more a phrase-locked change waits for its boundary until then

    /** notDue, atPhraseStart or now. Arms the record on its first call. */
    int due (double now, const core::Rhythm& rhythm);

    /** A new start at now; a phrase-locked change (with a valid rhythm) blocks until its boundary plus 1 s. */
    void restart (double now, const core::Rhythm& rhythm, bool phraseLocked);

    static double secondsToPhraseEnd (const core::Rhythm& rhythm);
    static double secondsToBeat (const core::Rhythm& rhythm);
    static bool beatIsNear (const core::Rhythm& rhythm);

private:
    void arm (double now, const core::Rhythm& rhythm);
};

/** The scenes an automatic change may pick among, in the given order: those of the mood (and starred, with
    favourites only); with none of those, nothing when the current scene already fits, else the mood's scenes,
    else all. A mood setting of 0 takes every mood; otherwise a key fits when its mood + 1 equals the setting. */
juce::StringArray autoSceneCandidates (const juce::StringArray& keys, const juce::String& currentKey, int moodSetting,
                                       const std::function<int (const juce::String&)>& moodOf, bool favouritesOnly,
                                       const juce::StringArray& favourites);

} // namespace tavelin
