// Exclusive output in the whole component: a stand-in exclusive type over the test device with a faked format
// check, and the real exclusive type on a file-writing PCM of a test ALSA configuration.
#include "MainTestRig.h"

#include "Tests/Support/AlsaTestConfig.h"

#include "Source/Core/Library/FileHooks.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/Core/Library/NetworkShares.h"
#include "Source/Platform/ExclusiveFormat.h"
#include "Source/Platform/ExclusiveOutput.h"
#include "Source/Platform/Linux/AlsaExclusiveHeld.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

using tavelin::ExclusiveOutput;
using tavelin::platform::ExclusiveFormat;
using tavelin::test::FakeAudioDevice;
using tavelin::test::MainTestRig;
using tavelin::test::TestDeviceType;

namespace
{
constexpr const char* exclusiveType = tavelin::platform::exclusiveOutputTypeName;

/** The exclusive type over another type's devices: it lists what the inner type lists and the extra names, and
    opens nothing while `refuse` is set. */
class ExclusiveStandIn : public juce::AudioIODeviceType
{
public:
    // Static, because the device manager owns the type object and a test has no handle on it. The
    // value outlives a test, so ExclusiveRig clears it on construction.
    static inline std::atomic<bool> refuse { false };
    // The rig does not reset this one: a test that sets it clears it again itself.
    static inline std::atomic<bool> listNothing { false }; ///< as on a PC without a sound card

    explicit ExclusiveStandIn (std::unique_ptr<juce::AudioIODeviceType> innerType, juce::StringArray extraNames = {})
        : juce::AudioIODeviceType (exclusiveType), inner (std::move (innerType)), extra (std::move (extraNames))
    {}

    void scanForDevices() override { inner->scanForDevices(); }
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        if (listNothing.load())
            return {};
        // The extra names go behind the inner ones, and only for outputs, so the inner type's
        // indices stay valid.
        auto names = inner->getDeviceNames (wantInputNames);
        if (! wantInputNames)
            names.addArray (extra);
        return names;
    }
    // Taken from this type's own list, so listNothing also turns the default into -1, which means
    // no device.
    int getDefaultDeviceIndex (bool forInput) const override { return getDeviceNames (forInput).isEmpty() ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device == nullptr ? -1 : getDeviceNames (asInput).indexOf (device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& output, const juce::String& input) override
    {
        // A null device is how a type reports that it could not create one. Otherwise the caller
        // owns the result.
        return refuse.load() ? nullptr : inner->createDevice (output, input);
    }

private:
    std::unique_ptr<juce::AudioIODeviceType> inner;
    juce::StringArray extra;
};

// Makes a stereo file with a different tone per channel, 997 Hz and 220 Hz, so swapped or merged
// channels would not match. The volume of 0.9 keeps the peaks below full scale, and -R makes sox
// give the same samples on each run.
juce::File flac (const juce::String& name, int bits, int rate, double seconds = 0.5)
{
    return tavelin::test::fixture ("exclusive/" + name + ".flac",
                                   { "sox", "-R", "-n", "-r", juce::String (rate), "-b", juce::String (bits), "-c", "2",
                                     "{out}", "synth", juce::String (seconds), "sine", "997", "sine", "220", "vol",
                                     "0.9" });
}

/** Full volume and no normalisation: nothing between file and device. */
void transparentStart (MainTestRig::Options& options)
{
    options.quietStart = false;
    // The earlier hook is captured by value before the member is overwritten and runs after the
    // settings are written, so a test's own prepare step can still replace the file.
    options.prepare = [before = options.prepare] (const juce::File& folder) {
        MainTestRig::writeText (folder.getChildFile ("TAVELIN.settings.json"),
                                "{\"version\": 1, \"scenesNoticeShown\": true, \"quickStartSeen\": true, "
                                "\"updateAutoCheck\": false, \"volume\": 1.0, \"normalise\": 0}");
        if (before)
            before (folder);
    };
}

/** The rig with the stand-in exclusive type (the device at 48 kHz, offering `rates`) and a check that answers
    `answer` for every rate. */
struct ExclusiveRig
{
    // The options are built in a lambda called on the spot, because the rig needs them complete in
    // its own constructor. The rates are copied into the type factory, which therefore does not
    // depend on the constructor's parameter.
    explicit ExclusiveRig (juce::Array<double> rates = { 44100.0, 48000.0, 96000.0 })
        : rig ([&] {
            MainTestRig::Options options;
            options.realTime = true;
            options.sampleRates = rates;
            transparentStart (options);
            options.exclusiveType = [rates] {
                FakeAudioDevice::Options device;
                device.pace = FakeAudioDevice::Pace::realTime;
                return std::make_unique<ExclusiveStandIn> (
                    std::make_unique<TestDeviceType> (device, juce::Array<int>(), rates, exclusiveType));
            };
            return options;
        }())
    {
        ExclusiveStandIn::refuse = false;
        // Notes each question as name and whole rate, such as "Test output 44100", and reads the
        // answer at the time of the call, so a test can change it between two switches.
        rig.exclusive().check = [this] (const juce::String& name, double rate) {
            asked.add (name + " " + juce::String ((int) rate));
            return answer;
        };
        // Boxes are only recorded as "title: message"; their result callback is dropped, so no box
        // is ever answered.
        rig.dialogs().showBox = [this] (const juce::MessageBoxOptions& o, std::function<void (int)>) {
            boxes.add (o.getTitle() + ": " + o.getMessage());
        };
    }

    juce::AudioIODevice* device() { return rig.core().deviceManager().getCurrentAudioDevice(); }
    double deviceRate() { return device() != nullptr ? device()->getCurrentSampleRate() : 0.0; }
    bool plate() { return rig.transport().isBitPerfect(); }
    bool exact() { return rig.core().exactOutput()->isExact(); }

    /** Plays the files from the first and waits for the first to be heard. */
    void play (const juce::Array<juce::File>& files)
    {
        auto& main = rig.main();
        // New entries are appended, so the old size is the index of the first file just opened.
        // The size check guards that index. A failed ASSERT leaves only this helper, not the
        // calling test.
        const int before = main.core().queue().entries.size();
        main.openFiles (files, true);
        ASSERT_GT (main.core().queue().entries.size(), before);
        first = main.core().queue().entries[before].id;
        ASSERT_TRUE (rig.pumpUntil ([&] { return main.core().engine().currentEntry() == first; }, 10000));
        // The plate is brought up to date by the timer, so one tick follows the start before a
        // test looks at it.
        rig.tick();
    }

    // In order: 0 for accepted, the bits used, the bytes per sample, and whether the samples are
    // floats. The default is 24 bits in 4 bytes.
    ExclusiveFormat answer { 0, 24, 4, false };
    int64_t first = 0;
    juce::StringArray asked;
    juce::StringArray boxes;
    // Declared last and so destroyed first: its hooks capture this object and write to asked and
    // boxes, which must still exist while the rig shuts down.
    MainTestRig rig;
};

/** The ALSA devices, answering for one sample format only (the file PCM takes every format). */
class OneFormatDevices : public tavelin::platform::ExclusiveDevices
{
public:
    explicit OneFormatDevices (int alsaFormat) : format (alsaFormat) {}

    juce::StringArray playbackNames() override { return alsa->playbackNames(); }
    // Opens the real device and wraps it, so a format passes only if it is the chosen one and the
    // device takes it too. A device that does not open stays null and is not wrapped.
    std::unique_ptr<tavelin::platform::ExclusiveProbe> open (const juce::String& name) override
    {
        struct Probe : tavelin::platform::ExclusiveProbe
        {
            Probe (std::unique_ptr<tavelin::platform::ExclusiveProbe> p, int f) : real (std::move (p)), only (f) {}
            bool accepts (int f, unsigned int rate) override { return f == only && real->accepts (f, rate); }
            std::unique_ptr<tavelin::platform::ExclusiveProbe> real;
            int only;
        };
        auto real = alsa->open (name);
        return real != nullptr ? std::make_unique<Probe> (std::move (real), format) : nullptr;
    }

private:
    std::unique_ptr<tavelin::platform::ExclusiveDevices> alsa = tavelin::platform::createAlsaExclusiveDevices();
    int format;
};

/** Whether `want`, from its first sample that is not 0 on, stands whole in `got`; else where the longest match
    ends, for the message. */
testing::AssertionResult containsRun (const std::vector<int>& got, const std::vector<int>& want)
{
    // Leading zeros of the reference are skipped, since the output may begin with any amount of
    // silence. With want {0, 0, 5, 6} and got {0, 5, 6, 9}, lead is 2 and the run found at index 1
    // reaches the end of want, which is a success.
    size_t lead = 0;
    while (lead < want.size() && want[lead] == 0)
        ++lead;
    // With nothing left to compare, every output would count as a match, so a silent reference is
    // a failure.
    if (lead == want.size())
        return testing::AssertionFailure() << "the reference is silent";
    size_t best = 0, bestStart = 0;
    // Each position of the output is tried as the start, and the run must be unbroken: one lost,
    // added or altered sample inside it fails the match.
    for (size_t start = 0; start < got.size(); ++start)
    {
        size_t n = 0;
        while (lead + n < want.size() && start + n < got.size() && got[start + n] == want[lead + n])
            ++n;
        if (lead + n == want.size())
            return testing::AssertionSuccess();
        if (n > best)
            best = n, bestStart = start;
    }
    auto failure = testing::AssertionFailure()
        << "at most " << best << " of " << want.size() - lead << " samples in a row";
    // Names the first differing pair, unless the output itself ended there. For want {5, 6} and
    // got {5, 7} the message says 1 of 2, then 7 for 6. The index into want is in range, because a
    // complete run has already returned.
    if (best > 0 && bestStart + best < got.size())
        failure << "; then " << got[bestStart + best] << " for " << want[lead + best];
    return failure;
}
} // namespace

TEST (MainExclusive, TheBitPerfectCheckFollowsFileDeviceAndOutputStage)
{
    // The 24-bit file lasts 4 s because the second half of the test applies and undoes five
    // changes during one play, and without a track there is no plate.
    const auto f16 = flac ("b16", 16, 48000), f24 = flac ("b24", 24, 48000, 4.0);
    struct Case
    {
        const char* name;
        juce::File file;
        ExclusiveFormat accepted;
        bool bitPerfect;
    };
    // The plate needs integer samples of at most 24 bits that are no narrower than the file: 16
    // bits suit the 16-bit file but not the 24-bit one, while 3 or 4 bytes of storage make no
    // difference.
    const Case cases[] = {
        { "24 bits in 4 bytes, a 24-bit file", f24, { 0, 24, 4, false }, true },
        { "32 bits in 4 bytes: above 24 bits", f24, { 0, 32, 4, false }, false },
        { "16 bits in 4 bytes, a 16-bit file", f16, { 0, 16, 4, false }, true },
        { "16 bits in 4 bytes, a 24-bit file", f24, { 0, 16, 4, false }, false },
        { "24 bits in 3 bytes", f24, { 0, 24, 3, false }, true },
        { "float", f24, { 0, 32, 4, true }, false },
        { "refused", f24, { 1, 0, 0, false }, false },
    };
    ExclusiveRig x;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Set before the mode is switched on, so the check answers with this case's format from
        // the first question.
        x.answer = c.accepted;
        x.rig.main().setExclusiveMode (true);
        ASSERT_TRUE (x.rig.main().isExclusiveActive());
        x.play ({ c.file });
        EXPECT_TRUE (x.rig.pumpUntil ([&] { return x.plate() == c.bitPerfect; }, 3000));
        EXPECT_EQ (x.exact(), c.bitPerfect);
        auto& engine = x.rig.main().core().engine();
        engine.stop();
        // Entry 0 means that nothing is loaded. The stop takes effect through the engine, so it is
        // waited for before the tick that clears the plate.
        EXPECT_TRUE (x.rig.pumpUntil ([&] { return engine.currentEntry() == 0; }, 3000));
        x.rig.tick();
        EXPECT_FALSE (x.plate()) << "no track, no plate";
        // Each case leaves exclusive mode, so the next one enters it afresh with its own answer.
        x.rig.main().setExclusiveMode (false);
    }

    // anything between file and device clears the plate at the next tick
    x.answer = { 0, 24, 4, false };
    x.rig.main().setExclusiveMode (true);
    x.play ({ f24 });
    ASSERT_TRUE (x.rig.pumpUntil ([&] { return x.plate(); }, 3000));
    auto& engine = x.rig.main().core().engine();
    auto& stage = engine.getOutputStage();
    // The gain belongs to an entry, not to the stage, so the entry's key is taken while it plays.
    const auto key = engine.currentEntry();
    struct Change
    {
        const char* name;
        std::function<void()> apply, undo;
    };
    const Change changes[] = {
        { "equalizer", [&] { stage.setEqEnabled (true); }, [&] { stage.setEqEnabled (false); } },
        { "crossfeed", [&] { stage.crossfeed.mode.exchange (1); }, [&] { stage.crossfeed.mode.exchange (0); } },
        { "volume below 1", [&] { stage.setVolume (0.9f, false); }, [&] { stage.setVolume (1.0f, false); } },
        { "dither", [&] { stage.setDitherBits (16); }, [&] { stage.setDitherBits (0); } },
        { "a gain", [&] { engine.setTrackGain (key, -3.0f); }, [&] { engine.setTrackGain (key, 0.0f); } },
    };
    // Each change is undone and the plate must return before the next one, so a plate that is
    // missing can be put down to a single cause.
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        change.apply();
        // the gain reaches the stage with the next audio block
        x.rig.pumpUntil ([&] { return ! stage.isBitTransparent(); }, 2000);
        x.rig.tick();
        EXPECT_FALSE (x.plate());
        EXPECT_FALSE (x.exact());
        change.undo();
        x.rig.pumpUntil ([&] { return stage.isBitTransparent(); }, 2000);
        x.rig.tick();
        EXPECT_TRUE (x.plate());
    }
}

TEST (MainExclusive, FilesOfARateTheDeviceDoesNotListAreNeverBitPerfect)
{
    // The list leaves out 44100, the rate of the second file, although the format check would
    // accept it.
    ExclusiveRig x ({ 48000.0, 96000.0 });
    x.rig.main().setExclusiveMode (true);
    ASSERT_TRUE (x.rig.main().isExclusiveActive());
    const auto a = flac ("r48", 24, 48000, 1.0), b = flac ("r44", 24, 44100, 1.0);
    x.play ({ a, b });
    auto& main = x.rig.main();
    EXPECT_TRUE (x.rig.pumpUntil ([&] { return x.plate(); }, 3000));
    const auto second = main.core().queue().entries.getLast().id;
    // Key 0 means that no entry waits for a device change, so the second file is joined on
    // directly.
    EXPECT_EQ (x.rig.playback().playState().pending.nextEntryKey, 0) << "a rate the device does not list stays gapless";
    ASSERT_TRUE (x.rig.pumpUntil ([&] { return main.core().engine().currentEntry() == second; }, 10000));
    x.rig.tick();
    EXPECT_EQ (x.deviceRate(), 48000.0) << "the device stays where it is; the engine converts";
    EXPECT_FALSE (x.plate());
}

TEST (MainExclusive, ARateChangeEndsTheJoinAndTheNextEntryStartsAtItsRate)
{
    // The default rates include both 48000 and 44100, so here the device can follow the files.
    ExclusiveRig x;
    auto& main = x.rig.main();
    main.setExclusiveMode (true);
    const auto a = flac ("j48", 16, 48000, 0.5), b = flac ("j44", 16, 44100, 0.5);
    x.play ({ a, b });
    const auto second = main.core().queue().entries.getLast().id;
    // The opposite of the case above: the second entry is held as pending, because the device has
    // to be reopened at 44100 before it can start.
    EXPECT_EQ (x.rig.playback().playState().pending.nextEntryKey, second);
    ASSERT_TRUE (x.rig.pumpUntil ([&] { return main.core().engine().currentEntry() == second; }, 10000));
    EXPECT_EQ (x.deviceRate(), 44100.0);
    EXPECT_TRUE (main.isExclusiveActive());
    EXPECT_TRUE (x.rig.pumpUntil ([&] { return x.plate(); }, 3000)) << "bit-perfect at the new rate";

    // a radio entry never moves the device
    tavelin::core::QueueEntry radio;
    radio.link = "http://127.0.0.1:9/stream";
    radio.id = 77;
    // Rate 0 stands for no rate to follow. The link is answered without any stream behind it.
    EXPECT_EQ (main.fileSampleRate (radio), 0.0);
}

TEST (MainExclusive, SwitchingOnAndOffAndTheDevicesAnswers)
{
    ExclusiveRig x;
    auto& main = x.rig.main();
    ASSERT_EQ (x.deviceRate(), 48000.0);

    // no track: the exclusive device opens at the present rate, after every standard rate was asked
    main.setExclusiveMode (true);
    EXPECT_TRUE (main.isExclusiveActive()) << x.boxes.joinIntoString ("\n");
    EXPECT_TRUE (main.core().settings().exclusiveMode);
    EXPECT_EQ (x.deviceRate(), 48000.0);
    // The comparison covers order and number: eight rates, each asked once, although the device
    // type lists only three. The check is therefore not limited to the listed rates.
    EXPECT_EQ (
        x.asked,
        juce::StringArray ({ "Test output 44100", "Test output 48000", "Test output 88200", "Test output 96000",
                             "Test output 176400", "Test output 192000", "Test output 352800", "Test output 384000" }));
    EXPECT_TRUE (x.rig.main().isSavePending());

    main.setExclusiveMode (false);
    EXPECT_FALSE (main.isExclusiveActive());
    EXPECT_FALSE (main.core().settings().exclusiveMode);
    EXPECT_EQ (main.core().deviceManager().getCurrentAudioDeviceType(), TestDeviceType::typeName);
    ASSERT_NE (x.device(), nullptr);

    // a device that refuses: shared mode again, with the message
    ExclusiveStandIn::refuse = true;
    main.setExclusiveMode (true);
    EXPECT_FALSE (main.isExclusiveActive());
    EXPECT_FALSE (main.core().settings().exclusiveMode);
    EXPECT_EQ (main.core().deviceManager().getCurrentAudioDeviceType(), TestDeviceType::typeName);
    EXPECT_NE (x.device(), nullptr) << "the shared device plays";
    // The count is for the whole test so far, so it also shows that switching on and off
    // successfully brought up no box.
    ASSERT_EQ (x.boxes.size(), 1);
    // Only the text around the brackets is compared, which leaves the reason between them free.
    EXPECT_TRUE (
        x.boxes[0].startsWith ("Exclusive mode (bit-perfect): The audio device did not open in exclusive mode ("));
    EXPECT_TRUE (x.boxes[0].endsWith ("). TAVELIN plays in shared mode.")) << x.boxes[0];
    ExclusiveStandIn::refuse = false;

    // the gear item shows the state and switches it
    const auto gearItem = [&] {
        // The menu is built anew on each call, because a menu already built keeps the tick it was
        // made with. If the item is missing, an empty one comes back, whose null action fails the
        // assertion below.
        const auto menu = main.buildMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "Exclusive mode (bit-perfect)")
                return it.getItem();
        return juce::PopupMenu::Item();
    };
    auto item = gearItem();
    ASSERT_TRUE (item.action != nullptr);
    EXPECT_FALSE (item.isTicked);
    item.action();
    EXPECT_TRUE (main.isExclusiveActive());
    EXPECT_TRUE (gearItem().isTicked);
    gearItem().action();
    EXPECT_FALSE (main.isExclusiveActive());
}

TEST (MainExclusive, TheFallBackMessageIsInTheUsersLanguage)
{
    ExclusiveRig x;
    auto& main = x.rig.main();
    tavelin::setLanguage ("ru");
    const auto expected = tavelin::translateWith (
        "The audio device did not open in exclusive mode ({reason}). TAVELIN plays in shared mode.",
        { { "reason", tavelin::translate ("no answer from the device") } });
    // Without loaded translations the expected text would be the English one and the comparison
    // below would pass while proving nothing.
    ASSERT_NE (expected.substring (0, 5), "The a") << "no Russian texts";
    const struct
    {
        const char* what;
        // A reference to the static switch, so that one loop can drive both kinds of failure.
        std::atomic<bool>& flag;
    } cases[] = {
        { "no device of the exclusive kind", ExclusiveStandIn::listNothing },
        { "a device that does not open", ExclusiveStandIn::refuse },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        x.boxes.clear();
        c.flag = true;
        main.setExclusiveMode (true);
        // Cleared before any check, so that a failed assertion, which leaves the test at once,
        // does not pass the failure on to later tests.
        c.flag = false;
        EXPECT_FALSE (main.isExclusiveActive());
        EXPECT_NE (x.device(), nullptr) << "the shared device plays";
        ASSERT_EQ (x.boxes.size(), 1);
        // Title, sentence and the reason filled into it must all be translated. Both failures give
        // the same reason.
        EXPECT_EQ (x.boxes[0], tavelin::translate ("Exclusive mode (bit-perfect)") + ": " + expected);
    }
    tavelin::setLanguage ("en");
}

TEST (MainExclusive, TheTypeChosenInTheAudioSettingsIsTheSavedChoice)
{
    ExclusiveRig x;
    auto& main = x.rig.main();
    auto& devices = main.core().deviceManager();
    const auto settingsFile = x.rig.dataFolder().getChildFile ("TAVELIN.settings.json");
    const auto choose = [&] (const juce::String& type) {
        // as the device selector does it
        devices.setCurrentAudioDeviceType (type, true);
        const bool on = type == exclusiveType;
        // The device manager reports a change through a message, so the setting follows only once
        // the loop has been pumped.
        EXPECT_TRUE (x.rig.pumpUntil ([&] { return main.core().settings().exclusiveMode == on; }, 3000));
        EXPECT_TRUE (main.isSavePending());
        // Saving is delayed by a number of ticks; one more than that makes sure the files are
        // written before they are read.
        x.rig.tick (tavelin::MainComponent::saveDelayTicks + 1);
    };
    choose (exclusiveType);
    EXPECT_TRUE (main.isExclusiveActive());
    EXPECT_TRUE (main.core().settings().exclusiveMode);
    EXPECT_TRUE (settingsFile.loadFileAsString().contains ("\"exclusiveMode\": true"));
    EXPECT_TRUE (x.rig.dataFolder().getChildFile ("AudioDevice.xml").loadFileAsString().contains (exclusiveType));

    // Choosing the shared type must write false over the earlier true, since the setting follows
    // the selected type in both directions.
    choose (TestDeviceType::typeName);
    EXPECT_FALSE (main.core().settings().exclusiveMode);
    EXPECT_TRUE (settingsFile.loadFileAsString().contains ("\"exclusiveMode\": false"));
}

TEST (MainExclusive, AnUnpluggedDevicePausesOnlyWhilePlaying)
{
    for (const bool playing : { true, false })
    {
        SCOPED_TRACE (playing ? "playing" : "paused");
        ExclusiveRig x;
        auto& main = x.rig.main();
        // At 4 s the file is still running when the device disappears, so the pause cannot be
        // mistaken for its end.
        x.play ({ flac ("unplug", 16, 48000, 4.0) });
        if (! playing)
            main.togglePlayPause();
        ASSERT_EQ (main.core().engine().isPlaying(), playing);
        // The device must have been seen first: the wait below looks for this name turning empty.
        ASSERT_EQ (x.rig.exclusive().lastSeenDevice(), TestDeviceType::deviceName);

        TestDeviceType::plugged() = false;
        for (auto* type : main.core().deviceManager().getAvailableDeviceTypes())
            if (auto* test = dynamic_cast<TestDeviceType*> (type))
                test->announceDeviceListChange();
        EXPECT_TRUE (x.rig.pumpUntil ([&] { return x.rig.exclusive().lastSeenDevice().isEmpty(); }, 3000));
        EXPECT_FALSE (main.core().engine().isPlaying());
        EXPECT_EQ (x.rig.transport().playButton.icon, 0);
        EXPECT_NE (main.core().engine().currentEntry(), 0) << "paused, not stopped";
        // The plug state is static and the rig does not reset it, so it is restored for the next
        // round and for later tests.
        TestDeviceType::plugged() = true;
    }
}

TEST (MainExclusive, AFileOnAShareThatDoesNotAnswerHasRateZeroWithinTheLimit)
{
    const auto folder = tavelin::test::makeTempFolder ("exclusive_share");
    const auto onShare = folder.getChildFile ("share.flac");
    ASSERT_TRUE (flac ("share", 16, 44100).copyFileTo (onShare));

    ExclusiveRig x;
    const auto saved = tavelin::core::networkPathHook;
    // Makes paths under the temporary folder count as a network share. The hook is global, so the
    // former one is kept and put back at the end.
    tavelin::core::networkPathHook = [folder] (const juce::String& path) {
        return path.startsWith (folder.getFullPathName());
    };
    auto& out = x.rig.exclusive();
    // A limit of 300 ms keeps the test short; the bound of 2000 ms below leaves room for a loaded
    // machine.
    out.shareLimitMs = 300;
    // a share that hangs until the test lets it go
    struct Gate
    {
        std::mutex lock;
        std::condition_variable released;
        bool open = false;
    };
    // Shared, because the reader may still be waiting when fileSampleRate has given up and
    // returned. Its copy keeps the mutex and the condition alive for as long as it needs them.
    auto gate = std::make_shared<Gate>();
    out.shareRateReader = [gate] (const juce::File&) {
        std::unique_lock<std::mutex> hold (gate->lock);
        // The predicate covers both a wake-up without a reason and a gate opened before the wait
        // began.
        gate->released.wait (hold, [&] { return gate->open; });
        return 44100.0;
    };

    tavelin::core::QueueEntry entry;
    entry.path = onShare;
    entry.id = 5;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (x.rig.main().fileSampleRate (entry), 0.0);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0);
    {
        // The flag changes under the lock, so a reader between its check and its wait cannot miss
        // the notification.
        const std::lock_guard<std::mutex> hold (gate->lock);
        gate->open = true;
    }
    gate->released.notify_all();

    // a share that answers gives the file's rate, learned once
    out.shareRateReader = nullptr;
    // The same entry gave 0 a moment ago, so a timeout must not be remembered as the file's rate.
    EXPECT_EQ (x.rig.main().fileSampleRate (entry), 44100.0);
    // With the file gone, the next answer can only come from what was learned before.
    EXPECT_TRUE (onShare.deleteFile());
    EXPECT_EQ (x.rig.main().fileSampleRate (entry), 44100.0);
    tavelin::core::networkPathHook = saved;
}

TEST (MainExclusive, AFreshDataFolderOpensTheDeviceOnceAtTheServersRate)
{
    MainTestRig::Options options;
    // The device starts from 44100 while the server runs at 48000, so the rate found below shows
    // which of the two was followed.
    options.bufferSizes = { 256, 512, 1024, 2048, 2560, 4096 };
    options.sampleRates = { 44100.0, 48000.0 };
    options.device.sampleRate = 44100.0;
    options.serverRate = 48000.0;
    // The counter of opens is static, so what earlier tests left in it is cleared while the rig is
    // being prepared.
    options.prepare = [] (const juce::File&) { TestDeviceType::opens() = 0; };
    MainTestRig rig (options);
    auto* device = rig.core().deviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (TestDeviceType::opens().load(), 1);
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    // 48000 / 50 is 960 samples, or 20 ms. Of the sizes offered, 1024 is the smallest that meets
    // it; 256 and 512 are too short.
    EXPECT_GE (device->getCurrentBufferSizeSamples(), 48000 / 50);
}

// Plays two files through the real exclusive type into a raw file and looks there for the exact
// integers that the flac tool decodes, so any change to a sample between file and device shows.
TEST (MainExclusive, TheRealTypeOnAFilePcmPlaysTheDecodersIntegers)
{
    if (! tavelin::test::haveTool ("sox") || ! tavelin::test::haveTool ("flac"))
        GTEST_SKIP() << "needs sox and flac";
    const auto folder = tavelin::test::makeTempFolder ("exclusive_real");
    const auto written = folder.getChildFile ("out.raw");
    const auto config = folder.getChildFile ("asound.conf");
    // the hint lists it among the devices the format check can name
    ASSERT_TRUE (config.replaceWithText ("pcm.tavelin_out { type file slave.pcm { type null } file \""
                                         + written.getFullPathName()
                                         + "\" format raw hint { show on description \"Test file\" } }\n"));
    // Puts the test configuration in force for this scope; it is set up before the rig, whose
    // device types look up their devices through ALSA.
    const tavelin::test::ScopedAlsaConfig scoped (config);

    // the engine ramps a start in over 8 ms: the files begin with 50 ms of silence, which the ramp leaves as it is
    const auto padded = [] (const juce::String& name, int bits) {
        return tavelin::test::fixture ("exclusive/" + name + ".flac",
                                       { "sox",  "-R",  "-n",    "-r",    "48000", "-b",   juce::String (bits),
                                         "-c",   "2",   "{out}", "synth", "0.5",   "sine", "997",
                                         "sine", "220", "vol",   "0.9",   "pad",   "0.05", "0" });
    };
    const auto f16 = padded ("lead16", 16), f24 = padded ("lead24", 24);
    // The reference comes from a separate decoder as raw signed little-endian samples with the
    // channels interleaved, the same layout as the PCM's output. A sample takes bits / 8 bytes, so
    // 2 or 3.
    const auto decoded = [] (const juce::File& file, int bits) {
        const auto raw = tavelin::test::fixture ("exclusive/" + file.getFileNameWithoutExtension() + ".raw",
                                                 { "flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little",
                                                   "--sign=signed", "-o", "{out}", file.getFullPathName() });
        return tavelin::test::littleEndianIntegers (tavelin::test::readBytes (raw), bits / 8);
    };
    auto want16 = decoded (f16, 16);
    // Multiplying by 256 is a shift by 8 bits: 1 becomes 256 and -32768 becomes -8388608, the
    // lowest 24-bit value.
    for (auto& v : want16)
        v *= 256; // 16 bits come out in the top of the device's 24
    const auto want24 = decoded (f24, 24);

    MainTestRig::Options options;
    options.realTime = true;
    transparentStart (options);
    options.exclusiveType = [] {
        return std::make_unique<ExclusiveStandIn> (
            tavelin::platform::alsa::createExclusiveOutputTypeFor ({ (int) SND_PCM_FORMAT_S24_3LE }),
            juce::StringArray ("tavelin_out"));
    };
    MainTestRig rig (options);
    auto& main = rig.main();
    // The check is held to the same format as the device type, so its answer describes what is
    // really written. The hook shares ownership, as it is called long after this line.
    auto devices = std::make_shared<OneFormatDevices> ((int) SND_PCM_FORMAT_S24_3LE);
    rig.exclusive().check = [devices] (const juce::String& name, double rate) {
        return tavelin::platform::exclusiveModeCheck (*devices, name, rate);
    };

    // the device chosen in the audio settings
    auto& manager = main.core().deviceManager();
    manager.setCurrentAudioDeviceType (exclusiveType, true);
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = "tavelin_out";
    // An empty string means that the setup was accepted; otherwise it holds the error text.
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
    ASSERT_TRUE (rig.pumpUntil ([&] { return main.core().settings().exclusiveMode; }, 3000));
    ASSERT_TRUE (main.isExclusiveActive());
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "tavelin_out");

    // the exact flag follows the timer: what the device takes before the first tick of a session plays unlifted,
    // so the files checked join the queue behind a first one once the flag is set. The file PCM's null slave takes
    // sound as fast as the engine gives it, some twenty times the real pace, and on a loaded machine the first tick
    // came after the engine had rendered 13 s: the first file lasts 30 s, about 1.5 s at that pace.
    const auto leadIn = tavelin::test::fixture ("exclusive/lead_in24_30s.flac",
                                                { "sox", "-R", "-n", "-r", "48000", "-b", "24", "-c", "2", "{out}",
                                                  "synth", "30", "sine", "440", "vol", "0.5" });
    main.openFiles ({ leadIn }, true);
    ASSERT_TRUE (rig.pumpUntil (
        [&] {
            const auto* exact = main.core().exactOutput();
            return exact != nullptr && exact->isExact();
        },
        10000))
        << "the exact flag while the first file plays";
    ASSERT_GT (main.core().engine().currentEntry(), 0) << "the first file still plays";
    main.openFiles ({ f16, f24 }, false);
    bool plateSeen = false, lastReached = false;
    int plateDrops = 0;
    const auto last = main.core().queue().entries.getLast().id;
    ASSERT_TRUE (rig.pumpUntil (
        [&] {
            // files that are all bit-perfect keep the plate across their joins
            plateDrops += plateSeen && ! rig.transport().isBitPerfect() ? 1 : 0;
            // Updated after the drop has been counted, so the time before the plate first appears
            // does not count as a drop.
            plateSeen = plateSeen || rig.transport().isBitPerfect();
            // at this pace the last file's final tenth of a second lasts a few milliseconds: once it has begun, its
            // end counts too. Entry and place come from one snapshot: the rendered entry turns to the last file
            // while the place heard is still near the end of the one before it
            const auto heard = main.core().engine().snapshot();
            const bool onLast = heard.entryKey == last;
            lastReached = lastReached || onLast;
            // The checked files last 0.55 s, 0.05 s of silence and 0.5 s of tone, so 0.45 s is the
            // start of the last tenth. Having left the last entry again after reaching it counts
            // as well.
            return lastReached && (! onLast || heard.positionSeconds > 0.45);
        },
        30000));
    EXPECT_TRUE (plateSeen);
    EXPECT_EQ (plateDrops, 0);
    EXPECT_TRUE (rig.transport().isBitPerfect());
    const auto end = written.getSize();
    // Two channels of 3 bytes make 6 bytes a frame, so 48000 * 6 / 2 is 144000 bytes, half a
    // second. Waiting for that much more output carries the end of the last file through the
    // buffers and into the file.
    ASSERT_TRUE (rig.pumpUntil ([&] { return written.getSize() > end + 48000 * 6 / 2; }, 5000));
    // Leaves the file PCM before its output is read, so the file is no longer growing under the
    // comparison.
    main.setExclusiveMode (false);

    const auto got = tavelin::test::littleEndianIntegers (tavelin::test::readBytes (written), 3);
    EXPECT_TRUE (containsRun (got, want16)) << "the 16-bit file";
    EXPECT_TRUE (containsRun (got, want24)) << "the 24-bit file";
}

// A half goes to the even neighbour. 44100.5 is the telling case: rounding halves up would give
// 44101, while 44101.5 gives 44102 under either rule.
TEST (MainExclusive, TheDeviceMapsRoundRatesHalfToEven)
{
    const std::pair<double, int64_t> cases[] = {
        { 44100.0, 44100 }, { 44100.4, 44100 }, { 44100.5, 44100 }, { 44101.5, 44102 }, { 47999.6, 48000 },
    };
    for (const auto& [rate, key] : cases)
        EXPECT_EQ (ExclusiveOutput::rateKey (rate), key) << rate;
}
