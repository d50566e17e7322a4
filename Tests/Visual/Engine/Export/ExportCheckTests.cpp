/*
 * Pins down what an export must satisfy before a frame is rendered. checkExportRequest turns a
 * request and the source's sample rate, length and live flag into a plan in samples and frames, or
 * into a refusal code with a message; checkExportScene looks a key up in a registry snapshot under
 * a capability profile. Both are driven by tables, without a GL context or an audio reader. The
 * request rows start from one helper whose profile limits are quoted in the expected messages, so
 * those limits and the rows have to change together.
 */
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Engine/Export/ExportCheck.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace vek::visual::v1;

namespace
{
// Builds a request that differs from an acceptable one only in what the caller passes. At 1920 x
// 1080 and the default 30/1 it lies inside every limit set below, so a refused row fails for the
// one thing it names.
ExportRequest request (int width, int height, int num = 30, int den = 1)
{
    ExportRequest r;
    r.width = width;
    r.height = height;
    r.frameRateNum = num;
    r.frameRateDen = den;
    // Assigning the full profile replaces the whole member, so the three limits have to come after
    // it. They are set by hand to keep the expected messages, such as "3840x2160" and "1..60",
    // independent of what full() allows.
    r.profile = CapabilityProfile::full();
    r.profile.exportWidth = 3840;
    r.profile.exportHeight = 2160;
    r.profile.maxFps = 60;
    return r;
}
} // namespace

TEST (ExportCheck, RequestTable)
{
    // One row: the request, then the rate, length and live flag that the source would report, then
    // the expected plan. A refused row expects zeros for start, count and frames.
    struct Case
    {
        const char* name;
        ExportRequest request;
        double rate;
        std::int64_t length;
        bool live;
        ExportRenderCode code;
        std::string messageStart; // the message begins with this
        std::int64_t start, count, frames, sampleRate;
    };
    // Takes the request by value, applies one change and hands the copy back, so a row can set a
    // field that request() has no parameter for and still be a single expression.
    auto with = [] (ExportRequest r, auto change) {
        change (r);
        return r;
    };
    const auto e = ExportRenderCode::ok;
    // Limits are tried on both sides: 1000 and 768000 Hz pass, 999 and 768001 do not. Frame counts
    // round up: 0.25 s is 12000 samples, 7.5 frames at 30 per second, so 8. The long track runs at
    // 2000000000/20000000, or 100 frames per second, hence the profile of 144; multiplying its
    // 10^12 samples by the numerator would give 2 * 10^21, beyond 64 bits. The last two rows break
    // several rules at once and fix the order: a live source is reported before a bad size or
    // rate.
    const Case cases[] = {
        { "3 s at 44100, 30/1", request (1920, 1080), 44100.0, 3 * 44100, false, e, "", 0, 3 * 44100, 90, 44100 },
        { "one sample left at 48000, 60/1", with (request (1920, 1080, 60), [] (auto& r) { r.startSeconds = 1.0; }),
          48000.0, 48001, false, e, "", 48000, 1, 1, 48000 },
        { "999 Hz", request (1920, 1080), 999.0, 48000, false, ExportRenderCode::no_audio,
          "no samples or no usable sample rate", 0, 0, 0, 0 },
        { "768001 Hz", request (1920, 1080), 768001.0, 48000, false, ExportRenderCode::no_audio, "no samples", 0, 0, 0,
          0 },
        { "1000 Hz", request (1920, 1080, 1), 1000.0, 1000, false, e, "", 0, 1000, 1, 1000 },
        { "768000 Hz", request (1920, 1080, 1), 768000.0, 768000, false, e, "", 0, 768000, 1, 768000 },
        { "16 x 16", request (16, 16), 48000.0, 48000, false, e, "", 0, 48000, 30, 48000 },
        { "15 x 16", request (15, 16), 48000.0, 48000, false, ExportRenderCode::odd_size,
          "15x16: width and height must be even, 16..8192", 0, 0, 0, 48000 },
        { "8194 x 16", request (8194, 16), 48000.0, 48000, false, ExportRenderCode::odd_size, "8194x16: ", 0, 0, 0,
          48000 },
        { "8192 x 8192 against 3840 x 2160", request (8192, 8192), 48000.0, 48000, false, ExportRenderCode::too_large,
          "8192x8192 is larger than the profile's 3840x2160", 0, 0, 0, 48000 },
        { "portrait 2160 x 3840", request (2160, 3840), 48000.0, 48000, false, e, "", 0, 48000, 30, 48000 },
        { "3840 x 2200", request (3840, 2200), 48000.0, 48000, false, ExportRenderCode::too_large,
          "3840x2200 is larger than the profile's 3840x2160 (either orientation)", 0, 0, 0, 48000 },
        { "0/1", request (1920, 1080, 0), 48000.0, 48000, false, ExportRenderCode::bad_frame_rate,
          "frame rate must be positive", 0, 0, 0, 48000 },
        { "1/0", request (1920, 1080, 1, 0), 48000.0, 48000, false, ExportRenderCode::bad_frame_rate,
          "frame rate must be positive", 0, 0, 0, 48000 },
        { "61/1 over a 60 profile", request (1920, 1080, 61), 48000.0, 48000, false, ExportRenderCode::bad_frame_rate,
          "frame rate 61.000000 outside 1..60", 0, 0, 0, 48000 },
        { "120/1 over a 60 profile", request (1920, 1080, 120), 48000.0, 48000, false,
          ExportRenderCode::bad_frame_rate, "frame rate 120.000000 outside 1..60", 0, 0, 0, 48000 },
        { "120/1 over a 144 profile", with (request (1920, 1080, 120), [] (auto& r) { r.profile.maxFps = 144; }),
          48000.0, 48000, false, e, "", 0, 48000, 120, 48000 },
        { "121/1 over a 144 profile", with (request (1920, 1080, 121), [] (auto& r) { r.profile.maxFps = 144; }),
          48000.0, 48000, false, ExportRenderCode::bad_frame_rate, "frame rate 121.000000 outside 1..120", 0, 0, 0,
          48000 },
        { "1/2 fps", request (1920, 1080, 1, 2), 48000.0, 48000, false, ExportRenderCode::bad_frame_rate,
          "frame rate 0.500000 outside 1..60", 0, 0, 0, 48000 },
        { "length 0 samples", request (1920, 1080), 48000.0, 0, false, ExportRenderCode::no_audio, "no samples", 0, 0,
          0, 48000 },
        { "start at the length", with (request (1920, 1080), [] (auto& r) { r.startSeconds = 1.0; }), 48000.0, 48000,
          false, ExportRenderCode::bad_settings, "start is outside the track", 0, 0, 0, 48000 },
        { "start -0.5", with (request (1920, 1080), [] (auto& r) { r.startSeconds = -0.5; }), 48000.0, 48000, false,
          ExportRenderCode::bad_settings, "start is outside the track", 0, 0, 0, 48000 },
        { "length 0 s", with (request (1920, 1080), [] (auto& r) { r.lengthSeconds = 0.0; }), 48000.0, 48000, false,
          ExportRenderCode::bad_settings, "nothing to export (length 0)", 0, 0, 0, 48000 },
        { "length -1 s is the rest", with (request (1920, 1080), [] (auto& r) { r.startSeconds = 0.5; }), 48000.0,
          48000, false, e, "", 24000, 24000, 15, 48000 },
        { "length 0.25 s", with (request (1920, 1080), [] (auto& r) { r.lengthSeconds = 0.25; }), 48000.0, 48000,
          false, e, "", 0, 12000, 8, 48000 },
        { "a long track at a fine fraction does not overflow",
          with (request (1920, 1080, 2000000000, 20000000), [] (auto& r) { r.profile.maxFps = 144; }), 48000.0,
          1'000'000'000'000, false, e, "", 0, 1'000'000'000'000, 2'083'333'334, 48000 },
        { "key Galaxy", with (request (1920, 1080), [] (auto& r) { r.sceneKey = "Galaxy"; }), 48000.0, 48000, false,
          ExportRenderCode::bad_settings, "invalid scene key", 0, 0, 0, 48000 },
        { "empty key", with (request (1920, 1080), [] (auto& r) { r.sceneKey.clear(); }), 48000.0, 48000, false,
          ExportRenderCode::bad_settings, "invalid scene key", 0, 0, 0, 48000 },
        { "33-character key", with (request (1920, 1080), [] (auto& r) { r.sceneKey = std::string (33, 'a'); }),
          48000.0, 48000, false, ExportRenderCode::bad_settings, "invalid scene key", 0, 0, 0, 48000 },
        { "live reader before a bad size", request (15, 15), 48000.0, 48000, true,
          ExportRenderCode::live_capture_source, "the source is a live capture; only file audio is exported", 0, 0, 0,
          48000 },
        { "live request before a bad rate", with (request (15, 15), [] (auto& r) { r.isLiveCapture = true; }), 10.0,
          0, false, ExportRenderCode::live_capture_source, "the source is a live capture", 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto plan = checkExportRequest (c.request, c.rate, c.length, c.live);
        EXPECT_EQ (plan.code, c.code);
        // An accepted plan must carry no message. For a refusal, rfind with position 0 can match
        // only at the very beginning, so a row may quote the whole message or just its start; an
        // empty start would match anything, which is why each refused row gives some text.
        if (c.code == ExportRenderCode::ok)
            EXPECT_TRUE (plan.message.empty());
        else
            EXPECT_EQ (plan.message.rfind (c.messageStart, 0), 0u) << plan.message;
        EXPECT_EQ (plan.startSample, c.start);
        EXPECT_EQ (plan.lengthSamples, c.count);
        EXPECT_EQ (plan.frameCount, c.frames);
        // The rate is filled in as soon as it is usable, even if the request is then refused: a
        // bad size at 48000 Hz still gives 48000, while 999 Hz gives 0.
        EXPECT_EQ (plan.sampleRate, c.sampleRate);
    }
}

// NaN compares false with everything, so a range check written as "refuse if below 0 or past the
// end" would let it through; an infinite start has no sample position either. An infinite length
// is different: it is cut to what the track has left.
TEST (ExportCheck, NonFiniteTimesAreRefusedOrTakenAsTheRest)
{
    auto r = request (1920, 1080);
    r.startSeconds = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (checkExportRequest (r, 48000.0, 48000, false).code, ExportRenderCode::bad_settings);
    r.startSeconds = std::numeric_limits<double>::infinity();
    EXPECT_EQ (checkExportRequest (r, 48000.0, 48000, false).code, ExportRenderCode::bad_settings);
    // The start has to be valid again, or the request would be refused for it before the length
    // mattered.
    r.startSeconds = 0.0;
    r.lengthSeconds = std::numeric_limits<double>::infinity();
    EXPECT_EQ (checkExportRequest (r, 48000.0, 48000, false).lengthSamples, 48000);
}

// The position in the array is the numeric value of the code, so inserting or reordering
// enumerators breaks this even when the names stay right.
TEST (ExportCheck, ResultNames)
{
    const char* keys[] = { "ok",         "cancelled",         "too_large",         "odd_size",   "bad_frame_rate",
                           "bad_settings", "live_capture_source", "no_audio",        "scene_missing",
                           "scene_not_allowed", "scene_failed", "gpu_failed",       "audio_read_failed",
                           "stopped_by_callback" };
    for (int i = 0; i < 14; ++i)
        EXPECT_STREQ (exportRenderResultName (static_cast<ExportRenderCode> (i)), keys[i]);
    // 14 is the first value past the last name and 255 the largest a byte can hold; both must give
    // a printable string, not a read beyond a table.
    EXPECT_STREQ (exportRenderResultName (static_cast<ExportRenderCode> (14)), "unknown");
    EXPECT_STREQ (exportRenderResultName (static_cast<ExportRenderCode> (255)), "unknown");
    EXPECT_EQ (formatSeconds (61.0), "61.000000");
}

TEST (ExportCheck, SceneTable)
{
    SceneRegistry registry;
    // The factory makes a null scene, yet "plain" is expected to pass: the check asks whether
    // there is a factory and does not depend on what it makes.
    const SceneFactory makes = [] { return std::unique_ptr<Scene>(); };
    // ASSERT_TRUE returns from the enclosing function, here the lambda, so a rejected descriptor
    // is reported but the test itself carries on.
    auto add = [&] (std::string key, std::string collection, bool disabled, SceneFactory factory) {
        SceneDescriptor d;
        d.key = key;
        d.name = key;
        d.collection = collection;
        d.disabled = disabled;
        ASSERT_TRUE (registry.add (d, std::move (factory)));
    };
    add ("plain", "core", false, makes);
    // The braces give an empty std::function. The registry accepts such a scene, and the check has
    // to report it as missing, not as forbidden.
    add ("no_factory", "core", false, {});
    add ("switched_off", "core", true, makes);
    add ("spacey", "deep_space", false, makes);
    const auto snapshot = registry.snapshot();

    auto coreOnly = CapabilityProfile::full();
    const std::string_view core[] = { "core" };
    coreOnly.setCollections (core, 1);
    auto fewScenes = CapabilityProfile::full();
    // With allScenes off, the list decides: "spacey" is on it and passes, "plain" is not and is
    // refused.
    fewScenes.allScenes = false;
    const std::string_view listed[] = { "spacey" };
    fewScenes.setScenes (listed, 1);

    // The profile is held by reference, so the named profiles have to live as long as the table.
    struct Case
    {
        const char* key;
        const CapabilityProfile& profile;
        ExportRenderCode code;
    };
    const auto full = CapabilityProfile::full();
    const Case cases[] = {
        { "plain", full, ExportRenderCode::ok },
        { "absent", full, ExportRenderCode::scene_missing },
        { "no_factory", full, ExportRenderCode::scene_missing },
        { "switched_off", full, ExportRenderCode::scene_not_allowed },
        { "spacey", full, ExportRenderCode::ok },
        { "spacey", coreOnly, ExportRenderCode::scene_not_allowed },
        { "plain", coreOnly, ExportRenderCode::ok },
        { "plain", fewScenes, ExportRenderCode::scene_not_allowed },
        { "spacey", fewScenes, ExportRenderCode::ok },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        EXPECT_EQ (checkExportScene (snapshot, c.profile, c.key), c.code);
    }
    // No snapshot at all counts as a missing scene, so a caller need not test the pointer first.
    EXPECT_EQ (checkExportScene (nullptr, full, "plain"), ExportRenderCode::scene_missing);
}
