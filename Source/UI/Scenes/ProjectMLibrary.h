#pragma once

#include "Source/Platform/ProjectM4Api.h"

#include <juce_core/juce_core.h>

namespace tavelin
{

/** The projectM 4 library ("libprojectM-4.so") loaded at run time, with its sixteen entry points in the order the
    view knows them. Owned by the scene area; message thread only. */
struct ProjectMLibrary
{
    static constexpr const char* fileName = "libprojectM-4.so";
    static constexpr int entryPointCount = 16;
    static const char* const entryPointNames[entryPointCount];

    ProjectMLibrary() = default;
    ~ProjectMLibrary();
    ProjectMLibrary (const ProjectMLibrary&) = delete;
    ProjectMLibrary& operator= (const ProjectMLibrary&) = delete;

    /** Loads the library from folder, or with an empty folder from the data folder's "projectM" folder when the
        file is there, else from the program's folder. False with lastError set when it cannot be used. */
    bool loadProjectM (const juce::File& folder = {});
    void unloadProjectM();
    bool isLoaded() const { return module != nullptr && projectm_create != nullptr; }

    void* module = nullptr;
    projectm_create_fn projectm_create = nullptr;
    projectm_destroy_fn projectm_destroy = nullptr;
    projectm_load_preset_file_fn projectm_load_preset_file = nullptr;
    projectm_pcm_add_float_fn projectm_pcm_add_float = nullptr;
    projectm_opengl_render_frame_fn projectm_opengl_render_frame = nullptr;
    projectm_set_window_size_fn projectm_set_window_size = nullptr;
    projectm_set_mesh_size_fn projectm_set_mesh_size = nullptr;
    projectm_set_fps_fn projectm_set_fps = nullptr;
    projectm_set_preset_duration_fn projectm_set_preset_duration = nullptr;
    projectm_set_soft_cut_duration_fn projectm_set_soft_cut_duration = nullptr;
    projectm_set_hard_cut_enabled_fn projectm_set_hard_cut_enabled = nullptr;
    projectm_set_preset_locked_fn projectm_set_preset_locked = nullptr;
    projectm_set_beat_sensitivity_fn projectm_set_beat_sensitivity = nullptr;
    projectm_set_preset_switch_requested_event_callback_fn projectm_set_preset_switch_requested_event_callback =
        nullptr;
    projectm_set_preset_switch_failed_event_callback_fn projectm_set_preset_switch_failed_event_callback = nullptr;
    projectm_get_version_components_fn projectm_get_version_components = nullptr;

    juce::String lastError;
    juce::File libraryPath;

private:
    void** entryPoint (int index);
};

} // namespace tavelin
