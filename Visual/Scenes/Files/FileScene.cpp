#include "FileScene.h"

#include "SceneText.h"
#include "Source/Common/CheckedMutex.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Engine/Render/RenderDevice.h"
#include "Visual/Engine/SceneShaders/SceneFileSource.h"
#include "Visual/Engine/SceneShaders/SceneShaderAssembly.h"
#include "Visual/Scenes/Luxe/LuxDrive.h"
#include "Visual/Scenes/Shapes/StrokeFont.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace vek::visual::v1
{
namespace
{
constexpr float maxPackedText = 16777215.0f;
constexpr std::uint8_t riseAction = 3;
constexpr const char* reactSources[7] = { "bass", "mid", "treble", "level", "beat", "drop", "bar" };

int textLimit (const SceneInput& input)
{
    return std::clamp (static_cast<int> (input.textMax), 1, 16);
}

int packedCount (const SceneInput& input)
{
    return (textLimit (input) + 2) / 3;
}

/** Buffer limits by device kind: the reference size and the light and full budgets in bytes. */
struct BufferBudget
{
    int width;
    int height;
    std::uint64_t light;
    std::uint64_t full;
};

constexpr BufferBudget desktopBudget { 3840, 2160, 100663296ull, 167772160ull };
constexpr BufferBudget esBudget { 2400, 1080, 16777216ull, 33554432ull };

/** Up to 16 names of a list, as the device takes them. */
struct SamplerNames
{
    explicit SamplerNames (const std::vector<std::string>& names)
    {
        count = static_cast<int> (std::min<size_t> (names.size(), render::ProgramDesc::maxSamplers));
        for (int i = 0; i < count; ++i)
            pointers[static_cast<size_t> (i)] = names[static_cast<size_t> (i)].c_str();
    }

    void fill (render::ProgramDesc& desc) const
    {
        for (int i = 0; i < count; ++i)
            desc.samplers[i] = pointers[static_cast<size_t> (i)];
        desc.samplerCount = count;
    }

    std::array<const char*, render::ProgramDesc::maxSamplers> pointers {};
    int count = 0;
};

void destroyProgram (render::RenderDevice& device, std::uint32_t& program)
{
    if (program != 0)
        device.destroyProgram (program);
    program = 0;
}

void destroyTarget (render::RenderDevice& device, std::uint32_t& target)
{
    if (target != 0)
        device.destroyTarget (target);
    target = 0;
}

class FileScene final : public Scene
{
public:
    FileScene (std::shared_ptr<const ParsedSceneFile> parsed, SceneFactory fallback, PackLoadOptions loadOptions,
               std::vector<std::shared_ptr<const PreparedShape>> pictures)
        : file (std::move (parsed))
        , fallbackFactory (std::move (fallback))
        , options (std::move (loadOptions))
        , inputPictures (std::move (pictures))
    {
        const auto& inputs = file->inputs;
        const size_t n = inputs.size();

        inputPictures.resize (n);
        textShapes.resize (n);
        shapeSlots.resize (static_cast<size_t> (std::max (file->shapeCount, 0)));

        for (const auto& input : inputs)
            addRows (input);

        inputValues.assign (static_cast<size_t> (std::max (file->slotCount, 0)) * 4, 0.0f);
        for (const auto& input : inputs)
            if (float* slot = slotOf (input))
                std::copy (input.defaultValue.begin(), input.defaultValue.end(), slot);

        textLayouts.resize (n);
        reactWeights.assign (n * 7, 0.0f);
        reactValues.assign (n, 0.0f);
        for (size_t i = 0; i < n; ++i)
        {
            const auto& input = inputs[i];
            if (input.type == typeText)
                layoutText (i, normalizeTextInput (utf8ToUtf32 (input.stringValue), textLimit (input)));
            else if (input.type == typeReact)
                std::copy (input.reactAmounts.begin(), input.reactAmounts.end(),
                           reactWeights.begin() + static_cast<long> (i * 7));
        }

        accumulators.assign (n, 0.0f);
        eventValues.assign (n, 0.0f);
        for (const auto& handler : file->events)
            for (const auto& action : handler.actions)
                if (action.kind == riseAction && action.input >= 0 && static_cast<size_t> (action.input) < n)
                    eventValues[static_cast<size_t> (action.input)] = 1.0f;

        const int units = file->slotCount + file->glyphUnits;
        size_t blockFloats = 4 * static_cast<size_t> (units >= 1 ? 19 + units : 20);
        if (file->version == 2)
            blockFloats += 8;
        sceneBlock.assign (blockFloats, 0.0f);

        takeMasterValues();
    }

    ~FileScene() override = default;

    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        if (options.trialCallback && ! trialStartSent)
        {
            trialStartSent = true;
            options.trialCallback (file->key, file->sha256, false);
        }

        const int requested = options.requestedDetail;
        const bool forced = requested >= 0 && requested <= 2;
        int level = 1;
        if (forced)
            level = requested == 2 ? 2 : (file->usesDetail ? requested : 1);

        if (file->version == 2 && ! checkBufferBudget (device, level, forced, error))
            return false;

        if (! compileScenePrograms (device, level, error))
            return false;

        std::string message;
        if (! runTrial (device, level, message))
        {
            if (level == 1 && file->usesDetail && ! forced)
            {
                releasePrograms (device);
                if (! compileScenePrograms (device, 0, error))
                    return false;
                std::string second;
                if (! runTrial (device, 0, second))
                {
                    error = message + "; light level: " + withoutKind (second);
                    releasePrograms (device);
                    return false;
                }
                level = 0;
            }
            else
            {
                error = message;
                releasePrograms (device);
                return false;
            }
        }

        if (options.levelCallback)
            options.levelCallback (file->key, level);
        detailLevel = level;
        return true;
    }

    void releaseGpu (render::RenderDevice& device) override
    {
        releasePrograms (device);
        releaseTargets (device);
        restartPending = true;
        for (auto& slot : shapeSlots)
        {
            if (slot.pictureTexture != 0)
                device.destroyTexture (slot.pictureTexture);
            if (slot.targetTexture != 0)
                device.destroyTexture (slot.targetTexture);
            slot = ShapeSlot {};
        }
    }

    // The frame update, the block fill and the draws come with the drawing operations.
    void draw (render::RenderDevice&, const FrameContext&) override {}
    void drawCpu (CpuCanvas&, const DrawArea&, const FrameContext&) override {}

    bool reduceDetail (render::RenderDevice& device) override
    {
        const int requested = options.requestedDetail;
        if (! file->usesDetail || detailLevel <= 0 || (requested >= 0 && requested <= 2))
            return false;

        const int previous = detailLevel;
        releasePrograms (device);
        std::string error;
        if (compileScenePrograms (device, 0, error))
        {
            detailLevel = 0;
            if (options.levelCallback)
                options.levelCallback (file->key, 0);
            return true;
        }
        releasePrograms (device);
        compileScenePrograms (device, previous, error);
        detailLevel = previous;
        return false;
    }

    void describeParameters (std::vector<SceneParameter>& rows) override
    {
        rows.insert (rows.end(), parameters.begin(), parameters.end());
    }

    void applyParameters (const ParameterValues& values) override
    {
        const auto& inputs = file->inputs;
        size_t row = 0;
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            const auto& input = inputs[i];
            const auto take = [&values, this] (size_t r, float low, float high) {
                const auto& p = parameters[r];
                return std::clamp (values.get (p.name, p.defaultValue), low, high);
            };
            switch (input.type)
            {
                case typeFloat:
                case typeLong:
                case typeBool:
                case typeColor:
                case typePoint:
                {
                    const int components = input.type == typeColor ? 3 : (input.type == typePoint ? 2 : 1);
                    float* slot = slotOf (input);
                    for (int c = 0; c < components; ++c, ++row)
                    {
                        const auto& p = parameters[row];
                        const float value = take (row, p.minimum, p.maximum);
                        if (slot != nullptr)
                            slot[c] = value;
                    }
                    break;
                }
                case typeText:
                {
                    const int count = packedCount (input);
                    std::vector<float> packed (static_cast<size_t> (count));
                    for (int c = 0; c < count; ++c, ++row)
                        packed[static_cast<size_t> (c)] = take (row, 0.0f, maxPackedText);
                    auto text = decodeTextInput (packed.data(), count);
                    if (text.size() > static_cast<size_t> (textLimit (input)))
                        text.resize (static_cast<size_t> (textLimit (input)));
                    if (text != textLayouts[i].text)
                        layoutText (i, text);
                    break;
                }
                case typeReact:
                    for (size_t j = 0; j < 7; ++j, ++row)
                        reactWeights[i * 7 + j] = take (row, 0.0f, 1.0f);
                    break;
                default: break;
            }
        }
        takeMasterValues();
    }

    bool steadyBloom() const override { return false; }

    std::uint32_t depthTexture (render::RenderDevice& device) override
    {
        const int d = file->depthBuffer;
        if (d < 0 || static_cast<size_t> (d) >= bufferTargets.size())
            return 0;
        const auto& pair = bufferTargets[static_cast<size_t> (d)];
        const int current = static_cast<size_t> (d) < bufferCurrent.size() ? bufferCurrent[static_cast<size_t> (d)] : 0;
        const std::uint32_t target = current == 1 ? pair.second : pair.first;
        std::uint32_t texture = 0;
        if (target != 0)
            device.targetTexture (texture, target);
        return texture;
    }

    FileSceneState state() const
    {
        FileSceneState s;
        s.inputValues = inputValues;
        s.sceneBlock = sceneBlock;
        s.textLayouts = textLayouts;
        s.reactWeights = reactWeights;
        s.eventValues = eventValues;
        s.shapeSlots = shapeSlots.size();
        s.speed = speed;
        s.brightness = brightness;
        s.hue = hue;
        s.beat = beat;
        s.detailLevel = detailLevel;
        s.layoutsMade = layoutsMade;
        s.mainProgram = mainProgram;
        s.passPrograms = passPrograms;
        s.resampleProgram = resampleProgram;
        s.spriteProgram = spriteProgram;
        s.shapeProgram = shapeProgram;
        s.sprite3dProgram = sprite3dProgram;
        s.shape3dProgram = shape3dProgram;
        s.particleSystems = particleSystemsGpu;
        return s;
    }

private:
    float* slotOf (const SceneInput& input)
    {
        if (input.slot < 0 || static_cast<size_t> (input.slot) * 4 + 4 > inputValues.size())
            return nullptr;
        return inputValues.data() + static_cast<size_t> (input.slot) * 4;
    }

    void addRow (const std::string& name, float value, float minimum, float maximum, const char* description)
    {
        SceneParameter row;
        row.name = internSceneText (name);
        row.defaultValue = value;
        row.minimum = minimum;
        row.maximum = maximum;
        row.reserved = 0.0f;
        row.description = description;
        parameters.push_back (row);
    }

    void addRows (const SceneInput& input)
    {
        const char* description = internSceneText (input.label.empty() ? input.name : input.label);
        const auto& d = input.defaultValue;
        const auto& lo = input.minValue;
        const auto& hi = input.maxValue;
        switch (input.type)
        {
            case typeFloat:
            case typeLong:
            case typeBool: addRow (input.name, d[0], lo[0], hi[0], description); break;
            case typeColor:
                for (int c = 0; c < 3; ++c)
                    addRow (input.name + "." + "rgb"[c], d[static_cast<size_t> (c)], lo[static_cast<size_t> (c)],
                            hi[static_cast<size_t> (c)], description);
                break;
            case typePoint:
                for (int c = 0; c < 2; ++c)
                    addRow (input.name + "." + "xy"[c], d[static_cast<size_t> (c)], lo[static_cast<size_t> (c)],
                            hi[static_cast<size_t> (c)], description);
                break;
            case typeText:
            {
                const auto packed = encodeTextInput (utf8ToUtf32 (input.stringValue), textLimit (input));
                for (size_t i = 0; i < packed.size(); ++i)
                    addRow (input.name + ".t" + std::to_string (i), packed[i], 0.0f, maxPackedText, description);
                break;
            }
            case typeReact:
                for (size_t j = 0; j < 7; ++j)
                    addRow (input.name + "." + reactSources[j], input.reactAmounts[j], 0.0f, 1.0f, description);
                break;
            default: break;
        }
    }

    void layoutText (size_t index, const std::u32string& text)
    {
        const int m = textLimit (file->inputs[index]);
        auto& layout = textLayouts[index];
        layout.text = text;
        layout.glyphs.assign (static_cast<size_t> (52 * m), 0.0f);
        float x = 0.0f;
        float width = 0.0f;
        for (size_t j = 0; j < text.size() && j < static_cast<size_t> (m); ++j)
        {
            const StrokeGlyph glyph = glyphFor (text[j]);
            const int segments = std::min (glyph.segmentCount, StrokeGlyph::maxSegments);
            float* header = layout.glyphs.data() + 4 * j;
            header[0] = x;
            header[1] = glyph.advance;
            header[2] = static_cast<float> (segments);
            header[3] = glyph.width;
            for (int k = 0; k < segments; ++k)
            {
                float* segment =
                    layout.glyphs.data() + 4 * (static_cast<size_t> (m) + 12 * j + static_cast<size_t> (k));
                const auto& s = glyph.segments[static_cast<size_t> (k)];
                segment[0] = s.x0;
                segment[1] = s.y0;
                segment[2] = s.x1;
                segment[3] = s.y1;
            }
            width = x + glyph.width;
            x += glyph.advance;
        }
        layout.width = width;
        ++layoutsMade;
    }

    float masterValue (std::string_view name, float fallback) const
    {
        for (const auto& input : file->inputs)
            if (input.name == name && input.type == typeFloat)
            {
                if (input.slot < 0 || static_cast<size_t> (input.slot) * 4 >= inputValues.size())
                    return fallback;
                return inputValues[static_cast<size_t> (input.slot) * 4];
            }
        return fallback;
    }

    void takeMasterValues()
    {
        speed = masterValue ("speed", 1.0f);
        brightness = masterValue ("brightness", 1.0f);
        hue = masterValue ("hue", 0.0f);
        beat = masterValue ("beat", 1.0f);
    }

    static std::string withoutKind (const std::string& message)
    {
        const auto colon = message.find (':');
        if (colon == std::string::npos)
            return message;
        auto rest = message.substr (colon + 1);
        if (! rest.empty() && rest[0] == ' ')
            rest.erase (0, 1);
        return rest;
    }

    // The trial run comes with the simulation; until then every scene passes it.
    bool runTrial (render::RenderDevice&, int, std::string&) { return true; }

    bool checkBufferBudget (render::RenderDevice& device, int& level, bool forced, std::string& error)
    {
        const auto& caps = device.caps();
        const bool anyFloat = std::any_of (file->buffers.begin(), file->buffers.end(),
                                           [] (const SceneBuffer& b) { return b.format != 0; });
        const bool anyFloat32 = std::any_of (file->buffers.begin(), file->buffers.end(),
                                             [] (const SceneBuffer& b) { return b.format == 4; });
        if (anyFloat && ! caps.halfFloatTargets)
        {
            error = "unsupported: this graphics card has no float render targets (engine v2 buffers)";
            return false;
        }
        if (anyFloat32 && ! caps.floatTargets)
        {
            error = "unsupported: this graphics card has no 32-bit float render targets (rgba32f buffer)";
            return false;
        }

        const BufferBudget& budget = caps.isEs ? esBudget : desktopBudget;
        const std::uint64_t bytes = bufferMemoryFor (*file, level, budget.width, budget.height, caps.isEs);
        const std::uint64_t limit = level == 0 ? budget.light : budget.full;
        if (bytes <= limit)
            return true;
        if (level == 1 && file->usesDetail && ! forced
            && bufferMemoryFor (*file, 0, budget.width, budget.height, caps.isEs) <= budget.light)
        {
            level = 0;
            return true;
        }
        char text[200];
        std::snprintf (text, sizeof (text),
                       "tooSlow: the buffers need %.0f MB of GPU memory at %dx%d, the limit is %.0f MB (engine v2)",
                       static_cast<double> (bytes) / 1048576.0, budget.width, budget.height,
                       static_cast<double> (limit) / 1048576.0);
        error = text;
        return false;
    }

    bool compileFileProgram (render::RenderDevice& device, const std::string& name, const std::string& text,
                             const SamplerNames& samplers, std::uint32_t& program, std::string& error)
    {
        render::ProgramDesc desc;
        desc.name = name.c_str();
        desc.fragment = text.c_str();
        samplers.fill (desc);
        desc.kits = 3;
        return device.createProgram (desc, program, error);
    }

    bool compileScenePrograms (render::RenderDevice& device, int level, std::string& error)
    {
        const bool multiPass = file->version == 2 && ! file->passes.empty();
        const int lastPass = static_cast<int> (file->passes.size()) - 1;
        const std::string mainText =
            multiPass ? buildSceneMain (*file, level, lastPass) : assembleSceneFileSource (*file, level);
        const std::string suffix = sceneDetailSuffix (*file, level);
        const bool light = suffix == ":light";
        const auto samplerList = sceneSamplerNames (*file);
        const SamplerNames samplers (samplerList);

        if (! compileFileProgram (device, "file:" + file->key + suffix, mainText, samplers, mainProgram, error))
        {
            error += sceneFileLineNote;
            if (light)
                error += " (light level)";
            return false;
        }
        if (file->version != 2)
            return true;

        detailLevel = level;
        passPrograms.assign (multiPass ? file->passes.size() - 1 : 0, 0u);
        for (size_t p = 0; p < passPrograms.size(); ++p)
        {
            const auto& pass = file->passes[p];
            const auto text = buildSceneMain (*file, level, static_cast<int> (p));
            if (! compileFileProgram (device, "file:" + file->key + ":" + pass.name + suffix, text, samplers,
                                      passPrograms[p], error))
            {
                error += sceneFileLineNote;
                error += " (pass " + pass.name + (light ? ", light level)" : ")");
                return false;
            }
        }

        const bool resample = std::any_of (file->buffers.begin(), file->buffers.end(), [] (const SceneBuffer& b) {
            return b.persist && (b.size.kind != 3 || b.lightSize.kind != 3);
        });
        if (resample)
        {
            render::ProgramDesc desc;
            desc.name = "file:v2:resample";
            desc.fragment = "in vec2 vUv;\n"
                            "uniform sampler2D uSrc;\n"
                            "void main() { vek_FragColor = texture(uSrc, vUv); }\n";
            desc.samplers[0] = "uSrc";
            desc.samplerCount = 1;
            desc.kits = 1;
            if (! device.createProgram (desc, resampleProgram, error))
                return false;
        }

        return compileParticlePrograms (device, level, samplerList, error);
    }

    bool compileParticlePrograms (render::RenderDevice& device, int level, std::vector<std::string> samplerList,
                                  std::string& error)
    {
        if (file->particles.empty())
            return true;
        samplerList.emplace_back ("vek_PS0");
        samplerList.emplace_back ("vek_PS1");
        const SamplerNames samplers (samplerList);

        particleSystemsGpu.resize (file->particles.size());
        for (size_t s = 0; s < file->particles.size(); ++s)
        {
            auto& gpu = particleSystemsGpu[s];
            const int states = std::clamp (static_cast<int> (file->particles[s].stateTexels), 1, 2);
            for (int j = 0; j < states; ++j)
            {
                if (! compileParticleProgram (device, samplers, gpu.programs[j], static_cast<int> (s), 0, j, level,
                                              error))
                    return false;
                if (! compileParticleProgram (device, samplers, gpu.programs[2 + j], static_cast<int> (s), 1, j, level,
                                              error))
                    return false;
            }
            for (int j = 0; j < 3; ++j)
                if (! compileParticleProgram (device, samplers, gpu.programs[4 + j], static_cast<int> (s), 2, j, level,
                                              error))
                    return false;
        }

        const auto instanced = [&device, &error] (const char* name, const char* vertex, std::string_view fragment,
                                                  std::uint32_t& program) {
            render::ProgramDesc desc;
            desc.name = name;
            desc.vertex = vertex;
            desc.fragment = fragment.data();
            desc.samplers[0] = "vek_SpPos";
            desc.samplers[1] = "vek_SpCol";
            desc.samplers[2] = "vek_SpSize";
            desc.samplerCount = 3;
            desc.kits = 1;
            return device.createProgram (desc, program, error);
        };

        if (! instanced ("file:v2:sprites", spriteVertexText (false).data(), spriteFragmentText(), spriteProgram))
            return false;

        bool shapes2d = false, sprites3d = false, shapes3d = false;
        for (const auto& system : file->particles)
        {
            shapes2d = shapes2d || (system.shape != 0 && ! system.space3d);
            sprites3d = sprites3d || (system.space3d && system.shape == 0);
            shapes3d = shapes3d || (system.space3d && system.shape != 0);
        }
        if (shapes2d
            && ! instanced ("file:v2:shapes", spriteVertexText (true).data(), shapeFragmentText(), shapeProgram))
            return false;
        if (sprites3d)
        {
            const char* vertex = buildSpriteProgram (false);
            if (vertex == nullptr || ! instanced ("file:v2:sprites3d", vertex, spriteFragmentText(), sprite3dProgram))
            {
                if (error.empty())
                    error = "3d sprite shader";
                return false;
            }
        }
        if (shapes3d)
        {
            const char* vertex = buildSpriteProgram (true);
            if (vertex == nullptr || ! instanced ("file:v2:shapes3d", vertex, shapeFragmentText(), shape3dProgram))
            {
                if (error.empty())
                    error = "3d shape shader";
                return false;
            }
        }
        return true;
    }

    bool compileParticleProgram (render::RenderDevice& device, const SamplerNames& samplers, std::uint32_t& handle,
                                 int system, int kind, int index, int level, std::string& error)
    {
        static constexpr const char* kinds[3] = { "init", "step", "sprite" };
        const auto& ps = file->particles[static_cast<size_t> (system)];
        const auto text = buildParticleProgram (*file, level, system, kind, index);
        const auto name = "file:" + file->key + ":" + ps.name + ":" + kinds[kind] + std::to_string (index);
        if (compileFileProgram (device, name, text, samplers, handle, error))
            return true;
        error += sceneFileLineNote;
        error += " (particles " + ps.name + ", " + kinds[kind] + ")";
        return false;
    }

    void releasePrograms (render::RenderDevice& device)
    {
        destroyProgram (device, mainProgram);
        for (auto& program : passPrograms)
            destroyProgram (device, program);
        passPrograms.clear();
        destroyProgram (device, resampleProgram);
        for (auto& system : particleSystemsGpu)
            for (auto& program : system.programs)
                destroyProgram (device, program);
        destroyProgram (device, spriteProgram);
        destroyProgram (device, shapeProgram);
        destroyProgram (device, sprite3dProgram);
        destroyProgram (device, shape3dProgram);
    }

    void releaseTargets (render::RenderDevice& device)
    {
        for (auto& pair : bufferTargets)
        {
            destroyTarget (device, pair.first);
            destroyTarget (device, pair.second);
        }
        bufferTargets.clear();
        bufferCurrent.clear();
        bufferSizes.clear();
        for (auto& system : particleSystemsGpu)
        {
            for (auto& pair : system.stateTargets)
                for (auto& target : pair)
                    destroyTarget (device, target);
            for (auto& target : system.spriteTargets)
                destroyTarget (device, target);
            system.count = system.width = system.height = 0;
            system.stateCurrent[0] = system.stateCurrent[1] = 0;
        }
    }

    // Members in the order the other operations rely on; most are used by the frame update and the draws.
    std::vector<ParticleSystemGpu> particleSystemsGpu;
    std::uint32_t spriteProgram = 0, shapeProgram = 0, sprite3dProgram = 0, shape3dProgram = 0;
    float aspect = 16.0f / 9.0f;
    float pixelSize = 1.0f / 540.0f;
    std::vector<std::uint32_t> passPrograms;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bufferTargets;
    std::vector<int> bufferCurrent;
    std::vector<std::pair<int, int>> bufferSizes;
    std::uint32_t resampleProgram = 0;
    int detailLevel = 1;
    bool prepared = false;
    bool restartPending = true;
    std::uint64_t lastReseed = 0;
    double simTime = 0.0;
    std::uint64_t stepsDone = 0;
    std::uint64_t stepCount = 0;
    std::array<float, 4> stemHits {};
    std::array<std::uint32_t, 4> voiceCounts {};
    std::array<std::uint32_t, 4> stemSerials {};
    bool hitsPrimed = false;
    std::vector<TextLayout> textLayouts;
    std::vector<float> reactWeights;
    std::vector<float> reactValues;
    float barPulse = 0.0f;
    std::vector<ShapeSlot> shapeSlots;
    std::vector<std::shared_ptr<const PreparedShape>> textShapes;
    std::vector<std::string> textShapeTexts;
    std::shared_ptr<const ParsedSceneFile> file;
    SceneFactory fallbackFactory;
    std::unique_ptr<Scene> fallbackScene;
    PackLoadOptions options;
    std::vector<std::shared_ptr<const PreparedShape>> inputPictures;
    std::vector<SceneParameter> parameters;
    std::vector<float> inputValues;
    std::vector<float> accumulators;
    std::vector<float> eventValues;
    std::vector<float> bindSums;
    std::vector<float> sceneBlock;
    std::vector<int> boundFlags;
    std::map<int, float> bindEnvelopes;
    float speed = 1.0f;
    float brightness = 1.0f;
    float hue = 0.0f;
    float beat = 1.0f;
    float driveRate = 1.0f;
    std::array<float, 32> eqLevels {}, eqPeaks {}, eqHolds {}, eqFloors {};
    float eqReference = 0.001f;
    LuxDrive drive;
    double phase = 0.0;
    float sinceBeat = 10.0f;
    float sinceDrop = 1000000.0f;
    std::uint32_t reseedCount = 0;
    std::vector<float> mapValues;
    float speedOverride = -1.0f;
    bool eventsPrimed = false;
    bool trialStartSent = false;
    bool trialResultSent = false;
    std::uint32_t trialFramesDrawn = 0;
    std::uint32_t mainProgram = 0;
    int layoutsMade = 0;
};
} // namespace

const char* internSceneText (std::string_view text)
{
    static tavelin::common::CheckedMutex mutex;
    static std::set<std::string, std::less<>> texts;
    const std::lock_guard lock (mutex);
    auto found = texts.find (text);
    if (found == texts.end())
        found = texts.emplace (text).first;
    return found->c_str();
}

std::unique_ptr<Scene> makeFileScene (std::shared_ptr<const ParsedSceneFile> file, SceneFactory fallbackFactory,
                                      PackLoadOptions options,
                                      std::vector<std::shared_ptr<const PreparedShape>> inputPictures)
{
    return std::make_unique<FileScene> (std::move (file), std::move (fallbackFactory), std::move (options),
                                        std::move (inputPictures));
}

std::optional<FileSceneState> fileSceneState (const Scene& scene)
{
    if (const auto* fileScene = dynamic_cast<const FileScene*> (&scene))
        return fileScene->state();
    return std::nullopt;
}

} // namespace vek::visual::v1
