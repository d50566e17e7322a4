#pragma once

#include "Source/Core/Packs/PackStore.h"
#include "Source/Core/Packs/SceneTrialLog.h"
#include "Source/Core/Playback/AnalysisSink.h"
#include "Visual/Contract/CapabilityProfile.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Engine/Analysis/AudioAnalyser.h"
#include "Visual/Engine/Analysis/FeatureHub.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavelin
{

/** The player's one host of the visual engine: analyses the played and the decoded-ahead audio into the features
    every scene reads, and hands them to the engine objects through its hub (one channel each).

    pushPlayed runs on the audio device (or capture) thread and pushAhead on the decode thread; each feeds its own
    analyser and neither locks nor allocates. prepare comes with the preparation of the audio path. */
class alignas (64) VisualEngine : public core::AnalysisSink
{
public:
    /** What loading one installed pack gave. */
    struct PackLoad
    {
        juce::String packKey;
        juce::String packName;
        int scenesLoaded = 0; // switched-off scenes included
        juce::StringArray messages; // one per failed scene file, or the single "changed on the disk" text
        juce::StringArray switchedOff; // registered, but switched off by the trial journal
    };

    /** Opens and verifies a pack file, filling the map with the bytes of its entries; openPackFile in the program. */
    using PackOpener = std::function<core::PackStore::InstallResult (
        const juce::File& packFile, const juce::String& keyText, std::map<juce::String, juce::MemoryBlock>* entries)>;

    VisualEngine();
    ~VisualEngine() override;

    VisualEngine (const VisualEngine&) = delete;
    VisualEngine& operator= (const VisualEngine&) = delete;

    /** A rate of 1000 Hz or less counts as 48000; a change of 0.5 Hz or less does nothing. */
    void prepare (double sampleRate) override;

    /** Analyses a played block and always writes one timeline frame, even for zero samples. */
    void pushPlayed (const float* left, const float* right, int frames, int64_t position, bool playing,
                     int64_t tag) override;

    /** Analyses a block decoded ahead of playback, re-preparing its analyser for a new rate above 1000 Hz. */
    void pushAhead (const float* left, const float* right, int frames, int64_t position, double sampleRate) noexcept;

    /** The sink's decoded-ahead push. */
    void pushLive (const float* left, const float* right, int frames, int64_t position, double sampleRate) override
    {
        pushAhead (left, right, frames, position, sampleRate);
    }

    /** A sound shows in the frame of the hop it begins in, made at the hop's end (half a hop late on average);
        the pictures' own time is what the engine objects measured (FeatureHub::pictureSeconds). */
    core::PicturePath picturePath() const noexcept override
    {
        return { played.getHop() / 2, (int) std::lround (hub.pictureSeconds() * playedSampleRate) };
    }

    double playedRate() const noexcept { return playedSampleRate; }
    double aheadRate() const noexcept { return aheadSampleRate; }

    /** (Re)loads the scenes of the installed packs into the shared registry and the catalogue from the bytes that
        verified under keyText; one record per pack, in the given order. With a trial log, scene files whose trial
        never finished are switched off and every loaded one is marked begun and ok; the log must outlive every
        scene loaded from the packs. Message thread. */
    static std::vector<PackLoad> setPacks (const std::vector<core::InstalledPack>& packs, const juce::String& keyText,
                                           core::SceneTrialLog* log, bool lighter,
                                           const PackOpener& opener = &core::openPackFile);

    vek::visual::v1::FeatureHub hub;

private:
    vek::visual::v1::AudioAnalyser played;
    vek::visual::v1::AudioAnalyser ahead;
    double playedSampleRate = 48000.0;
    double aheadSampleRate = 48000.0;
};

/** The scene registry the whole process shares: the built-in scenes and the scenes of the loaded packs. */
struct SharedSceneRegistry
{
    vek::visual::v1::SceneRegistry registry;
    std::vector<std::string> loadedPacks; // collection keys registered by the last setPacks
    std::map<juce::String, juce::Image> packPictures; // previews of pack scenes by scene key
    std::mutex lock; // guards current only
    std::shared_ptr<const vek::visual::v1::RegistrySnapshot> current;
};

/** Made on first use with the built-in scenes and a first snapshot. Message thread. */
SharedSceneRegistry& sharedSceneRegistry();

/** The snapshot every new engine object and every reader gets. Any thread. */
std::shared_ptr<const vek::visual::v1::RegistrySnapshot> currentSceneRegistry();

/** 0 calm, 1 neutral, 2 energetic; 1 for a key the registry does not know. Message thread. */
std::uint8_t registrySceneMood (const juce::String& key);

/** Whether the player may show the key: "milkdrop" always, a catalogued scene while its collection is among the
    first sixteen. */
bool sceneAvailable (const juce::String& key);

/** The player's profile: everything, at 120 or 144 frames per second when asked exactly, else 60, limited to the
    catalogue's first sixteen collections. */
vek::visual::v1::CapabilityProfile makeCapabilityProfile (int frameRate);

/** The preview stored for a pack scene; a null picture for any other key. Message thread. */
juce::Image packScenePicture (const juce::String& key);

} // namespace tavelin
