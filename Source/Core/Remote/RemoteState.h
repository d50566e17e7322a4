#pragma once

#include "Source/Common/CheckedMutex.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace tavelin::core::remote
{

struct Controls;

/** The player state the main component last published for the phone. Copied as a whole. */
struct Snapshot
{
    juce::String lang;
    bool hasTrack = false;
    bool playing = false;
    bool live = false;
    bool seekable = false;
    juce::String title;
    juce::String artist;
    juce::String album;
    double position = 0.0; // seconds
    double length = 0.0; // seconds; 0 when unknown
    float volume = 0.8f; // 0 to 1
    bool muted = false;
    juce::String scene;
    bool canFavourite = false;
    bool favourite = false;
    bool fullScreen = false;
    bool canFullScreen = false;
    int32_t cover = 0; // id of the published cover; 0 when there is none
};

/** One command from the phone, queued for the message thread. */
struct Command
{
    int32_t type = 0; // the command code, 0 to 11
    double value = 0.0;

    /** Carries the command out through the hooks. Message thread only; an empty hook does nothing. */
    void apply (const Controls& controls) const;
};

/** What the main component and the server thread share. Every operation takes the lock for its own duration and
    copies in or out, so the lock is never held while the server sends. The two counters are read without it. */
class SharedState
{
public:
    /** Commands beyond this many wait in vain: they are dropped. */
    static constexpr size_t maxCommands = 64;

    /** Requests answered by the API (peer and token accepted) since start, and the clock time of the last one. */
    std::atomic<int32_t> requests { 0 };
    std::atomic<double> lastRequestMs { 0.0 };

    void setToken (const juce::String& text);
    juce::String token() const;

    void setSnapshot (const Snapshot& state);
    Snapshot snapshot() const;

    void setCover (const std::vector<uint8_t>& jpeg, int32_t id);
    /** A copy of the cover bytes (empty when there is none); the id goes to `id` when given. */
    std::vector<uint8_t> cover (int32_t* id = nullptr) const;

    void setPage (const std::vector<uint8_t>& html);
    std::vector<uint8_t> page() const;

    void setRefusalPage (const juce::String& html);
    juce::String refusalPage() const;

    /** Appends while fewer than maxCommands wait; otherwise drops the command without a sign. */
    void pushCommand (const Command& command);
    /** Moves the whole queue out, oldest first, and leaves it empty. */
    std::vector<Command> takeCommands();

private:
    mutable common::CheckedMutex mutex;
    juce::String tokenText;
    Snapshot state;
    std::vector<uint8_t> coverJpeg;
    std::vector<uint8_t> pageBytes;
    juce::String refusalHtml;
    int32_t coverId = 0;
    std::vector<Command> commands;
};

} // namespace tavelin::core::remote
