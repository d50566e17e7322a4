/*
 * Decides before any drawing whether a render may start, and which samples and how many frames it
 * covers. The request check runs its tests in a fixed order and stops at the first that fails, so
 * a request with several faults reports one code. The scene check is separate and needs the
 * registry. Both only read their arguments and keep no state.
 */
#include "ExportCheck.h"

#include "Visual/Contract/SceneKey.h"
#include "Visual/Contract/SceneRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vek::visual::v1
{

const char* exportRenderResultName (ExportRenderCode code) noexcept
{
    // The code's value is the index here, so the order has to match ExportRenderCode entry for
    // entry.
    static constexpr const char* names[] = { "ok",
                                             "cancelled",
                                             "too_large",
                                             "odd_size",
                                             "bad_frame_rate",
                                             "bad_settings",
                                             "live_capture_source",
                                             "no_audio",
                                             "scene_missing",
                                             "scene_not_allowed",
                                             "scene_failed",
                                             "gpu_failed",
                                             "audio_read_failed",
                                             "stopped_by_callback" };
    const auto index = static_cast<std::size_t> (code);
    return index < std::size (names) ? names[index] : "unknown";
}

std::string formatSeconds (double value)
{
    // "%f" writes the largest double with 309 digits before the point, so a small buffer would cut
    // it off.
    char text[512];
    std::snprintf (text, sizeof (text), "%f", value);
    return text;
}

namespace
{
    // Takes the plan by value and clears only the stretch, so a refused plan still carries the
    // sample rate.
    ExportPlan refuse (ExportPlan plan, ExportRenderCode code, std::string message)
    {
        plan.code = code;
        plan.message = std::move (message);
        plan.startSample = 0;
        plan.lengthSamples = 0;
        plan.frameCount = 0;
        return plan;
    }
} // namespace

ExportPlan checkExportRequest (const ExportRequest& request, double rate, std::int64_t length, bool isLiveCapture)
{
    ExportPlan plan;
    // NaN fails both comparisons and gives 0 as well. The refusal waits for the no_audio test, so
    // source, size and frame rate faults are reported first.
    plan.sampleRate = (rate >= 1000.0 && rate <= 768000.0) ? static_cast<std::int64_t> (std::llrint (rate)) : 0;

    if (isLiveCapture || request.isLiveCapture)
        return refuse (plan, ExportRenderCode::live_capture_source,
                       "the source is a live capture; only file audio is exported");

    const int w = request.width, h = request.height;
    const std::string size = std::to_string (w) + "x" + std::to_string (h);
    if (w < 16 || h < 16 || w > 8192 || h > 8192 || (w % 2) != 0 || (h % 2) != 0)
        return refuse (plan, ExportRenderCode::odd_size, size + ": width and height must be even, 16..8192");

    // Comparing long side with long side lets a 1920x1080 profile take 1080x1920 too, yet it
    // refuses 1200x1200, because 1200 is above the short side's 1080.
    const int big = std::max (request.profile.exportWidth, request.profile.exportHeight);
    const int small = std::min (request.profile.exportWidth, request.profile.exportHeight);
    if (std::max (w, h) > big || std::min (w, h) > small)
        return refuse (plan, ExportRenderCode::too_large,
                       size + " is larger than the profile's " + std::to_string (big) + "x" + std::to_string (small)
                           + " (either orientation)");

    if (request.frameRateNum <= 0 || request.frameRateDen <= 0)
        return refuse (plan, ExportRenderCode::bad_frame_rate, "frame rate must be positive");

    const double fps = static_cast<double> (request.frameRateNum) / static_cast<double> (request.frameRateDen);
    const int maxFps = request.profile.maxFps;
    // The small margins keep rounding in the division from refusing a rate that sits exactly on a
    // limit.
    if (fps < 0.999999999 || fps > 120.000000001 || fps > maxFps + 1e-9)
        return refuse (plan, ExportRenderCode::bad_frame_rate,
                       "frame rate " + formatSeconds (fps) + " outside 1.." + std::to_string (std::min (maxFps, 120)));

    if (plan.sampleRate == 0 || length <= 0)
        return refuse (plan, ExportRenderCode::no_audio, "no samples or no usable sample rate");

    const double sr = static_cast<double> (plan.sampleRate);
    const std::int64_t start = std::llrint (sr * std::max (request.startSeconds, 0.0));
    if (request.startSeconds < 0.0 || ! std::isfinite (request.startSeconds) || start >= length)
        return refuse (plan, ExportRenderCode::bad_settings, "start is outside the track");

    std::int64_t count = length - start;
    // A negative or NaN length skips this block and so means the rest of the track.
    if (request.lengthSeconds >= 0.0)
    {
        // an infinite length means the rest of the track, as llrint of it would not
        const double wanted = sr * request.lengthSeconds;
        if (wanted < static_cast<double> (count))
            count = std::min (count, static_cast<std::int64_t> (std::llrint (wanted)));
    }
    // A requested length under half a sample rounds to 0 and ends here.
    if (count <= 0)
        return refuse (plan, ExportRenderCode::bad_settings, "nothing to export (length 0)");

    if (! isSceneKey (request.sceneKey))
        return refuse (plan, ExportRenderCode::bad_settings, "invalid scene key");

    plan.code = ExportRenderCode::ok;
    plan.message.clear();
    plan.startSample = start;
    plan.lengthSamples = count;
    // in 128 bits: a long track at a fine frame-rate fraction must not overflow
    const __int128 per = (__int128) plan.sampleRate * request.frameRateDen;
    // Rounds up, so a last frame that the sound only partly fills still counts: 48000 samples at
    // 48000 Hz and 30000/1001 give 1440000000 / 48048000, about 29.97, hence 30 frames.
    plan.frameCount = (std::int64_t) (((__int128) count * request.frameRateNum + per - 1) / per);
    return plan;
}

ExportRenderCode checkExportScene (const std::shared_ptr<const RegistrySnapshot>& registry,
                                   const CapabilityProfile& profile, std::string_view key)
{
    // A null registry is reported like an unknown key.
    const auto* entry = registry != nullptr ? registry->find (key) : nullptr;
    if (entry == nullptr || ! entry->factory)
        return ExportRenderCode::scene_missing;
    if (entry->descriptor.disabled)
        return ExportRenderCode::scene_not_allowed;
    if (! profile.allowsCollection (entry->descriptor.collection) || ! profile.allowsScene (key))
        return ExportRenderCode::scene_not_allowed;
    return ExportRenderCode::ok;
}

} // namespace vek::visual::v1
