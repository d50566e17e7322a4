#pragma once

#include "RemoteHttp.h"
#include "RemoteState.h"

#include <functional>
#include <optional>

namespace tavelin::core::remote
{

/** The hooks through which a phone command acts on the player; filled by the main component for each command. An
    empty hook does nothing; an empty isPlaying counts as not playing. */
struct Controls
{
    std::function<bool()> isPlaying;
    std::function<void()> togglePlay;
    std::function<void()> next;
    std::function<void()> previous;
    std::function<void()> previousScene;
    std::function<void()> nextScene;
    std::function<void()> randomScene;
    std::function<void()> toggleFavourite;
    std::function<void (double seconds)> seek;
    std::function<void (float volume)> setVolume;
    std::function<void (bool on)> setFullScreen;
};

/** Command codes, as carried in Command::type. */
enum CommandCode
{
    commandToggle = 0,
    commandPlay,
    commandPause,
    commandNext,
    commandPrevious,
    commandSeek,
    commandVolume,
    commandScenePrevious,
    commandSceneNext,
    commandSceneRandom,
    commandFavourite,
    commandFullScreen
};

/** The longest seek a phone may ask for: one week, in seconds. */
constexpr double maxSeekSeconds = 604800.0;

/** The state as one line of JSON, keys in fixed order, times to 0.1 s and volume to 0.001 (halves away from
    zero). Pure, any thread. */
juce::String stateJson (const Snapshot& snapshot);

/** The command named exactly `name` with its value checked, or nothing. Pure, any thread. */
std::optional<Command> parseCommand (const juce::String& name, const juce::String& value);

/** A plain decimal number of at most 16 characters after trimming (digits, points, a leading minus; reading stops at
    a second point), or nothing. Pure, any thread. */
std::optional<double> parseNumber (const juce::String& text);

/** The answer to a request whose peer and token were accepted: the page, the state, the cover or a command.
    Server thread; takes the shared lock only to copy out or append. */
Response answerApi (const Request& request, SharedState& shared);

} // namespace tavelin::core::remote
