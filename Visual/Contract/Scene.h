#pragma once

#include "CpuCanvas.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vek::visual::v1
{
namespace render
{
class RenderDevice;
}

struct FrameContext;
struct RhythmEvent;
struct ParameterValues;

/** One row of a scene's parameter table: what the settings card lists and what preset text names.

    Both texts must outlive every copy of the row: built-in scenes point into constant arrays, scenes made at
    run time keep their texts in a store that is never emptied.
*/
struct SceneParameter
{
    const char* name = "";
    float defaultValue = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float reserved = 0.0f; // part of the row's fixed layout; 0 in every table, and nothing reads it
    const char* description = "";
};

/** What a scene asks of the engine's trail pass for one frame; decay 0 turns the trail off. */
struct FeedbackHint
{
    float decay = 0.0f;
    float zoom = 1.0f;
    float rotate = 0.0f;
    float driftX = 0.0f;
    float driftY = 0.0f;
    float swirl = 0.0f;
};

/** The rectangle, in canvas pixels, that a processor-drawn scene fills. */
struct DrawArea
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

/** The interface of every scene the engine can show.

    An engine object makes a scene through its registry factory, owns it alone and calls it only on the thread
    that renders that engine object; a scene keeps no locks. The virtual slots are declared in the order the
    engine relies on. Operations that most scenes do not need have shared default bodies here.
*/
class Scene
{
public:
    Scene() = default;
    Scene (const Scene&) = delete;
    Scene& operator= (const Scene&) = delete;

    virtual ~Scene();

    /** Makes the scene's GPU objects. On failure writes one line into error; a line starting with "tooSlow"
        means the device is too slow rather than the scene broken. */
    virtual bool createGpu (render::RenderDevice& device, std::string& error) = 0;

    /** Frees everything createGpu and later frames made; called only after createGpu succeeded. */
    virtual void releaseGpu (render::RenderDevice& device) = 0;

    /** Draws the picture into the pass the engine has begun. */
    virtual void draw (render::RenderDevice& device, const FrameContext& frame) = 0;

    /** First call of a GPU frame; must not draw. The default asks for no trail. */
    virtual FeedbackHint feedback (const FrameContext& frame);

    /** May draw into the scene's own targets before the engine begins the picture pass. Default: nothing. */
    virtual void simulate (render::RenderDevice& device, const FrameContext& frame);

    /** Steps down to a cheaper form; false when there is none. Default: false. */
    virtual bool reduceDetail (render::RenderDevice& device);

    /** Draws the whole scene on the processor inside the area; works with or without a device. */
    virtual void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) = 0;

    /** One rhythm event of the frame, in order. Default: nothing. */
    virtual void onRhythmEvent (const RhythmEvent& event);

    /** A named value from the engine (the engine sends "seed" when it makes the scene). Default: nothing. */
    virtual void setValue (std::string_view name, float value);

    /** Appends the scene's parameter rows; never removes any, and gives the same rows every time. */
    virtual void describeParameters (std::vector<SceneParameter>& rows) = 0;

    /** Reads each parameter with ParameterValues::get and clamps it to its row's range. */
    virtual void applyParameters (const ParameterValues& values) = 0;

    /** Whether the bloom should use its steady glow this frame. Default: false. */
    virtual bool steadyBloom() const;

    /** The device texture holding the scene's depth, 0 for none. Default: 0. */
    virtual std::uint32_t depthTexture (render::RenderDevice& device);
};

} // namespace vek::visual::v1
