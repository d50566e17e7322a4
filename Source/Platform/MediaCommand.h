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

} // namespace tavelin::platform
