/*
 * Runs the whole main component in a test, with a fake sound device and dialog answers queued in
 * advance. The rig first writes the data folder, then hangs its device types and sound server
 * values into PlayerCore's static hooks, and only then creates the component, which opens the
 * device through them. Once started, the device pulls sound through CallbackSource, while its
 * ready check looks up the engine through a shared pointer. Hooks, pointers and flags belong to
 * the process, so only one rig may live at a time. Quitting saves, clears the engine pointer and
 * deletes the component; a restart builds a new one over the same files.
 */
#include "MainTestRig.h"

#include "Source/Core/Settings/AppSettings.h"
#include "Tests/Support/MessagePump.h"

#include <atomic>

namespace tavelin::test
{

namespace
{
// Set only between a device's start and stop. It is shared here because the device is created
// inside the device manager, where a test has no handle on it.
std::atomic<FakeAudioDevice*> runningDevice { nullptr };
// Null whenever no finished component exists. The ready check reads it while the device runs, so
// it is atomic and must be cleared before the engine goes.
std::atomic<core::PlaybackEngine*> rigEngine { nullptr };
std::atomic<int> deviceOpens { 0 };
// Outlives a single rig, so the rig's destructor sets it back to true for the next test.
std::atomic<bool> devicePlugged { true };

/** Hands the device callback's blocks to the fake device as an audio source. */
class CallbackSource : public juce::AudioSource
{
public:
    CallbackSource (juce::AudioIODevice& d, juce::AudioIODeviceCallback& c) : device (d), callback (c) {}

    // The size and rate passed in are ignored: the callback gets the device itself and can ask it
    // for both. They must therefore be settled before the device starts.
    void prepareToPlay (int, double) override { callback.audioDeviceAboutToStart (&device); }
    void releaseResources() override { callback.audioDeviceStopped(); }
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        // At most eight channels reach the callback, and further ones in the buffer are left
        // untouched. The pointers begin at startSample, so only the requested part of the buffer
        // is written.
        float* outputs[8] {};
        const int channels = juce::jmin (8, info.buffer->getNumChannels());
        for (int c = 0; c < channels; ++c)
            outputs[c] = info.buffer->getWritePointer (c, info.startSample);
        callback.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, channels, info.numSamples, {});
    }

private:
    juce::AudioIODevice& device;
    juce::AudioIODeviceCallback& callback;
};

class TestDevice : public juce::AudioIODevice
{
public:
    TestDevice (FakeAudioDevice::Options o, juce::Array<int> sizes, juce::Array<double> rates, const juce::String& type)
        : juce::AudioIODevice (TestDeviceType::deviceName, type), options (std::move (o)),
          bufferSizes (std::move (sizes)), sampleRates (std::move (rates))
    {
        // An empty list would offer nothing to open, so the size from the options becomes the
        // single choice; the rates below work the same way.
        if (bufferSizes.isEmpty())
            bufferSizes.add (options.blockSize);
        if (sampleRates.isEmpty())
            sampleRates.add (options.sampleRate);
    }
    // Stops the playing thread before the members it uses are destroyed, even if nobody closed the
    // device.
    ~TestDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return sampleRates; }
    juce::Array<int> getAvailableBufferSizes() override { return bufferSizes; }
    int getDefaultBufferSize() override { return options.blockSize; }

    // A size or rate that is not offered is no error: the device keeps its present one and still
    // opens. With 256 and 512 on offer, a request for 1024 leaves the block size as it was, and
    // the getters report what is really used. The empty text returned means success.
    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double rate, int bufferSize) override
    {
        ++deviceOpens;
        if (bufferSizes.contains (bufferSize))
            options.blockSize = bufferSize;
        if (sampleRates.contains (rate))
            options.sampleRate = rate;
        outputChannels = outputs;
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* callback) override
    {
        // A second start keeps the running device and its first callback; a new callback needs a
        // stop in between.
        if (callback == nullptr || fake != nullptr)
            return;
        // The source comes first, because the fake device holds a reference to it. The pointer is
        // published last, so running() hands out only a started device.
        source = std::make_unique<CallbackSource> (*this, *callback);
        fake = std::make_unique<FakeAudioDevice> (*source, options);
        fake->start();
        runningDevice.store (fake.get());
    }
    void stop() override
    {
        if (fake == nullptr)
            return;
        // Takes down in the reverse order of start: the pointer goes first so that nobody picks up
        // a dying device, then the thread stops, and the source is freed only after the device
        // that pulls it.
        runningDevice.store (nullptr);
        fake->stop();
        fake.reset();
        source.reset();
    }
    bool isPlaying() override { return fake != nullptr; }
    juce::String getLastError() override { return {}; }

    int getCurrentBufferSizeSamples() override { return options.blockSize; }
    double getCurrentSampleRate() override { return options.sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputChannels; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    FakeAudioDevice::Options options;
    juce::Array<int> bufferSizes;
    juce::Array<double> sampleRates;
    juce::BigInteger outputChannels;
    bool opened = false;
    std::unique_ptr<CallbackSource> source;
    std::unique_ptr<FakeAudioDevice> fake;
};
} // namespace

//==============================================================================
TestDeviceType::TestDeviceType (FakeAudioDevice::Options o, juce::Array<int> sizes, juce::Array<double> rates,
                                const juce::String& name)
    : juce::AudioIODeviceType (name), options (std::move (o)), bufferSizes (std::move (sizes)),
      sampleRates (std::move (rates))
{}

juce::StringArray TestDeviceType::getDeviceNames (bool wantInputNames) const
{
    // Unplugged, the type still exists but lists no outputs. It has no inputs in either state.
    return wantInputNames || ! devicePlugged.load() ? juce::StringArray() : juce::StringArray (deviceName);
}

int TestDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return device != nullptr && ! asInput && device->getName() == deviceName ? 0 : -1;
}

// An empty name asks for the default, which is the one device here. Each device gets its own copy
// of the options, so the size it is opened with does not change the type's. The caller owns the
// result, null when unplugged or unknown.
juce::AudioIODevice* TestDeviceType::createDevice (const juce::String& outputName, const juce::String&)
{
    return devicePlugged.load() && (outputName.isEmpty() || outputName == deviceName)
               ? new TestDevice (options, bufferSizes, sampleRates, getTypeName())
               : nullptr;
}

FakeAudioDevice* TestDeviceType::running()
{
    return runningDevice.load();
}

std::atomic<int>& TestDeviceType::opens()
{
    return deviceOpens;
}

// Changing the flag affects later listings and openings only. A device already playing goes on,
// and the manager hears of the change only through announceDeviceListChange().
std::atomic<bool>& TestDeviceType::plugged()
{
    return devicePlugged;
}

//==============================================================================
juce::Array<juce::File> DialogAnswers::choose (const juce::String& title)
{
    // The title is recorded before the queue is looked at, so a question that ends as cancelled is
    // counted too. The other three questions do the same.
    asked.add (title);
    if (chooser.empty())
        return {};
    auto answer = chooser.front();
    chooser.pop_front();
    return answer;
}

bool DialogAnswers::confirm (const juce::String& title)
{
    asked.add (title);
    // With no answer left the question counts as declined, so a test must queue a true for each
    // step it wants confirmed.
    if (confirmations.empty())
        return false;
    const bool answer = confirmations.front();
    confirmations.pop_front();
    return answer;
}

juce::String DialogAnswers::ask (const juce::String& title)
{
    asked.add (title);
    if (texts.empty())
        return {};
    auto answer = texts.front();
    texts.pop_front();
    return answer;
}

juce::StringArray DialogAnswers::fill (const juce::String& title)
{
    asked.add (title);
    if (forms.empty())
        return {};
    auto answer = forms.front();
    forms.pop_front();
    return answer;
}

//==============================================================================
MainTestRig::MainTestRig() : MainTestRig (Options {}) {}

MainTestRig::MainTestRig (Options o) : options (std::move (o))
{
    auto folder = dataFolder();
    folder.createDirectory();
    if (options.quietStart)
        writeText (folder.getChildFile ("TAVELIN.settings.json"),
                   "{\"version\": 1, \"scenesNoticeShown\": true, \"quickStartSeen\": true, "
                   "\"updateAutoCheck\": false}");
    // Runs after the quiet settings are written, so a test that writes the same file replaces them
    // entirely; the two are not merged.
    if (options.prepare)
        options.prepare (folder);
    build();
}

MainTestRig::~MainTestRig()
{
    // The component goes before the hooks are reset. They hold copies of this rig's options and
    // would otherwise shape the next component built in the process.
    quit();
    PlayerCore::audioDeviceTypeFactory() = nullptr;
    PlayerCore::soundServerRateSource() = nullptr;
    PlayerCore::soundServerLatencySource() = nullptr;
    PlayerCore::exclusiveDeviceTypeFactory() = nullptr;
    PlayerCore::deviceWatchEnabled() = true;
    devicePlugged.store (true);
}

// Asks the core for the path, so the test's fixtures and the component's files meet in the same
// folder.
juce::File MainTestRig::dataFolder() const
{
    return core::dataFolder();
}

void MainTestRig::build()
{
    // Works on a copy, so a restart begins again from the options the test gave.
    auto deviceOptions = options.device;
    deviceOptions.collect = deviceOptions.collect;
    if (options.realTime)
        deviceOptions.pace = FakeAudioDevice::Pace::realTime;
    else
    {
        deviceOptions.pace = FakeAudioDevice::Pace::asFastAsPossible;
        // At full speed the device could outrun the engine, so each block waits until the engine
        // can render that many frames at once. While no engine is known the answer is no, which
        // also holds back a device started during the component's construction.
        deviceOptions.readyCheck = [] (int frames) {
            auto* engine = rigEngine.load();
            return engine != nullptr && engine->canRenderWithoutWaiting (frames);
        };
        deviceOptions.readyTimeoutMs = 10000;
    }
    // the stand-in device waits for the engine and can be held: the watch would take that for a lost device
    PlayerCore::deviceWatchEnabled() = false;
    // All hooks have to be set before the component is created, as it takes its device types from
    // them. The values are captured by copy and do not depend on the rig's later state.
    PlayerCore::audioDeviceTypeFactory() = [deviceOptions, sizes = options.bufferSizes, rates = options.sampleRates,
                                             name = options.deviceTypeName] {
        return std::make_unique<TestDeviceType> (deviceOptions, sizes, rates,
                                                 name.isEmpty() ? juce::String (TestDeviceType::typeName) : name);
    };
    PlayerCore::soundServerRateSource() = [rate = options.serverRate] { return rate; };
    PlayerCore::soundServerLatencySource() = [latency = options.serverLatency] { return latency; };
    PlayerCore::exclusiveDeviceTypeFactory() = [make = options.exclusiveType]() -> std::unique_ptr<juce::AudioIODeviceType> {
        // An empty function must not be called; null tells the component that there is no
        // exclusive type.
        return make ? make() : nullptr;
    };
    component = std::make_unique<MainComponent>();
    // Can only be stored now, since the engine belongs to the component. From here on the ready
    // check can let blocks through.
    rigEngine.store (&component->core().engine());
}

void MainTestRig::tick (int n)
{
    // Calls the step directly, without the message loop or the clock, so tests can count steps
    // exactly.
    for (int i = 0; i < n; ++i)
        component->timerCallback();
}

bool MainTestRig::pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    // The namespace is needed: a bare pumpUntil would find this method and call itself forever.
    return test::pumpUntil (done, timeoutMs);
}

void MainTestRig::pumpFor (int ms)
{
    test::pumpFor (ms);
}

void MainTestRig::quit()
{
    // Makes a second call harmless, as when a test quits and the destructor does so again.
    // Afterwards the accessors that reach into the component must not be used until a restart.
    if (component == nullptr)
        return;
    component->saveAll();
    // Cleared before the component is deleted, or the ready check could reach into a destroyed
    // engine.
    rigEngine.store (nullptr);
    component.reset();
}

void MainTestRig::restart()
{
    // The folder is not prepared again, so the new component meets exactly what the old one saved.
    // References taken from the rig before this call are no longer valid.
    quit();
    build();
}

void MainTestRig::writeText (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    // Written as UTF-8 without a byte-order mark and with plain newlines on each platform, so
    // fixtures have the same bytes everywhere.
    file.replaceWithText (text, false, false, "\n");
}

} // namespace tavelin::test
