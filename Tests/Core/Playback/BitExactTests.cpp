// Bit-exact output on the integer formats an exclusive ALSA device opens through the framework.
//
// The framework's ALSA device picks the first of FLOAT, S32_LE, S24_3LE, S24_LE, S16_LE (and the big-endian
// forms) that the device takes, and converts each block with an AudioData::ConverterInstance from native float,
// non-interleaved, to the little-endian interleaved integer type. That conversion goes through Float32's
// getAsInt32 (round (clamped sample x (2^31 - 1))) and then shifts right to the device width. The file side is
// the WAV and FLAC readers: integers left-justified in 32 bits times 1 / 0x7fffffff as a float, which is 2^-31.
// These tests call the same converter types and measure how many samples come back as the file's integers.

#include "Source/Core/Playback/ExactOutput.h"
#include "Tests/Core/Playback/FakeEngine.h"
#include "Tests/Support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

namespace tavelin::core
{
namespace
{

/** One integer format of the device, converted with the framework's own converter types. */
struct DeviceFormat
{
    const char* name;
    int significantBits; ///< the bits that carry the sample
    std::vector<int32_t> (*convert) (const juce::AudioBuffer<float>&);
};

template <typename SampleType>
std::vector<int32_t> throughDeviceConverter (const juce::AudioBuffer<float>& audio, int significantBits)
{
    using namespace juce;
    // the types the ALSA device builds for an interleaved little-endian output
    using Source =
        AudioData::Pointer<AudioData::Float32, AudioData::NativeEndian, AudioData::NonInterleaved, AudioData::Const>;
    using Dest = AudioData::Pointer<SampleType, AudioData::LittleEndian, AudioData::Interleaved, AudioData::NonConst>;

    const int channels = audio.getNumChannels();
    const int frames = audio.getNumSamples();
    const AudioData::ConverterInstance<Source, Dest> converter (1, channels);

    constexpr int bytes = SampleType::bytesPerSample;
    std::vector<uint8_t> scratch ((size_t) (frames * channels * bytes));
    for (int c = 0; c < channels; ++c)
        converter.convertSamples (scratch.data(), c, audio.getReadPointer (c), 0, frames);

    // read the words back as the device would: little-endian, the significant bits sign-extended
    std::vector<int32_t> words ((size_t) frames * (size_t) channels);
    for (size_t i = 0; i < words.size(); ++i)
    {
        uint32_t raw = 0;
        for (int b = 0; b < bytes; ++b)
            raw |= (uint32_t) scratch[i * bytes + (size_t) b] << (8 * b);
        const int unused = 32 - significantBits;
        words[i] = (int32_t) (raw << unused) >> unused;
    }
    return words;
}

const DeviceFormat deviceFormats[] = {
    { "S16_LE", 16,
      [] (const juce::AudioBuffer<float>& a) { return throughDeviceConverter<juce::AudioData::Int16> (a, 16); } },
    { "S24_3LE", 24,
      [] (const juce::AudioBuffer<float>& a) { return throughDeviceConverter<juce::AudioData::Int24> (a, 24); } },
    { "S24_LE", 24,
      [] (const juce::AudioBuffer<float>& a) { return throughDeviceConverter<juce::AudioData::Int24in32> (a, 24); } },
    { "S32_LE", 32,
      [] (const juce::AudioBuffer<float>& a) { return throughDeviceConverter<juce::AudioData::Int32> (a, 32); } },
};

/** A generated file and the integers written into it, interleaved. */
struct IntegerFile
{
    juce::File file;
    int bits = 0;
    std::vector<int32_t> samples;
};

// every 16-bit value on the left, the same descending on the right
std::vector<int32_t> sixteenBitValues()
{
    std::vector<int32_t> v;
    for (int32_t x = -32768; x <= 32767; ++x)
    {
        v.push_back (x);
        v.push_back (-1 - x);
    }
    return v;
}

// the extremes, every value near zero, every value near each power of two (where the float step changes) and a
// spread of others; the right channel holds the same list reversed
std::vector<int32_t> twentyFourBitValues()
{
    constexpr int32_t top = (1 << 23) - 1;
    std::vector<int32_t> list { -top - 1, top, -top, top - 1 };
    for (int32_t x = -70000; x <= 70000; ++x)
        list.push_back (x);
    for (int k = 17; k <= 23; ++k)
        for (int32_t d = -1024; d <= 1024; ++d)
            for (int32_t sign : { 1, -1 })
            {
                const int64_t x = sign * ((int64_t) 1 << k) + d;
                if (x >= -top - 1 && x <= top)
                    list.push_back ((int32_t) x);
            }
    uint32_t state = 12345;
    for (int i = 0; i < 200000; ++i)
    {
        state = state * 1664525u + 1013904223u;
        list.push_back ((int32_t) (state & 0xffffff) - (1 << 23));
    }

    std::vector<int32_t> v;
    for (size_t i = 0; i < list.size(); ++i)
    {
        v.push_back (list[i]);
        v.push_back (list[list.size() - 1 - i]);
    }
    return v;
}

IntegerFile makeFile (const juce::File& folder, int bits, const char* extension)
{
    IntegerFile result;
    result.bits = bits;
    result.samples = bits == 16 ? sixteenBitValues() : twentyFourBitValues();

    std::vector<uint8_t> raw;
    for (auto x : result.samples)
        for (int b = 0; b < bits / 8; ++b)
            raw.push_back ((uint8_t) (((uint32_t) x >> (8 * b)) & 0xff));

    const auto rawFile = folder.getChildFile ("in" + juce::String (bits) + ".raw");
    EXPECT_TRUE (test::writeBytes (rawFile, raw));
    result.file = folder.getChildFile ("fixture" + juce::String (bits) + extension);

    juce::String log;
    // -D: no dither, the integers go in as they are
    const int code =
        test::runTool ({ "sox", "-D", "-t", "raw", "-r", "48000", "-e", "signed-integer", "-b", juce::String (bits),
                         "-c", "2", "-L", rawFile.getFullPathName(), result.file.getFullPathName() },
                       &log);
    EXPECT_EQ (code, 0) << log;
    return result;
}

/** The file read as the player reads it: the framework's reader into floats. */
juce::AudioBuffer<float> readAsFloat (const IntegerFile& f)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f.file));
    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << f.file.getFullPathName();
        return {};
    }

    const int frames = (int) reader->lengthInSamples;
    EXPECT_EQ ((int) reader->bitsPerSample, f.bits);
    EXPECT_EQ ((size_t) frames * 2, f.samples.size());

    // the fixture holds exactly the integers written
    juce::AudioBuffer<int> ints (2, frames);
    reader->read (ints.getArrayOfWritePointers(), 2, 0, frames, false);
    int wrong = 0;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            if (ints.getSample (c, i) != (int) ((uint32_t) f.samples[(size_t) i * 2 + (size_t) c] << (32 - f.bits)))
                ++wrong;
    EXPECT_EQ (wrong, 0) << "the fixture does not hold the integers written";

    juce::AudioBuffer<float> audio (2, frames);
    reader->read (&audio, 0, frames, 0, true, true);
    return audio;
}

void liftAll (juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, ExactOutput::lift (audio.getSample (c, i)));
}

struct Differences
{
    int64_t word = 0; ///< device words that are not the file's integer shifted to the device width
    int64_t top24 = 0; ///< the same in the upper 24 bits only (a 24-bit converter behind a 32-bit word)
    int64_t otherKind = 0; ///< of those, the ones that are not a positive sample above half scale one step low
};

Differences compare (const std::vector<int32_t>& words, const IntegerFile& f, int significantBits)
{
    Differences d;
    const int carried = std::min (significantBits, 24);
    for (size_t i = 0; i < words.size(); ++i)
    {
        const auto x = f.samples[i];
        const auto wanted = (int32_t) ((uint32_t) x << (significantBits - f.bits));
        if (words[i] != wanted)
            ++d.word;

        const auto got = words[i] >> (significantBits - carried);
        const auto want = wanted >> (significantBits - carried);
        if (got != want)
        {
            ++d.top24;
            if (! (x > (1 << (f.bits - 2)) && got == want - 1))
                ++d.otherKind;
        }
    }
    return d;
}

class BitExact : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE (test::haveTool ("sox"));
        const auto folder = test::makeTempFolder ("bitexact");
        files = new std::vector<IntegerFile>();
        for (int bits : { 16, 24 })
            for (const char* extension : { ".wav", ".flac" })
                files->push_back (makeFile (folder, bits, extension));
    }

    static void TearDownTestSuite()
    {
        delete files;
        files = nullptr;
    }

    static std::vector<IntegerFile>* files;
};

std::vector<IntegerFile>* BitExact::files = nullptr;

TEST_F (BitExact, MeasureTheDeviceConversionWithAndWithoutTheLift)
{
    std::ostringstream table;
    table << "file            device   lift  samples  differ  differ(top 24 bits)\n";

    for (const auto& f : *files)
    {
        const auto read = readAsFloat (f);
        ASSERT_EQ ((size_t) read.getNumSamples() * 2, f.samples.size());
        int64_t aboveHalf = 0;
        for (auto x : f.samples)
            aboveHalf += x > (1 << (f.bits - 2)) ? 1 : 0;

        for (bool lifted : { false, true })
        {
            juce::AudioBuffer<float> audio (read);
            if (lifted)
                liftAll (audio);

            for (const auto& format : deviceFormats)
            {
                // a device narrower than the file is never bit-exact
                if (format.significantBits < f.bits)
                    continue;

                const auto d = compare (format.convert (audio), f, format.significantBits);
                table << juce::String (f.file.getFileName()).paddedRight (' ', 16)
                      << juce::String (format.name).paddedRight (' ', 9) << (lifted ? "on    " : "off   ")
                      << f.samples.size() << "  " << d.word << "  " << d.top24 << "\n";

                SCOPED_TRACE (f.file.getFileName() + " " + format.name + (lifted ? " lifted" : " as read"));
                // the lift gives back every integer in the bits the device carries (24 of a 32-bit word);
                // without it positive samples above half scale come out one step low, and nothing else is wrong
                EXPECT_EQ (d.otherKind, 0);
                if (lifted)
                {
                    EXPECT_EQ (d.top24, 0);
                }
                else
                {
                    EXPECT_GT (d.top24, aboveHalf * 99 / 100);
                    EXPECT_LE (d.top24, aboveHalf);
                }
            }
        }
    }

    std::cout << table.str();
    RecordProperty ("measurement", table.str());
}

TEST_F (BitExact, ExactOutputGivesBackEveryIntegerOfTheFile)
{
    for (const auto& f : *files)
    {
        SCOPED_TRACE (f.file.getFileName());
        const auto read = readAsFloat (f);
        ASSERT_GT (read.getNumSamples(), 0);

        // played block by block through the exact source, into a region of a larger device buffer
        test::FakeEngine engine (read);
        ExactOutput output (engine);
        output.setExact (true);
        output.prepareToPlay (441, 48000.0);

        juce::AudioBuffer<float> played (2, read.getNumSamples());
        juce::AudioBuffer<float> device (2, 512);
        for (int done = 0; done < read.getNumSamples();)
        {
            const int n = std::min (441, read.getNumSamples() - done);
            output.getNextAudioBlock ({ &device, 7, n });
            for (int c = 0; c < 2; ++c)
                played.copyFrom (c, done, device, c, 7, n);
            done += n;
        }

        for (const auto& format : deviceFormats)
        {
            if (format.significantBits < f.bits)
                continue;
            SCOPED_TRACE (format.name);
            const auto d = compare (format.convert (played), f, format.significantBits);
            EXPECT_EQ (d.top24, 0);
            if (format.significantBits < 32)
            {
                EXPECT_EQ (d.word, 0);
            }
        }
    }
}

TEST (BitExactConversion, LiftGivesBackEveryIntegerOfEveryWidth)
{
    // every 16- and 24-bit integer, made float as the readers do it, lifted, then through each device converter
    for (int bits : { 16, 24 })
    {
        SCOPED_TRACE (bits);
        const int64_t first = -((int64_t) 1 << (bits - 1));
        const int64_t count = (int64_t) 1 << bits;
        constexpr int chunk = 1 << 20;

        std::vector<int64_t> wrong (std::size (deviceFormats), 0);
        std::vector<int> fixed (chunk);
        for (int64_t start = 0; start < count; start += chunk)
        {
            const int n = (int) std::min<int64_t> (chunk, count - start);
            IntegerFile f;
            f.bits = bits;
            f.samples.resize ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                f.samples[(size_t) i] = (int32_t) (first + start + i);
                fixed[(size_t) i] = (int) ((uint32_t) f.samples[(size_t) i] << (32 - bits));
            }

            juce::AudioBuffer<float> audio (1, n);
            juce::FloatVectorOperations::convertFixedToFloat (audio.getWritePointer (0), fixed.data(),
                                                              1.0f / static_cast<float> (0x7fffffff), n);
            liftAll (audio);

            for (size_t d = 0; d < std::size (deviceFormats); ++d)
                if (deviceFormats[d].significantBits >= bits)
                    wrong[d] += compare (deviceFormats[d].convert (audio), f, deviceFormats[d].significantBits).top24;
        }

        for (size_t d = 0; d < std::size (deviceFormats); ++d)
            EXPECT_EQ (wrong[d], 0) << deviceFormats[d].name;
    }
}

} // namespace
} // namespace tavelin::core
