/*
 * Starting takes the engine's analysis sink away and lets a live source fill a mono tap instead,
 * which drainSystemAudio empties; stopping puts the sink back. The order matters on both ways: the
 * engine is paused and its sink removed before the source starts, and the source is silenced,
 * stopped and destroyed before the tap it was started on. A running source is the one sign of the
 * mode, so a repeated start or stop returns early. Records the source reports go through
 * showSystemNowPlaying to the panels.
 */
#include "Source/UI/Main/SystemSound.h"

#include "Source/UI/Panels/CoverPicture.h"

#include "Source/Core/Settings/Translation.h"

#include <juce_events/juce_events.h>

namespace tavelin
{

namespace
{
template <typename... Args, typename Hook> void call (const Hook& hook, Args&&... args)
{
    if (hook)
        hook (std::forward<Args> (args)...);
}
} // namespace

SystemSound::SystemSound (core::PlaybackEngine& e, core::AnalysisSink& meters, std::shared_ptr<std::atomic<bool>> a)
    : engine (e), meterTap (meters), alive (std::move (a))
{}

SystemSound::~SystemSound()
{
    // the owner stops it first; this only keeps a late capture from reaching a tap that is gone
    if (source != nullptr)
    {
        source->onNowPlaying = nullptr;
        source->onStateChanged = nullptr;
        source->stop();
    }
}

void SystemSound::startSystemSound()
{
    if (source != nullptr)
        return;

    auto created = makeSystemSound ? makeSystemSound() : nullptr;
    if (created == nullptr)
    {
        reportSystemSoundError (translate ("This computer has no way to listen to its own sound."));
        return;
    }

    if (engine.isPlaying())
        engine.pause();
    // the capture feeds the meter tap from its own thread: the audio thread must be done with it first
    engine.replaceAnalysisSink (nullptr, sinkWaitMs);

    auto newTap = std::make_unique<core::MonoTap> (meterTap);
    created->onNowPlaying = [this] (const core::NowPlaying& shown) { showSystemNowPlaying (shown); };
    // posted, so that the source is never deleted from inside its own callback
    created->onStateChanged = [this, token = alive, started = generation + 1] (core::LiveSource::State state) {
        if (state != core::LiveSource::failed)
            return;
        juce::MessageManager::callAsync ([this, token, started] {
            // The token is read first, so the members are touched only while the owner lives. A
            // call posted by start 3 that arrives after start 4 finds generation 4 and does
            // nothing.
            if (token->load() && generation == started)
                stopSystemSound();
        });
    };

    juce::String error;
    if (created->start (*newTap, error))
    {
        // The number was captured as generation + 1 before the start, so it matches only once this
        // line has run.
        ++generation;
        // Moving the pointer leaves the tap at its address, so the reference handed to start stays
        // valid.
        tap = std::move (newTap);
        source = std::move (created);
        call (runningChanged, true);
        // An empty record puts the general title on the panels until the source reports something.
        showSystemNowPlaying ({});
        call (setPlayButtons, true);
        return;
    }

    created->onStateChanged = nullptr;
    created->onNowPlaying = nullptr;
    // After a failed start the meters get their usual sink back, but the engine stays paused,
    // which is why the play buttons are set to false.
    engine.setAnalysisSink (&meterTap);
    call (setPlayButtons, false);
    created.reset();
    newTap.reset();
    reportSystemSoundError (translate (error));
}

void SystemSound::stopSystemSound()
{
    if (source == nullptr)
        return;

    // no late report arrives once the callbacks are gone
    source->onNowPlaying = nullptr;
    source->onStateChanged = nullptr;
    source->stop();
    source.reset();
    tap.reset();
    record = {};

    engine.setAnalysisSink (&meterTap);
    call (setCovers, juce::Image());
    call (runningChanged, false);
    call (forceNewEntry);
    call (setPlayButtons, engine.isPlaying());
}

void SystemSound::showSystemNowPlaying (const core::NowPlaying& shown)
{
    record = shown;
    ++version;

    const auto title = shown.title.isNotEmpty() ? shown.title : translate ("Sound of this PC");
    auto second = shown.artist;
    // Artist "Ann" and album "Tides" give "Ann · Tides"; with one of them missing the other stands
    // alone, without a separator.
    if (shown.album.isNotEmpty())
        second = second.isNotEmpty() ? second + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + shown.album
                                     : shown.album;
    const auto label = translate ("System sound");
    const auto picture =
        shown.hasPicture() ? decodeCoverPicture (shown.picture.getData(), shown.picture.getSize()) : juce::Image();

    call (setSceneTrack, title, second);
    call (setMiniPlayerTrack, title, shown.artist);
    call (setCovers, picture);
    call (setStageBarTrack, title, second, label);
    call (setTransportFormat, label);
}

void SystemSound::reportSystemSoundError (const juce::String& reason)
{
    call (warn, translate ("Sound of this PC"),
          translateWith ("The sound of this PC could not be started: {reason}", { { "reason", reason } }));
}

void SystemSound::drainSystemAudio (const std::function<void (const float*, int)>& push)
{
    // A ring holding 2500 samples can come out as pieces of 1024, 1024 and 452 before a read of 0
    // ends the loop. The tap is tested again each round, so a push that stops the system sound
    // also ends it.
    while (tap != nullptr)
    {
        const int got = tap->read (scratch, scratchSize);
        if (got <= 0)
            break;
        push (scratch, got);
    }
}

} // namespace tavelin
