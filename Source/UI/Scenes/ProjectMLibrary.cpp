/*
 * Opens the projectM shared library with dlopen and fills one function pointer per entry point. A
 * load either ends with the module and all required pointers set, or leaves them null with the
 * reason in lastError. The name list and the pointer table are walked by the same index, so the
 * two must keep the same order.
 */
#include "Source/UI/Scenes/ProjectMLibrary.h"

#include "Source/Core/Settings/AppSettings.h"

#include <dlfcn.h>

namespace tavelin
{

const char* const ProjectMLibrary::entryPointNames[entryPointCount] = {
    "projectm_create",
    "projectm_destroy",
    "projectm_load_preset_file",
    "projectm_pcm_add_float",
    "projectm_opengl_render_frame",
    "projectm_set_window_size",
    "projectm_set_mesh_size",
    "projectm_set_fps",
    "projectm_set_preset_duration",
    "projectm_set_soft_cut_duration",
    "projectm_set_hard_cut_enabled",
    "projectm_set_preset_locked",
    "projectm_set_beat_sensitivity",
    "projectm_set_preset_switch_requested_event_callback",
    "projectm_set_preset_switch_failed_event_callback",
    "projectm_get_version_components",
};

namespace
{
// An index into the names above, so it has to follow when that list is reordered.
constexpr int optionalEntryPoint = 15; // projectm_get_version_components
}

ProjectMLibrary::~ProjectMLibrary()
{
    unloadProjectM();
}

// Gives the address of the member pointer itself, so that loading and clearing can write all of
// them in a plain loop. The index must be below entryPointCount.
void** ProjectMLibrary::entryPoint (int index)
{
    void** table[entryPointCount] = {
        reinterpret_cast<void**> (&projectm_create),
        reinterpret_cast<void**> (&projectm_destroy),
        reinterpret_cast<void**> (&projectm_load_preset_file),
        reinterpret_cast<void**> (&projectm_pcm_add_float),
        reinterpret_cast<void**> (&projectm_opengl_render_frame),
        reinterpret_cast<void**> (&projectm_set_window_size),
        reinterpret_cast<void**> (&projectm_set_mesh_size),
        reinterpret_cast<void**> (&projectm_set_fps),
        reinterpret_cast<void**> (&projectm_set_preset_duration),
        reinterpret_cast<void**> (&projectm_set_soft_cut_duration),
        reinterpret_cast<void**> (&projectm_set_hard_cut_enabled),
        reinterpret_cast<void**> (&projectm_set_preset_locked),
        reinterpret_cast<void**> (&projectm_set_beat_sensitivity),
        reinterpret_cast<void**> (&projectm_set_preset_switch_requested_event_callback),
        reinterpret_cast<void**> (&projectm_set_preset_switch_failed_event_callback),
        reinterpret_cast<void**> (&projectm_get_version_components),
    };
    return table[index];
}

bool ProjectMLibrary::loadProjectM (const juce::File& folder)
{
    // A loaded library stays as it is, even when another folder is asked for; unload first to
    // change it.
    if (isLoaded())
        return true;

    lastError.clear();
    auto searchFolder = folder;
    if (searchFolder == juce::File())
    {
        const auto own = core::dataFolder().getChildFile ("projectM");
        searchFolder = own.getChildFile (fileName).existsAsFile()
            ? own
            : juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    }

    // Set before the file is looked for, so that after a failure a caller can tell a missing file
    // from one that would not load.
    libraryPath = searchFolder.getChildFile (fileName);
    if (! libraryPath.existsAsFile())
    {
        lastError = juce::String (fileName) + " is not in " + searchFolder.getFullPathName();
        return false;
    }

    // an absolute path only: a bare name would be searched through the library path
    void* handle = dlopen (libraryPath.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves the library's own symbols at once, so an unmet dependency shows up here
    // and not in the middle of a later call.
    if (handle == nullptr)
    {
        const char* why = dlerror();
        lastError = juce::String (fileName) + " could not be loaded ("
            + juce::String::fromUTF8 (why ? why : "unknown error") + ")";
        return false;
    }

    juce::StringArray missing;
    for (int i = 0; i < entryPointCount; ++i)
    {
        void* address = dlsym (handle, entryPointNames[i]);
        *entryPoint (i) = address;
        // The optional function may stay null after a successful load, so test its pointer before
        // calling it.
        if (address == nullptr && i != optionalEntryPoint)
            missing.add (entryPointNames[i]);
    }

    if (! missing.isEmpty())
    {
        // The addresses found so far point into the library and would dangle once it is closed.
        for (int i = 0; i < entryPointCount; ++i)
            *entryPoint (i) = nullptr;
        dlclose (handle);
        lastError = juce::String (fileName) + " is not a compatible projectM 4 library (missing "
            + missing.joinIntoString (", ") + ")";
        return false;
    }

    // Set last, so isLoaded cannot be true for an incomplete set of functions.
    module = handle;
    return true;
}

void ProjectMLibrary::unloadProjectM()
{
    // A repeated call finds no module and just clears the pointers again, as happens when the
    // owner unloads before the destructor runs.
    if (module != nullptr)
        dlclose (module);
    module = nullptr;
    for (int i = 0; i < entryPointCount; ++i)
        *entryPoint (i) = nullptr;
}

} // namespace tavelin
