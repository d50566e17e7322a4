#pragma once

#include "Source/Core/Playback/LiveSource.h"
#include "Source/Core/Playback/MonoTap.h"
#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/Core/Radio/NowPlaying.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tavelin
{

/** "Sound of this PC": a live source from the platform feeds the meters and the scenes through a mono tap instead
    of the player's own sound, and what the computer plays becomes the shown title. While it runs the engine stays
    paused; every way back goes through stopSystemSound, also the source's own end, which arrives as a posted call
    that is dropped once the component is gone. Message thread only. */
class SystemSound
{
public:
    static constexpr int scratchSize = 1024;
    /** How long a start waits for the audio thread to finish the block it is writing to the meters. */
    static constexpr int sinkWaitMs = 500;

    /** meterTap: the engine's usual analysis sink; alive: false once the owner is being destroyed. */
    SystemSound (core::PlaybackEngine& engine, core::AnalysisSink& meterTap, std::shared_ptr<std::atomic<bool>> alive);
    ~SystemSound();

    void startSystemSound();
    void stopSystemSound();
    /** True exactly while a source runs. */
    bool systemSoundRunning() const noexcept { return source != nullptr; }

    void showSystemNowPlaying (const core::NowPlaying& record);
    void reportSystemSoundError (const juce::String& reason);
    /** Counts the records shown; the remote re-sends the picture when it changed. */
    int nowPlayingVersion() const noexcept { return version; }
    const core::NowPlaying& systemNowPlaying() const noexcept { return record; }

    /** The interface timer's step: the live sound's mono ring, emptied piece by piece into push. */
    void drainSystemAudio (const std::function<void (const float*, int)>& push);

    //==============================================================================
    /** The factory of the live source; empty or answering none: this computer cannot listen to itself. */
    std::function<std::unique_ptr<core::LiveSource>()> makeSystemSound;

    // The owner's side; an unset hook does nothing.
    std::function<void (bool)> runningChanged;
    std::function<void (bool)> setPlayButtons;
    /** Scene area: title and second line. Mini player: title and artist. Stage bar: its three lines. */
    std::function<void (const juce::String&, const juce::String&)> setSceneTrack;
    std::function<void (const juce::String&, const juce::String&)> setMiniPlayerTrack;
    std::function<void (const juce::String&, const juce::String&, const juce::String&)> setStageBarTrack;
    /** The scene area's and the mini player's picture (a null image clears them). */
    std::function<void (const juce::Image&)> setCovers;
    /** The transport bar's format line, with every plate off. */
    std::function<void (const juce::String&)> setTransportFormat;
    /** The next tick publishes the player's titles again. */
    std::function<void()> forceNewEntry;
    /** The warning box with the given title and message. */
    std::function<void (const juce::String&, const juce::String&)> warn;

private:
    core::PlaybackEngine& engine;
    core::AnalysisSink& meterTap;
    std::shared_ptr<std::atomic<bool>> alive;
    std::unique_ptr<core::MonoTap> tap;
    std::unique_ptr<core::LiveSource> source;
    core::NowPlaying record;
    int version = 0;
    /** Counts starts, so that the end posted by one source never stops a later one. */
    int generation = 0;
    float scratch[scratchSize] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemSound)
};

} // namespace tavelin
