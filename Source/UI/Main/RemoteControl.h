#pragma once

#include "Source/Core/Radio/NowPlaying.h"
#include "Source/Core/Remote/RemoteServer.h"
#include "Source/Core/Remote/RemoteState.h"
#include "Source/Platform/MediaControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tavelin
{

namespace core
{
struct AppSettings;
struct Favourite;
class Favourites;
class PlaybackEngine;
class Playlist;
}
class RemoteCard;
class SceneArea;
class WindowMode;

/** A new access code: 16 random bytes as 32 lower-case hexadecimal digits; empty when the system gives none. */
juce::String makeRemoteToken();

/** A picture for the phone: at most 512 px on its longer side (never enlarged), JPEG at quality 0.85; empty for a
    null picture or a failed write. */
std::vector<uint8_t> encodeRemoteCover (const juce::Image& image);

/** The main component's side of the phone remote: the server switched with the setting, the access code, the
    private addresses it listens on and their watch, the card, the published state and cover, and the phone's
    commands, taken whole from the server and applied after its lock. The access code never goes to a log.
    Message thread only. */
class RemoteControl
{
public:
    /** What the remote reads of the player. */
    struct Player
    {
        core::AppSettings& settings;
        core::PlaybackEngine& engine;
        core::Playlist& queue;
        const core::Favourites& favourites;
        const SceneArea& sceneArea;
        const WindowMode& mode;
    };

    /** `owner` is the main component: its height tells the mini player. */
    RemoteControl (juce::Component& owner, Player player, RemoteCard& card);
    ~RemoteControl();

    /** The page and the refusal page to the server, the card's hooks, and the start when the remote is on. */
    void setUpRemote();
    void setRemoteEnabled (bool on);
    void renewRemoteCode();
    void startRemoteServer();
    /** Each interface tick: the queued commands, the address watch, the published state, the card. */
    void pollRemote();
    void handleRemoteCommand (const core::remote::Command& command);
    core::remote::Snapshot remoteSnapshot() const;
    /** 0 off, 1 on, 2 a phone is connected, 3 no home network, 4 ports taken, 5 no random numbers. */
    int remoteStatus() const;
    juce::String remoteLink() const;
    void updateRemoteCard();
    void showRemoteCard();
    /** A random available scene other than the one on screen; nothing when there is none. */
    void randomScene();

    const juce::StringArray& offeredAddresses() const noexcept { return remoteAddresses; }
    int addressIndex() const noexcept { return remoteAddressIndex; }
    core::remote::SharedState& shared() noexcept { return sharedState; }

    //==============================================================================
    /** Times the 4000 ms of a connected phone, the address watch and the server's counters (the server reads it
        on its thread); the high-resolution counter when empty. Replace it only while the server is stopped. */
    core::remote::MillisecondClock clock;
    /** The PC's IPv4 addresses as texts; the framework's list, 127.0.0.1 first, unless replaced. */
    std::function<juce::StringArray()> listAddresses;
    /** Makes a new access code; makeRemoteToken unless replaced. */
    std::function<juce::String()> makeToken;
    std::function<void()> saveSoon;
    std::function<void()> leaveCompactModes;
    std::function<bool()> isPlaying;
    std::function<void()> togglePlayPause, nextTrack, previousTrack;
    std::function<void (int direction)> stepScene;
    std::function<void (const juce::String& key)> selectScene;
    std::function<void (const core::Favourite&)> toggleFavourite;
    /** The transport bar's volume hook. */
    std::function<void (float)> setVolume;
    std::function<void (bool)> setFullScreen;
    /** Leaves the mini player (the window's hook, else the owner at 420 x 640). */
    std::function<void()> leaveMiniPlayer;
    /** What the media controls got last: title, artist, album and cover JPEG. */
    std::function<const platform::EncodedCover*()> nowPlaying;
    /** "Sound of this PC" runs: the phone sees the system's sound instead of the paused entry. */
    std::function<bool()> systemSoundRunning;
    /** What the system's media sessions report while it runs, and the count of their reports (a new count: a new
        picture to encode). */
    std::function<const core::NowPlaying*()> systemNowPlaying;
    std::function<int()> systemNowPlayingVersion;
    /** An internet station is attached, also while its stream is still connecting. */
    std::function<bool()> stationPlaying;

    /** How long a phone counts as connected after its last request, and how often the addresses are listed. */
    static constexpr double connectedMs = 4000.0;
    static constexpr double addressWatchMs = 10000.0;

private:
    double now() const;
    void stopServer();
    bool systemSoundRuns() const { return systemSoundRunning && systemSoundRunning(); }
    bool stationRuns() const;
    std::vector<uint8_t> coverBytes();
    core::remote::Controls controls();

    juce::Component& owner;
    Player player;
    RemoteCard& card;
    core::remote::SharedState sharedState;
    core::remote::Server remoteServer;
    juce::StringArray remoteAddresses, listedAddresses;
    int remoteAddressIndex = 0;
    int remoteStartResult = 0;
    int remotePublishTicks = 0;
    int remoteCoverVersion = 0;
    std::vector<uint8_t> publishedCover;
    /** The system sound's picture for the phone and the report count it was made from. */
    std::vector<uint8_t> systemCoverJpeg;
    int systemCoverVersion = 0;
    double lastAddressCheck = 0.0;
    juce::Random sceneRandom;
    int shownStatus = -1;
    juce::String shownLink;
};

} // namespace tavelin
