/*
 * Connects the player to a small web server, so that a phone can see what plays and send commands.
 * The server and this class meet in sharedState: the server is built on it, while pollRemote takes
 * the waiting commands out of it and puts covers and snapshots in. setUpRemote comes first,
 * because it fills in missing callbacks and the pages before a server may start. After that
 * pollRemote has to be called regularly; it also restarts the server when the computer's addresses
 * change. The access code lives in the settings and is copied to sharedState whenever it changes.
 */
#include "RemoteControl.h"

#include "Source/Core/Library/Favourites.h"
#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/Core/Remote/RemoteAddresses.h"
#include "Source/Core/Remote/RemoteApi.h"
#include "Source/Core/Remote/RemotePage.h"
#include "Source/Core/Remote/RemoteToken.h"
#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/Platform/SystemHelpers.h"
#include "Source/UI/Cards/RemoteCard.h"
#include "Source/UI/Chrome/WindowChrome.h"
#include "Source/UI/Main/WindowMode.h"
#include "Source/UI/Panels/CoverPicture.h"
#include "Source/UI/Scenes/SceneArea.h"
#include "Source/UI/Scenes/VisualEngine.h"

#include <algorithm>
#include <array>

namespace tavelin
{

namespace
{
constexpr int publishEveryTicks = 6; // about five times a second at 33 ms
// Written into the tick counter to skip the wait: the next poll counts 1000 to 1001, which is past
// publishEveryTicks, and publishes.
constexpr int publishAtOnce = 1000;
constexpr int maxCoverSide = 512;
constexpr float coverQuality = 0.85f;

// How the last start attempt ended. remoteStatus consults it while the server is not running; the
// values 4 and 5 equal the status numbers it then returns.
enum StartResult
{
    startNone = 0,
    startRunning = 1,
    startNoAddress = 3,
    startNoPort = 4,
    startNoCode = 5
};

// Loopback goes in first and is not repeated if the system lists it too; passing false leaves IPv6
// addresses out.
juce::StringArray frameworkAddresses()
{
    juce::StringArray texts { "127.0.0.1" };
    for (const auto& address : juce::IPAddress::getAllAddresses (false))
        texts.addIfNotAlreadyThere (address.toString());
    return texts;
}
} // namespace

// Returns an empty string when the system gives no random bytes. Callers must check for that: a
// start then ends in startNoCode, and a renewal keeps the old code.
juce::String makeRemoteToken()
{
    std::uint8_t bytes[16] {};
    if (! platform::randomBytes16 (bytes))
        return {};
    std::array<uint8_t, 16> copy {};
    std::copy (std::begin (bytes), std::end (bytes), copy.begin());
    return core::remote::hexToken (copy);
}

// Returns JPEG bytes, or an empty vector when the image is invalid or cannot be written.
std::vector<uint8_t> encodeRemoteCover (const juce::Image& image)
{
    if (! image.isValid())
        return {};
    // The longer side decides and small pictures are not enlarged: 2000 x 1000 gives 0.256 and
    // becomes 512 x 256, while 300 x 300 stays as it is.
    const double scale =
        std::min (1.0, (double) maxCoverSide / std::max ({ image.getWidth(), image.getHeight(), 1 }));
    // A very thin picture could round to nothing: 2000 x 1 gives a height of 0.256, which rounds
    // to 0 and is raised to 1.
    const int width = std::max (1, juce::roundToInt (image.getWidth() * scale));
    const int height = std::max (1, juce::roundToInt (image.getHeight() * scale));
    // JPEG has no alpha channel, so the picture is converted to plain RGB before writing.
    const auto scaled = image.rescaled (width, height, juce::Graphics::mediumResamplingQuality)
                            .convertedToFormat (juce::Image::RGB);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (coverQuality);
    if (! jpeg.writeImageToStream (scaled, out))
        return {};
    const auto* data = static_cast<const uint8_t*> (out.getData());
    return { data, data + out.getDataSize() };
}

//==============================================================================
RemoteControl::RemoteControl (juce::Component& ownerToUse, Player playerToUse, RemoteCard& remoteCard)
    : owner (ownerToUse),
      player (playerToUse),
      card (remoteCard),
      remoteServer (sharedState, core::remote::isPrivatePeer, [this] { return now(); })
{
}

// The server was given sharedState and a clock that calls back into this object, so it is stopped
// while both still exist.
RemoteControl::~RemoteControl()
{
    remoteServer.stop();
}

// The server gets this same clock, which lets remoteStatus compare its request times with the
// current time.
double RemoteControl::now() const
{
    return clock ? clock() : core::remote::monotonicMilliseconds();
}

// Callbacks set before this call are kept; only missing ones get the defaults.
void RemoteControl::setUpRemote()
{
    if (! listAddresses)
        listAddresses = frameworkAddresses;
    if (! makeToken)
        makeToken = makeRemoteToken;
    sharedState.setPage (core::remote::buildRemotePage());
    sharedState.setRefusalPage (core::remote::buildRefusalPage());

    card.onEnabledChanged = [this] (bool on) { setRemoteEnabled (on); };
    card.onNewCode = [this] { renewRemoteCode(); };
    card.onNextAddress = [this] {
        if (remoteAddresses.size() > 1)
        {
            // Wraps around: with three addresses, index 2 is followed by 0.
            remoteAddressIndex = (remoteAddressIndex + 1) % remoteAddresses.size();
            updateRemoteCard();
        }
    };

    // A start from here keeps a valid stored code, so links from the last session still work,
    // unlike switching on through setRemoteEnabled.
    if (player.settings.phoneRemote)
        startRemoteServer();
}

// Leaves the setting, the code and the address list alone, so a following start can go on with
// them.
void RemoteControl::stopServer()
{
    remoteServer.stop();
}

// Also serves as a restart, since it stops a running server first. Each way out records its result
// for remoteStatus; the card is left to the caller.
void RemoteControl::startRemoteServer()
{
    stopServer();
    // Failed attempts count too, so pollRemote waits a full addressWatchMs before it tries again.
    lastAddressCheck = now();

    auto& token = player.settings.phoneRemoteToken;
    if (! core::remote::isValidRemoteToken (token))
    {
        token = makeToken ? makeToken() : juce::String();
        if (saveSoon)
            saveSoon();
    }
    // Without a code no server is started, and the one held in sharedState is cleared.
    if (token.isEmpty())
    {
        remoteStartResult = startNoCode;
        sharedState.setToken ({});
        return;
    }
    sharedState.setToken (token);

    const auto addresses = core::remote::orderPrivateAddresses (listAddresses ? listAddresses() : juce::StringArray());
    if (addresses.isEmpty())
    {
        remoteAddresses.clear();
        remoteStartResult = startNoAddress;
        return;
    }
    // What was asked for, kept apart from remoteAddresses, which holds what the server really
    // bound. pollRemote compares against this list; using the bound one would cause endless
    // restarts whenever one address could not be bound.
    listedAddresses = addresses;
    if (remoteServer.start (addresses) != 0)
    {
        // A restart on the same addresses keeps the one the user had stepped to; a different list
        // begins at its first.
        const auto bound = remoteServer.addresses();
        if (bound != remoteAddresses)
            remoteAddressIndex = 0;
        remoteAddresses = bound;
        remotePublishTicks = publishAtOnce;
        remoteStartResult = startRunning;
    }
    else
    {
        remoteAddresses = addresses;
        remoteStartResult = startNoPort;
    }
}

void RemoteControl::setRemoteEnabled (bool on)
{
    auto& settings = player.settings;
    settings.phoneRemote = on;
    if (on)
    {
        // every switch-on makes a new code: links from before stop working
        settings.phoneRemoteToken = {};
        startRemoteServer();
    }
    else
    {
        stopServer();
        remoteAddresses.clear();
        remoteAddressIndex = 0;
        settings.phoneRemoteToken = {};
        sharedState.setToken ({});
    }
    if (saveSoon)
        saveSoon();
    updateRemoteCard();
}

// Swaps the code while the server keeps running. If no new code can be made, the old one stays in
// force.
void RemoteControl::renewRemoteCode()
{
    if (! player.settings.phoneRemote)
        return;
    const auto code = makeToken ? makeToken() : juce::String();
    if (code.isEmpty())
        return;
    player.settings.phoneRemoteToken = code;
    sharedState.setToken (code);
    if (saveSoon)
        saveSoon();
    updateRemoteCard();
}

juce::String RemoteControl::remoteLink() const
{
    if (! remoteServer.isRunning() || remoteAddresses.isEmpty())
        return {};
    // The empty test above guarantees a valid upper limit here, and the clamp keeps an index left
    // from a longer list in range.
    const int i = juce::jlimit (0, remoteAddresses.size() - 1, remoteAddressIndex);
    return core::remote::remoteLinkText (remoteAddresses[i], remoteServer.port(), player.settings.phoneRemoteToken);
}

// Status number for the card: 0 off, 1 running, 2 running with a recent request, 3 not running for
// lack of an address or another cause, 4 no port, 5 no code.
int RemoteControl::remoteStatus() const
{
    if (! player.settings.phoneRemote)
        return 0;
    if (remoteServer.isRunning())
    {
        // The request count is tested first because the stored time means nothing before the first
        // request.
        const bool recent = sharedState.requests.load() > 0 && now() - sharedState.lastRequestMs.load() < connectedMs;
        return recent ? 2 : 1;
    }
    if (remoteStartResult == startNoPort)
        return 4;
    if (remoteStartResult == startNoCode)
        return 5;
    return 3;
}

// Remembers what the card was given, so that pollRemote can update it only after a change.
void RemoteControl::updateRemoteCard()
{
    shownStatus = remoteStatus();
    shownLink = remoteLink();
    card.setStatus (player.settings.phoneRemote, shownLink, remoteAddresses.size(), shownStatus);
}

void RemoteControl::showRemoteCard()
{
    if (leaveCompactModes)
        leaveCompactModes();
    card.show();
    // Needed here because pollRemote leaves a hidden card alone, so its content may be old.
    updateRemoteCard();
}

//==============================================================================
void RemoteControl::pollRemote()
{
    if (! player.settings.phoneRemote)
        return;

    // taken whole under the lock, applied after it: a command may restart the server
    for (const auto& command : sharedState.takeCommands())
        handleRemoteCommand (command);

    if (now() - lastAddressCheck > addressWatchMs)
    {
        lastAddressCheck = now();
        const auto addresses =
            core::remote::orderPrivateAddresses (listAddresses ? listAddresses() : juce::StringArray());
        // Joining another network changes the list and leads to a new start; a server that is not
        // running is retried as well. A start that failed for lack of a code is not repeated from
        // here.
        if ((addresses != listedAddresses || ! remoteServer.isRunning()) && remoteStartResult != startNoCode)
        {
            startRemoteServer();
            updateRemoteCard();
        }
    }

    // Commands handled above push the counter past the limit, so their effect is published in this
    // same poll.
    if (++remotePublishTicks < publishEveryTicks)
        return;
    remotePublishTicks = 0;

    const auto cover = coverBytes();
    // Comparing the bytes raises the version only for a different picture. The cover is stored
    // before the snapshot, because the snapshot carries its version number.
    if (cover != publishedCover)
    {
        publishedCover = cover;
        ++remoteCoverVersion;
        sharedState.setCover (publishedCover, remoteCoverVersion);
    }
    sharedState.setSnapshot (remoteSnapshot());

    // Catches changes that come without a user action, such as status 2 falling back to 1 once
    // connectedMs has passed since the last request.
    if (card.isVisible() && (remoteStatus() != shownStatus || remoteLink() != shownLink))
        updateRemoteCard();
}

bool RemoteControl::stationRuns() const
{
    return player.engine.currentLiveStream() != nullptr || (stationPlaying && stationPlaying());
}

std::vector<uint8_t> RemoteControl::coverBytes()
{
    if (systemSoundRuns())
    {
        // encoded once per report, not on every publication
        const int version = systemNowPlayingVersion ? systemNowPlayingVersion() : 0;
        if (version != systemCoverVersion)
        {
            // Noted before encoding, so a picture that fails to decode is not tried again until
            // the version changes.
            systemCoverVersion = version;
            const auto* record = systemNowPlaying ? systemNowPlaying() : nullptr;
            systemCoverJpeg = record != nullptr && record->hasPicture()
                ? encodeRemoteCover (decodeCoverPicture (record->picture.getData(), record->picture.getSize()))
                : std::vector<uint8_t>();
        }
        return systemCoverJpeg;
    }

    std::vector<uint8_t> cover;
    if (const auto* record = nowPlaying ? nowPlaying() : nullptr)
    {
        // These bytes are already JPEG and are copied unchanged.
        const auto* data = static_cast<const uint8_t*> (record->jpeg.getData());
        cover.assign (data, data + record->jpeg.getSize());
    }
    return cover;
}

// Reads the published cover, so pollRemote must update that first. While the system sound runs,
// the position, length, seeking and favourite fields keep their defaults.
core::remote::Snapshot RemoteControl::remoteSnapshot() const
{
    auto& engine = player.engine;
    core::remote::Snapshot s;
    s.lang = currentLanguageCode();
    const bool systemSound = systemSoundRuns();
    if (systemSound)
    {
        // the paused entry stays in the engine, but the phone controls what the PC plays now
        const auto* record = systemNowPlaying ? systemNowPlaying() : nullptr;
        if (record != nullptr)
        {
            s.title = record->title;
            s.artist = record->artist;
            s.album = record->album;
        }
        if (s.title.isEmpty())
            s.title = translate ("Sound of this PC");
        s.hasTrack = true;
        s.playing = true;
    }
    else
    {
        if (const auto* record = nowPlaying ? nowPlaying() : nullptr)
        {
            s.title = record->title;
            s.artist = record->artist;
            s.album = record->album;
        }
        const auto heard = engine.snapshot();
        const auto key = heard.entryKey;
        s.hasTrack = key != 0 || s.title.isNotEmpty();
        s.playing = engine.isPlaying();
        s.live = stationRuns();
        // A live stream or a missing entry reports length 0, which also makes it not seekable.
        s.length = key != 0 && ! s.live ? std::max (0.0, heard.lengthSeconds) : 0.0;
        s.seekable = key != 0 && ! s.live && s.length > 0.0;
        s.position = heard.positionSeconds;
        // Only an entry still in the queue can be a favourite; for a key that is not found both
        // flags stay at their defaults.
        if (const auto* entry = player.queue.findById (key))
        {
            s.canFavourite = true;
            s.favourite = player.favourites.contains (entry->path);
        }
    }
    s.volume = player.settings.volume;
    s.muted = player.settings.muted;
    const auto& scene = player.sceneArea.currentScene;
    if (scene == "milkdrop")
        s.scene = "MilkDrop";
    else if (const auto* entry = core::SceneCatalogue::find (scene))
        s.scene = juce::String::fromUTF8 (entry->name);
    s.fullScreen = player.mode.isFullScreen();
    s.canFullScreen = ! player.mode.isSceneOnOtherDisplay();
    // Version 0 tells the phone that there is no cover.
    s.cover = publishedCover.empty() ? 0 : remoteCoverVersion;
    return s;
}

// Built anew for each command, so callbacks set or replaced later are picked up.
core::remote::Controls RemoteControl::controls()
{
    core::remote::Controls c;
    c.isPlaying = [this] { return systemSoundRuns() || (isPlaying ? isPlaying() : player.engine.isPlaying()); };
    c.togglePlay = togglePlayPause;
    c.next = nextTrack;
    c.previous = previousTrack;
    c.seek = [this] (double seconds) {
        auto& engine = player.engine;
        const auto heard = engine.snapshot();
        if (systemSoundRuns() || heard.entryKey == 0 || heard.live || stationRuns())
            return;
        // Keeps the target inside the entry: with a length of 200 s, a request for 250 seeks to
        // 200 and one for -5 to 0.
        engine.seek (juce::jlimit (0.0, std::max (heard.lengthSeconds, 0.0), seconds));
    };
    c.setVolume = [this] (float volume) {
        if (setVolume)
            setVolume (juce::jlimit (0.0f, 1.0f, volume));
    };
    c.previousScene = [this] {
        if (stepScene)
            stepScene (-1);
    };
    c.nextScene = [this] {
        if (stepScene)
            stepScene (+1);
    };
    c.randomScene = [this] { randomScene(); };
    c.toggleFavourite = [this] {
        // Looks the entry up when the command is applied, so it acts on what the engine plays
        // then, not on what the phone last showed.
        const auto* entry = player.queue.findById (player.engine.currentEntry());
        if (entry != nullptr && toggleFavourite)
            toggleFavourite ({ entry->path.getFullPathName(), entry->title, entry->artist, entry->album,
                               entry->seconds });
    };
    c.setFullScreen = [this] (bool on) {
        // A compact window leaves the mini player before going full screen; leaving full screen
        // skips this step.
        if (on && ! player.mode.isFullScreen() && isCompact (owner.getHeight()) && leaveMiniPlayer)
            leaveMiniPlayer();
        if (setFullScreen)
            setFullScreen (on);
    };
    return c;
}

void RemoteControl::handleRemoteCommand (const core::remote::Command& command)
{
    command.apply (controls());
    remotePublishTicks = publishAtOnce;
}

// Filters first and draws once, so the current scene cannot come up again and the remaining
// available ones are equally likely.
void RemoteControl::randomScene()
{
    juce::StringArray candidates;
    for (const auto& entry : core::SceneCatalogue::current())
    {
        const auto key = juce::String (entry.key);
        if (key != player.sceneArea.currentScene && sceneAvailable (key))
            candidates.add (key);
    }
    // nextInt needs a limit above zero, so an empty list must return before the draw.
    if (candidates.isEmpty() || ! selectScene)
        return;
    selectScene (candidates[sceneRandom.nextInt (candidates.size())]);
}

} // namespace tavelin
