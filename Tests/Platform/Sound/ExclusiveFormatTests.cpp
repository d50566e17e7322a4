// Which format a device takes when opened directly: fake devices for the table, ALSA's null PCM for the real path.
#include "Source/Platform/ExclusiveFormat.h"
#include "Source/Platform/Linux/AlsaExclusiveHeld.h"
#include "Tests/Support/TestSupport.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using tavelin::platform::ExclusiveDevices;
using tavelin::platform::ExclusiveFormat;
using tavelin::platform::exclusiveModeCheck;
using tavelin::platform::ExclusiveProbe;

namespace
{
/** Devices that take the given formats; every rate asked is written down. */
class FakeDevices final : public ExclusiveDevices
{
public:
    juce::StringArray names;
    std::set<int> accepted;
    // False makes open return null, which is how a busy device looks to the check.
    bool opens = true;
    std::vector<unsigned int> ratesAsked;

    juce::StringArray playbackNames() override { return names; }

    std::unique_ptr<ExclusiveProbe> open (const juce::String&) override
    {
        if (! opens)
            return nullptr;
        // The probe belongs to the caller and keeps only a reference back, so the FakeDevices must
        // outlive it. Rates are stored in the FakeDevices because the test reads them after the
        // probe is gone.
        return std::make_unique<Probe> (*this);
    }

private:
    struct Probe final : ExclusiveProbe
    {
        explicit Probe (FakeDevices& d) : devices (d) {}
        bool accepts (int format, unsigned int rate) override
        {
            devices.ratesAsked.push_back (rate);
            // Only the format decides the answer; the rate is recorded but never refused.
            return devices.accepted.count (format) > 0;
        }
        FakeDevices& devices;
    };
};

// Compares field by field, so a failure names both the field and the case. The EXPECT macros let
// the caller go on, which the tests rely on to reach their clean-up.
void expectFormat (const ExclusiveFormat& f, int status, int bits, int bytes, bool isFloat, const char* what)
{
    EXPECT_EQ (f.status, status) << what;
    EXPECT_EQ (f.validBits, bits) << what;
    EXPECT_EQ (f.bytesPerSample, bytes) << what;
    EXPECT_EQ (f.isFloat, isFloat) << what;
}
} // namespace

TEST (ExclusiveFormat, FakeDeviceTable)
{
    struct Case
    {
        const char* what;
        juce::StringArray names;
        std::set<int> accepted;
        bool opens;
        juce::String asked;
        double rate;
        // Status 0 comes with a usable format. Status 1 means the device opened but took none of
        // the formats tried. Status 2 means it could not be asked: name empty, unknown or
        // ambiguous, device not opening, or rate not above zero. With 1 and 2 the other fields are
        // zero.
        ExclusiveFormat expected;
    };
    const juce::StringArray one { "hw:0,0", "Speakers" };
    // The accepted formats are a set without any preference, so rows with two of them show the
    // check's own order: S16 and FLOAT give 32-bit float, S24 in 4 bytes and S32 give the 32-bit
    // integer. The name match is exact, so "speakers" does not find "Speakers".
    const Case cases[] = {
        { "only 24 bits in 4 bytes", one, { SND_PCM_FORMAT_S24_LE }, true, "Speakers", 48000, { 0, 24, 4, false } },
        { "float first",
          one,
          { SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_FLOAT_LE },
          true,
          "Speakers",
          48000,
          { 0, 32, 4, true } },
        { "32-bit before 24",
          one,
          { SND_PCM_FORMAT_S24_LE, SND_PCM_FORMAT_S32_LE },
          true,
          "Speakers",
          48000,
          { 0, 32, 4, false } },
        { "packed 24",
          one,
          { SND_PCM_FORMAT_S24_3LE, SND_PCM_FORMAT_S16_LE },
          true,
          "Speakers",
          48000,
          { 0, 24, 3, false } },
        { "20 bits in 4", one, { SND_PCM_FORMAT_S20_LE }, true, "Speakers", 48000, { 0, 20, 4, false } },
        { "20 bits in 3", one, { SND_PCM_FORMAT_S20_3LE }, true, "Speakers", 48000, { 0, 20, 3, false } },
        { "16 bits only", one, { SND_PCM_FORMAT_S16_LE }, true, "Speakers", 48000, { 0, 16, 2, false } },
        { "nothing accepted",
          one,
          { SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S24_BE },
          true,
          "Speakers",
          48000,
          { 1, 0, 0, false } },
        { "two of one name",
          { "Speakers", "Speakers" },
          { SND_PCM_FORMAT_S16_LE },
          true,
          "Speakers",
          48000,
          { 2, 0, 0, false } },
        { "no such name", one, { SND_PCM_FORMAT_S16_LE }, true, "speakers", 48000, { 2, 0, 0, false } },
        { "busy (does not open)", one, { SND_PCM_FORMAT_S16_LE }, false, "Speakers", 48000, { 2, 0, 0, false } },
        { "empty name", one, { SND_PCM_FORMAT_S16_LE }, true, "", 48000, { 2, 0, 0, false } },
        { "rate 0", one, { SND_PCM_FORMAT_S16_LE }, true, "Speakers", 0, { 2, 0, 0, false } },
        { "negative rate", one, { SND_PCM_FORMAT_S16_LE }, true, "Speakers", -44100, { 2, 0, 0, false } },
    };
    for (const auto& c : cases)
    {
        // Fresh devices for each row, so nothing accepted or recorded in one case leaks into the
        // next.
        FakeDevices devices;
        devices.names = c.names;
        devices.accepted = c.accepted;
        devices.opens = c.opens;
        const auto& e = c.expected;
        expectFormat (exclusiveModeCheck (devices, c.asked, c.rate), e.status, e.validBits, e.bytesPerSample, e.isFloat,
                      c.what);
    }

    {
        // held open by this program's exclusive output: busy, so the check answers with the format it was opened in
        FakeDevices held;
        held.names = one;
        held.opens = false;
        // The note is kept outside the FakeDevices, under the device's name. With opens false the
        // probe cannot supply an answer, so 24 bits in 3 bytes can only come from this note.
        tavelin::platform::alsa::noteHeld ("Speakers", { 0, 24, 3, false });
        expectFormat (exclusiveModeCheck (held, "Speakers", 48000), 0, 24, 3, false, "held by this program");
        // Has to pair with noteHeld: while the note stands, a failed open of "Speakers" is
        // answered with the held format. The same call right after the release gives status 2
        // again.
        tavelin::platform::alsa::noteReleased ("Speakers");
        expectFormat (exclusiveModeCheck (held, "Speakers", 48000), 2, 0, 0, false, "released again");
    }

    FakeDevices devices;
    devices.names = one;
    // Nothing is accepted here, so no early match ends the search and each format tried leaves one
    // entry in ratesAsked. The fraction in 44100.5 shows that the rate is cut to a whole number
    // before the device is asked.
    exclusiveModeCheck (devices, "Speakers", 44100.5);
    ASSERT_EQ (devices.ratesAsked.size(), 7u) << "all seven rows tried";
    for (auto rate : devices.ratesAsked)
        EXPECT_EQ (rate, 44100u) << "the whole part of the rate";
}

TEST (ExclusiveFormat, AlsaDevices)
{
    // an ALSA configuration of the test's own: a null PCM (takes every format) and a hw one of a card that is not
    const tavelin::test::ScopedTempHome home;
    const auto config = home.home().getChildFile ("asound.conf");
    // The hint with "show on" puts a PCM into ALSA's list of device names. Both are therefore
    // listed, and the second fails only when it is opened, unlike the unknown name below.
    ASSERT_TRUE (
        config.replaceWithText ("pcm.tavelin_null { type null hint { show on description \"test\" } }\n"
                                "pcm.tavelin_gone { type hw card 97 hint { show on description \"gone\" } }\n"));
    // Copied into a string because setenv may invalidate the pointer getenv returned. A variable
    // that was unset and one that was empty are both saved as empty, and both end up unset.
    const juce::String saved = std::getenv ("ALSA_CONFIG_PATH") != nullptr ? std::getenv ("ALSA_CONFIG_PATH") : "";
    ::setenv ("ALSA_CONFIG_PATH", config.getFullPathName().toRawUTF8(), 1);

    // The null PCM takes every format, so the result is the first choice, 32-bit float, as in the
    // "float first" row above.
    expectFormat (exclusiveModeCheck ("tavelin_null", 48000), 0, 32, 4, true, "the null PCM");
    expectFormat (exclusiveModeCheck ("tavelin_gone", 48000), 2, 0, 0, false, "a PCM that does not open");
    expectFormat (exclusiveModeCheck ("tavelin_unknown", 48000), 2, 0, 0, false, "an unknown name");
    expectFormat (exclusiveModeCheck ("", 48000), 2, 0, 0, false, "an empty name");
    expectFormat (exclusiveModeCheck ("tavelin_null", 0), 2, 0, 0, false, "rate 0");

    if (saved.isEmpty())
        ::unsetenv ("ALSA_CONFIG_PATH");
    else
        ::setenv ("ALSA_CONFIG_PATH", saved.toRawUTF8(), 1);
    // ALSA keeps the configuration it has read in a global cache. Dropping it makes the next use
    // read the restored configuration instead of still finding this test's PCMs.
    snd_config_update_free_global();
}
