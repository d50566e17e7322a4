// A stand-in for the projectM 4 library: it clears the bound frame buffer to a colour named in the preset file
// ("colour r g b", 0..255) and reports presets whose text contains "FAIL" through the switch-failed callback.
// Built in variants: STANDIN_MISSING_TWO leaves out two required functions, STANDIN_NULL_CREATE makes
// projectm_create fail, STANDIN_SLOW_CREATE makes it take 4 s, as projectM's start can on a loaded machine. The standin_* functions let the tests count calls.

#include "Source/Platform/ProjectM4Api.h"

#include <GL/gl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

// C linkage keeps the names unmangled, so they can be looked up as plain text, and default
// visibility exports them even where the build hides symbols.
#define STANDIN_EXPORT extern "C" __attribute__ ((visibility ("default")))

// The instance behind the opaque handle. The colour channels run from 0 to 1, and each callback is
// stored with the data pointer that is handed back to it.
struct projectm
{
    float colour[3] = { 0.0f, 0.0f, 0.0f };
    projectm_preset_switch_requested_event requested = nullptr;
    void* requestedData = nullptr;
    projectm_preset_switch_failed_event failed = nullptr;
    void* failedData = nullptr;
};

namespace
{
// The counters belong to the loaded library and not to an instance, so they add up over all
// instances until standin_reset. Being atomic, they can be read while another thread renders.
std::atomic<int> loads { 0 };
std::atomic<int> failedLoads { 0 };
// Rises in each projectm_ function here except projectm_get_version_components.
std::atomic<int> calls { 0 };
std::atomic<int> frames { 0 };
std::atomic<long> samples { 0 };
std::atomic<int> creates { 0 };
std::atomic<int> destroys { 0 };
std::atomic<bool> requestSwitch { false };
} // namespace

STANDIN_EXPORT int standin_load_count()
{
    return loads.load();
}
STANDIN_EXPORT int standin_fail_count()
{
    return failedLoads.load();
}
STANDIN_EXPORT int standin_call_count()
{
    return calls.load();
}
STANDIN_EXPORT int standin_frame_count()
{
    return frames.load();
}
STANDIN_EXPORT long standin_sample_count()
{
    return samples.load();
}
STANDIN_EXPORT int standin_create_count()
{
    return creates.load();
}
STANDIN_EXPORT int standin_destroy_count()
{
    return destroys.load();
}
// Arms a single request, which the next rendered frame uses up.
STANDIN_EXPORT void standin_request_switch()
{
    requestSwitch = true;
}
// Resets the counters and the pending request only. Living instances keep their colour and their
// callbacks.
STANDIN_EXPORT void standin_reset()
{
    failedLoads = 0;
    // Assigning to an atomic returns the plain value, which lets this chain work across separate
    // atomics.
    loads = calls = frames = creates = destroys = 0;
    samples = 0;
    requestSwitch = false;
}

STANDIN_EXPORT projectm_handle projectm_create()
{
    // Counted before the variants part ways, so a create that fails or is still sleeping already
    // shows in both counts.
    ++calls;
    ++creates;
#ifdef STANDIN_NULL_CREATE
    return nullptr;
#else
  #ifdef STANDIN_SLOW_CREATE
    std::this_thread::sleep_for (std::chrono::seconds (4));
  #endif
    return new projectm;
#endif
}

STANDIN_EXPORT void projectm_destroy (projectm_handle p)
{
    ++calls;
    ++destroys;
    delete p;
}

STANDIN_EXPORT void projectm_load_preset_file (projectm_handle p, const char* filename, bool)
{
    ++calls;
    ++loads;
    std::ifstream in (filename);
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    // The stream test catches a file that could not be opened. Either failure has already raised
    // loads, and it leaves the colour of the preset before it in place.
    if (! in || body.find ("FAIL") != std::string::npos)
    {
        ++failedLoads;
        if (p->failed != nullptr)
            p->failed (filename, "stand-in refuses this preset", p->failedData);
        return;
    }
    // Channels that are not read stay 0, so a preset without a colour line gives black. For
    // example, "colour 255 51 0" becomes 1.0, 0.2 and 0.0.
    int r = 0, g = 0, b = 0;
    const auto at = body.find ("colour");
    if (at != std::string::npos)
        std::sscanf (body.c_str() + at, "colour %d %d %d", &r, &g, &b);
    p->colour[0] = static_cast<float> (r) / 255.0f;
    p->colour[1] = static_cast<float> (g) / 255.0f;
    p->colour[2] = static_cast<float> (b) / 255.0f;
}

STANDIN_EXPORT void projectm_pcm_add_float (projectm_handle, const float*, unsigned int count, enum projectm_channels)
{
    ++calls;
    // Adds the count as it was passed, without multiplying it by the number of channels.
    samples += count;
}

STANDIN_EXPORT void projectm_opengl_render_frame (projectm_handle p)
{
    ++calls;
    ++frames;
    // projectM sets its own state; the view must restore what it relies on
    glDisable (GL_SCISSOR_TEST);
    // With the scissor test off, the clear fills the whole target and not just a rectangle the
    // caller had set.
    glClearColor (p->colour[0], p->colour[1], p->colour[2], 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
    glEnable (GL_BLEND);
    // The exchange takes the flag down before the callback runs, so one request gives at most one
    // call. Without a callback the request is used up all the same.
    if (requestSwitch.exchange (false) && p->requested != nullptr)
        p->requested (false, p->requestedData);
}

STANDIN_EXPORT void projectm_set_window_size (projectm_handle, size_t, size_t)
{
    ++calls;
}
STANDIN_EXPORT void projectm_set_mesh_size (projectm_handle, size_t, size_t)
{
    ++calls;
}
#ifndef STANDIN_MISSING_TWO
// Left out together with projectm_set_beat_sensitivity in the variant that lacks two functions, so
// that a loader has two names to report.
STANDIN_EXPORT void projectm_set_fps (projectm_handle, int32_t)
{
    ++calls;
}
#endif
STANDIN_EXPORT void projectm_set_preset_duration (projectm_handle, double)
{
    ++calls;
}
STANDIN_EXPORT void projectm_set_soft_cut_duration (projectm_handle, double)
{
    ++calls;
}
STANDIN_EXPORT void projectm_set_hard_cut_enabled (projectm_handle, bool)
{
    ++calls;
}
STANDIN_EXPORT void projectm_set_preset_locked (projectm_handle, bool)
{
    ++calls;
}
#ifndef STANDIN_MISSING_TWO
STANDIN_EXPORT void projectm_set_beat_sensitivity (projectm_handle, float)
{
    ++calls;
}
#endif
STANDIN_EXPORT void
projectm_set_preset_switch_requested_event_callback (projectm_handle p, projectm_preset_switch_requested_event callback,
                                                     void* data)
{
    ++calls;
    // A null callback is allowed and turns the event off, since the render function checks it
    // before the call.
    p->requested = callback;
    p->requestedData = data;
}
STANDIN_EXPORT void projectm_set_preset_switch_failed_event_callback (projectm_handle p,
                                                                      projectm_preset_switch_failed_event callback,
                                                                      void* data)
{
    ++calls;
    p->failed = callback;
    p->failedData = data;
}
STANDIN_EXPORT void projectm_get_version_components (int* major, int* minor, int* patch)
{
    *major = 4;
    *minor = 0;
    *patch = 0;
}
