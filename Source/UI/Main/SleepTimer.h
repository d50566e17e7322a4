#pragma once

#include "Source/UI/Main/PlayState.h"

#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/Core/Settings/AppSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace tavelin
{

/** A clock text: whole seconds rounded up (negative as 0), m:ss below an hour and h:mm:ss from an hour on. */
juce::String formatClock (double seconds);

/** The sleep timer: pauses after a number of minutes or at the end of the playing track, fading the sound out
    over the last 30 seconds (over the whole track when it is shorter), and the crossfade setter, because an
    end-of-track sleep turns the engine's crossfade off while it waits. Driven by the owner's 33 ms tick; the
    state is not saved. Message thread. */
class SleepTimer
{
public:
    static constexpr int maxMinutes = 1440;
    static constexpr int endOfTrack = -1;
    static constexpr double fadeWindowSeconds = 30.0;

    /** The play state tells the entry of a play request not started yet. */
    SleepTimer (core::PlaybackEngine& engine, core::AppSettings& settings, const PlayState& play);

    //==============================================================================
    // Set by the owner; an unset one does nothing (or answers as noted).
    std::function<void (const juce::String& title, const juce::String& text)> showNote;
    std::function<void (bool playing)> setPlayButtons;
    std::function<void (const juce::String&)> setSleepText; ///< the transport bar's sleep plate
    std::function<void()> scheduleSave;
    /** Ends "Sound of this PC" where the timer pauses. */
    std::function<void()> stopSystemSound;
    /** Whether the sound comes from a live source; unset: the engine plays a live stream. */
    std::function<bool()> isLive;
    /** The sleep clock in seconds; unset: the high-resolution millisecond counter / 1000 (monotonic). */
    std::function<double()> clock;
    /** The heard entry and its times, read as one; unset: the engine's. Tests drive a track's end without
        playing it. */
    std::function<core::PlaybackEngine::Snapshot()> heardTrack;

    //==============================================================================
    juce::PopupMenu buildSleepMenu();
    /** 1..1440 minutes (larger values are cut), -1 for the end of the track, 0 off; false when refused. */
    bool setSleepTimer (int minutes);
    void tickSleepTimer();
    juce::String sleepPlateText() const;
    void stopSleepTimer (bool pause);
    /** The gear menu's crossfade choice: stored as 0 below 0.5 s, else 1..12 s. */
    void setCrossfade (double seconds);

    /** The queue ended: an end-of-track sleep is cleared and the crossfade restored, without a pause. */
    void queueFinished();
    /** The owner started an entry by hand: an end-of-track sleep now waits for its end. */
    void entryStarted (int64_t entryKey);

    /** The crossfade the engine is to have now: 0 while an end-of-track sleep waits, else the clamped setting. */
    double engineCrossfade() const;

    bool isActive() const noexcept { return sleepActive; }
    bool isEndOfTrack() const noexcept { return sleepActive && sleepMinutes == endOfTrack; }
    int minutes() const noexcept { return sleepMinutes; }
    double deadline() const noexcept { return sleepDeadline; }
    int64_t awaitedEntry() const noexcept { return sleepEntryKey; }
    float fade() const noexcept { return sleepFade; }
    const juce::String& plate() const noexcept { return sleepPlate; }

    /** The fade gain of a timed sleep with `left` seconds to go. */
    static float timedGain (double left);
    /** The fade gain of an end-of-track sleep with `left` of `length` seconds to go (negative: unknown). */
    static float trackEndGain (double left, double length);

private:
    double now() const;
    int64_t requested() const;
    core::PlaybackEngine::Snapshot heard() const;
    bool liveSource() const;
    void clear();
    void applyFade (float gain);
    void pausePlayback();

    core::PlaybackEngine& engine;
    core::AppSettings& settings;
    const PlayState& play;

    bool sleepActive = false;
    int sleepMinutes = 0;
    double sleepDeadline = 0.0;
    int64_t sleepEntryKey = 0;
    float sleepFade = 1.0f;
    juce::String sleepPlate;
};

} // namespace tavelin
