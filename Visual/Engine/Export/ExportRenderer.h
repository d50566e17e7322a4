#pragma once

#include "AudioReader.h"
#include "ExportCheck.h"
#include "ExportRequest.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vek::visual::v1
{
namespace render
{
class RenderDevice;
}
struct AnalysisFrame;
struct OfflineFeatureChannel;
struct FrameStats;
struct RegistrySnapshot;

/** One rendered frame as the frame callback sees it; its memory is reused for later frames. */
struct ExportFrame
{
    std::int64_t index = 0;
    std::int64_t frameCount = 0;
    double time = 0.0; // seconds after the video's start
    std::uint8_t pixelFormat = 1; // NV12
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0; // both planes
    const std::uint8_t* pixels = nullptr;
    std::int64_t byteCount = 0;
    std::int64_t audioBegin = 0; // sample offsets from the plan's start sample
    std::int64_t audioEnd = 0;
    std::int64_t analysedSamples = 0;
    const AnalysisFrame* analysis = nullptr;
    const FrameStats* stats = nullptr;
};

struct ExportRenderResult
{
    ExportRenderCode code = ExportRenderCode::ok;
    std::string message;
    std::int64_t framesDelivered = 0; // calls of the frame callback
    ExportPlan plan;
    bool renderedOnGpu = false;
};

/** Renders a scene offline, frame by frame at the exact moment of the track each frame stands for, on the
    calling thread. cancel may be set and the counters read from other threads. */
class ExportRenderer
{
public:
    using SnapshotMaker = std::function<std::shared_ptr<const RegistrySnapshot>()>;
    using FrameCallback = std::function<bool (const ExportFrame&)>;

    /** An empty registry is replaced by what makeFallback gives (the built-in catalogue, which this engine
        cannot reach itself). */
    explicit ExportRenderer (std::shared_ptr<const RegistrySnapshot> registry, const SnapshotMaker& makeFallback = {});

    /** device null draws on the processor. onFrame answers false to stop; an empty one goes on. Blocks. */
    ExportRenderResult renderExportFrames (render::RenderDevice* device, AudioReader& reader,
                                           const ExportRequest& request, const FrameCallback& onFrame);

    const std::shared_ptr<const RegistrySnapshot>& snapshot() const noexcept { return registry; }

    std::atomic<bool> cancel { false };
    std::atomic<std::int64_t> framesDone { 0 };
    std::atomic<std::int64_t> framesTotal { 0 };

    /** Where a render's feature channel comes from; empty: FeatureHub::createOffline. */
    std::function<std::unique_ptr<OfflineFeatureChannel>()> makeChannel;

private:
    std::shared_ptr<const RegistrySnapshot> registry;
};

} // namespace vek::visual::v1
