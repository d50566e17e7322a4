#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tavelin::platform
{

/** Power state of the PC. Message thread; none of these fails loudly: what cannot be read gives the neutral
    answer (not on battery, saver off). */

/** A system battery is present and no mains or USB supply is online, as /sys/class/power_supply tells. The
    batteries of devices (a mouse, a headset: scope "Device") do not count. */
bool isOnBattery();

/** The same test over another copy of the power-supply folder (tests). */
bool isOnBatteryIn (const juce::File& powerSupplyFolder);

/** power-profiles-daemon's active profile is "power-saver". Asked on the system bus under both names the daemon
    has used, with a time limit of 500 ms each; false without the daemon. */
bool isBatterySaverOn();

/** A yes-or-no question that may take long (isBatterySaverOn waits on the system bus), answered without waiting:
    get() gives the last answer, false before the first, and asks again on a thread of its own once the previous
    ask has come back. An ask still running when the object goes ends on its own. get: one thread at a time. */
class LatestAnswer
{
public:
    explicit LatestAnswer (std::function<bool()> ask);
    bool get();

private:
    struct Shared
    {
        std::atomic<bool> answer { false }, asking { false };
    };
    std::function<bool()> ask;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

/** While on, asks the desktop's screen saver (org.freedesktop.ScreenSaver on the session bus) to keep the screen
    and the system awake; the request holds as long as the connection it came on, which stays open until off.
    Repeating a state changes nothing. Message thread. */
void keepAwake (bool on);

/** Whether keepAwake holds a request that the screen saver granted. */
bool isKeepingAwake();

} // namespace tavelin::platform
