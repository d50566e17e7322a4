#pragma once

#include "EndCard.h"
#include "Source/Core/Eq/EqPreset.h"
#include "Source/Core/Export/ExportPolicy.h"
#include "Source/Core/Export/Mp4Writer.h"
#include "TitlePlate.h"
#include "Visual/Contract/CoverColours.h"
#include "Visual/Engine/Export/ExportRenderer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tavelin
{
namespace platform
{
class OffscreenGl;
}

/** The outcome of one export. Written only by the export thread; read it after ExportJob::isFinished. */
struct ExportStatus
{
    int state = 0; // 0 running, 1 done, 2 cancelled, 3 failed
    juce::String key; // lower-case status key
    juce::String message; // English detail; on success the note of drawing on the processor, usually empty
    juce::String file; // the finished file
    std::int64_t framesWritten = 0;
    std::int64_t soundFramesWritten = 0;
    double sampleRate = 0.0;
    double exportedSeconds = 0.0;
    double trackSeconds = 0.0;
    double startSeconds = 0.0;
    double lengthSeconds = 0.0;
    bool clipped = false;
    bool bestMomentFound = false;
    int soundOption = 2;
    bool equalizerUsed = false;
    bool titleShown = false;
    bool artistShown = false;
    juce::Rectangle<int> plateRect;
    bool coverPalette = false;
    bool renderedOnGpu = false;
    bool hardwareEncoder = false;
    bool crisp = false;
    int supersampleFactor = 1;
    int endCardFrames = 0;
    juce::String encoderName;
    double elapsedSeconds = 0.0;
};

/** Start, length and whether the video holds only part of the track. */
struct ExportStretch
{
    double start = 0.0;
    double length = 0.0;
    bool clipped = false;
};

/** The stretch of a track a video shows: lengthChoice 0 whole, 1 60 s, 2 30 s, 3 15 s; startMode 0 about a second
    before the best moment, 1 from the start, 2 from currentSeconds (when not negative). Pure. */
ExportStretch exportWindow (double trackSeconds, int lengthChoice, int startMode, double bestSeconds,
                            double currentSeconds);

/** The time left from the frame counters and the clock: -1 until eight frames are done and half a second has
    passed since the first (firstFrameMs above 0), and for a negative result. Pure. */
double exportSecondsLeft (std::int64_t framesDone, std::int64_t framesTotal, double firstFrameMs, double nowMs);

/** The renderer's track identity: running value x 101 + each code point, in 64 bits. */
std::int64_t exportTrackHash (const juce::String& path);

/** The cover's colours for the scene palette: at most five, shares adding up to 1. False without a picture that
    decodes. */
bool readCoverColours (const juce::File& track, vek::visual::v1::CoverColours& colours);

/** One video export of a track with a scene, on its own thread "TAVELIN export" with its own OpenGL context (the
    encoder takes the finished frames on a second thread, "TAVELIN encode"). Made,
    started, polled, cancelled and deleted on the message thread; the run leaves the finished file at the output
    place or nothing. */
class ExportJob : private juce::Thread
{
public:
    /** What a finished frame looks like to an observer: NV12, luma first. */
    struct Frame
    {
        std::int64_t index = 0;
        int width = 0, height = 0, stride = 0;
        const std::uint8_t* bytes = nullptr;
    };

    struct Settings
    {
        juce::String trackFile;
        juce::String outputFile; // an existing file there is replaced
        juce::String sceneKey = "galaxy";
        std::uint32_t width = 1920, height = 1080;
        std::uint32_t framesPerSecond = 60;
        bool crisp = false;
        bool endCard = false;
        bool useGpu = true;
        bool allowHardwareEncoder = true;
        std::function<void (const Frame&)> onFrame; // on the export thread
        int lengthChoice = 0; // 0 whole, 1 60 s, 2 30 s, 3 15 s
        int startMode = 0; // 0 best moment, 1 start, 2 current position
        double currentSeconds = -1.0;
        int soundOption = 0; // 0 source, 1 own, 2 silent
        juce::String ownSoundFile;
        bool rightsConfirmed = false;
        bool showTitle = false, showArtist = false;
        juce::String title, artist;
        std::uint32_t titlePosition = 0; // 0 bottom left, 1 bottom centre, 2 top left, 3 top centre, 4 none
        std::optional<core::EqPreset> equalizer;
        std::optional<core::ExportPolicy> policy; // else the program's
        std::optional<int> sourceKind; // else pathKind of trackFile
    };

    explicit ExportJob (Settings&& settings);
    /** Cancels and waits up to 60 s for the thread; it is never killed. */
    ~ExportJob() override;

    void start();
    /** Any thread. The run stops after the current frame. */
    void cancel();

    /** 0..1; 1 once finished with success. */
    double progress() const;
    /** Estimated seconds to go, -1 until eight frames and half a second have passed. */
    double secondsLeft() const;
    std::int64_t framesDone() const;
    std::int64_t framesTotal() const;
    bool isFinished() const;
    const ExportStatus& status() const { return exportStatus; }

    /** For tests: waits for the run's end. */
    bool waitUntilFinished (int timeoutMs) { return waitForThreadToExit (timeoutMs); }

    /** The request the run hands the renderer for a stretch, before cover colours. */
    static vek::visual::v1::ExportRequest requestFor (const Settings& settings, const ExportStretch& stretch,
                                                      const juce::String& trackFile);
    /** The writer's settings for the temporary file and the checked sound rate (0: no sound). */
    static core::Mp4Writer::Settings writerSettingsFor (const Settings& settings, const juce::File& temp,
                                                        int sampleRate);

    /** Test seams, set before start: the millisecond clock and the maker of the OpenGL context. */
    std::function<double()> clockMs;
    std::function<std::unique_ptr<platform::OffscreenGl> (juce::String& error)> makeContext;

private:
    /** The renderer with what the run adds to its frames. */
    struct Work
    {
        explicit Work (std::shared_ptr<const vek::visual::v1::RegistrySnapshot> registry);
        vek::visual::v1::ExportRenderer renderer;
        EndCard endCard;
        bool endCardOn = false;
        TitlePlate plate;
        bool titleShown = false, artistShown = false;
    };

    void run() override;
    void runExport();
    void fail (const juce::String& key, const juce::String& message);
    double now() const;

    Settings settings;
    ExportStatus exportStatus;
    std::unique_ptr<Work> work;
    juce::File temp;
    std::atomic<double> startMs { 0.0 };
    std::atomic<double> firstFrameMs { 0.0 };
    std::atomic<bool> cancelRequested { false };
    std::atomic<bool> finished { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportJob)
};

} // namespace tavelin
