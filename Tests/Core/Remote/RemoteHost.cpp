// remote_host: the phone remote's server on 127.0.0.1 beside a fake player, for driving the page from a browser.
//
// Usage: remote_host [--token HEX32]
// Prints "ready <port>" once listening and "hook <name> [value]" for every hook a command calls. Reads commands on
// standard input, one a line:
//   state <json object>   merges the given fields into the fake player's state (Snapshot field names)
//   cover <file>|none     publishes the file's bytes as the cover with the next id, or no cover
//   token <hex32>         publishes a new access token
//   stop | start          stops the server ("stopped") or starts it again ("ready <port>")
//   quit
#include "Source/Core/Remote/RemotePage.h"
#include "Source/Core/Remote/RemoteServer.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

using namespace tavelin::core::remote;

namespace
{
// Flushes after each line because output to a pipe is block buffered, and a driver waiting for
// "ready" would otherwise see nothing. The reader thread does not call this, so lines cannot mix.
void say (const juce::String& line)
{
    std::fputs ((line + "\n").toRawUTF8(), stdout);
    std::fflush (stdout);
}

// Touches a field only when its key is present, so {"playing":true} leaves the title as it was.
// Text that fails to parse has no properties and changes nothing. The cover id is not merged,
// because the cover command owns it.
void merge (Snapshot& s, const juce::var& fields)
{
    const auto text = [&] (const char* key, juce::String& field)
    {
        if (fields.hasProperty (key))
            field = fields[key].toString();
    };
    const auto flag = [&] (const char* key, bool& field)
    {
        if (fields.hasProperty (key))
            field = (bool) fields[key];
    };
    text ("lang", s.lang);
    text ("title", s.title);
    text ("artist", s.artist);
    text ("album", s.album);
    text ("scene", s.scene);
    flag ("hasTrack", s.hasTrack);
    flag ("playing", s.playing);
    flag ("live", s.live);
    flag ("seekable", s.seekable);
    flag ("muted", s.muted);
    flag ("canFavourite", s.canFavourite);
    flag ("favourite", s.favourite);
    flag ("fullScreen", s.fullScreen);
    flag ("canFullScreen", s.canFullScreen);
    if (fields.hasProperty ("position"))
        s.position = (double) fields["position"];
    if (fields.hasProperty ("length"))
        s.length = (double) fields["length"];
    if (fields.hasProperty ("volume"))
        s.volume = (float) (double) fields["volume"];
}
} // namespace

int main (int argc, char** argv)
{
    juce::String token = "0123456789abcdef0123456789abcdef";
    // The bound keeps argv[i + 1] valid, so a final --token without a value is ignored. The last
    // pair given wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (juce::String (argv[i]) == "--token")
            token = argv[i + 1];

    // Declared before the server so that it is destroyed after it. Token and pages are set before
    // the port opens, so the first request already finds them.
    SharedState shared;
    shared.setToken (token);
    shared.setPage (buildRemotePage());
    shared.setRefusalPage (buildRefusalPage());

    // loopback is admitted here only: this host is reached from a browser on the same machine
    const auto admits = [] (const juce::String& peer) { return peer == "127.0.0.1" || isPrivatePeer (peer); };
    auto server = std::make_unique<Server> (shared, admits);
    // Port 0 means that listening failed. The first start ends the program on that result, while a
    // later start command only prints "no port" and the loop goes on.
    const auto start = [&]
    {
        const int port = server->start ({ "127.0.0.1" });
        say (port != 0 ? "ready " + juce::String (port) : juce::String ("no port"));
        return port != 0;
    };
    if (! start())
        return 1;

    // Guards lines, which the reader thread fills and the main loop drains. The wait for input
    // happens outside the lock, so a silent driver does not hold up the loop.
    std::mutex linesMutex;
    juce::StringArray lines;
    std::atomic<bool> inputEnded { false };
    std::thread reader ([&]
    {
        std::string line;
        while (std::getline (std::cin, line))
        {
            std::lock_guard lock (linesMutex);
            lines.add (juce::String::fromUTF8 (line.data(), (int) line.size()));
        }
        // Set after the last line has been stored, so once the flag is seen nothing more will be
        // added.
        inputEnded = true;
    });
    // The thread may be blocked waiting for input when quit arrives, and joining it would hang
    // until the driver closed the pipe.
    reader.detach();

    // Belongs to the main thread alone: input lines and hooks both change it from the loop, so it
    // needs no lock. The server sees it only through setSnapshot.
    Snapshot state;
    state.lang = "en";
    state.scene = "Aurora";
    int sceneNumber = 0;
    int32_t coverId = 0;
    shared.setSnapshot (state);

    Controls controls;
    controls.isPlaying = [&] { return state.playing; };
    // The flip takes effect at once, so two play commands taken in the same round toggle once: the
    // second already finds isPlaying true.
    controls.togglePlay = [&]
    {
        say ("hook togglePlay");
        state.playing = ! state.playing;
    };
    controls.next = [&] { say ("hook next"); };
    controls.previous = [&] { say ("hook previous"); };
    // Scenes are numbered by a running sum, so results are predictable: from 0, next shows "Scene
    // 1" and random, a fixed step of 7, then shows "Scene 8".
    const auto showScene = [&] (int step, const char* hook)
    {
        say (juce::String ("hook ") + hook);
        sceneNumber += step;
        state.scene = "Scene " + juce::String (sceneNumber);
    };
    controls.previousScene = [&] { showScene (-1, "previousScene"); };
    controls.nextScene = [&] { showScene (1, "nextScene"); };
    controls.randomScene = [&] { showScene (7, "randomScene"); };
    controls.toggleFavourite = [&]
    {
        say ("hook toggleFavourite");
        state.favourite = ! state.favourite;
    };
    // Nothing in the loop advances the position, so it stays where a seek or a state line put it.
    controls.seek = [&] (double seconds)
    {
        say ("hook seek " + juce::String (seconds, 1));
        state.position = seconds;
    };
    controls.setVolume = [&] (float volume)
    {
        say ("hook setVolume " + juce::String (volume, 2));
        state.volume = volume;
        state.muted = false;
    };
    controls.setFullScreen = [&] (bool on)
    {
        say (juce::String ("hook setFullScreen ") + (on ? "1" : "0"));
        state.fullScreen = on;
    };

    // One round takes about 33 ms. With no input the state is still published on each sixth round,
    // roughly every 200 ms.
    for (int tick = 0;; ++tick)
    {
        juce::StringArray pending;
        {
            std::lock_guard lock (linesMutex);
            // Takes the whole backlog in one swap, leaving lines empty and the lock held only
            // briefly.
            pending.swapWith (lines);
        }
        bool publish = tick % 6 == 0;
        for (const auto& line : pending)
        {
            // Without a space the word is the whole line and the rest is empty, which is how
            // "stop" and "quit" arrive.
            const auto word = line.upToFirstOccurrenceOf (" ", false, false);
            const auto rest = line.fromFirstOccurrenceOf (" ", false, false);
            if (word == "state")
                merge (state, juce::JSON::parse (rest));
            else if (word == "cover")
            {
                const juce::File file (rest);
                juce::MemoryBlock bytes;
                if (rest != "none" && file.loadFileAsData (bytes))
                {
                    const auto* data = static_cast<const uint8_t*> (bytes.getData());
                    // The bytes are stored before the new id reaches the page, since the snapshot
                    // goes out at the end of the round. A page that sees the id can therefore
                    // already fetch its cover.
                    shared.setCover ({ data, data + bytes.getSize() }, ++coverId);
                    state.cover = coverId;
                }
                else
                {
                    // An unreadable file ends up here as well. The id still advances, so it is not
                    // reused, while the state shows 0 for no cover.
                    shared.setCover ({}, ++coverId);
                    state.cover = 0;
                }
            }
            else if (word == "token")
                shared.setToken (rest);
            else if (word == "stop")
            {
                server->stop();
                say ("stopped");
            }
            else if (word == "start")
                start();
            else if (word == "quit")
            {
                server.reset();
                return 0;
            }
            publish = true;
        }

        // Runs after the input lines, so a command taken in this round acts on the state they have
        // just set.
        for (const auto& command : shared.takeCommands())
        {
            command.apply (controls);
            publish = true;
        }
        if (publish)
            shared.setSnapshot (state);
        // Lines may arrive between the swap and the end of input. Then pending is empty and the
        // flag is set while work is still waiting, so lines is checked again under the lock before
        // leaving.
        if (inputEnded && pending.isEmpty())
        {
            std::lock_guard lock (linesMutex);
            if (lines.isEmpty())
                break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (33));
    }
    server.reset();
    return 0;
}
