#pragma once

#include "Source/Platform/NowPlayingWatcher.h"

namespace tavelin::platform
{

/** createNowPlayingWatcher with another time between polls (1000 ms there), for tests. */
std::unique_ptr<NowPlayingWatcher> createNowPlayingWatcher (std::function<void (const core::NowPlaying&)> onChange,
                                                            int pollIntervalMs);

} // namespace tavelin::platform
