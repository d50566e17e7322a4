/*
 * Builds the audio files that the opener's tests and benchmarks read. Most come from command line
 * encoders run through `fixture`, and the lossy ones are encoded from the WAV fixtures here, so a
 * decode can be compared with its source. makeAiff assembles a file byte by byte so that its
 * header can promise more than it holds. The remaining helpers move bytes between files and
 * vectors, read samples, and find the offset between two signals.
 */
#include "OpenerFixtures.h"

#include "Tests/Support/ByteWriting.h"

#include <cmath>
#include <cstring>

namespace tavelin::test
{

juce::File sourceWav()
{
    return fixture (
        "opener/s.wav",
        { "sox", "-n", "-r", "44100", "-c", "1", "-b", "16", "{out}", "synth", "3", "sine", "200-6000", "vol", "0.5" });
}

juce::File sourceWav48()
{
    // The same sweep at Opus's own rate of 48 kHz, so that encoding and decoding need no
    // resampling and the 3 s stay 144000 samples.
    return fixture (
        "opener/s48.wav",
        { "sox", "-n", "-r", "48000", "-c", "1", "-b", "16", "{out}", "synth", "3", "sine", "200-6000", "vol", "0.5" });
}

juce::File lameMp3()
{
    const auto wav = sourceWav().getFullPathName();
    return fixture ("opener/s.mp3", juce::StringArray { "lame", "--quiet", "-b", "320", wav, "{out}" });
}

juce::File opusFile()
{
    const auto wav = sourceWav48().getFullPathName();
    return fixture ("opener/s.opus", juce::StringArray { "opusenc", "--quiet", "--bitrate", "128", wav, "{out}" });
}

juce::File noiseFlac()
{
    return fixture (
        "opener/noise.flac",
        { "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "{out}", "synth", "10", "whitenoise", "vol", "0.5" });
}

std::vector<uint8_t> makeAiff (int channels, uint32_t frames, uint32_t dataBytes, bool withSound,
                               const char* compression)
{
    // COMM holds 2 bytes of channels, 4 of frames, 2 of sample size and 10 of sample rate, 18 in
    // all; AIFC adds a 4-byte compression type.
    const uint32_t commSize = compression != nullptr ? 22 : 18;
    const uint32_t fullData = frames * (uint32_t) channels * 2;
    std::vector<uint8_t> v;
    putText (v, "FORM");
    // Counts the form type (4), the COMM header (8) and body, and for SSND 8 bytes of header plus
    // 8 of offset and block size. It uses `fullData`, not `dataBytes`: 2 channels and 1000000
    // frames declare 4000000 bytes of sound, however few follow.
    put32be (v, 4 + 8 + commSize + (withSound ? 16 + fullData : 0));
    putText (v, compression != nullptr ? "AIFC" : "AIFF");
    putText (v, "COMM");
    put32be (v, commSize);
    put16be (v, (uint32_t) channels);
    put32be (v, frames);
    put16be (v, 16);
    // 44100 as an 80-bit extended number
    const uint8_t rate[10] = { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 };
    v.insert (v.end(), rate, rate + 10);
    if (compression != nullptr)
        putText (v, compression);
    if (withSound)
    {
        putText (v, "SSND");
        put32be (v, 8 + fullData);
        // The offset and block size fields of SSND; zero means the samples follow directly.
        put32be (v, 0);
        put32be (v, 0);
        for (uint32_t i = 0; i < dataBytes; ++i)
            v.push_back ((uint8_t) (i * 7));
    }
    return v;
}

juce::File writeTemp (const juce::String& name, const std::vector<uint8_t>& bytes)
{
    auto file = makeTempFolder ("opener").getChildFile (name);
    writeBytes (file, bytes);
    return file;
}

std::vector<uint8_t> fileBytes (const juce::File& file)
{
    auto block = readBytes (file);
    auto* p = static_cast<const uint8_t*> (block.getData());
    return std::vector<uint8_t> (p, p + block.getSize());
}

std::vector<float> readMono (juce::AudioFormatReader& reader, int64_t start, int64_t count)
{
    // The buffer needs room for all the reader's channels, although just the first is returned.
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) count);
    reader.read (&buffer, 0, (int) count, start, true, true);
    return std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + count);
}

int bestLag (const std::vector<float>& a, const std::vector<float>& b, int range)
{
    int best = 0;
    double bestValue = -1.0e300;
    const auto n = (int) juce::jmin (a.size(), b.size());
    for (int lag = -range; lag <= range; ++lag)
    {
        double sum = 0.0;
        // Staying `range` away from both ends keeps i + lag inside [0, n). The signals must be
        // longer than 2 * range: otherwise the loop never runs, the sums are all 0 and the answer
        // is -range.
        for (int i = range; i < n - range; ++i)
            sum += (double) a[(size_t) i] * b[(size_t) (i + lag)];
        // Strictly greater, so among equal sums the lowest lag wins.
        if (sum > bestValue)
        {
            bestValue = sum;
            best = lag;
        }
    }
    return best;
}

} // namespace tavelin::test
