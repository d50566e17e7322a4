#pragma once

#include "ExportRequest.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vek::visual::v1
{
struct RegistrySnapshot;

/** The outcomes of an offline render; the keys are stable texts that the export job and card compare with. */
enum class ExportRenderCode : std::uint8_t
{
    ok,
    cancelled,
    too_large,
    odd_size,
    bad_frame_rate,
    bad_settings,
    live_capture_source,
    no_audio,
    scene_missing,
    scene_not_allowed,
    scene_failed,
    gpu_failed,
    audio_read_failed,
    stopped_by_callback
};

/** The lower-case key of a code; "unknown" for a value outside the enumeration. */
const char* exportRenderResultName (ExportRenderCode code) noexcept;

/** The checked stretch of a render. A refused plan has start, length and frame count 0. */
struct ExportPlan
{
    ExportRenderCode code = ExportRenderCode::ok;
    std::string message; // English detail, empty when ok
    std::int64_t startSample = 0;
    std::int64_t lengthSamples = 0;
    std::int64_t frameCount = 0;
    std::int64_t sampleRate = 0; // the reader's rate rounded, 0 when unusable
};

/** "%f" of the value. */
std::string formatSeconds (double value);

/** Checks a request against its sound before anything is drawn. Pure. */
ExportPlan checkExportRequest (const ExportRequest& request, double sampleRate, std::int64_t lengthSamples,
                               bool isLiveCapture);

/** ok, scene_missing (no entry or no factory) or scene_not_allowed (disabled, or outside the profile). */
ExportRenderCode checkExportScene (const std::shared_ptr<const RegistrySnapshot>& registry,
                                   const CapabilityProfile& profile, std::string_view key);

} // namespace vek::visual::v1
