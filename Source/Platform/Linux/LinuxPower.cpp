/*
 * Tells whether the machine runs on battery and whether the power saver profile is active, and
 * holds the screen saver off on request. Battery state is read from sysfs, while the profile and
 * the screen saver are reached over D-Bus. LatestAnswer puts a slow question to a thread of its
 * own and hands out the last known answer meanwhile. The screen saver's grant lives in the
 * file-wide inhibition, which is used without a lock, so calls to keepAwake and isKeepingAwake
 * must not overlap.
 */
#include "Source/Platform/Power.h"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <memory>
#include <thread>

namespace tavelin::platform
{
namespace
{
// Holds for one method call. Code that tries two names or paths in turn can wait twice as long, 2
// x 500 ms = 1 s, besides the time to connect.
constexpr auto busTimeLimit = std::chrono::milliseconds (500);

juce::String readValue (const juce::File& supply, const char* name)
{
    // sysfs attributes are small; a missing or unreadable one reads as empty
    return supply.getChildFile (name).loadFileAsString().trim();
}

/** The active profile of one of the daemon's names, empty when it does not answer. */
juce::String activeProfile (sdbus::IConnection& bus, const char* service, const char* path)
{
    try
    {
        auto proxy = sdbus::createProxy (bus, service, path);
        auto call = proxy->createMethodCall ("org.freedesktop.DBus.Properties", "Get");
        call << std::string (service) << std::string ("ActiveProfile");
        auto reply = proxy->callMethod (call, busTimeLimit);
        sdbus::Variant value;
        reply >> value;
        if (value.containsValueOfType<std::string>())
            return juce::String::fromUTF8 (value.get<std::string>().c_str());
    }
    catch (const sdbus::Error&)
    {
    }
    return {};
}

/** The screen saver's grant: the connection it came on and its cookie. */
struct Inhibition
{
    // Has to stay open for as long as the grant is wanted, since closing it ends the request.
    std::unique_ptr<sdbus::IConnection> bus;
    std::string path;
    uint32_t cookie = 0;
};

std::unique_ptr<Inhibition> inhibition;

// GNOME's and the freedesktop path first, KDE's older one after
const char* const screenSaverPaths[] = { "/org/freedesktop/ScreenSaver", "/ScreenSaver" };
constexpr const char* screenSaverName = "org.freedesktop.ScreenSaver";

std::unique_ptr<Inhibition> inhibit()
{
    std::unique_ptr<sdbus::IConnection> bus;
    try
    {
        bus = sdbus::createSessionBusConnection();
    }
    catch (const sdbus::Error&)
    {
        return nullptr;
    }
    for (const auto* path : screenSaverPaths)
    {
        try
        {
            auto proxy = sdbus::createProxy (*bus, screenSaverName, path);
            auto call = proxy->createMethodCall (screenSaverName, "Inhibit");
            call << std::string ("TAVELIN") << std::string ("Showing a scene to the music");
            auto reply = proxy->callMethod (call, busTimeLimit);
            auto granted = std::make_unique<Inhibition>();
            reply >> granted->cookie;
            granted->path = path;
            // Moved only once the cookie has been read: an error before this point leaves the
            // connection with the loop, which needs it for the next path.
            granted->bus = std::move (bus);
            return granted;
        }
        catch (const sdbus::Error&)
        {
        }
    }
    return nullptr;
}

void uninhibit (Inhibition& held)
{
    try
    {
        auto proxy = sdbus::createProxy (*held.bus, screenSaverName, held.path);
        auto call = proxy->createMethodCall (screenSaverName, "UnInhibit");
        call << held.cookie;
        proxy->callMethod (call, busTimeLimit);
    }
    catch (const sdbus::Error&)
    {
        // closing the connection ends the request all the same
    }
}
} // namespace

bool isOnBatteryIn (const juce::File& powerSupplyFolder)
{
    bool battery = false;
    for (const auto& entry : juce::RangedDirectoryIterator (powerSupplyFolder, false, "*",
                                                            juce::File::findDirectories | juce::File::findFiles))
    {
        // the class folder holds links to the devices' folders
        const auto supply = entry.getFile();
        const auto type = readValue (supply, "type");
        if (type == "Mains" || type == "USB")
        {
            // One supply that is online outweighs every battery, so the order of the entries does
            // not matter: a battery found first is overruled by the return here.
            if (readValue (supply, "online") == "1")
                return false;
        }
        else if (type == "Battery" && readValue (supply, "scope") != "Device" && readValue (supply, "present") != "0")
        {
            // Scope "Device" marks the battery of a peripheral such as a mouse. A missing
            // "present" file reads as empty and counts as present.
            battery = true;
        }
    }
    return battery;
}

bool isOnBattery()
{
    return isOnBatteryIn (juce::File ("/sys/class/power_supply"));
}

bool isBatterySaverOn()
{
    std::unique_ptr<sdbus::IConnection> bus;
    try
    {
        bus = sdbus::createSystemBusConnection();
    }
    catch (const sdbus::Error&)
    {
        return false;
    }
    // Debian 12's daemon answers under its first name; later releases under the UPower one
    for (const auto& [service, path] : { std::pair { "net.hadess.PowerProfiles", "/net/hadess/PowerProfiles" },
                                         std::pair { "org.freedesktop.UPower.PowerProfiles",
                                                     "/org/freedesktop/UPower/PowerProfiles" } })
    {
        const auto profile = activeProfile (*bus, service, path);
        // The first name that gives a profile decides, even when the profile is another one. An
        // empty result moves on to the next name.
        if (profile.isNotEmpty())
            return profile == "power-saver";
    }
    return false;
}

LatestAnswer::LatestAnswer (std::function<bool()> question) : ask (std::move (question)) {}

bool LatestAnswer::get()
{
    // exchange returns the old value, so one question runs at a time and further callers get the
    // previous answer at once. The thread works on its own copies of shared and ask and does not
    // touch this object. It stores the answer before it clears asking, so the next question cannot
    // start ahead of that.
    if (ask && ! shared->asking.exchange (true))
        std::thread ([state = shared, question = ask] {
            state->answer = question();
            state->asking = false;
        }).detach();
    return shared->answer.load();
}

void keepAwake (bool on)
{
    // Calls do not nest: two with true are undone by one with false. A refused request leaves
    // inhibition null, so the next call with true tries again.
    if (on == (inhibition != nullptr))
        return;
    if (on)
    {
        inhibition = inhibit();
        return;
    }
    // Has to come before the reset, which closes the connection this call is sent on.
    uninhibit (*inhibition);
    inhibition.reset();
}

bool isKeepingAwake()
{
    return inhibition != nullptr;
}

} // namespace tavelin::platform
