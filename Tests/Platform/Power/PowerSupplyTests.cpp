/*
 * Builds throwaway copies of the kernel's power supply tree and asks isOnBatteryIn whether each
 * one describes a machine running on its battery. supplyTree turns a map of supplies into folders
 * of attribute files, the constants describe single supplies, and the case table combines them
 * with the expected answer. A second test gives paths that cannot be listed as a folder, then
 * calls isOnBattery on the machine's real tree without judging its answer.
 */
#include "Source/Platform/Power.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using Supply = std::map<juce::String, juce::String>; // attribute file -> its text

/** A copy of /sys/class/power_supply: one folder per supply with its attribute files. */
juce::File supplyTree (const std::map<juce::String, Supply>& supplies)
{
    const auto root = tavelin::test::makeTempFolder ("power_supply");
    for (const auto& [name, attributes] : supplies)
    {
        const auto folder = root.getChildFile (name);
        folder.createDirectory();
        // The added newline imitates sysfs, whose attribute text ends with one, so the code under
        // test has to match "1\n" as well as the bare word.
        for (const auto& [file, text] : attributes)
            folder.getChildFile (file).replaceWithText (text + "\n", false, false, "\n");
    }
    return root;
}

const Supply mainsOnline { { "type", "Mains" }, { "online", "1" } };
const Supply mainsOffline { { "type", "Mains" }, { "online", "0" } };
const Supply usbOnline { { "type", "USB" }, { "online", "1" } };
const Supply discharging { { "type", "Battery" }, { "scope", "System" }, { "present", "1" }, { "status", "Discharging" } };
const Supply laptopBattery { { "type", "Battery" }, { "status", "Discharging" } }; // no scope: the system's
// Used together with offline mains, so the expected false can only come from this battery not
// being counted.
const Supply emptySlot { { "type", "Battery" }, { "present", "0" } };
const Supply mouse { { "type", "Battery" }, { "scope", "Device" }, { "status", "Discharging" } };

TEST (PowerSupply, OnBatteryOnlyWithASystemBatteryAndNoSupplyOnline)
{
    struct Case
    {
        const char* what;
        std::map<juce::String, Supply> supplies;
        bool onBattery;
    };
    // Neighbouring rows differ in one thing. Offline mains with BAT1 gives true, but with the
    // mouse in its place false, so offline mains alone is not enough. The "odd" supply says online
    // 1 yet must not count as mains, or BAT0 would give false.
    const Case cases[] = {
        { "mains online", { { "AC", mainsOnline }, { "BAT0", discharging } }, false },
        { "discharging without mains", { { "BAT0", discharging } }, true },
        { "mains offline", { { "ADP1", mainsOffline }, { "BAT1", laptopBattery } }, true },
        { "USB supply online", { { "BAT0", discharging }, { "ucsi-source-psy-USBC000:001", usbOnline } }, false },
        { "only a mouse's battery", { { "hidpp_battery_0", mouse } }, false },
        { "a mouse and mains offline", { { "AC", mainsOffline }, { "hidpp_battery_0", mouse } }, false },
        { "an empty battery slot", { { "AC", mainsOffline }, { "BAT0", emptySlot } }, false },
        { "a supply without readable type", { { "odd", Supply { { "online", "1" } } }, { "BAT0", discharging } }, true },
        { "no supplies", {}, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tavelin::platform::isOnBatteryIn (supplyTree (c.supplies)), c.onBattery) << c.what;
}

TEST (PowerSupply, NothingReadableIsNotOnBattery)
{
    EXPECT_FALSE (tavelin::platform::isOnBatteryIn (juce::File ("/nonexistent/power_supply")));
    const auto notAFolder = tavelin::test::makeTempFolder ("file").getChildFile ("power_supply");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    EXPECT_FALSE (tavelin::platform::isOnBatteryIn (notAFolder));
    // and the real folder answers without failing, whatever this machine has
    (void) tavelin::platform::isOnBattery();
}

} // namespace
