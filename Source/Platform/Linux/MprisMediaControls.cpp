/*
 * Publishes the player on the session bus as an MPRIS media player and sends its progress to the
 * desktop's launcher entry. The setters store their values in State under stateMutex and emit
 * signals through BusLoop::use, while property getters answer clients from the same State.
 * Requests from clients go the other way, from handlers on the bus thread through the relay or
 * callAsync. setTrack only stores a track; the next setPosition announces it. The setters need the
 * loop that open creates, so the factory hands out an object only after open has succeeded.
 */
#include "Source/Platform/Linux/MprisMediaControls.h"

#include "Source/Platform/Linux/LauncherProgress.h"
#include "Source/Platform/MediaEventRelay.h"
#include "Source/Platform/SystemMediaControls.h"

#include "Source/Core/Files/DataFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tavelin::platform
{

int64_t toMicroseconds (double seconds, double cap)
{
    // The negated comparison sits beside the finite test so that zero, negative, infinite and NaN
    // input all give 0.
    if (! std::isfinite (seconds) || ! (seconds > 0.0))
        return 0;
    if (std::isfinite (cap) && cap > 0.0)
        seconds = std::min (seconds, cap);
    // The limit keeps the product at 1.0e15 or below, well inside int64_t, so llround cannot
    // overflow. For example 200 s with a cap of 180 gives 180000000.
    seconds = std::min (seconds, 1.0e9);
    return (int64_t) std::llround (seconds * 1.0e6);
}

double fromMicroseconds (int64_t microseconds)
{
    return microseconds < 1 ? 0.0 : (double) microseconds / 1.0e6;
}

namespace
{
const char* const busName = "org.mpris.MediaPlayer2.tavelin";
const char* const objectPath = "/org/mpris/MediaPlayer2";
const char* const rootInterface = "org.mpris.MediaPlayer2";
const char* const playerInterface = "org.mpris.MediaPlayer2.Player";
const char* const launcherPath = "/com/canonical/unity/launcherentry/tavelin";
const char* const launcherInterface = "com.canonical.Unity.LauncherEntry";
const char* const noTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// 16 MiB; setTrack publishes a larger cover as no cover at all.
constexpr size_t maxPictureBytes = 16777216;

using Dictionary = std::map<std::string, sdbus::Variant>;

/** Runs the connection's event loop on a thread of its own. sd-bus is not thread-safe, so the loop and every
    call from the message thread take one lock; the message thread wakes the loop after each send so that its
    poll sees the new output. Method and property callbacks run on the loop's thread inside the lock and take
    no other lock of the bus. */
class BusLoop
{
public:
    explicit BusLoop (sdbus::IConnection& c) : connection (c), wakeFd (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    ~BusLoop()
    {
        stop();
        if (wakeFd >= 0)
            ::close (wakeFd);
    }

    bool start()
    {
        // Without the event descriptor nothing could wake the poll, so the thread is not started
        // and open reports failure.
        if (wakeFd < 0)
            return false;
        thread = std::thread ([this] { run(); });
        return true;
    }

    void stop()
    {
        // The flag is set before the wake, so the loop finds it set when its poll returns.
        // Reversed, the loop could go back to sleep and join would wait on it.
        exiting = true;
        wake();
        // Not joinable when the thread never started or was already joined, so the destructor can
        // call stop again after an explicit stop.
        if (thread.joinable())
            thread.join();
    }

    /** Runs `work` with the bus to itself; sdbus errors are swallowed. */
    template <typename Work> void use (Work&& work)
    {
        {
            // The lock ends with the inner block, before wake, so the loop does not wake only to
            // wait for this mutex.
            const std::lock_guard<std::mutex> lock (mutex);
            try
            {
                work();
            }
            catch (const sdbus::Error&)
            {}
        }
        wake();
    }

private:
    void wake()
    {
        // An eventfd adds each written value to its counter, so wakes that arrive before the loop
        // reads merge into one.
        const uint64_t one = 1;
        if (wakeFd >= 0) [[maybe_unused]]
            auto written = ::write (wakeFd, &one, sizeof (one));
    }

    void run()
    {
        juce::Thread::setCurrentThreadName ("TAVELIN mpris");
        while (! exiting)
        {
            sdbus::IConnection::PollData data {};
            {
                const std::lock_guard<std::mutex> lock (mutex);
                try
                {
                    // Each call handles one pending item and returns false when none is left.
                    // Testing exiting in between lets stop succeed even while requests keep
                    // coming.
                    while (! exiting && connection.processPendingRequest())
                    {}
                    // Read under the lock and after the queue is drained, because the events and
                    // the timeout to wait for depend on the connection's present state.
                    data = connection.getEventLoopPollData();
                }
                catch (const sdbus::Error&)
                {
                    return; // the bus is gone
                }
            }
            // The wait happens without the lock, so use can send meanwhile. A wake that lands
            // between unlocking and poll is not lost: the counter stays readable and poll returns
            // at once.
            pollfd fds[2] = { { data.fd, data.events, 0 }, { wakeFd, POLLIN, 0 } };
            if (::poll (fds, 2, data.getPollTimeout()) < 0 && errno != EINTR)
                return;
            if ((fds[1].revents & POLLIN) != 0)
            {
                // Reading sets the counter back to zero. Left unread, the descriptor would stay
                // readable and the loop would spin.
                uint64_t count = 0;
                [[maybe_unused]] auto got = ::read (wakeFd, &count, sizeof (count));
            }
        }
    }

    sdbus::IConnection& connection;
    const int wakeFd;
    std::mutex mutex;
    std::atomic<bool> exiting { false };
    std::thread thread;
};

/** $XDG_RUNTIME_DIR/tavelin, the single instance's private folder; empty without a usable runtime folder. */
juce::File privateRuntimeFolder()
{
    const char* runtime = std::getenv ("XDG_RUNTIME_DIR");
    // A relative path would depend on the working directory, so it counts as no runtime folder and
    // the cover is left out.
    if (runtime == nullptr || ! juce::File::isAbsolutePath (runtime))
        return {};
    const auto folder = juce::File (runtime).getChildFile ("tavelin");
    return core::ensurePrivateFolder (folder) ? folder : juce::File();
}

/** Writes the bytes to a new file of mode 0600 that nobody else can have placed there. */
bool writePrivateFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // O_EXCL makes open fail when the name exists, even as a symbolic link, so the caller must
    // delete an old file of that name first.
    const int fd =
        ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const auto* p = static_cast<const char*> (bytes.getData());
    size_t left = bytes.getSize();
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. An
    // interrupted call is repeated; any other failure removes the partial file.
    while (left > 0)
    {
        const auto n = ::write (fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ::close (fd);
            file.deleteFile();
            return false;
        }
        p += n;
        left -= (size_t) n;
    }
    // close can still report a write error, and then the file is removed so that no incomplete
    // picture gets linked.
    if (::close (fd) != 0)
    {
        file.deleteFile();
        return false;
    }
    return true;
}

/** The artists of a tag text, which holds several joined with "; ". */
std::vector<std::string> artistList (const std::string& text)
{
    std::vector<std::string> names;
    // For "A; B" the first pass takes "A" and moves start to 3, the second takes "B" and moves
    // start to 6, past the size of 4, which ends the loop.
    for (size_t start = 0; start <= text.size();)
    {
        auto end = text.find ("; ", start);
        if (end == std::string::npos)
            end = text.size();
        // Empty pieces are skipped, so "A; ; B" gives two names.
        if (end > start)
            names.push_back (text.substr (start, end - start));
        start = end + 2;
    }
    // The list has at least one entry: an empty text gives a single empty name.
    if (names.empty())
        names.emplace_back();
    return names;
}

/** Raises the window of a native handle, if the framework still has it. */
void raiseWindow (void* handle)
{
    // The handle is only compared with those of the living peers and not dereferenced, so one
    // whose window has closed does nothing.
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->getNativeHandle() == handle)
        {
            // Restored first, since bringing a minimised window to the front would not by itself
            // show it.
            if (peer->isMinimised())
                peer->setMinimised (false);
            peer->getComponent().toFront (true);
            return;
        }
}

// The MPRIS side of MediaControls. Its public methods belong to the message thread, and handlers
// registered on the bus objects run on the BusLoop thread. Those two share State under stateMutex;
// the timeline memory and the art file stay with the message thread.
class MprisMediaControls final : public MediaControls
{
public:
    MprisMediaControls (void* handle, std::function<double()> clock)
        : windowHandle (handle)
        , clockMs (std::move (clock))
        , launcher ([this] (double progress, bool visible) { sendLauncher (progress, visible); })
    {
        if (! clockMs)
            clockMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
    }

    /** Connects, claims the name and publishes the player; false when any of it fails. */
    bool open()
    {
        // onCommand is looked up when a command arrives, so the owner may assign it after open,
        // and a command without a receiver is dropped.
        relay.commandHandler = [this] (MediaCommand command) {
            if (onCommand)
                onCommand (command);
        };
        relay.seekHandler = [this] (double seconds) {
            if (onSeek)
                onSeek (seconds);
        };
        try
        {
            // Throws when the bus cannot be reached or the name cannot be claimed; the catch below
            // turns that into false.
            connection = sdbus::createSessionBusConnection (busName);
            player = sdbus::createObject (*connection, objectPath);
            registerRoot();
            registerPlayer();
            // Registrations take effect on the bus here, so every method, property and signal of
            // the object has to be registered before this call.
            player->finishRegistration();
            launcherObject = sdbus::createObject (*connection, launcherPath);
            launcherObject->registerSignal (launcherInterface, "Update", "sa{sv}");
            launcherObject->finishRegistration();
        }
        catch (const sdbus::Error&)
        {
            return false;
        }
        // The loop is made last, so no bus thread can run a handler while the objects are still
        // being built.
        loop = std::make_unique<BusLoop> (*connection);
        return loop->start();
    }

    ~MprisMediaControls() override
    {
        // loop is null when open failed before creating it. The launcher is hidden first, while
        // the bus loop can still carry its message.
        if (loop != nullptr)
        {
            launcher.hide();
            loop->stop();
        }
        // no bus thread runs any more: nothing can post from here on
        launcherObject.reset();
        // The objects are registered on the connection, so they go before it. The loop keeps a
        // reference to the connection, but its thread has been joined by now.
        player.reset();
        connection.reset();
        removeArtFile();
        *alive = false;
    }

    void setTrack (const EncodedCover& track) override
    {
        removeArtFile();
        juce::String url;
        // An empty or oversized picture leaves url empty, and metadata then omits the art entry.
        if (track.jpeg.getSize() > 0 && track.jpeg.getSize() <= maxPictureBytes)
        {
            const auto folder = privateRuntimeFolder();
            if (folder != juce::File())
            {
                // The process id keeps instances apart and the serial gives each cover a new name,
                // so a client that caches pictures by link loads the new one.
                const auto file = folder.getChildFile ("cover-" + juce::String ((int) ::getpid()) + "-"
                                                       + juce::String (++artSerial) + ".jpg");
                file.deleteFile(); // a file of an earlier process with the same number
                if (writePrivateFile (file, track.jpeg))
                {
                    artFile = file;
                    url = juce::URL (file).toString (false);
                }
            }
        }
        {
            // One lock covers the whole change, so a client cannot read the title of one track
            // with the id of another.
            const std::lock_guard<std::mutex> lock (stateMutex);
            state.title = track.title.toStdString();
            state.artist = track.artist.toStdString();
            state.album = track.album.toStdString();
            state.artUrl = url.toStdString();
            // Each call makes a new id, even for the same track. SetPosition compares against it
            // and so ignores a request made for an earlier track.
            state.trackId = "/org/mpris/MediaPlayer2/tavelin/track/" + std::to_string (++trackSerial);
        }
        // Nothing is sent from here. Clearing the flag makes the next setPosition count as the
        // first, and that call emits Metadata with the new texts and length together.
        timelineSent = false;
    }

    void setPlaybackState (int playbackState, bool canNext, bool canPrevious) override
    {
        // A copy for the message thread, which lets setPosition read the state without taking
        // stateMutex.
        playState = playbackState;
        {
            const std::lock_guard<std::mutex> lock (stateMutex);
            state.playState = playbackState;
            state.canNext = canNext;
            state.canPrevious = canPrevious;
        }
        // The state is stored and stateMutex released before this call. Emitting the change runs
        // the property getters, which lock stateMutex themselves, so holding it here would
        // deadlock. The order is the bus lock first, then stateMutex.
        loop->use ([this] {
            player->emitPropertiesChangedSignal (playerInterface, { "PlaybackStatus", "CanGoNext", "CanGoPrevious" });
        });
        launcher.setState (playbackState);
    }

    void setPosition (double position, double length) override
    {
        launcher.setProgress (position, length);
        {
            // Stored on every call, even when nothing is sent below, so a client that reads
            // Position gets the latest value.
            const std::lock_guard<std::mutex> lock (stateMutex);
            state.position = position;
            state.length = length;
        }

        const double now = clockMs();
        // The time since the last report counts only if it was playing then. Sent at 10.0 s and
        // called again 2000 ms later, the expected position is 12.0 s: 12.4 is no jump, 20.0 is
        // one.
        const double elapsed = sentPlaying ? (now - sentAtMs) / 1000.0 : 0.0;
        const bool playing = playState == 2;
        const bool first = ! timelineSent;
        const bool lengthChanged = std::abs (length - sentLength) > 0.01;
        const bool jumped = std::abs (position - (sentPosition + elapsed)) > 1.0;
        // The 5000 ms refresh moves the reference point forward, so a small drift between the
        // clock and the audio does not add up to a false jump.
        const bool send =
            first || lengthChanged || playing != sentPlaying || jumped || (playing && now - sentAtMs >= 5000.0);
        if (! send)
            return;

        timelineSent = true;
        sentPlaying = playing;
        sentAtMs = now;
        sentPosition = position;
        sentLength = length;

        // the regular refresh and a change of play state need nothing on the bus: clients follow the clock
        // themselves and the status has its own signal
        const bool metadata = first || lengthChanged;
        if (metadata)
        {
            // Metadata reports this announced length and not the one stored on every call, so what
            // a client reads agrees with the last signal. The lock must end before the emit below.
            const std::lock_guard<std::mutex> lock (stateMutex);
            state.sentLength = length;
        }
        // The first report of a track is not a seek, since its new Metadata already announces the
        // change.
        const bool seeked = ! first && jumped;
        // Capturing by reference is fine because use runs the function before it returns.
        if (metadata || seeked)
            loop->use ([&] {
                if (metadata)
                    player->emitPropertiesChangedSignal (playerInterface, { "Metadata" });
                if (seeked)
                    player->emitSignal ("Seeked")
                        .onInterface (playerInterface)
                        .withArguments (toMicroseconds (position, length));
            });
    }

    void setVolume (double volume) override
    {
        {
            const std::lock_guard<std::mutex> lock (stateMutex);
            // An unchanged volume sends no signal. State starts at 1.0, so a first call with 1.0
            // is silent too, and the getter already reports that value.
            if (state.volume == volume)
                return;
            state.volume = volume;
        }
        loop->use ([this] { player->emitPropertiesChangedSignal (playerInterface, { "Volume" }); });
    }

    void setButtonTips (const juce::String& previous, const juce::String& play, const juce::String& pause,
                        const juce::String& next) override
    {
        // no desktop host shows buttons with tips: MPRIS gives previous, play and next without them
        tips = { previous, play, pause, next };
    }

private:
    // What the property getters report, shared by both threads under stateMutex. A playState of 2
    // is reported as Playing, 1 as Paused and any other value as Stopped.
    struct State
    {
        int playState = 0;
        bool canNext = false, canPrevious = false;
        double position = 0.0, length = 0.0, sentLength = 0.0, volume = 1.0;
        std::string title, artist, album, artUrl;
        // Until the first setTrack the id says there is no track, and metadata then returns
        // nothing else.
        std::string trackId = noTrack;
    };

    void registerRoot()
    {
        // The handlers capture copies and not this. They run on the bus thread and only post,
        // because windows and the application belong to the message thread; alive is tested there.
        auto alive = this->alive;
        auto handle = windowHandle;
        player->registerMethod ("Raise").onInterface (rootInterface).implementedAs ([alive, handle] {
            juce::MessageManager::callAsync ([alive, handle] {
                if (*alive)
                    raiseWindow (handle);
            });
        });
        player->registerMethod ("Quit").onInterface (rootInterface).implementedAs ([alive] {
            juce::MessageManager::callAsync ([alive] {
                if (*alive)
                    if (auto* app = juce::JUCEApplicationBase::getInstance())
                        app->systemRequestedQuit();
            });
        });
        // Marks properties for which clients should expect no change signal.
        const auto constant = sdbus::Flags::EMITS_NO_SIGNAL;
        player->registerProperty ("CanQuit")
            .onInterface (rootInterface)
            .withGetter ([] { return true; })
            .withUpdateBehavior (constant);
        player->registerProperty ("CanRaise")
            .onInterface (rootInterface)
            .withGetter ([] { return true; })
            .withUpdateBehavior (constant);
        player->registerProperty ("HasTrackList")
            .onInterface (rootInterface)
            .withGetter ([] { return false; })
            .withUpdateBehavior (constant);
        player->registerProperty ("Identity")
            .onInterface (rootInterface)
            .withGetter ([] { return std::string ("TAVELIN"); })
            .withUpdateBehavior (constant);
        player->registerProperty ("DesktopEntry")
            .onInterface (rootInterface)
            .withGetter ([] { return std::string ("tavelin"); })
            .withUpdateBehavior (constant);
        player->registerProperty ("SupportedUriSchemes")
            .onInterface (rootInterface)
            .withGetter ([] { return std::vector<std::string>(); })
            .withUpdateBehavior (constant);
        player->registerProperty ("SupportedMimeTypes")
            .onInterface (rootInterface)
            .withGetter ([] { return std::vector<std::string>(); })
            .withUpdateBehavior (constant);
    }

    void registerPlayer()
    {
        // The two arrays are matched by index, so a command and its MPRIS method name must stand
        // at the same place in both.
        const MediaCommand commands[] = { MediaCommand::play, MediaCommand::pause, MediaCommand::toggle,
                                          MediaCommand::stop, MediaCommand::next,  MediaCommand::previous };
        const char* const names[] = { "Play", "Pause", "PlayPause", "Stop", "Next", "Previous" };
        for (size_t i = 0; i < std::size (commands); ++i)
            player->registerMethod (names[i])
                .onInterface (playerInterface)
                .implementedAs ([post = relay.commandPoster(), command = commands[i]] { post (command); });

        player->registerMethod ("Seek")
            .onInterface (playerInterface)
            .withInputParamNames ("Offset")
            .implementedAs ([this, post = relay.seekPoster()] (int64_t offset) {
                double from = 0.0;
                {
                    const std::lock_guard<std::mutex> lock (stateMutex);
                    // The round trip limits the stored position to the length and turns a
                    // non-finite one into 0. With position 200, length 180 and an offset of
                    // -10000000, the target is 170 s.
                    from = fromMicroseconds (toMicroseconds (state.position, state.length));
                }
                const double target = from + (double) offset / 1.0e6;
                // Only the lower end is limited: going back 10 s from second 4 posts 0.
                post (std::isfinite (target) && target > 0.0 ? target : 0.0);
            });
        player->registerMethod ("SetPosition")
            .onInterface (playerInterface)
            .withInputParamNames ("TrackId", "Position")
            .implementedAs ([this, post = relay.seekPoster()] (const sdbus::ObjectPath& track, int64_t position) {
                {
                    const std::lock_guard<std::mutex> lock (stateMutex);
                    if (track != state.trackId)
                        return; // a request for a track that is no longer current
                }
                // A negative position becomes 0.
                post (fromMicroseconds (position));
            });
        player->registerMethod ("OpenUri")
            .onInterface (playerInterface)
            .withInputParamNames ("Uri")
            .implementedAs ([] (const std::string&) {
                // sdbus-c++ sends the thrown error back to the caller as the reply to its call.
                throw sdbus::Error ("org.freedesktop.DBus.Error.NotSupported", "Opening links is not supported");
            });
        player->registerSignal ("Seeked").onInterface (playerInterface).withParameters<int64_t> ("Position");

        const auto constant = sdbus::Flags::EMITS_NO_SIGNAL;
        // This getter and the ones below run inside the bus lock and add stateMutex, so code that
        // holds stateMutex must not call BusLoop::use.
        player->registerProperty ("PlaybackStatus").onInterface (playerInterface).withGetter ([this] {
            const std::lock_guard<std::mutex> lock (stateMutex);
            return std::string (state.playState == 2 ? "Playing" : state.playState == 1 ? "Paused" : "Stopped");
        });
        player->registerProperty ("CanGoNext").onInterface (playerInterface).withGetter ([this] {
            const std::lock_guard<std::mutex> lock (stateMutex);
            return state.canNext;
        });
        player->registerProperty ("CanGoPrevious").onInterface (playerInterface).withGetter ([this] {
            const std::lock_guard<std::mutex> lock (stateMutex);
            return state.canPrevious;
        });
        player->registerProperty ("Metadata").onInterface (playerInterface).withGetter ([this] { return metadata(); });
        // Position is read on demand and has no change signal: clients count on from the last
        // value themselves, and Seeked tells them of a jump.
        player->registerProperty ("Position")
            .onInterface (playerInterface)
            .withGetter ([this] {
                const std::lock_guard<std::mutex> lock (stateMutex);
                return toMicroseconds (state.position, state.length);
            })
            .withUpdateBehavior (constant);
        player->registerProperty ("Volume")
            .onInterface (playerInterface)
            .withGetter ([this] {
                const std::lock_guard<std::mutex> lock (stateMutex);
                return state.volume;
            })
            .withSetter ([this] (const double& volume) {
                // Tested before the clamp, because std::clamp would let NaN through. A finite
                // value is brought into range, so 1.4 asks for 1.0.
                if (! std::isfinite (volume))
                    throw sdbus::Error ("org.freedesktop.DBus.Error.InvalidArgs", "The volume is not a number");
                // published when the player has taken it, on its next setVolume
                juce::MessageManager::callAsync ([this, alive = alive, wanted = std::clamp (volume, 0.0, 1.0)] {
                    // alive is tested first because onVolume is reached through this, which may be
                    // destroyed by the time the posted call runs.
                    if (*alive && onVolume)
                        onVolume (wanted);
                });
            });
        // Equal minimum and maximum tell clients that the speed cannot be changed.
        for (const char* name : { "Rate", "MinimumRate", "MaximumRate" })
            player->registerProperty (name)
                .onInterface (playerInterface)
                .withGetter ([] { return 1.0; })
                .withUpdateBehavior (constant);
        for (const char* name : { "CanPlay", "CanPause", "CanSeek", "CanControl" })
            player->registerProperty (name)
                .onInterface (playerInterface)
                .withGetter ([] { return true; })
                .withUpdateBehavior (constant);
    }

    Dictionary metadata()
    {
        // Takes stateMutex itself, so a caller must not hold it already.
        const std::lock_guard<std::mutex> lock (stateMutex);
        Dictionary map;
        map["mpris:trackid"] = sdbus::Variant (sdbus::ObjectPath (state.trackId));
        if (state.trackId == noTrack)
            return map;
        map["xesam:title"] = sdbus::Variant (state.title);
        // xesam:artist is a list of strings in MPRIS, so the joined tag text is split.
        map["xesam:artist"] = sdbus::Variant (artistList (state.artist));
        map["xesam:album"] = sdbus::Variant (state.album);
        // A cap of 0.0 means no cap. A length of 0 is left out, so clients see it as unknown and
        // not as an empty track.
        if (const auto length = toMicroseconds (state.sentLength, 0.0); length > 0)
            map["mpris:length"] = sdbus::Variant (length);
        if (! state.artUrl.empty())
            map["mpris:artUrl"] = sdbus::Variant (state.artUrl);
        return map;
    }

    void sendLauncher (double progress, bool visible)
    {
        Dictionary properties;
        properties["progress-visible"] = sdbus::Variant (visible);
        // A hidden bar sends only the visibility flag, without a progress value.
        if (visible)
            properties["progress"] = sdbus::Variant (progress);
        loop->use ([&] {
            launcherObject->emitSignal ("Update")
                .onInterface (launcherInterface)
                .withArguments (std::string (launcherAppUri), properties);
        });
    }

    void removeArtFile()
    {
        // Deletes only a file that setTrack wrote, and forgets it afterwards, so a second call
        // does nothing.
        if (artFile != juce::File())
            artFile.deleteFile();
        artFile = juce::File();
    }

    void* const windowHandle;
    std::function<double()> clockMs;
    MediaEventRelay relay;
    LauncherProgress launcher;
    // Shared with the functions posted to the message thread. The destructor clears it, so one
    // that runs later does nothing. A plain bool is enough as long as the object is destroyed on
    // that thread.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> player, launcherObject;
    std::unique_ptr<BusLoop> loop;

    std::mutex stateMutex; ///< what the bus thread reads
    State state;

    // the timeline memory, message thread only
    bool timelineSent = false, sentPlaying = false;
    // The reference point from which setPosition works out the expected position; replaced as a
    // whole whenever a report counts as sent.
    double sentAtMs = 0.0, sentPosition = 0.0, sentLength = 0.0;
    int playState = 0;

    // The cover that the current art link points to, or an empty File when there is none.
    juce::File artFile;
    int artSerial = 0;
    uint64_t trackSerial = 0;
    juce::StringArray tips;
};

} // namespace

std::unique_ptr<MediaControls> createMprisMediaControls (void* nativeWindowHandle, std::function<double()> clockMs)
{
    if (nativeWindowHandle == nullptr)
        return {};
    auto controls = std::make_unique<MprisMediaControls> (nativeWindowHandle, std::move (clockMs));
    // On failure the half-built object is destroyed here; its destructor copes with a missing loop
    // and with objects that were never created.
    if (! controls->open())
        return {};
    return controls;
}

std::unique_ptr<MediaControls> createMediaControls (void* nativeWindowHandle)
{
    // The empty clock makes the constructor fall back to JUCE's high-resolution millisecond
    // counter.
    return createMprisMediaControls (nativeWindowHandle, {});
}

} // namespace tavelin::platform
