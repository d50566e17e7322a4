#pragma once

namespace tavelin::platform
{

/** One command from the system's media controls, the tray menu or the phone. */
enum class MediaCommand
{
    play = 0,
    pause = 1,
    toggle = 2,
    stop = 3,
    next = 4,
    previous = 5
};

/** Whether the command means "switch between playing and paused" given whether playback runs now: play when
    not playing, pause when playing, toggle always. The owner maps the three play commands onto its one toggle. */
constexpr bool commandTogglesPlayback (MediaCommand command, bool playing)
{
    return (command == MediaCommand::play && ! playing) || (command == MediaCommand::pause && playing)
           || command == MediaCommand::toggle;
}

} // namespace tavelin::platform
