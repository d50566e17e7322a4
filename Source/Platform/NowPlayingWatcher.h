#pragma once

#include "Source/Core/Radio/NowPlaying.h"

#include <functional>
#include <memory>

namespace tavelin::platform
{

/** Watches what the other media players of the desktop play (the MPRIS2 players on the session bus) on a thread
    of its own: the first player in the bus's listing that plays, other than this program. Deleting the watcher
    stops the watching. */
class NowPlayingWatcher
{
public:
    virtual ~NowPlayingWatcher() = default;
};

/** Starts watching; the thread runs when this returns. `onChange` is called on the watcher's thread, never on
    the message thread: once after the first poll that succeeds (even when nothing plays), then whenever title,
    artist, album or the cover's width change. Nothing playing gives the empty record. The cover keeps its
    encoded bytes (PNG, JPEG or WebP), read from the player's "file://" art. Deletion waits at most 3000 ms. */
std::unique_ptr<NowPlayingWatcher> createNowPlayingWatcher (std::function<void (const core::NowPlaying&)> onChange);

} // namespace tavelin::platform
