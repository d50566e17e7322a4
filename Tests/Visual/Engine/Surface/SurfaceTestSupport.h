#pragma once

#include "Visual/Contract/RhythmEvent.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Engine/Render/RenderDevice.h"
#include "Visual/Engine/Surface/VisualSurface.h"
#include "Tests/Support/NullRenderDevice.h"
#include "Tests/Visual/Scenes/RecordingScene.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vek::visual::v1::test
{

/** A device that makes nothing and draws nothing: for scene lifecycles that only need a device to be given. */
class StubDevice final : public tavelin::test::NullRenderDevice
{
public:
    // unlike the null device: zeroes the handle and gives no error text
    bool createProgram (const render::ProgramDesc&, std::uint32_t& p, std::string&) override { p = 0; return false; }
    void destroyTarget (std::uint32_t) override { ++targetsDestroyed; }

    int targetsDestroyed = 0;
};

/** What the test scenes report back; shared so that it outlives the scenes the surface destroys. */
struct SceneLog
{
    std::vector<std::string> made;
    std::vector<std::string> released;
    std::vector<std::pair<std::string, RhythmEvent>> events;
    std::vector<std::pair<std::string, float>> seeds;
};

/** A recording scene with a name, an optional colour it adds over its area, and an optional GPU failure. */
class TestScene : public RecordingScene
{
public:
    struct Look
    {
        CpuCanvas::Colour colour { 0, 0, 0, 0 };
        bool flashing = false; // black and white frames in turn
        const char* gpuError = nullptr; // createGpu fails with this text
    };

    TestScene (std::string sceneName, Look sceneLook, std::shared_ptr<SceneLog> sceneLog)
        : name (std::move (sceneName)), look (sceneLook), log (std::move (sceneLog))
    {
        log->made.push_back (name);
    }

    bool createGpu (render::RenderDevice&, std::string& error) override
    {
        if (look.gpuError == nullptr)
            return true;
        error = look.gpuError;
        return false;
    }

    void releaseGpu (render::RenderDevice&) override { log->released.push_back (name); }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext&) override
    {
        if (look.flashing)
        {
            const float v = (frames++ % 2 == 0) ? 1.0f : 0.0f;
            canvas.fill ({ area.x, area.y, area.width, area.height }, { v, v, v, 1.0f }, false);
        }
        else if (look.colour.a > 0.0f)
            canvas.fill ({ area.x, area.y, area.width, area.height }, look.colour, true);
    }

    void onRhythmEvent (const RhythmEvent& event) override { log->events.emplace_back (name, event); }
    void setValue (std::string_view key, float value) override
    {
        if (key == "seed")
            log->seeds.emplace_back (name, value);
    }

    std::string name;
    Look look;
    std::shared_ptr<SceneLog> log;
    int frames = 0;
};

struct SceneSpec
{
    std::string key;
    TestScene::Look look {};
    bool disabled = false;
    std::string collection = "core";
};

inline std::shared_ptr<const RegistrySnapshot> makeRegistry (const std::vector<SceneSpec>& specs,
                                                             std::shared_ptr<SceneLog> log)
{
    SceneRegistry registry;
    for (const auto& s : specs)
    {
        SceneDescriptor d;
        d.key = s.key;
        d.name = s.key;
        d.disabled = s.disabled;
        d.collection = s.collection;
        registry.add (d, [s, log] { return std::make_unique<TestScene> (s.key, s.look, log); });
    }
    return registry.snapshot();
}

/** The standard scenes of the lifecycle tests: the first scene, the fallback and two more. */
inline std::vector<SceneSpec> standardScenes()
{
    return { { "galaxy" }, { "particles" }, { "aurora" }, { "tunnel" } };
}

inline std::shared_ptr<const CapabilityProfile> profileWith (std::function<void (CapabilityProfile&)> change)
{
    auto p = std::make_shared<CapabilityProfile> (CapabilityProfile::full());
    change (*p);
    return p;
}

/** One frame without drawing: the update and the scene step. */
inline void frame (VisualSurface& s, float dt, double hostTime, render::RenderDevice* device = nullptr)
{
    s.update (dt, hostTime);
    s.stepScenes (device, dt);
}

} // namespace vek::visual::v1::test
