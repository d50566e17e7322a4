#pragma once

#include "Source/Core/Format/TrackFormat.h"
#include "Source/Core/Library/Playlist.h"
#include "Source/Platform/ExclusiveFormat.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace tavelin
{
class PlayerCore;

/** The exclusive device: switching exclusive output on and off, moving the device to each file's rate, what the
    device accepts at each rate, the reaction to device changes (an unplugged device pauses; the type chosen in
    the audio settings becomes the saved choice) and the bit-perfect check behind the exact output and the plate.

    Listens to the device manager itself. Message thread only. */
class ExclusiveOutput : private juce::ChangeListener
{
public:
    /** What the device takes in exclusive mode at one rate. */
    struct DeviceFormat
    {
        int bits = 0; ///< valid bits per sample
        int bytesPerSample = 0; ///< container size
        bool isFloat = false;
    };

    /** (device name, rate in whole Hz). */
    using RateKey = std::pair<juce::String, int64_t>;

    static constexpr double standardRates[] = { 44100.0,  48000.0,  88200.0,  96000.0,
                                                176400.0, 192000.0, 352800.0, 384000.0 };
    static constexpr double reprobeAfterMs = 2000.0;
    static constexpr int shareAnswerMs = 3000;

    explicit ExclusiveOutput (PlayerCore& core);
    ~ExclusiveOutput() override;

    /** Starts following the device manager's changes; the device's name at that moment is the first one seen. */
    void listen();

    /** The device type is the exclusive one and a device is open. */
    bool isExclusiveActive() const;
    void setExclusiveMode (bool on);
    /** In exclusive mode, moves the device to the rate before a play request (nothing for a rate it does not
        list, or the rate it has). */
    void switchExclusiveRate (double rate);
    /** Whether the next entry, at this rate, must wait for the device to move (the join is then not gapless). */
    bool needsRateSwitch (double rate) const;
    /** The rate of the entry's file: 0 for a link or a file that does not open; read once per entry. */
    double fileSampleRate (const core::QueueEntry& entry);
    bool probeExclusiveFormat (const juce::String& deviceName, int64_t rate);
    void probeStandardRates (const juce::String& deviceName);
    std::optional<DeviceFormat> exclusiveDeviceFormat();
    /** The bit-perfect check of one timer tick, over the playing file's format; it sets the exact flag and the
        plate. */
    bool updateBitPerfect (const core::TrackFormat& trackFormat);

    static int64_t rateKey (double rate) noexcept;

    bool isSuppressingDeviceChanges() const noexcept { return suppressDeviceChanges; }
    const juce::String& lastSeenDevice() const noexcept { return lastDeviceName; }

    //==============================================================================
    // Seams and hooks; an unset hook does nothing.

    /** The exclusive-format check; the platform's unless a test sets its own. */
    std::function<platform::ExclusiveFormat (const juce::String& deviceName, double rate)> check;
    /** Milliseconds, for the probe times. */
    std::function<double()> clock;
    /** How long a file on a network share may take to answer when its rate is read, and what reads it there
        (on a thread of its own; it must hold nothing of the component). Unset: a reader with formats of its
        own. */
    int shareLimitMs = shareAnswerMs;
    std::function<double (const juce::File&)> shareRateReader;

    /** The rates the metadata jobs learned, by entry key (0: not known), and where a read rate is kept. */
    std::function<double (int64_t)> knownRate;
    std::function<void (int64_t, double)> storeRate;
    /** The information box with the given title and message. */
    std::function<void (const juce::String&, const juce::String&)> inform;
    /** The engine's waiting question for the next entry answered again, under the new mode. */
    std::function<void()> answerPendingNext;
    /** The next tick takes the playing track's format afresh. */
    std::function<void()> forceNewEntry;
    std::function<void()> saveSoon;
    /** Forget the entry waiting for a rate switch. */
    std::function<void()> clearPendingRateSwitch;
    /** The three play buttons. */
    std::function<void (bool)> setPlayButtons;
    /** The transport bar's plate: shown and set (with its repaint). */
    std::function<bool()> bitPerfectPlate;
    std::function<void (bool)> setBitPerfectPlate;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::String openWithType (const juce::String& typeName, const juce::String& deviceName, double rate);
    void fallBackToShared (const juce::String& deviceName, const juce::String& error);
    bool deviceStillListed (const juce::String& name);
    juce::String sharedTypeName() const;
    /** Delivers the notifications the reconfiguration queued while they are still ignored. */
    void swallowOwnNotifications();
    double now() const;

    PlayerCore& core;
    bool listening = false;
    bool suppressDeviceChanges = false;
    juce::String lastDeviceName;
    std::map<RateKey, DeviceFormat> exclusiveFormats;
    std::set<RateKey> refusedExclusiveRates;
    std::map<RateKey, double> exclusiveProbeTimes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExclusiveOutput)
};

} // namespace tavelin
