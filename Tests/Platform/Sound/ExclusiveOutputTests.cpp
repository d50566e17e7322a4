// The exclusive output type: no sound card here, so its real path runs on file-writing PCMs of a test
// configuration, whose bytes must be the decoder's integers exactly.
#include "Source/Core/Playback/ExactOutput.h"
#include "Source/Platform/ExclusiveFormat.h"
#include "Source/Platform/ExclusiveOutput.h"
#include "Source/Platform/Linux/AlsaExclusiveHeld.h"
#include "Tests/Support/AlsaTestConfig.h"
#include "Tests/Support/MessagePump.h"
#include "Tests/Support/TestSupport.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdlib>

using tavelin::platform::createExclusiveOutputType;

TEST (ExclusiveOutput, NoSoundCardsListNothingAndOpenFailsCleanly)
{
    auto type = createExclusiveOutputType();
    EXPECT_EQ (type->getTypeName(), "ALSA (exclusive)");
    type->scanForDevices();
    // Skips only if both signs point to hardware: the kernel's list lacks its "no soundcards" text
    // and /dev/snd holds files. A missing list reads as empty text, so /dev/snd then decides
    // alone.
    if (! juce::File ("/proc/asound/cards").loadFileAsString().contains ("no soundcards")
        && juce::File ("/dev/snd").getNumberOfChildFiles (juce::File::findFiles) > 0)
        GTEST_SKIP() << "this machine has sound cards";
    EXPECT_TRUE (type->getDeviceNames().isEmpty());
    EXPECT_EQ (type->getDefaultDeviceIndex (false), -1);

    // createDevice returns an object even for a name that was not listed; the failure shows only
    // in open.
    std::unique_ptr<juce::AudioIODevice> device (type->createDevice ("hw:0", {}));
    ASSERT_NE (device, nullptr);
    // open returns an error text, empty on success. The channel arguments are bit masks: 0 asks
    // for no inputs, 3 for outputs 0 and 1.
    EXPECT_TRUE (device->open (0, 3, 48000.0, 960).isNotEmpty());
    EXPECT_FALSE (device->isOpen());
    device->close();
}

TEST (ExclusiveOutput, FlacComesOutAsTheDecodersIntegers)
{
    if (! tavelin::test::haveTool ("sox") || ! tavelin::test::haveTool ("flac"))
        GTEST_SKIP() << "needs sox and flac";

    struct Case
    {
        int bits;
        snd_pcm_format_t format;
        int bytes;
    };
    // The 24-bit tone runs twice, packed in 3 bytes and in 4-byte containers, because the two
    // layouts need different packing of the same integers.
    for (const Case c : { Case { 16, SND_PCM_FORMAT_S16_LE, 2 }, Case { 24, SND_PCM_FORMAT_S24_3LE, 3 },
                          Case { 24, SND_PCM_FORMAT_S24_LE, 4 } })
    {
        SCOPED_TRACE (snd_pcm_format_name (c.format));
        const auto name = "exclusive_tone_" + juce::String (c.bits);
        const auto flacFile =
            tavelin::test::fixture (name + ".flac",
                                    { "sox", "-n", "-r", "48000", "-b", juce::String (c.bits), "-c", "2", "{out}",
                                      "synth", "0.5", "sine", "997", "sine", "220", "vol", "0.9" });
        // Decoded by the flac tool and not by the reader used for playback, so the expected
        // integers come from an independent decoder. The raw form has no header to skip.
        const auto reference =
            tavelin::test::fixture (name + ".raw",
                                    { "flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little",
                                      "--sign=signed", "-o", "{out}", flacFile.getFullPathName() });
        const auto expected = tavelin::test::readBytes (reference);
        ASSERT_GT (expected.getSize(), 0u);

        const auto folder = tavelin::test::makeTempFolder ("exclusive");
        const auto written = folder.getChildFile ("out.raw");
        const auto config = folder.getChildFile ("asound.conf");
        // The file PCM writes whatever is played to disk and passes it on to a null PCM, so no
        // sound card is involved.
        ASSERT_TRUE (config.replaceWithText ("pcm.tavelin_out { type file slave.pcm { type null } file \""
                                             + written.getFullPathName() + "\" format raw }\n"));
        const tavelin::test::ScopedAlsaConfig scoped (config);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // The source owns the reader (true). Playback pulls from player through exact to file, and
        // they are declared in the opposite order, so each outlives the one that reads from it.
        juce::AudioFormatReaderSource file (formats.createReaderFor (flacFile), true);
        tavelin::core::ExactOutput exact (file);
        exact.setExact (true);
        juce::AudioSourcePlayer player;
        player.setSource (&exact);

        // A list of one format leaves the device nothing else to choose, so the row fixes the
        // layout of the written bytes.
        auto type = tavelin::platform::alsa::createExclusiveOutputTypeFor ({ (int) c.format });
        std::unique_ptr<juce::AudioIODevice> device (type->createDevice ("tavelin_out", {}));
        ASSERT_EQ (device->open (0, 3, 48000.0, 960), "");
        EXPECT_EQ (device->getCurrentBitDepth(), c.bits);
        // Half a second of stereo at 48 kHz is 48000 samples. At 24 bits the reference holds
        // 144000 bytes, while the 4-byte layout must write 192000 before the comparison can start.
        const auto samples = expected.getSize() / (size_t) (c.bits / 8);
        const auto outputBytes = samples * (size_t) c.bytes;

        device->start (&player);
        // At least, not exactly: the device may go on writing blocks after the tone has ended.
        // Only the first samples are compared below.
        EXPECT_TRUE (tavelin::test::pumpUntil ([&] { return written.getSize() >= (int64_t) outputBytes; }, 10000));
        device->stop();
        device->close();
        player.setSource (nullptr);

        // Both sides become plain integers, so samples in 4-byte containers can be compared with
        // the 3-byte reference.
        const auto got = tavelin::test::littleEndianIntegers (tavelin::test::readBytes (written), c.bytes, samples);
        const auto want = tavelin::test::littleEndianIntegers (expected, c.bits / 8, samples);
        ASSERT_EQ (got.size(), want.size());
        size_t firstDifference = 0;
        // Stops at the first mismatch, so a failure reports its position in the interleaved
        // samples instead of thousands of differences.
        while (firstDifference < want.size() && got[firstDifference] == want[firstDifference])
            ++firstDifference;
        EXPECT_EQ (firstDifference, want.size()) << "the samples differ from there on";
    }
}
