/*
 * Keeps the window title, the system media controls and the interface language in step with the
 * engine, the queue and the settings. Outward, publishNowPlaying sends a track record when it
 * differs from the last one, and updateMediaControlsState, meant to be called repeatedly, sends
 * state, position and volume. Inward, the controls' commands, seeks and volume changes go to the
 * engine or the owner's callbacks. What was last sent is remembered, to drop repeats and to bring
 * new controls up to date.
 */
#include "Source/UI/Main/NowPlaying.h"

#include "Source/Core/Settings/Translation.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{

NowPlaying::NowPlaying (core::PlaybackEngine& e, core::Playlist& q, core::AppSettings& s, const PlayState& p,
                        juce::Component& o)
    : engine (e), queue (q), settings (s), play (p), owner (o)
{
}

NowPlaying::~NowPlaying() = default;

juce::String NowPlaying::nowPlayingTitle() const
{
    const core::QueueEntry* entry = queue.findById (engine.currentEntry());
    if (entry == nullptr && play.resumeKey != 0)
        entry = queue.findById (play.resumeKey);
    if (entry == nullptr || entry->title.isEmpty())
        return "TAVELIN";

    auto text = entry->title;
    if (entry->artist.isNotEmpty())
        text << " - " << entry->artist;
    text << " | TAVELIN";
    // The cut comes last, so a long text loses the program's suffix first: a title of 100
    // characters and an artist of 20 give 100 + 3 + 20 + 10 = 133, and the 13 cut off are the
    // suffix and the artist's last 3.
    return text.substring (0, maxTitleLength);
}

void NowPlaying::setAlwaysOnTop (bool on)
{
    settings.alwaysOnTop = on;
    if (setWindowAlwaysOnTop)
        setWindowAlwaysOnTop (on);
    if (saveSoon)
        saveSoon();
}

void NowPlaying::setLanguage (const juce::String& code)
{
    // The qualifier is needed: a plain setLanguage here would call this method again without end.
    // The switch comes before updateTexts and sendButtonTips, because both call translate.
    tavelin::setLanguage (code);
    settings.language = code;
    updateTexts();
    if (controls != nullptr)
        sendButtonTips();
    if (saveSoon)
        saveSoon();
}

void NowPlaying::updateTexts()
{
    if (translatePanels)
        translatePanels();
    if (setSceneStatus)
        setSceneStatus (translate ("Drop music here"));
    owner.setName ("TAVELIN");
    owner.repaint();
}

EncodedCover NowPlaying::encodeNowPlaying (const core::QueueEntry* entry, const juce::Image& picture)
{
    EncodedCover record;
    if (entry != nullptr)
    {
        record.title = entry->title;
        record.artist = entry->artist;
        record.album = entry->album;
    }
    if (picture.isValid())
    {
        const int longer = std::max (1, std::max (picture.getWidth(), picture.getHeight()));
        // The factor stops at 1, so small covers are not enlarged: 1024 x 300 gives 0.5 and 512 x
        // 150. The lower bound of 1 below keeps a very thin picture from rounding to a side of 0.
        const double scale = std::min (1.0, (double) maxCoverSide / longer);
        const int width = std::max (1, (int) std::lround (picture.getWidth() * scale));
        const int height = std::max (1, (int) std::lround (picture.getHeight() * scale));
        auto scaled = picture.rescaled (width, height, juce::Graphics::mediumResamplingQuality)
                          .convertedToFormat (juce::Image::RGB);
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.9f);
        bool written = false;
        {
            // The stream trims the block to the bytes written when it is destroyed, so it must go
            // out of scope before the record is used.
            juce::MemoryOutputStream out (record.jpeg, false);
            written = jpeg.writeImageToStream (scaled, out);
        }
        if (! written)
            record.jpeg.reset();
    }
    return record;
}

void NowPlaying::publishNowPlaying (const core::QueueEntry* entry, const juce::Image& picture)
{
    auto record = encodeNowPlaying (entry, picture);
    if (hasPublished && record == published)
        return;
    // Stored even without controls, so that setMediaControls can send it later.
    published = std::move (record);
    hasPublished = true;
    if (controls != nullptr)
        controls->setTrack (published);
}

void NowPlaying::updateMediaControlsState()
{
    if (controls == nullptr)
        return;

    const bool hasEntry = engine.currentEntry() != 0;
    const int state = engine.isPlaying() ? 2 : (hasEntry ? 1 : 0);
    const bool canNext = queue.nextIndex (true) >= 0;
    const bool canPrevious = ! queue.entries.isEmpty();
    // Packs the three values into one number from 0 to 26: paused with a next but no previous
    // track gives 1 - 16 + 24 = 9. The state stays below 8, so no two combinations share a code,
    // and a stateCode of -1 forces a send.
    const int code = state - (canPrevious ? 0 : 16) - (canNext ? 0 : 8) + 24;
    if (code != stateCode)
    {
        stateCode = code;
        controls->setPlaybackState (state, canNext, canPrevious);
    }
    // the engine's reading is stale from a seek or a change of track until the audio thread takes the new
    // start: a reading that jumps while a command or a hand-over waits is held back, so that clients see one
    // jump, to where the seek landed, and no jump of the old track before the new one's metadata
    const auto busy = [this] { return engine.isCommandPending() || engine.handoversWaiting() > 0; };
    // Asked before and after the snapshot, so that a command finishing in between still marks the
    // reading as possibly stale.
    const bool busyBefore = busy();
    const auto heard = engine.snapshot();
    const bool settling = busyBefore || busy();
    const double now = juce::Time::getMillisecondCounterHiRes();
    // Where the last sent position should be by now: 10.0 sent while playing is expected at 10.5
    // after 500 ms, so a reading of 60 counts as a jump and one of 11 does not.
    const double expected = sentPosition + (sentPlaying ? (now - sentAtMs) / 1000.0 : 0.0);
    const bool jumped = heard.entryKey == sentEntry && std::abs (heard.positionSeconds - expected) > 1.0;
    if (sentEntry >= 0 && heard.entryKey != sentEntry && heard.entryKey != newEntry)
    {
        // a new entry waits one tick, so that its metadata (the owner's tick publishes it) goes first
        newEntry = heard.entryKey;
        return;
    }
    if (settling && jumped)
    {
        // Only the first held reading starts the clock; after maxHoldMs the reading goes out even
        // if the engine is still busy.
        if (holdSinceMs < 0.0)
            holdSinceMs = now;
        if (now - holdSinceMs < maxHoldMs)
            return;
    }
    holdSinceMs = -1.0;
    newEntry = -1;
    sentEntry = heard.entryKey;
    sentPosition = heard.positionSeconds;
    sentPlaying = engine.isPlaying();
    sentAtMs = now;
    // lengthSeconds is 0 without an entry and for live sources
    controls->setPosition (heard.positionSeconds, heard.lengthSeconds);
    controls->setVolume (settings.muted ? 0.0 : (double) settings.volume);
}

void NowPlaying::handleMediaCommand (platform::MediaCommand command)
{
    if (platform::commandTogglesPlayback (command, engine.isPlaying()))
    {
        if (togglePlayPause)
            togglePlayPause();
        return;
    }
    switch (command)
    {
        case platform::MediaCommand::play:
        case platform::MediaCommand::pause:
        case platform::MediaCommand::toggle: break; // already playing or already paused
        case platform::MediaCommand::stop:
            if (engine.currentEntry() != 0)
            {
                engine.pause();
                engine.seek (0.0);
                if (setPlayButtons)
                    setPlayButtons (false);
            }
            break;
        case platform::MediaCommand::next:
            if (nextTrack)
                nextTrack();
            break;
        case platform::MediaCommand::previous:
            if (previousTrack)
                previousTrack();
            break;
    }
}

void NowPlaying::setMediaControls (std::unique_ptr<platform::MediaControls> newControls)
{
    controls = std::move (newControls);
    // Forgets what the old controls were told, so the update below sends state and position at
    // once, without the one-tick wait for a new entry.
    stateCode = -1;
    sentEntry = newEntry = -1;
    holdSinceMs = -1.0;
    if (controls == nullptr)
        return;

    controls->onCommand = [this] (platform::MediaCommand command) { handleMediaCommand (command); };
    controls->onSeek = [this] (double seconds) {
        if (engine.currentEntry() != 0)
            engine.seek (std::max (seconds, 0.0));
    };
    controls->onVolume = [this] (double volume) {
        // A NaN would pass through the clamp unchanged, so values that are not finite are dropped.
        if (setVolume && std::isfinite (volume))
            setVolume ((float) std::clamp (volume, 0.0, 1.0));
    };
    sendButtonTips();
    if (hasPublished)
        controls->setTrack (published);
    updateMediaControlsState();
}

void NowPlaying::releaseMediaControls()
{
    controls.reset();
    stateCode = -1;
}

void NowPlaying::sendButtonTips()
{
    controls->setButtonTips (translate ("Previous track"), translate ("Play"), translate ("Pause"),
                             translate ("Next track"));
}

} // namespace tavelin
