/*
 * Moves the audio device between the shared and the exclusive type and between sample rates, and
 * works out whether samples can reach it unaltered. Format checks fill two tables keyed by device
 * name and rate, one for accepted formats and one for refusals; updateBitPerfect reads them
 * through exclusiveDeviceFormat. Each reconfiguration runs with suppressDeviceChanges set and
 * delivers its own notifications before the flag is restored, so that changeListenerCallback
 * reacts only to changes made elsewhere. A failed exclusive open ends in fallBackToShared, which
 * also clears the saved choice.
 */
#include "Source/UI/Main/ExclusiveOutput.h"

#include "Source/UI/Main/PlayerCore.h"

#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Format/FormatTexts.h"
#include "Source/Core/Library/NetworkShares.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/Platform/ExclusiveOutput.h"
#include "Source/Platform/MediaFoundationAudioFormat.h"

#include <atomic>
#include <cmath>
#include <memory>

namespace tavelin
{

namespace
{
constexpr const char* frameworkSharedType = "ALSA";

// Hooks that return an answer are tested where they are used, because this helper discards the
// result.
template <typename... Args, typename Hook> void call (const Hook& hook, Args&&... args)
{
    if (hook)
        hook (std::forward<Args> (args)...);
}

/** Restores the flag when the operation ends. */
struct Suppressed
{
    // The former value is put back instead of a plain false, so an inner guard cannot end the
    // suppression of an outer one.
    explicit Suppressed (bool& f) : flag (f), saved (std::exchange (f, true)) {}
    ~Suppressed() { flag = saved; }
    bool& flag;
    bool saved;
};

/** Why the device did not open, in the user's language. The framework's own texts (it does not list the device,
    or could not make it) are English: for the user they say that the device did not answer. */
juce::String reasonText (const juce::String& error)
{
    if (error.isEmpty() || error.startsWith ("No such device: ") || error.startsWith ("Can't open the audio device!"))
        return translate ("no answer from the device");
    return translate (error);
}

// Opens the file only to learn its rate; 0 stands for a file without a reader or without a
// positive rate.
double openedFileRate (juce::AudioFormatManager& formats, const juce::File& file)
{
    auto opened = core::openReader (formats, file);
    return opened.reader != nullptr && opened.reader->sampleRate > 0.0 ? opened.reader->sampleRate : 0.0;
}
} // namespace

ExclusiveOutput::ExclusiveOutput (PlayerCore& c) : core (c) {}

ExclusiveOutput::~ExclusiveOutput()
{
    if (listening)
        core.deviceManager().removeChangeListener (this);
}

void ExclusiveOutput::listen()
{
    // Taken before the listener is added, so the first notification about the same device is not
    // mistaken for a change of device.
    if (auto* device = core.deviceManager().getCurrentAudioDevice())
        lastDeviceName = device->getName();
    if (! listening)
        core.deviceManager().addChangeListener (this);
    listening = true;
}

// Gives nearly equal rates one table key: 44099.9998 and 44100.0 both become 44100.
int64_t ExclusiveOutput::rateKey (double rate) noexcept
{
    // half to even, as the processor's default rounding does
    return (int64_t) std::nearbyint (rate);
}

double ExclusiveOutput::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

bool ExclusiveOutput::isExclusiveActive() const
{
    auto& devices = core.deviceManager();
    auto* device = devices.getCurrentAudioDevice();
    // The type alone is not enough, since it can stay selected while no device is open.
    return devices.getCurrentAudioDeviceType() == platform::exclusiveOutputTypeName && device != nullptr
        && device->isOpen();
}

juce::String ExclusiveOutput::sharedTypeName() const
{
    // the framework's shared type; where it is missing (a test device), the first other type
    juce::String other;
    for (auto* type : core.deviceManager().getAvailableDeviceTypes())
    {
        if (type->getTypeName() == frameworkSharedType)
            return frameworkSharedType;
        if (other.isEmpty() && type->getTypeName() != platform::exclusiveOutputTypeName)
            other = type->getTypeName();
    }
    return other.isNotEmpty() ? other : juce::String (frameworkSharedType);
}

void ExclusiveOutput::swallowOwnNotifications()
{
    // Must run while suppressDeviceChanges is still set. Delivered later, these messages would be
    // handled as a change from outside and act on the engine and the settings again.
    core.deviceManager().dispatchPendingMessages();
}

juce::String ExclusiveOutput::openWithType (const juce::String& typeName, const juce::String& deviceName, double rate)
{
    auto& devices = core.deviceManager();
    // the framework waits 1.5 s when it switches the type of an open device (a Windows driver matter)
    if (devices.getCurrentAudioDeviceType() != typeName)
        devices.closeAudioDevice();
    // The setup is read after the type switch, so it belongs to the new type. An empty name or a
    // rate of 0 leaves that part of it as it is; the returned text is empty on success.
    devices.setCurrentAudioDeviceType (typeName, true);
    auto setup = devices.getAudioDeviceSetup();
    if (deviceName.isNotEmpty())
        setup.outputDeviceName = deviceName;
    if (rate > 0.0)
        setup.sampleRate = rate;
    return devices.setAudioDeviceSetup (setup, true);
}

// Both callers hold the suppression flag, because the type switch here would otherwise come back
// through changeListenerCallback. The rate of 0 keeps the shared type's own rate.
void ExclusiveOutput::fallBackToShared (const juce::String& deviceName, const juce::String& error)
{
    const auto reason = reasonText (error);
    openWithType (sharedTypeName(), deviceName, 0.0);
    core.settings().exclusiveMode = false;
    call (saveSoon);
    call (inform, translate ("Exclusive mode (bit-perfect)"),
          translateWith ("The audio device did not open in exclusive mode ({reason}). TAVELIN plays in shared mode.",
                         { { "reason", reason } }));
}

void ExclusiveOutput::setExclusiveMode (bool on)
{
    const Suppressed suppressed (suppressDeviceChanges);
    auto& devices = core.deviceManager();
    auto* device = devices.getCurrentAudioDevice();
    // Copied before anything is closed: closing the device deletes the object behind the pointer.
    const auto name = device != nullptr ? device->getName() : juce::String();
    auto& engine = core.engine();
    // With no current entry the rate is 0, and openWithType then keeps the rate of the setup.
    const double trackRate = engine.currentEntry() != 0 ? engine.currentTrackInfo().sampleRate : 0.0;

    if (on)
    {
        // an open exclusive device makes the checks fail
        devices.closeAudioDevice();
        probeStandardRates (name);
        const auto error = openWithType (platform::exclusiveOutputTypeName, name, trackRate);
        // Success is judged by the device's state, not by the error text. Without a text, the
        // device's own last error serves as the reason, and with no device at all an empty one,
        // which reasonText turns into the general message.
        if (isExclusiveActive())
            core.settings().exclusiveMode = true;
        else
        {
            const auto reason = error.isNotEmpty()           ? error
                : devices.getCurrentAudioDevice() == nullptr ? juce::String()
                                                             : devices.getCurrentAudioDevice()->getLastError();
            fallBackToShared (name, reason);
        }
    }
    else
    {
        openWithType (sharedTypeName(), name, 0.0);
        core.settings().exclusiveMode = false;
        call (clearPendingRateSwitch);
    }

    call (answerPendingNext);
    call (forceNewEntry);
    call (saveSoon);
    // Comes last but inside the guard's scope, so the notifications of every step above are
    // ignored.
    swallowOwnNotifications();
}

void ExclusiveOutput::switchExclusiveRate (double rate)
{
    auto& devices = core.deviceManager();
    auto* device = devices.getCurrentAudioDevice();
    // The negated comparison also turns away a rate that is not a number. Differences up to 0.5 Hz
    // count as the same rate, so 44100.3 against 44100 moves nothing.
    if (! (rate > 0.0) || ! isExclusiveActive() || device == nullptr
        || std::abs (device->getCurrentSampleRate() - rate) <= 0.5
        || ! device->getAvailableSampleRates().contains (rate))
        return;

    core.engine().stop();
    const auto name = device->getName();
    juce::String error;
    {
        const Suppressed suppressed (suppressDeviceChanges);
        auto setup = devices.getAudioDeviceSetup();
        const RateKey key { name, rateKey (rate) };
        // Only a rate with no recorded answer costs a close and a check, which must find the
        // device closed. A second 96000 Hz file on the same device goes straight to the new setup,
        // which was read before the close.
        if (exclusiveFormats.count (key) == 0 && refusedExclusiveRates.count (key) == 0)
        {
            devices.closeAudioDevice();
            probeExclusiveFormat (name, key.second);
        }
        setup.sampleRate = rate;
        error = devices.setAudioDeviceSetup (setup, true);
        swallowOwnNotifications();
    }

    // The device may have failed to reopen at the new rate. The first guard has ended by now, so
    // the fallback needs one of its own.
    if (! isExclusiveActive())
    {
        const Suppressed suppressed (suppressDeviceChanges);
        fallBackToShared (name, error);
        swallowOwnNotifications();
    }
}

// Applies the same conditions as switchExclusiveRate without changing anything; keep the two in
// step, or an entry could wait for a switch that does nothing.
bool ExclusiveOutput::needsRateSwitch (double rate) const
{
    auto* device = core.deviceManager().getCurrentAudioDevice();
    return rate > 0.0 && isExclusiveActive() && device != nullptr
        && std::abs (device->getCurrentSampleRate() - rate) > 0.5 && device->getAvailableSampleRates().contains (rate);
}

double ExclusiveOutput::fileSampleRate (const core::QueueEntry& entry)
{
    if (entry.link.isNotEmpty())
        return 0.0;
    if (knownRate)
        if (const double known = knownRate (entry.id); known > 0.0)
            return known;

    double rate = 0.0;
    const auto file = entry.path;
    if (core::pathKind (file.getFullPathName()) == 1)
    {
        // a share that stops answering must not hold the window: the question runs on a thread of its own with
        // formats of its own, so a late answer touches nothing of ours
        auto answer = std::make_shared<std::atomic<double>> (0.0);
        // The lambda holds copies of the file and the reader and shares ownership of the answer,
        // so a late worker still writes to valid memory after this function has returned.
        const auto answered = core::runWithTimeout (
            [file, answer, reader = shareRateReader] {
                if (reader)
                    answer->store (reader (file));
                else
                {
                    juce::AudioFormatManager formats;
                    core::registerPlayerFormats (formats);
                    platform::addMediaFoundationFormat (formats);
                    answer->store (openedFileRate (formats, file));
                }
                return true;
            },
            shareLimitMs);
        // A timeout gives 0, whatever the worker may store afterwards.
        rate = answered.has_value() ? answer->load() : 0.0;
    }
    else
        rate = openedFileRate (core.formatManager(), file);

    // Only a known rate is kept, so a file that failed or timed out is asked again on the next
    // call.
    if (rate > 0.0)
        call (storeRate, entry.id, rate);
    return rate;
}

// Returns true when the device gave a definite answer, accepted or refused. Any other status
// changes neither table and returns false, so the question stays open.
bool ExclusiveOutput::probeExclusiveFormat (const juce::String& deviceName, int64_t rate)
{
    const RateKey key { deviceName, rate };
    const auto answer =
        check ? check (deviceName, (double) rate) : platform::exclusiveModeCheck (deviceName, (double) rate);
    // Recorded for each outcome; after an indefinite one, this time is what holds back the next
    // attempt in exclusiveDeviceFormat.
    exclusiveProbeTimes[key] = now();
    if (answer.status == 0)
    {
        exclusiveFormats[key] = DeviceFormat { answer.validBits, answer.bytesPerSample, answer.isFloat };
        refusedExclusiveRates.erase (key);
        return true;
    }
    if (answer.status == 1)
    {
        refusedExclusiveRates.insert (key);
        return true;
    }
    return false;
}

void ExclusiveOutput::probeStandardRates (const juce::String& deviceName)
{
    for (const double rate : standardRates)
        probeExclusiveFormat (deviceName, rateKey (rate));
}

// Answers from the tables first and checks the device only when they hold nothing for its name and
// current rate. A recorded refusal is final here and is not asked again.
std::optional<ExclusiveOutput::DeviceFormat> ExclusiveOutput::exclusiveDeviceFormat()
{
    auto* device = core.deviceManager().getCurrentAudioDevice();
    if (device == nullptr || ! device->isOpen())
        return std::nullopt;
    const RateKey key { device->getName(), rateKey (device->getCurrentSampleRate()) };
    if (const auto found = exclusiveFormats.find (key); found != exclusiveFormats.end())
        return found->second;
    if (refusedExclusiveRates.count (key) != 0)
        return std::nullopt;
    const auto probed = exclusiveProbeTimes.find (key);
    // Limits repeated checks, since updateBitPerfect comes here on timer ticks. After an
    // indefinite check at 10000 ms, calls up to 12000 ms return nothing and the next one after
    // that checks again.
    if (probed != exclusiveProbeTimes.end() && now() - probed->second <= reprobeAfterMs)
        return std::nullopt;
    probeExclusiveFormat (key.first, key.second);
    if (const auto found = exclusiveFormats.find (key); found != exclusiveFormats.end())
        return found->second;
    return std::nullopt;
}

bool ExclusiveOutput::updateBitPerfect (const core::TrackFormat& trackFormat)
{
    auto& engine = core.engine();
    // what the device and the output stage allow, known before an entry starts: the engine lifts each entry that
    // fits from its first frame, the session's first one too
    const int deviceBits = [&] {
        if (! isExclusiveActive() || ! engine.getOutputStage().isBitTransparent())
            return 0;
        auto* device = core.deviceManager().getCurrentAudioDevice();
        if (device == nullptr)
            return 0;
        const double deviceRate = device->getCurrentSampleRate();
        // The engine must run at the device's own rate, since any conversion between them would
        // alter the samples.
        if (! (deviceRate > 0.0) || ! (std::abs (engine.getDeviceRate() - deviceRate) < 0.5))
            return 0;
        if (device->getActiveOutputChannels().countNumberOfSetBits() < 2)
            return 0;
        const auto format = exclusiveDeviceFormat();
        // Integer containers of 2 to 4 bytes pass, with at most 24 valid bits that also fit the
        // container: 24 bits in 4 bytes pass, 32 in 4 or 24 in 2 do not.
        if (! format.has_value() || format->isFloat || format->bytesPerSample < 2 || format->bytesPerSample > 4
            || format->bits > juce::jmin (8 * format->bytesPerSample, 24))
            return 0;
        return format->bits;
    }();

    const bool result = [&] {
        if (deviceBits == 0 || engine.currentEntry() == 0)
            return false;
        if (! core::isLosslessCodec (trackFormat))
            return false;
        if (trackFormat.bitsPerSample < 1 || trackFormat.bitsPerSample > 24 || trackFormat.numChannels < 1
            || trackFormat.numChannels > 2)
            return false;
        // A nonzero deviceBits already proves that there is a current device, so the pointer needs
        // no test.
        auto* device = core.deviceManager().getCurrentAudioDevice();
        const double deviceRate = device->getCurrentSampleRate();
        if (! (trackFormat.sampleRate > 0.0) || ! (std::abs (trackFormat.sampleRate - deviceRate) < 0.5))
            return false;
        // A 16-bit track fits a 24-bit device, but a 24-bit track on a 16-bit device would lose
        // its lowest bits.
        return deviceBits >= (int) trackFormat.bitsPerSample;
    }();

    // Receives the device's limit, not the result for the current track, so it is also set while
    // nothing plays.
    if (auto* exact = core.exactOutput())
        exact->setExactBits (deviceBits);
    // The plate is set only when its state differs, which spares a repaint on each tick.
    if (bitPerfectPlate && bitPerfectPlate() != result)
        call (setBitPerfectPlate, result);
    return result;
}

// The names come from each type's last scan, so a fresh scan is needed to notice a removal. A
// match under any type counts, so changing the type alone does not look like an unplugged device.
bool ExclusiveOutput::deviceStillListed (const juce::String& name)
{
    for (auto* type : core.deviceManager().getAvailableDeviceTypes())
    {
        type->scanForDevices();
        if (type->getDeviceNames (false).contains (name))
            return true;
    }
    return false;
}

void ExclusiveOutput::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (suppressDeviceChanges)
        return;

    auto& devices = core.deviceManager();
    auto* device = devices.getCurrentAudioDevice();
    const auto name = device != nullptr ? device->getName() : juce::String();
    if (name != lastDeviceName)
    {
        // The exchange stores the new name at once, so each change is judged a single time.
        // Choosing another output while the old one is still listed keeps playing; if the old one
        // has gone, playback pauses.
        const auto previous = std::exchange (lastDeviceName, name);
        // a first device at start never pauses
        if (previous.isNotEmpty() && core.engine().isPlaying() && ! deviceStillListed (previous))
        {
            core.engine().pause();
            call (setPlayButtons, false);
        }
    }

    const bool exclusiveType = devices.getCurrentAudioDeviceType() == platform::exclusiveOutputTypeName;
    if (exclusiveType != core.settings().exclusiveMode)
    {
        // Selecting the type elsewhere skips the format checks and the track's rate, so the full
        // switch is run, and it may end in shared mode. Leaving the exclusive type needs only the
        // saved choice cleared.
        if (exclusiveType)
            setExclusiveMode (true);
        else
            core.settings().exclusiveMode = false;
        call (saveSoon);
    }
    call (forceNewEntry);
}

} // namespace tavelin
