// libprojectM-4.so: the projectM 4 C functions that the preset view calls, over Debian's projectM 3 C++ class.
// projectM 3 takes most settings only when it is made, so the instance is made (and made again after such a
// setting changes) on the first load or frame. It never switches presets here by itself: the preset duration is
// kept by this library, which asks the caller for the next preset, as projectM 4 does.

#include "Source/Platform/Linux/ProjectM4/MilkPresetCheck.h"
#include "Source/Platform/ProjectM4Api.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <libprojectM/projectM.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>

#define PROJECTM_EXPORT extern "C" __attribute__ ((visibility ("default")))

namespace
{
using Clock = std::chrono::steady_clock;

constexpr long maxPresetBytes = 8L * 1024 * 1024;
// projectM 3 would switch on its own after this many seconds; the duration the caller sets is kept here instead
constexpr int neverSwitch = 1000000;
} // namespace

namespace tavelin::platform
{
struct ProjectM3Engine;
}

struct projectm
{
    // as set; projectM 3 reads all but the window size and the duration when it is made
    int fps = 60;
    int meshX = 32, meshY = 24;
    double presetSeconds = 30.0;
    double softCutSeconds = 3.0;
    bool hardCutEnabled = false;
    bool locked = false;
    float beatSensitivity = 1.0f;
    int width = 0, height = 0;

    std::unique_ptr<tavelin::platform::ProjectM3Engine> engine;
    bool stale = false; // a setting that projectM 3 takes only when it is made has changed

    std::string presetPath; // the preset playing, loaded again when the instance is made again
    std::string textureFolder; // where projectM 3 looks for the textures of presets; a preset's own folder
    Clock::time_point presetStart;
    bool ownSwitch = false;
    bool loadFailed = false;
    bool hardCutSeen = false;

    projectm_preset_switch_requested_event requested = nullptr;
    void* requestedData = nullptr;
    projectm_preset_switch_failed_event failed = nullptr;
    void* failedData = nullptr;
};

namespace tavelin::platform
{
struct ProjectM3Engine : projectM
{
    ProjectM3Engine (const Settings& settings, projectm& owner)
        : projectM (settings, FLAG_DISABLE_PLAYLIST_LOAD), instance (owner)
    {
    }

    void presetSwitchFailedEvent (bool, unsigned int, const std::string&) const override { instance.loadFailed = true; }

    // with hard cuts on, projectM 3 cuts by itself on a loud beat: that is the caller's cue for the next preset
    void presetSwitchedEvent (bool hardCut, size_t) const override
    {
        if (hardCut && ! instance.ownSwitch)
            instance.hardCutSeen = true;
    }

    projectm& instance;
};
} // namespace tavelin::platform

namespace
{

void reportFailure (projectm& p, const char* file, const std::string& why)
{
    if (p.failed != nullptr)
        p.failed (file != nullptr ? file : "", why.c_str(), p.failedData);
}

bool readPreset (const char* file, std::string& text, std::string& why)
{
    struct stat info {};
    if (::stat (file, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        why = "the preset file cannot be read";
        return false;
    }
    if (info.st_size > maxPresetBytes)
    {
        why = "the preset file is too large";
        return false;
    }
    std::ifstream in (file, std::ios::binary);
    text.resize (static_cast<size_t> (info.st_size));
    in.read (text.data(), static_cast<std::streamsize> (text.size()));
    if (! in || in.gcount() != static_cast<std::streamsize> (text.size()))
    {
        why = "the preset file cannot be read";
        return false;
    }
    return true;
}

// selects the file as projectM 3's only playlist entry; false when projectM 3 refuses it
bool selectPreset (projectm& p, const std::string& file, bool hardCut)
{
    p.loadFailed = false;
    p.ownSwitch = true;
    if (p.locked)
        p.engine->setPresetLock (false);
    try
    {
        p.engine->clearPlaylist();
        const auto slash = file.find_last_of ('/');
        const auto index = p.engine->addPresetURL (file, file.substr (slash == std::string::npos ? 0 : slash + 1),
                                                   RatingList (TOTAL_RATING_TYPES, 3));
        p.engine->selectPreset (index, hardCut);
    }
    catch (const std::exception&)
    {
        p.loadFailed = true;
    }
    if (p.locked)
        p.engine->setPresetLock (true);
    p.ownSwitch = false;
    return ! p.loadFailed && ! p.engine->getErrorLoadingCurrentPreset();
}

bool makeEngine (projectm& p, std::string& error)
{
    if (p.engine != nullptr && ! p.stale)
        return true;
    projectM::Settings s;
    s.meshX = p.meshX;
    s.meshY = p.meshY;
    s.fps = p.fps;
    s.windowWidth = p.width > 0 ? p.width : 512;
    s.windowHeight = p.height > 0 ? p.height : 512;
    s.presetDuration = neverSwitch;
    s.smoothPresetDuration = std::max (1, static_cast<int> (std::lround (p.softCutSeconds)));
    s.hardcutEnabled = p.hardCutEnabled;
    s.beatSensitivity = p.beatSensitivity;
    s.shuffleEnabled = false;
    s.softCutRatingsEnabled = false;
    // projectM 3 loads every picture below its preset and data folders when it is made (and names each of them
    // on stderr when a path is empty); the preset's folder is where MilkDrop presets keep their textures
    s.presetURL = p.textureFolder;
    s.datadir = p.textureFolder;
    p.engine.reset(); // its GL objects go before the new instance makes its own
    try
    {
        p.engine = std::make_unique<tavelin::platform::ProjectM3Engine> (s, p);
    }
    catch (const std::exception& e)
    {
        error = e.what();
        return false;
    }
    catch (...)
    {
        error = "projectM could not start";
        return false;
    }
    p.stale = false;
    if (p.locked)
        p.engine->setPresetLock (true);
    if (! p.presetPath.empty() && ! selectPreset (p, p.presetPath, true))
        p.presetPath.clear();
    return true;
}

template <typename T> void setMadeWith (projectm& p, T& field, T value)
{
    if (field != value && p.engine != nullptr)
        p.stale = true;
    field = value;
}

std::string folderOf (const std::string& file)
{
    const auto slash = file.find_last_of ('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string ("/") : file.substr (0, slash);
}

int clampSize (size_t value, int low, int high)
{
    return static_cast<int> (std::clamp<size_t> (value, static_cast<size_t> (low), static_cast<size_t> (high)));
}

// What the caller left bound and enabled; projectM 3 draws into the bound frame buffer and reads its own picture
// back from the read frame buffer, so both must be the caller's draw frame buffer while it runs.
struct CallerState
{
    GLint drawFramebuffer = 0, readFramebuffer = 0, readBuffer = GL_NONE;
    GLboolean scissor = GL_FALSE, depth = GL_FALSE, stencil = GL_FALSE, cull = GL_FALSE, srgb = GL_FALSE;
    GLboolean colourMask[4] = { GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE };

    void prepare()
    {
        glGetIntegerv (GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
        glGetIntegerv (GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
        glBindFramebuffer (GL_READ_FRAMEBUFFER, static_cast<GLuint> (drawFramebuffer));
        glGetIntegerv (GL_READ_BUFFER, &readBuffer);
        GLint drawBuffer = GL_NONE;
        glGetIntegerv (GL_DRAW_BUFFER, &drawBuffer);
        glReadBuffer (static_cast<GLenum> (drawBuffer));
        scissor = glIsEnabled (GL_SCISSOR_TEST);
        depth = glIsEnabled (GL_DEPTH_TEST);
        stencil = glIsEnabled (GL_STENCIL_TEST);
        cull = glIsEnabled (GL_CULL_FACE);
        srgb = glIsEnabled (GL_FRAMEBUFFER_SRGB);
        glGetBooleanv (GL_COLOR_WRITEMASK, colourMask);
        glDisable (GL_SCISSOR_TEST);
        glDisable (GL_DEPTH_TEST);
        glDisable (GL_STENCIL_TEST);
        glDisable (GL_CULL_FACE);
        glDisable (GL_FRAMEBUFFER_SRGB);
        glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }

    static void setEnabled (GLenum cap, GLboolean on)
    {
        if (on)
            glEnable (cap);
        else
            glDisable (cap);
    }

    void restore() const
    {
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, static_cast<GLuint> (drawFramebuffer));
        glBindFramebuffer (GL_READ_FRAMEBUFFER, static_cast<GLuint> (drawFramebuffer));
        glReadBuffer (static_cast<GLenum> (readBuffer));
        glBindFramebuffer (GL_READ_FRAMEBUFFER, static_cast<GLuint> (readFramebuffer));
        setEnabled (GL_SCISSOR_TEST, scissor);
        setEnabled (GL_DEPTH_TEST, depth);
        setEnabled (GL_STENCIL_TEST, stencil);
        setEnabled (GL_CULL_FACE, cull);
        setEnabled (GL_FRAMEBUFFER_SRGB, srgb);
        glColorMask (colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
    }
};
} // namespace

PROJECTM_EXPORT projectm_handle projectm_create()
{
    // projectM 3 needs a current desktop OpenGL 3.3 context; without any context this answers null
    const auto* version = reinterpret_cast<const char*> (glGetString (GL_VERSION));
    if (version == nullptr || std::string (version).rfind ("OpenGL ES", 0) == 0)
        return nullptr;
    GLint major = 0, minor = 0;
    glGetIntegerv (GL_MAJOR_VERSION, &major);
    glGetIntegerv (GL_MINOR_VERSION, &minor);
    if (major * 10 + minor < 33)
        return nullptr;
    try
    {
        return new projectm;
    }
    catch (...)
    {
        return nullptr;
    }
}

PROJECTM_EXPORT void projectm_destroy (projectm_handle p)
{
    try
    {
        delete p;
    }
    catch (...)
    {
    }
}

PROJECTM_EXPORT void projectm_load_preset_file (projectm_handle p, const char* filename, bool smooth_transition)
{
    if (p == nullptr)
        return;
    if (filename == nullptr || *filename == '\0')
    {
        reportFailure (*p, filename, "no preset file was named");
        return;
    }
    try
    {
        std::string text, why;
        if (! readPreset (filename, text, why))
        {
            reportFailure (*p, filename, why);
            return;
        }
        why = tavelin::platform::milkPresetProblem (text);
        if (! why.empty())
        {
            reportFailure (*p, filename, why);
            return;
        }
        // The instance takes the first preset's folder. A later preset from another folder that names a texture
        // of its own needs an instance made with its folder: a hard cut, without loading the old preset first.
        // Presets that name none keep the instance and its soft cut.
        const auto folder = folderOf (filename);
        if (p->engine == nullptr)
            p->textureFolder = folder;
        else if (folder != p->textureFolder && tavelin::platform::milkPresetNamesTexture (text))
        {
            p->textureFolder = folder;
            p->stale = true;
            p->presetPath.clear();
        }
        if (! makeEngine (*p, why))
        {
            reportFailure (*p, filename, "projectM could not start: " + why);
            return;
        }
        const bool hardCut = ! smooth_transition || p->softCutSeconds <= 0.0;
        if (! selectPreset (*p, filename, hardCut))
        {
            // the playlist no longer holds the preset still playing: it comes back when the instance is made again
            reportFailure (*p, filename, "projectM could not load the preset");
            return;
        }
        p->presetPath = filename;
        p->presetStart = Clock::now();
    }
    catch (const std::exception& e)
    {
        reportFailure (*p, filename, e.what());
    }
}

PROJECTM_EXPORT void projectm_pcm_add_float (projectm_handle p, const float* samples, unsigned int count,
                                             enum projectm_channels channels)
{
    if (p == nullptr || p->engine == nullptr || samples == nullptr)
        return;
    constexpr unsigned int chunk = 1024;
    if (channels == PROJECTM_MONO)
    {
        for (unsigned int done = 0; done < count; done += chunk)
            p->engine->pcm()->addPCMfloat (samples + done, static_cast<int> (std::min (chunk, count - done)));
    }
    else if (channels == PROJECTM_STEREO)
    {
        // count is per channel; projectM 3 hears both channels as one
        float mono[chunk];
        for (unsigned int done = 0; done < count; done += chunk)
        {
            const unsigned int n = std::min (chunk, count - done);
            for (unsigned int i = 0; i < n; ++i)
                mono[i] = 0.5f * (samples[2 * (done + i)] + samples[2 * (done + i) + 1]);
            p->engine->pcm()->addPCMfloat (mono, static_cast<int> (n));
        }
    }
}

PROJECTM_EXPORT void projectm_opengl_render_frame (projectm_handle p)
{
    // before any preset there is no folder to make projectM 3 with, and nothing of ours for it to draw
    if (p == nullptr || p->width <= 0 || p->height <= 0 || (p->engine == nullptr && p->textureFolder.empty()))
        return;
    try
    {
        std::string error;
        if (! makeEngine (*p, error))
            return;
        CallerState caller;
        caller.prepare();
        p->engine->renderFrame();
        caller.restore();

        if (p->hardCutSeen)
        {
            p->hardCutSeen = false;
            p->presetStart = Clock::now();
            if (! p->locked && p->requested != nullptr)
                p->requested (true, p->requestedData);
        }
        const auto playing = std::chrono::duration<double> (Clock::now() - p->presetStart).count();
        if (! p->locked && ! p->presetPath.empty() && p->presetSeconds > 0.0 && playing >= p->presetSeconds)
        {
            p->presetStart = Clock::now(); // asks again after another duration when nothing new is loaded
            if (p->requested != nullptr)
                p->requested (false, p->requestedData);
        }
    }
    catch (...)
    {
    }
}

PROJECTM_EXPORT void projectm_set_window_size (projectm_handle p, size_t width, size_t height)
{
    if (p == nullptr)
        return;
    const int w = clampSize (width, 0, 16384), h = clampSize (height, 0, 16384);
    if (w == p->width && h == p->height)
        return;
    p->width = w;
    p->height = h;
    if (p->engine != nullptr && w > 0 && h > 0)
        p->engine->projectM_resetGL (w, h);
}

PROJECTM_EXPORT void projectm_set_mesh_size (projectm_handle p, size_t width, size_t height)
{
    if (p == nullptr)
        return;
    setMadeWith (*p, p->meshX, clampSize (width, 2, 512));
    setMadeWith (*p, p->meshY, clampSize (height, 2, 512));
}

PROJECTM_EXPORT void projectm_set_fps (projectm_handle p, int32_t fps)
{
    if (p != nullptr)
        setMadeWith (*p, p->fps, std::clamp<int32_t> (fps, 1, 240));
}

PROJECTM_EXPORT void projectm_set_preset_duration (projectm_handle p, double seconds)
{
    if (p != nullptr)
        p->presetSeconds = std::isfinite (seconds) ? seconds : 0.0;
}

PROJECTM_EXPORT void projectm_set_soft_cut_duration (projectm_handle p, double seconds)
{
    if (p != nullptr)
        setMadeWith (*p, p->softCutSeconds, std::isfinite (seconds) ? std::max (0.0, seconds) : 0.0);
}

PROJECTM_EXPORT void projectm_set_hard_cut_enabled (projectm_handle p, bool enabled)
{
    if (p != nullptr)
        setMadeWith (*p, p->hardCutEnabled, enabled);
}

PROJECTM_EXPORT void projectm_set_preset_locked (projectm_handle p, bool locked)
{
    if (p == nullptr)
        return;
    p->locked = locked;
    if (p->engine != nullptr)
        p->engine->setPresetLock (locked);
}

PROJECTM_EXPORT void projectm_set_beat_sensitivity (projectm_handle p, float sensitivity)
{
    if (p != nullptr)
        setMadeWith (*p, p->beatSensitivity, std::isfinite (sensitivity) ? std::max (0.0f, sensitivity) : 1.0f);
}

PROJECTM_EXPORT void projectm_set_preset_switch_requested_event_callback (projectm_handle p,
                                                                         projectm_preset_switch_requested_event callback,
                                                                         void* user_data)
{
    if (p == nullptr)
        return;
    p->requested = callback;
    p->requestedData = user_data;
}

PROJECTM_EXPORT void projectm_set_preset_switch_failed_event_callback (projectm_handle p,
                                                                      projectm_preset_switch_failed_event callback,
                                                                      void* user_data)
{
    if (p == nullptr)
        return;
    p->failed = callback;
    p->failedData = user_data;
}

// the projectM 4 interface this library offers, whatever projectM 3 draws behind it
PROJECTM_EXPORT void projectm_get_version_components (int* major, int* minor, int* patch)
{
    if (major != nullptr)
        *major = 4;
    if (minor != nullptr)
        *minor = 0;
    if (patch != nullptr)
        *patch = 0;
}

static_assert (std::is_same_v<decltype (&projectm_create), projectm_create_fn>);
static_assert (std::is_same_v<decltype (&projectm_destroy), projectm_destroy_fn>);
static_assert (std::is_same_v<decltype (&projectm_load_preset_file), projectm_load_preset_file_fn>);
static_assert (std::is_same_v<decltype (&projectm_pcm_add_float), projectm_pcm_add_float_fn>);
static_assert (std::is_same_v<decltype (&projectm_opengl_render_frame), projectm_opengl_render_frame_fn>);
static_assert (std::is_same_v<decltype (&projectm_set_window_size), projectm_set_window_size_fn>);
static_assert (std::is_same_v<decltype (&projectm_set_mesh_size), projectm_set_mesh_size_fn>);
static_assert (std::is_same_v<decltype (&projectm_set_fps), projectm_set_fps_fn>);
static_assert (std::is_same_v<decltype (&projectm_set_preset_duration), projectm_set_preset_duration_fn>);
static_assert (std::is_same_v<decltype (&projectm_set_soft_cut_duration), projectm_set_soft_cut_duration_fn>);
static_assert (std::is_same_v<decltype (&projectm_set_hard_cut_enabled), projectm_set_hard_cut_enabled_fn>);
static_assert (std::is_same_v<decltype (&projectm_set_preset_locked), projectm_set_preset_locked_fn>);
static_assert (std::is_same_v<decltype (&projectm_set_beat_sensitivity), projectm_set_beat_sensitivity_fn>);
static_assert (std::is_same_v<decltype (&projectm_set_preset_switch_requested_event_callback),
                              projectm_set_preset_switch_requested_event_callback_fn>);
static_assert (std::is_same_v<decltype (&projectm_set_preset_switch_failed_event_callback),
                              projectm_set_preset_switch_failed_event_callback_fn>);
static_assert (std::is_same_v<decltype (&projectm_get_version_components), projectm_get_version_components_fn>);
