#pragma once

#include "Hotkey.h"

#include <functional>
#include <memory>

namespace tavelin::platform
{

/** The registration of one system-wide key combination. Message thread only: `onPressed` is called there, once
    per press of the combination anywhere on the desktop (holding the keys does not repeat it). */
class GlobalHotkey
{
public:
    virtual ~GlobalHotkey() = default;

    /** Replaces any earlier registration. False for an invalid combination, without a display, or when another
        program holds the combination already; the object then holds no registration. */
    virtual bool registerHotkey (const Hotkey& hotkey) = 0;

    /** Releases the combination when one is held. */
    virtual void unregister() = 0;

    std::function<void()> onPressed;
};

/** The platform's hotkey; its registrations fail when no display could be opened. */
std::unique_ptr<GlobalHotkey> createGlobalHotkey();

} // namespace tavelin::platform
