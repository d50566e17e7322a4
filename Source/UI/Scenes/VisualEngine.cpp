/*
 * Feeds two sound analysers that share one hub, and holds the process-wide scene registry with the
 * lookups built on it. The played analyser follows what is being heard and also sends a timeline
 * frame with each block; the ahead analyser takes sound decoded in advance, at its own sample
 * rate. The free functions below do not touch the engine: they answer from the registry, the
 * catalogue and a capability profile.
 */
#include "Source/UI/Scenes/VisualEngine.h"

#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Visual/Engine/Analysis/TimelineFrame.h"
#include "Visual/Scenes/BuiltInScenes.h"

#include <cmath>

namespace tavelin
{
namespace
{
constexpr double defaultRate = 48000.0;
constexpr double lowestRate = 1000.0;
constexpr double rateTolerance = 0.5;
} // namespace

VisualEngine::VisualEngine()
{
    // the decoded-ahead sound only feeds the rhythm records: the light mode skips what nothing reads of it
    ahead.setLightMode (true);
    played.prepare (defaultRate);
    ahead.prepare (defaultRate);
    played.setHub (&hub, false);
    ahead.setHub (&hub, true);
}

VisualEngine::~VisualEngine() = default;

void VisualEngine::prepare (double sampleRate)
{
    // Rates of 1000 or less, zero included, fall back to 48000. A rate within 0.5 of the present
    // one returns early, so the analyser is not prepared again for nothing.
    const double rate = sampleRate > lowestRate ? sampleRate : defaultRate;
    if (std::abs (rate - playedSampleRate) <= rateTolerance)
        return;
    playedSampleRate = rate;
    played.prepare (rate);
}

void VisualEngine::pushPlayed (const float* left, const float* right, int frames, int64_t position, bool playing,
                               int64_t tag)
{
    // The position goes in before the samples, as it belongs to the start of this block.
    played.setPosition ((std::uint64_t) position);
    if (frames > 0 && left != nullptr)
        played.push (left, right, frames);

    // Sent even for a block without samples, so a pause or a jump still reaches the hub. The
    // sample rate is the one last accepted by prepare, which therefore has to run before blocks of
    // a new rate arrive.
    vek::visual::v1::TimelineFrame frame;
    frame.valid = 1;
    frame.playing = playing ? 1 : 0;
    frame.beatsPerBar = 4;
    frame.beatUnit = 4;
    frame.tempo = 0.0;
    frame.beatPosition = 0.0;
    frame.barStart = 0.0;
    frame.position = (std::uint64_t) position;
    frame.sampleRate = playedSampleRate;
    frame.trackKey = (std::uint64_t) tag;
    hub.pushTimelineFrame (frame);
}

void VisualEngine::pushAhead (const float* left, const float* right, int frames, int64_t position,
                              double sampleRate) noexcept
{
    // a new decoding rate prepares the analyser here, on its own thread; the played side is untouched
    if (std::abs (sampleRate - aheadSampleRate) > rateTolerance && sampleRate > lowestRate)
    {
        aheadSampleRate = sampleRate;
        ahead.prepare (sampleRate);
    }
    ahead.setPosition ((std::uint64_t) position);
    if (frames > 0 && left != nullptr)
        ahead.push (left, right, frames);
}

SharedSceneRegistry& sharedSceneRegistry()
{
    // lives to the end of the process: render and export threads may still hold its snapshots
    static SharedSceneRegistry* shared = [] {
        auto* s = new SharedSceneRegistry();
        vek::visual::v1::registerBuiltInScenes (s->registry);
        s->current = s->registry.snapshot();
        return s;
    }();
    return *shared;
}

std::shared_ptr<const vek::visual::v1::RegistrySnapshot> currentSceneRegistry()
{
    auto& shared = sharedSceneRegistry();
    // The lock covers only the copying of the pointer. The caller's copy then keeps its snapshot
    // alive, even if current is replaced later.
    const std::lock_guard<std::mutex> guard (shared.lock);
    return shared.current;
}

std::uint8_t registrySceneMood (const juce::String& key)
{
    const auto* entry = sharedSceneRegistry().registry.find (key.toStdString());
    return entry != nullptr ? entry->descriptor.mood : vek::visual::v1::SceneDescriptor::moodNeutral;
}

vek::visual::v1::CapabilityProfile makeCapabilityProfile (int frameRate)
{
    auto profile = vek::visual::v1::CapabilityProfile::full();
    // Only 120 and 144 are passed on; other rates, such as 75, become 60.
    profile.maxFps = frameRate == 120 || frameRate == 144 ? frameRate : 60;
    profile.allowCaptionGlow = false;

    const auto collections = core::SceneCatalogue::collections();
    std::vector<std::string> keys;
    for (int i = 0; i < std::min (collections.size(), vek::visual::v1::CapabilityProfile::maxCollections); ++i)
        keys.push_back (collections[i].toStdString());
    // Made only once keys is complete: the views point into its strings, and a vector that grows
    // may move them.
    std::vector<std::string_view> views (keys.begin(), keys.end());
    profile.setCollections (views.data(), (int) views.size());
    return profile;
}

bool sceneAvailable (const juce::String& key)
{
    // Answered before the catalogue is asked, so this key needs no row there.
    if (key == core::MILKDROP_SCENE)
        return true;
    const auto* row = core::SceneCatalogue::find (key);
    if (row == nullptr)
        return false;
    // The rate affects only maxFps, so 60 serves for this question about collections and scenes.
    const auto profile = makeCapabilityProfile (60);
    return profile.allowsCollection (row->collectionKey) && profile.allowsScene (row->key);
}

juce::Image packScenePicture (const juce::String& key)
{
    const auto& pictures = sharedSceneRegistry().packPictures;
    const auto found = pictures.find (key);
    return found != pictures.end() ? found->second : juce::Image();
}

} // namespace tavelin
