/*
 * Steps a scene through scripted frames and writes PNG pictures of the chosen ones along up to
 * three paths: the scene's own GPU draw, its processor draw, and the engine object offline.
 * sceneShot drives the first two in one loop, with a separate scene instance and script player for
 * each, then takes down its GL objects and hands the same frame range to engineShots. Frames ahead
 * of a shot move the state on cheaply, through a device that drops draws or a canvas without
 * pixels. The two comparison functions at the end load a pair of pictures and measure how far
 * apart they are.
 */
#include "SceneShot.h"

#include "RecordingCanvas.h"

#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GlTestContext.h"
#include "Tests/Visual/Engine/Render/ForwardingDevice.h"
#include "Visual/Contract/ColourSpace.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Engine/Canvas/RasterCanvas.h"
#include "Visual/Engine/Frame/FrameBlock.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"
#include "Visual/Engine/Surface/VisualSurface.h"
#include "Visual/Scenes/SceneFactories.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
constexpr int leadWidth = 160, leadHeight = 90;

/** The device of the lead-in frames: the scene's uploads, passes and resources reach the real device, its draws
    do not, so its clocks and buffers move on to the shot without the rasteriser's cost. */
class LeadInDevice final : public ForwardingDevice
{
public:
    using ForwardingDevice::ForwardingDevice;
    void draw (const render::DrawCall&) override {}
};

/** The review multiplier of the shot size: 1 in the test run, TAVELIN_SHOT_SCALE for pictures a person looks at. */
int reviewScale()
{
    // Text that is no number reads as 0 and is clamped to 1, so a mistyped variable still gives
    // the normal size; 20 becomes 8.
    const auto scale = juce::SystemStats::getEnvironmentVariable ("TAVELIN_SHOT_SCALE", "1").getIntValue();
    return std::clamp (scale, 1, 8);
}

/** The registry entry's way of making an instance, preset text included. */
std::unique_ptr<Scene> makeThroughRegistry (const ShotOptions& options, std::string& error)
{
    // An unknown key gives an empty function here, so it is reported under its own message before
    // the registry sees it.
    auto factory = sceneFactory (options.key);
    if (! factory)
    {
        error = "no built-in scene " + options.key;
        return nullptr;
    }
    SceneRegistry registry;
    SceneDescriptor descriptor;
    descriptor.key = options.key;
    descriptor.name = options.key;
    descriptor.presets = options.preset;
    if (! registry.add (descriptor, factory))
    {
        error = "the registry refused the preset text \"" + options.preset + "\"";
        return nullptr;
    }
    // The lookup needs no null check because add has just accepted this key. The instance is made
    // by the entry's factory and not by the local one, since the entry is what carries the preset
    // text.
    auto scene = registry.find (options.key)->factory();
    if (scene == nullptr)
        error = "the factory made nothing";
    return scene;
}

/** The quality mode whose row has this detail. */
int qualityModeOf (float detail)
{
    // The limits fall to the higher mode: 0.45 gives 0, 0.6 gives 1, 0.85 and 1.0 give 2.
    return detail < 0.6f ? 0 : (detail < 0.85f ? 1 : 2);
}

/** The engine object offline, fed the script's sound through the real analyser (or its analysis frames when the
    script is hand-made), drawing into a host target: small and without its draws during the lead-in, whole at the
    shot size for the last 1.25 s before each shot. The post chain's flash limiter takes the step from the undrawn
    lead-in to the first drawn frame for a flash and limits for 1.05 s after it; the 1.25 s see that out and build
    the trail up before the shot. */
bool engineShots (const FrameScript& script, const std::vector<int>& shotFrames, const ShotOptions& options,
                  const Palette& palette, const std::string& name, int start, int last, std::vector<ShotFiles>& files,
                  std::string& error)
{
    // Declared before the device so that every return destroys the device first, while its context
    // still exists.
    auto context = tavelin::test::GlTestContext::create (tavelin::test::GlTestContext::Api::desktop33, error);
    if (context == nullptr)
        return false;
    auto device = render::createGlDevice (render::glLoader(), nullptr, error);
    if (device == nullptr)
        return false;

    SceneRegistry registry;
    SceneDescriptor descriptor;
    descriptor.key = options.key;
    descriptor.name = options.key;
    descriptor.presets = options.preset;
    if (! registry.add (descriptor, sceneFactory (options.key)))
    {
        error = "the registry refused " + options.key;
        return false;
    }

    // The slot and the ring join the analyser, which writes them, to the surface, which reads them
    // through inputs. Both sides hold plain pointers, so these two must outlive the analyser and
    // the surface; their place ahead of both sees to that.
    TripleSlot<AnalysisFrame> frames (AnalysisFrame::silent());
    RecordRing ring;
    AudioAnalyser analyser;
    analyser.prepare (48000.0);
    analyser.setFrameSlot (&frames);
    analyser.setRecordRing (&ring);
    FeatureInputs inputs;
    inputs.frames = &frames;
    inputs.playedHistory = &ring;
    SurfaceOptions surfaceOptions;
    surfaceOptions.offline = 1;
    surfaceOptions.useCallerTime = 1;
    auto surface = VisualSurface::create (registry.snapshot(), inputs, surfaceOptions);
    surface.setPaletteFade (0.0f);
    surface.setPaletteColours (palette);
    surface.setQualityMode (qualityModeOf (options.detail));
    surface.setScene (options.key, SceneTransition { 0 });
    if (! surface.attach())
    {
        error = "the engine object could not claim its feeds";
        return false;
    }

    std::uint32_t small = 0, full = 0;
    device->createTarget (small, leadWidth, leadHeight, render::TextureFormat::Rgba8, 0, 0);
    device->createTarget (full, options.width, options.height, render::TextureFormat::Rgba8, 0, 0);
    // Samples of one channel for each frame, 800 at 60 frames a second. The script's sound is
    // interleaved stereo, hence the division by 2 for the total.
    const auto perFrame = (size_t) (48000.0 / script.fps);
    const size_t total = script.samples.size() / 2;
    std::vector<float> left (perFrame), right (perFrame);
    // The 1.25 s as whole frames: 75 at 60 frames a second.
    const int settle = (int) std::lround (1.25 * script.fps);
    LeadInDevice leadIn (*device);
    bool ok = small != 0 && full != 0;

    // A shot frame past the end of the script is not reached; its entry keeps an empty file and
    // the result stays true.
    for (int i = start; ok && i <= last && i < (int) script.frames.size(); ++i)
    {
        if (! script.samples.empty())
        {
            const size_t from = (size_t) i * perFrame;
            // The last piece of sound may be shorter than a frame, and past the end n is 0. The
            // test before the subtraction matters because both values are unsigned and total -
            // from would wrap.
            const size_t n = from < total ? std::min (perFrame, total - from) : 0;
            for (size_t k = 0; k < n; ++k)
            {
                left[k] = script.samples[(from + k) * 2];
                right[k] = script.samples[(from + k) * 2 + 1];
            }
            // The first frame is seldom frame 0, so the analyser is told where in the sound each
            // piece lies: frame 120 at 800 samples a frame starts at sample 96000.
            analyser.setPosition (from);
            if (n > 0)
                analyser.push (left.data(), right.data(), (int) n);
        }
        else
            frames.publish (script.frames[(size_t) i].analysis);

        const auto shot = std::find (shotFrames.begin(), shotFrames.end(), i);
        bool nearShot = false;
        // With a settle of 75, a shot at frame 360 makes frames 285 to 360 near. The shot itself
        // counts, as s - i is 0 there, so the saved frame is drawn in full. Where shots lie close
        // together, their stretches overlap and no undrawn frame comes between them.
        for (const int s : shotFrames)
            nearShot = nearShot || (i <= s && s - i <= settle);
        const std::uint32_t host = nearShot ? full : small;
        const int w = nearShot ? options.width : leadWidth, h = nearShot ? options.height : leadHeight;
        device->beginPass (host, nullptr);
        FrameResult result;
        auto& drawing = nearShot ? *device : static_cast<render::RenderDevice&> (leadIn);
        // The time is the script's own, taken at the end of the frame, so the first frame of a
        // script is already at one frame's length and the result does not depend on how fast the
        // test runs.
        surface.renderFrame (result, drawing, w, h, 1.0f, (float) (1.0 / script.fps), (i + 1) / script.fps);
        if (result.drawn == 0)
        {
            error = "the engine object drew no frame: " + surface.statusText();
            ok = false;
        }
        if (ok && shot != shotFrames.end())
        {
            // The place in shotFrames is the place in files. std::find gives the first match, so a
            // frame number listed twice fills only its first entry.
            auto& file = files[(size_t) (shot - shotFrames.begin())].engine;
            file = reviewFolder().getChildFile (juce::String (name) + "_" + juce::String (i) + "_engine.png");
            tavelin::test::saveTargetPng (*device, full, file);
        }
    }
    // The surface gives up its GPU objects while the device and its context are alive; both go
    // only at the end of the function.
    surface.releaseGpu (*device);
    surface.detach();
    device->destroyTarget (small);
    device->destroyTarget (full);
    return ok;
}

/** A linear Rgba8 read-back turned into sRGB bytes, as the post chain would present it. */
void encodeSrgb (std::vector<std::uint8_t>& rgba)
{
    std::array<std::uint8_t, 256> table {};
    for (int i = 0; i < 256; ++i)
        table[(size_t) i] = (std::uint8_t) std::lround (linearToSrgb ((float) i / 255.0f) * 255.0f);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = (i % 4 == 3) ? 255 : table[rgba[i]];
}
} // namespace

juce::File reviewFolder()
{
    // Lies beside the fixture folder and is created on demand, so callers can write into it
    // without a check of their own.
    auto folder = juce::File (TAVELIN_FIXTURE_DIR).getSiblingFile ("review");
    folder.createDirectory();
    return folder;
}

std::function<std::unique_ptr<Scene>()> sceneFactory (const std::string& key)
{
    if (const auto make = builtInFactory (key); make != nullptr)
        return make;
    return {};
}

std::vector<std::string> builtInKeys()
{
    // Rows without a maker are classes that are not built; leaving them out means each key
    // returned here gives a usable factory.
    std::vector<std::string> keys;
    for (const auto& row : builtInFactories())
        if (row.make != nullptr)
            keys.emplace_back (row.key);
    return keys;
}

bool sceneShot (const FrameScript& script, const std::vector<int>& shotFrames, const ShotOptions& requested,
                const std::string& name, std::vector<ShotFiles>& files, std::string& error)
{
    // The scale is applied to a copy that engineShots also receives, so it must not be applied
    // again there. A scale of 4 turns 320 x 180 into 1280 x 720.
    ShotOptions options = requested;
    const int scale = reviewScale();
    options.width *= scale;
    options.height *= scale;
    // Emptied before the first check, so results of an earlier call do not survive a failed one.
    files.assign (shotFrames.size(), {});
    if (shotFrames.empty() || script.frames.empty())
    {
        error = "nothing to shoot";
        return false;
    }
    const int first = *std::min_element (shotFrames.begin(), shotFrames.end());
    const int last = *std::max_element (shotFrames.begin(), shotFrames.end());
    // Only the earliest shot gets the lead-in; later shots continue the same run. At 60 frames a
    // second, a first shot at 360 with 4 s starts at frame 120, and a shot nearer the beginning
    // than that starts at 0.
    const int start = std::max (0, first - (int) std::lround (options.leadIn * script.fps));
    const float dt = (float) (1.0 / script.fps);

    Palette palette = Palette::standard();
    if (! options.palette.empty() && ! Palette::byKey (options.palette, palette))
    {
        error = "no palette " + options.palette;
        return false;
    }

    // Two instances, because each carries its own state from frame to frame and would move on
    // twice if both paths shared it.
    auto gpuScene = options.gpu ? makeThroughRegistry (options, error) : nullptr;
    auto cpuScene = options.processor ? makeThroughRegistry (options, error) : nullptr;
    if ((options.gpu && gpuScene == nullptr) || (options.processor && cpuScene == nullptr))
        return false;

    std::unique_ptr<tavelin::test::GlTestContext> context;
    std::unique_ptr<render::RenderDevice> device;
    std::uint32_t small = 0, full = 0;
    if (options.gpu)
    {
        context = tavelin::test::GlTestContext::create (tavelin::test::GlTestContext::Api::desktop33, error);
        if (context == nullptr)
            return false;
        device = render::createGlDevice (render::glLoader(), nullptr, error);
        if (device == nullptr)
            return false;
        if (! gpuScene->createGpu (*device, error))
            return false;
        device->createTarget (small, leadWidth, leadHeight, render::TextureFormat::Rgba8, 1, 0);
        device->createTarget (full, options.width, options.height, render::TextureFormat::Rgba8, 1, 0);
        if (small == 0 || full == 0)
        {
            error = "no render target";
            return false;
        }
    }

    // the processor's lead-in frames move the scene's state on; no scene reads its canvas back, so they need no
    // pixels
    RecordingCanvas leadCanvas (leadWidth, leadHeight);
    leadCanvas.keepCalls = false;
    RasterCanvas shotCanvas (options.width, options.height);
    ScriptPlayer gpuPlayer (palette), cpuPlayer (palette);
    std::uint32_t gradient = 0;
    if (device != nullptr)
    {
        // what the engine's GPU frame hands its scene: the palette gradient and the line budget
        gradient = createPaletteGradient (*device, palette);
        gpuPlayer.context.paletteGradient = gradient;
        gpuPlayer.context.lineCount = fullLineCount (options.renderScale);
    }
    std::unique_ptr<LeadInDevice> leadIn;
    if (device != nullptr)
        leadIn = std::make_unique<LeadInDevice> (*device);
    FrameBlock block;
    const float clear[4] = { palette.background.r, palette.background.g, palette.background.b, 1.0f };
    // The area and both players use the shot's size on lead-in frames too, though these go to a
    // 160 x 90 target or canvas. The scene therefore sees no change of size when the shot arrives.
    const DrawArea area { 0.0f, 0.0f, (float) options.width, (float) options.height };

    for (int i = start; i <= last && i < (int) script.frames.size(); ++i)
    {
        const auto& f = script.frames[(size_t) i];
        const auto shot = std::find (shotFrames.begin(), shotFrames.end(), i);
        // Off a shot frame this is one past the last entry of files, so it may be used only under
        // the test that shot was found.
        const auto index = (size_t) (shot - shotFrames.begin());
        const auto base = reviewFolder().getChildFile (juce::String (name) + "_" + juce::String (i));

        if (gpuScene != nullptr)
        {
            // The step comes first: it yields the context for this frame and the values that the
            // block is filled from. The events reach the scene before its draw, so a beat can show
            // in the frame it falls on.
            const auto& c = gpuPlayer.step (f, dt, options.width, options.height, options.renderScale, options.detail);
            for (const auto& e : f.events)
                gpuScene->onRhythmEvent (e);
            block.fill (gpuPlayer.values);
            const std::uint32_t target = shot != shotFrames.end() ? full : small;
            int tw = 0, th = 0;
            device->targetSize (target, tw, th);
            device->saveHostState (tw, th);
            device->beginPass (target, clear);
            device->uploadBlock (block.bytes(), FrameBlock::byteSize);
            gpuScene->feedback (c);
            gpuScene->draw (shot != shotFrames.end() ? *device : static_cast<render::RenderDevice&> (*leadIn), c);
            device->reserved23();
            device->restoreHostState();
            if (shot != shotFrames.end())
            {
                // The scene's target holds linear values with no post chain behind it, so they are
                // encoded before saving. The engine's picture is saved without this step.
                auto rgba = tavelin::test::readTarget (*device, full);
                encodeSrgb (rgba);
                files[index].drawAlone = base.getSiblingFile (base.getFileName() + "_draw.png");
                tavelin::test::writePng (files[index].drawAlone, options.width, options.height, rgba.data());
            }
        }

        if (cpuScene != nullptr)
        {
            // The render scale is fixed at 1 here, so options.renderScale changes the GPU pictures
            // but not this one; the detail applies to both.
            const auto& c = cpuPlayer.step (f, dt, options.width, options.height, 1.0f, options.detail);
            for (const auto& e : f.events)
                cpuScene->onRhythmEvent (e);
            // The cast gives both arms one type, the base class that the scene draws on.
            auto& canvas = shot != shotFrames.end() ? static_cast<CpuCanvas&> (shotCanvas) : leadCanvas;
            // Covers the canvas by its own size and not by the area, which is larger than the
            // lead-in canvas. Without it the shot canvas would keep the previous shot's picture.
            canvas.fill ({ 0.0f, 0.0f, (float) canvas.width(), (float) canvas.height() },
                         { palette.background.r, palette.background.g, palette.background.b, 1.0f }, false);
            cpuScene->drawCpu (canvas, area, c);
            if (shot != shotFrames.end())
            {
                std::vector<std::uint8_t> rgba ((size_t) options.width * (size_t) options.height * 4);
                shotCanvas.pixels (rgba.data());
                files[index].processor = base.getSiblingFile (base.getFileName() + "_cpu.png");
                tavelin::test::writePng (files[index].processor, options.width, options.height, rgba.data());
            }
        }
    }

    if (device != nullptr)
    {
        // A device exists only when options.gpu is set, and then gpuScene has passed its null
        // check above. Everything made on the device goes before the device, and the device before
        // its context.
        gpuScene->releaseGpu (*device);
        device->destroyTexture (gradient);
        device->destroyTarget (small);
        device->destroyTarget (full);
        device.reset();
        context.reset();
    }
    // Comes last because it makes a context and device of its own, after those above are gone.
    if (options.engine)
        return engineShots (script, shotFrames, options, palette, name, start, last, files, error);
    return true;
}

std::uint32_t createPaletteGradient (render::RenderDevice& device, const Palette& palette)
{
    std::array<std::uint8_t, 256 * 4> ramp {};
    paletteRamp (palette, ramp);
    std::uint32_t texture = 0;
    device.createTexture (texture, 256, 1, render::TextureFormat::Rgba8, 1, 0, ramp.data());
    return texture;
}

std::int32_t fullLineCount (float renderScale)
{
    // The floor of 24 keeps some lines to draw however small the scale is.
    return std::max (24, scaledCountBudget (600, renderScale));
}

namespace
{
/** Both pictures, when both can be read and have one size. */
bool loadPair (const juce::File& a, const juce::File& b, juce::Image& first, juce::Image& second)
{
    first = juce::ImageFileFormat::loadFrom (a);
    second = juce::ImageFileFormat::loadFrom (b);
    // Validity is tested before size, since two files that both fail to load would have equal,
    // empty bounds.
    return first.isValid() && second.isValid() && first.getBounds() == second.getBounds();
}
} // namespace

long differingPixels (const juce::File& a, const juce::File& b)
{
    // what ImageMagick's `compare -metric AE` counts (any channel of a pixel differs), read in this process: a
    // compare run cost about 0.15 s of CPU, most of it the fork of a sanitizer process and ImageMagick's start
    juce::Image first, second;
    if (! loadPair (a, b, first, second))
        return -1;
    const juce::Image::BitmapData p (first, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData q (second, juce::Image::BitmapData::readOnly);
    long count = 0;
    for (int y = 0; y < first.getHeight(); ++y)
        for (int x = 0; x < first.getWidth(); ++x)
            count += p.getPixelColour (x, y).getARGB() != q.getPixelColour (x, y).getARGB() ? 1 : 0;
    return count;
}

double meanBrightnessDifference (const juce::File& a, const juce::File& b)
{
    juce::Image first, second;
    if (! loadPair (a, b, first, second))
        return -1.0;
    double sum = 0.0;
    // JUCE takes brightness as the largest colour channel, so a change of hue alone can count as
    // nothing: pure red against white gives 0. If half the pixels differ by 0.5 and the rest
    // match, the mean is 0.25.
    for (int y = 0; y < first.getHeight(); ++y)
        for (int x = 0; x < first.getWidth(); ++x)
            sum += std::abs (first.getPixelAt (x, y).getBrightness() - second.getPixelAt (x, y).getBrightness());
    return sum / (double) (first.getWidth() * first.getHeight());
}

} // namespace vek::visual::v1::test
