/*
 * Pauses playback after a set time or at the end of a track, fading the output down first.
 * setSleepTimer stores the mode with its deadline or awaited entry and runs tickSleepTimer at
 * once; each tick then works out the gain, applies it and refreshes the plate text. A timed run
 * ends in the tick when its deadline passes, an end-of-track run when another entry is heard or
 * queueFinished is called. Each change of mode must be followed by setting the engine's crossfade
 * again, because engineCrossfade depends on the mode.
 */
#include "Source/UI/Main/SleepTimer.h"

#include "Source/Core/Settings/Translation.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{

juce::String formatClock (double seconds)
{
    // Rounds up, so a countdown reads 0:00 only once it is over: 59.2 gives 1:00 and 3599.5 gives
    // 1:00:00. Negative and non-finite input gives 0:00.
    const auto t = (seconds > 0.0 && std::isfinite (seconds)) ? (int64_t) std::ceil (seconds) : (int64_t) 0;
    const auto h = t / 3600, m = (t / 60) % 60, s = t % 60;
    const auto two = [] (int64_t v) { return juce::String (v).paddedLeft ('0', 2); };
    if (h == 0)
        return juce::String (m) + ":" + two (s);
    return juce::String (h) + ":" + two (m) + ":" + two (s);
}

SleepTimer::SleepTimer (core::PlaybackEngine& e, core::AppSettings& s, const PlayState& p)
    : engine (e), settings (s), play (p)
{
}

double SleepTimer::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

int64_t SleepTimer::requested() const
{
    return play.pending.startKey;
}

core::PlaybackEngine::Snapshot SleepTimer::heard() const
{
    return heardTrack ? heardTrack() : engine.snapshot();
}

bool SleepTimer::liveSource() const
{
    return isLive ? isLive() : engine.currentLiveStream() != nullptr;
}

float SleepTimer::timedGain (double left)
{
    if (left >= fadeWindowSeconds)
        return 1.0f;
    if (left <= 0.0)
        return 0.0f;
    // Squaring makes the level fall quickly at first and approach silence gently: half the window
    // left gives 0.25.
    const auto x = left / fadeWindowSeconds;
    return (float) (x * x);
}

float SleepTimer::trackEndGain (double left, double length)
{
    // A negative remainder or a length of zero or less means unknown and keeps the full level; the
    // tick passes -1 for both when nothing or a live source is heard.
    if (left < 0.0 || length <= 0.0)
        return 1.0f;
    // A track shorter than the window fades over its whole length instead of starting below full
    // level.
    const auto window = std::fmin (length, fadeWindowSeconds);
    if (left >= window)
        return 1.0f;
    if (left <= 0.0)
        return 0.0f;
    const auto x = left / window;
    return (float) (x * x);
}

double SleepTimer::engineCrossfade() const
{
    // Without this zero, the next entry would be mixed into the end of the track that is awaited.
    return isEndOfTrack() ? 0.0 : core::crossfadeSecondsClamped (settings.crossfadeSeconds);
}

juce::PopupMenu SleepTimer::buildSleepMenu()
{
    juce::PopupMenu menu;
    menu.addItem (translate ("Off"), true, ! sleepActive, [this] { setSleepTimer (0); });
    for (const int n : { 15, 30, 45, 60, 90 })
        menu.addItem (translateWith ("{n} minutes", { { "n", juce::String (n) } }), true,
                      sleepActive && sleepMinutes == n, [this, n] { setSleepTimer (n); });
    menu.addItem (translate ("End of this track"), ! liveSource(), isEndOfTrack(),
                  [this] { setSleepTimer (endOfTrack); });
    return menu;
}

void SleepTimer::clear()
{
    sleepActive = false;
    sleepMinutes = 0;
    sleepEntryKey = 0;
}

void SleepTimer::applyFade (float gain)
{
    if (gain == sleepFade)
        return;
    engine.getOutputStage().setFade (gain);
    sleepFade = gain;
}

void SleepTimer::pausePlayback()
{
    if (stopSystemSound)
        stopSystemSound();
    engine.pause();
    if (setPlayButtons)
        setPlayButtons (false);
}

bool SleepTimer::setSleepTimer (int minutes)
{
    // Refused before any state changes, so a timer that is already running goes on.
    if (minutes == endOfTrack && liveSource())
    {
        if (showNote)
            showNote (translate ("Sleep timer"), translate ("A radio has no end of track."));
        return false;
    }

    const auto t = now();
    if (minutes == 0 || minutes < endOfTrack)
    {
        clear();
    }
    else if (minutes == endOfTrack)
    {
        sleepMinutes = endOfTrack;
        sleepDeadline = t;
        sleepActive = true;
        // A requested entry comes before the heard one, whose end would otherwise count although
        // it is being left. With neither, the key stays 0 and a later tick fills it in.
        const auto pending = requested();
        sleepEntryKey = pending != 0 ? pending : heard().entryKey;
    }
    else
    {
        // The limited value is stored, so the note shows the time that really applies. 30 minutes
        // set at 1000 s give a deadline of 2800 s.
        sleepMinutes = juce::jmin (minutes, maxMinutes);
        sleepDeadline = t + 60.0 * sleepMinutes;
        sleepActive = true;
        sleepEntryKey = 0;
    }

    engine.setCrossfadeSeconds (engineCrossfade());

    if (! sleepActive)
        applyFade (1.0f);
    else if (showNote)
        showNote (translate ("Sleep timer"),
                  isEndOfTrack() ? translate ("Pauses at the end of this track")
                                 : translateWith ("Pauses in {n} minutes", { { "n", juce::String (sleepMinutes) } }));

    tickSleepTimer();
    return true;
}

void SleepTimer::tickSleepTimer()
{
    if (sleepActive)
    {
        const auto t = now();
        float gain = 1.0f;
        bool fires = false;

        if (sleepMinutes == endOfTrack)
        {
            // one read: the old key with the next entry's times would give the next entry the full level
            const auto track = heard();
            const auto heardKey = track.entryKey;
            // While a request is pending, a different heard entry does not count as the end of the
            // awaited one.
            const auto pending = requested();
            if (sleepEntryKey == 0)
            {
                sleepEntryKey = pending != 0 ? pending : heardKey;
            }
            else if (heardKey != 0 && heardKey != sleepEntryKey && pending == 0)
            {
                // the awaited track ended and the engine moved on
                stopSleepTimer (true);
                // The timer is inactive by now, so this nested call takes the other branch: it
                // restores the full level and empties the plate.
                tickSleepTimer();
                return;
            }

            double left = -1.0, length = -1.0;
            if (heardKey != 0 && ! liveSource())
            {
                // the fade's gain acts where the engine renders, the output latency ahead of what is heard, so
                // that the heard fade ends with the heard track; what is rendered past its end while it is still
                // heard (the next entry's start) stays silent until the pause
                const double rate = engine.getDeviceRate();
                const double ahead = rate > 0.0 ? engine.getOutputLatency() / rate : 0.0;
                length = track.lengthSeconds;
                // A 200 s track heard at 196 s with 4410 samples of latency at 44,100 Hz has 3.9 s
                // left. The floor of 0 matters, since trackEndGain would answer a negative
                // remainder with the full level.
                left = std::max (0.0, length - (track.positionSeconds + ahead));
            }
            gain = trackEndGain (left, length);
        }
        else
        {
            const auto left = sleepDeadline - t;
            gain = timedGain (left);
            fires = left <= 0.0;
        }

        applyFade (gain);

        if (fires)
        {
            // The gain stays at 0 through the pause; the next tick finds the timer off and
            // restores it.
            clear();
            engine.setCrossfadeSeconds (engineCrossfade());
            pausePlayback();
        }
    }
    else
    {
        applyFade (1.0f);
    }

    const auto text = sleepPlateText();
    // Ticks that fall within the same displayed second send no update.
    if (text != sleepPlate)
    {
        sleepPlate = text;
        if (setSleepText)
            setSleepText (text);
    }
}

juce::String SleepTimer::sleepPlateText() const
{
    if (! sleepActive)
        return {};
    if (sleepMinutes == endOfTrack)
        return translate ("SLEEP: END OF TRACK");
    return translateWith ("SLEEP {time}", { { "time", formatClock (juce::jmax (0.0, sleepDeadline - now())) } });
}

void SleepTimer::stopSleepTimer (bool pause)
{
    clear();
    engine.setCrossfadeSeconds (engineCrossfade());
    if (pause)
        pausePlayback();
}

void SleepTimer::setCrossfade (double seconds)
{
    // The setting changes even while the end of a track is awaited; the engine then stays at 0 and
    // gets the new value when the timer ends.
    settings.crossfadeSeconds = (float) core::crossfadeSecondsClamped (seconds);
    engine.setCrossfadeSeconds (engineCrossfade());
    if (scheduleSave)
        scheduleSave();
}

void SleepTimer::queueFinished()
{
    if (! isEndOfTrack())
        return;
    // No pause is asked for here; the next tick restores the level and empties the plate.
    clear();
    engine.setCrossfadeSeconds (engineCrossfade());
}

void SleepTimer::entryStarted (int64_t entryKey)
{
    // The started entry becomes the awaited one, so the timer now waits for its end. A timed run
    // ignores entry changes.
    if (isEndOfTrack())
        sleepEntryKey = entryKey;
}

} // namespace tavelin
