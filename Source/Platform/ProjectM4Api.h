/*
 * Describes calls into a visualizer library as function-pointer types instead of prototypes, so
 * code that includes this header needs no projectM symbol when it links. A caller gets a handle
 * from the create function, passes it to the calls that drive the visuals and gives it to the
 * destroy function at the end. The two event types lead the other way, from the library to the
 * caller, and carry the pointer given at registration.
 */
#pragma once

// The C interface of the projectM 4 library as the preset view calls it; shared by the view, our library over
// projectM 3 and the stand-in library of the tests.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    // The struct is never defined here, so a handle can only be stored, compared and passed back,
    // while a C++ compiler still rejects an unrelated pointer type.
    typedef struct projectm* projectm_handle;

    typedef void (*projectm_preset_switch_requested_event) (bool is_hard_cut, void* user_data);
    typedef void (*projectm_preset_switch_failed_event) (const char* preset_filename, const char* message,
                                                         void* user_data);

    enum projectm_channels
    {
        PROJECTM_MONO = 1,
        PROJECTM_STEREO = 2
    };

    // These signatures must match the library's exactly: a pointer converted from an untyped
    // symbol address carries no type check, so a wrong argument type would show only at run time.
    typedef projectm_handle (*projectm_create_fn)();
    typedef void (*projectm_destroy_fn) (projectm_handle);
    typedef void (*projectm_load_preset_file_fn) (projectm_handle, const char* filename, bool smooth_transition);
    typedef void (*projectm_pcm_add_float_fn) (projectm_handle, const float* samples, unsigned int count,
                                               enum projectm_channels channels);
    typedef void (*projectm_opengl_render_frame_fn) (projectm_handle);
    typedef void (*projectm_set_window_size_fn) (projectm_handle, size_t width, size_t height);
    typedef void (*projectm_set_mesh_size_fn) (projectm_handle, size_t width, size_t height);
    typedef void (*projectm_set_fps_fn) (projectm_handle, int32_t fps);
    typedef void (*projectm_set_preset_duration_fn) (projectm_handle, double seconds);
    typedef void (*projectm_set_soft_cut_duration_fn) (projectm_handle, double seconds);
    typedef void (*projectm_set_hard_cut_enabled_fn) (projectm_handle, bool enabled);
    typedef void (*projectm_set_preset_locked_fn) (projectm_handle, bool locked);
    typedef void (*projectm_set_beat_sensitivity_fn) (projectm_handle, float sensitivity);
    typedef void (*projectm_set_preset_switch_requested_event_callback_fn) (projectm_handle,
                                                                            projectm_preset_switch_requested_event,
                                                                            void* user_data);
    typedef void (*projectm_set_preset_switch_failed_event_callback_fn) (projectm_handle,
                                                                         projectm_preset_switch_failed_event,
                                                                         void* user_data);
    typedef void (*projectm_get_version_components_fn) (int* major, int* minor, int* patch);

#ifdef __cplusplus
}
#endif
