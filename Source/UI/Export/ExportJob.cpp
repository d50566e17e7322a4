/*
 * Turns one track into a video file. The constructor prepares the pictures on the calling thread,
 * and the run then works through its numbered steps on the job's own thread: settings become a
 * checked stretch, the renderer calls back with each picture, and the callback adds plate and
 * sound before passing a slot to the encoder queue. The writer fills a temporary file that is
 * moved to the output place only after it was finished. The counters and the flags for cancelling
 * and finishing are atomic and may be polled meanwhile; the rest of the status is valid only once
 * the finished flag is set.
 */
#include "ExportJob.h"

#include "BestMoment.h"
#include "Source/Core/Audio/OutputStage.h"
#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Export/ExportPresets.h"
#include "Source/Core/Export/ExportSource.h"
#include "Source/Core/Export/Mp4WriteQueue.h"
#include "Source/Core/Library/NetworkShares.h"
#include "Source/Core/Tags/TrackTags.h"
#include "Source/Platform/MediaFoundationAudioFormat.h"
#include "Source/Platform/OffscreenGl.h"
#include "Source/UI/Panels/CoverPicture.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "TrackReader.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"
#include "Visual/Engine/Surface/VisualSurface.h"
#include "Visual/Scenes/CoverColours.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{
namespace v1 = vek::visual::v1;

namespace
{
// The most samples read, equalised and faded in one pass. At 48000 Hz and 60 frames per second a
// frame needs 800 and takes one pass; a longer frame takes several.
constexpr int soundPiece = 8192;

// The result refers into the settings when they carry a policy, so it must not be kept longer than
// they live.
const core::ExportPolicy& policyOf (const ExportJob::Settings& s)
{
    return s.policy ? *s.policy : core::exportPolicy();
}
} // namespace

ExportStretch exportWindow (double trackSeconds, int lengthChoice, int startMode, double bestSeconds,
                            double currentSeconds)
{
    const double whole = std::max (trackSeconds, 0.0);
    double limit = 0.0;
    switch (lengthChoice)
    {
        case 1: limit = 60.0; break;
        case 2: limit = 30.0; break;
        case 3: limit = 15.0; break;
        // Any other choice, 0 included, means the whole track, and the start mode is then ignored.
        default: return { 0.0, whole, false };
    }
    // A track at most 0.05 s longer than the limit is taken whole: with a limit of 60 s, 60.04 s
    // is not clipped. runExport uses the same margin when it decides whether to search for the
    // best moment, so the two have to change together.
    if (trackSeconds <= limit + 0.05)
        return { 0.0, whole, false };

    double wanted = 0.0;
    if (startMode == 0)
        wanted = bestSeconds - 1.0; // about a second before the strongest moment
    else if (startMode == 2 && currentSeconds >= 0.0)
        wanted = currentSeconds;
    // The start is held where the full limit still fits. For a 200 s track and a 30 s video a
    // wanted start of 190 becomes 170, and a best moment at 0.4 s, which wants -0.6, becomes 0.
    const double start = wanted < 0.0 ? 0.0 : std::min (trackSeconds - limit, wanted);
    return { start, limit, true };
}

std::int64_t exportTrackHash (const juce::String& path)
{
    // Unsigned, because long paths overflow 64 bits and only unsigned arithmetic wraps in a
    // defined way. The path "ab" gives 97 * 101 + 98 = 9895.
    std::uint64_t hash = 0;
    for (auto p = path.getCharPointer(); ! p.isEmpty();)
        hash = hash * 101u + (std::uint64_t) p.getAndAdvance();
    return (std::int64_t) hash;
}

bool readCoverColours (const juce::File& track, v1::CoverColours& colours)
{
    colours = {};
    core::TrackTags tags;
    core::readTags (track, tags);
    if (tags.cover.getSize() < 5)
        return false;
    const auto picture = decodeCoverPicture (tags.cover.getData(), tags.cover.getSize());
    if (! picture.isValid())
        return false;

    // Each side is limited on its own, so 600 x 400 becomes 64 x 64 and the proportions are lost.
    // The colour search works on shares of colour, not on shapes, and this keeps it to 4096 pixels
    // at most.
    const int w = std::min (picture.getWidth(), 64), h = std::min (picture.getHeight(), 64);
    juce::Image small (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    {
        juce::Graphics g (small);
        g.drawImage (picture, small.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }
    std::vector<std::uint8_t> rgba ((size_t) (w * h * 4));
    const juce::Image::BitmapData bits (small, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Going through the colour object gives a fixed R, G, B, A byte order, independent of
            // how the image stores its pixels.
            const auto c = bits.getPixelColour (x, y);
            auto* out = &rgba[(size_t) ((y * w + x) * 4)];
            out[0] = c.getRed();
            out[1] = c.getGreen();
            out[2] = c.getBlue();
            out[3] = c.getAlpha();
        }

    const auto found = v1::extractCoverColours (rgba.data(), w, h, w * 4);
    colours.count = std::clamp (found.count, 0, 5);
    colours.grey = found.grey;
    float sum = 0.0f;
    for (int i = 0; i < colours.count; ++i)
    {
        colours.swatches[i].colour = found.swatches[i].colour;
        colours.swatches[i].share = found.swatches[i].share;
        colours.swatches[i].tone = found.swatches[i].tone;
        colours.swatches[i].salience = found.swatches[i].salience;
        sum += found.swatches[i].share;
    }
    // Shares of the swatches that were kept may add up to less than 1, so they are scaled: 0.4,
    // 0.2 and 0.2 become 0.5, 0.25 and 0.25. The test avoids dividing by a sum of practically
    // zero.
    if (sum > 1e-9f)
        for (int i = 0; i < colours.count; ++i)
            colours.swatches[i].share /= sum;
    return colours.count > 0;
}

//==============================================================================
ExportJob::Work::Work (std::shared_ptr<const v1::RegistrySnapshot> registry) : renderer (std::move (registry)) {}

// The scene registry, the end card's name and the title plate are all fetched or drawn here, on
// the caller's thread, so the run only has to use them.
ExportJob::ExportJob (Settings&& s) : juce::Thread ("TAVELIN export"), settings (std::move (s))
{
    work = std::make_unique<Work> (currentSceneRegistry());
    const int width = (int) settings.width, height = (int) settings.height;

    if (settings.endCard)
    {
        work->endCardOn = true;
        work->endCard = makeEndCardNameImage (width, height);
    }

    const auto& policy = policyOf (settings);
    work->titleShown = settings.showTitle && policy.export_track_title && settings.title.isNotEmpty();
    work->artistShown = settings.showArtist && policy.export_artist_name && settings.artist.isNotEmpty();
    if ((work->titleShown || work->artistShown) && settings.titlePosition != 4)
    {
        const auto layout = layoutTitlePlate (width, height, work->titleShown ? settings.title : juce::String(),
                                              work->artistShown ? settings.artist : juce::String(),
                                              (int) settings.titlePosition, themeTextMeasure());
        work->plate = buildTitlePlate (layout);
    }
    // The shown flags follow the plate, not the wishes in the settings. Position 4, empty texts, a
    // policy that forbids both or a plate that did not become ready all end with both flags false,
    // and the status reports that.
    if (! work->plate.ready)
        work->titleShown = work->artistShown = false;
}

ExportJob::~ExportJob()
{
    // The thread works with the members of this object, so it has to be told to stop and waited
    // for before they are destroyed.
    cancel();
    // a thread stuck in a driver is waited for, never killed: killing it would leave the context and files half
    // released
    waitForThreadToExit (60000);
}

double ExportJob::now() const
{
    return clockMs ? clockMs() : juce::Time::getMillisecondCounterHiRes();
}

void ExportJob::start()
{
    startMs.exchange (now());
    startThread();
}

void ExportJob::cancel()
{
    // Two flags are needed: the first is read by the run's own steps and by the search for the
    // best moment, the second by the renderer while it draws.
    cancelRequested.exchange (true);
    work->renderer.cancel.store (true);
}

std::int64_t ExportJob::framesDone() const
{
    return work->renderer.framesDone.load();
}

std::int64_t ExportJob::framesTotal() const
{
    return work->renderer.framesTotal.load();
}

bool ExportJob::isFinished() const
{
    return finished.load();
}

double ExportJob::progress() const
{
    // The finished flag must be tested first. The state is plain data written by the export
    // thread, and it may be read here only after that flag has been seen.
    if (finished.load() && exportStatus.state == 1)
        return 1.0;
    // Both counters belong to the renderer, so the frames of the end card do not move the
    // progress.
    const auto total = framesTotal();
    if (total <= 0)
        return 0.0;
    return std::clamp ((double) framesDone() / (double) total, 0.0, 1.0);
}

double exportSecondsLeft (std::int64_t done, std::int64_t total, double firstFrameMs, double nowMs)
{
    // A first-frame time of 0 means that no frame has arrived yet.
    if (firstFrameMs <= 0.0 || done < 8 || total <= 0)
        return -1.0;
    const double elapsed = (nowMs - firstFrameMs) / 1000.0;
    if (elapsed < 0.5)
        return -1.0;
    // The average pace so far is carried forward: 120 of 600 frames done in 4 s leave 480 * 4 /
    // 120 = 16 s.
    const double left = (double) (total - done) * elapsed / (double) done;
    return left < 0.0 ? -1.0 : left;
}

double ExportJob::secondsLeft() const
{
    return exportSecondsLeft (framesDone(), framesTotal(), firstFrameMs.load(), now());
}

// Sets the outcome of a run that leaves no video. Only the key "cancelled" gives state 2, every
// other key gives 3. Because the temporary file is deleted here, the writer has to be closed
// before this is called.
void ExportJob::fail (const juce::String& key, const juce::String& message)
{
    temp.deleteFile();
    exportStatus.state = key == "cancelled" ? 2 : 3;
    exportStatus.key = key;
    exportStatus.message = message;
}

void ExportJob::run()
{
    const double began = now();
    runExport();
    exportStatus.elapsedSeconds = (now() - began) / 1000.0;
    // This has to stay the last write of the run: whoever sees the flag may read the whole status
    // without a lock, including the elapsed time set just above.
    finished.exchange (true);
}

v1::ExportRequest ExportJob::requestFor (const Settings& s, const ExportStretch& stretch, const juce::String& track)
{
    v1::ExportRequest request;
    request.width = (std::int32_t) s.width;
    request.height = (std::int32_t) s.height;
    request.frameRateNum = (std::int32_t) s.framesPerSecond;
    request.frameRateDen = 1;
    request.sceneKey = s.sceneKey.toStdString();
    request.startSeconds = stretch.start;
    // Only a clipped stretch names its length. For a whole track -1 is passed, and the length that
    // counts later is the one in the checked plan.
    request.lengthSeconds = stretch.clipped ? stretch.length : -1.0;
    request.trackHash = exportTrackHash (track);
    request.profile = makeCapabilityProfile (60);
    if (s.crisp)
        request.supersample = core::exportSupersampling ((int) s.width, (int) s.height);
    return request;
}

core::Mp4Writer::Settings ExportJob::writerSettingsFor (const Settings& s, const juce::File& tempFile, int sampleRate)
{
    core::Mp4Writer::Settings w;
    w.path = tempFile.getFullPathName();
    w.width = (int) s.width;
    w.height = (int) s.height;
    w.frameRateNumerator = (int) s.framesPerSecond;
    w.frameRateDenominator = 1;
    w.videoBitrate =
        s.crisp ? (int) core::exportVideoBitRate ((int) s.width, (int) s.height, (int) s.framesPerSecond) : 0;
    w.hardwareEncoder = s.allowHardwareEncoder;
    w.sampleRate = sampleRate;
    w.channels = 2;
    w.audioBitrate = 192000;
    return w;
}

// The steps go from cheap to costly: refusals come before any source is opened, and the request is
// checked before the graphics context and the writer are set up. Each early exit goes through
// fail, so the status gets a state and a key.
void ExportJob::runExport()
{
    auto& st = exportStatus;
    const juce::File output (settings.outputFile), track (settings.trackFile);

    // 1. - 2.
    temp = core::exportTempFile (output);
    // The temporary path is set before this first exit because fail deletes the file it names.
    if (cancelRequested.load())
        return fail ("cancelled", {});

    // 3. the sound rule
    const auto& policy = policyOf (settings);
    // Kind and option index the policy's tables directly, so they are clamped to 0..3 and 0..2
    // first.
    const int kind =
        std::clamp (settings.sourceKind ? *settings.sourceKind : core::pathKind (settings.trackFile), 0, 3);
    const int option = std::clamp (settings.soundOption, 0, 2);
    const auto& cell = policy.cells[kind][option];
    juce::String refusal;
    // The first rule that applies names the status key: a forbidden sound comes before a missing
    // confirmation, and the own file is looked for last.
    if (cell.allowed == 0)
        refusal = "sound_not_allowed";
    else if (cell.needsConfirmation != 0 && ! settings.rightsConfirmed)
        refusal = "rights_not_confirmed";
    else if (option == 1 && ! juce::File (settings.ownSoundFile).existsAsFile())
        refusal = "no_own_sound";
    if (refusal.isNotEmpty())
        return fail (refusal, "the sound of this video is not allowed: " + refusal);

    // 4. - 5.
    const bool hasSound = option != 2;
    juce::AudioFormatManager formats;
    core::registerPlayerFormats (formats);
    platform::addMediaFoundationFormat (formats);

    core::ExportSource trackSource, ownSource;
    // The track is opened even when its sound is not used, because its length decides the length
    // of the video.
    if (! core::openExportSource (trackSource, formats, track))
        return fail ("no_audio", "the file did not open: " + track.getFileName());
    const juce::File own (settings.ownSoundFile);
    if (option == 1 && ! core::openExportSource (ownSource, formats, own))
        return fail ("no_own_sound", "the chosen sound did not open: " + own.getFileName());

    // 6. the video follows the track; an own sound is cut or padded to it
    const double trackSeconds =
        trackSource.sampleRate > 0.0 ? (double) trackSource.length / trackSource.sampleRate : 0.0;
    // For a silent video this still refers to the track: the renderer needs its samples for the
    // pictures, and only the writer goes without sound.
    auto& sound = option == 1 ? ownSource : trackSource;
    // An own sound is counted in its own rate over the track's time: a 180 s track with a sound at
    // 48000 Hz gives 8640000 frames, however long that file is.
    const std::int64_t soundFrames =
        option == 1 ? (std::int64_t) std::llrint (trackSeconds * ownSource.sampleRate) : trackSource.length;
    st.soundOption = option;
    st.sampleRate = sound.sampleRate;
    st.trackSeconds = trackSeconds;
    TrackReader reader (sound, soundFrames);

    // 7.
    core::OutputStage stage;
    const bool equalizerUsed = hasSound && settings.equalizer.has_value();
    if (equalizerUsed)
        core::prepareExportEqualizer (stage, *settings.equalizer, sound.sampleRate);
    st.equalizerUsed = equalizerUsed;

    // 8. the best moment
    const int startMode = option == 1 ? 1 : settings.startMode;
    // An own sound forces start mode 1, since a moment or a play position found in the track has
    // no meaning in another recording.
    double best = 0.0;
    // The search decodes the track a second time, so it runs only when its answer can matter:
    // best-moment start, a fixed length, and a track longer than that length.
    if (startMode == 0 && settings.lengthChoice >= 1 && settings.lengthChoice <= 3
        && trackSeconds > core::exportLengthSeconds (settings.lengthChoice) + 0.05)
    {
        // The search expects a freshly opened source and reads through it, so it gets its own and
        // leaves the one behind the reader alone.
        core::ExportSource searched;
        MomentAnalysis analysis;
        // A failed search does not end the export: best stays 0, and exportWindow turns that into
        // a start at 0. Only a cancel, tested below, ends the run.
        if (core::openExportSource (searched, formats, track)
            && analyseForBestMoment (searched, analysis, cancelRequested))
        {
            best = findBestMoment (analysis, trackSeconds);
            st.bestMomentFound = true;
        }
        if (cancelRequested.load())
            return fail ("cancelled", {});
    }

    // 9. - 10.
    const auto stretch = exportWindow (trackSeconds, settings.lengthChoice, startMode, best, settings.currentSeconds);
    auto request = requestFor (settings, stretch, settings.trackFile);

    // 11. - 14.
    v1::CoverColours cover;
    // The order of the tests matters: the tags are read and the cover decoded only if the policy
    // permits the palette for this kind of source.
    const bool palette =
        policy.export_artwork_palette && policy.artwork_palette_sources[kind] && readCoverColours (track, cover);
    st.coverPalette = palette;
    st.crisp = settings.crisp;
    if (palette || settings.crisp)
    {
        const bool crisp = settings.crisp;
        // The values are captured by copy, so the function does not depend on the locals of this
        // block.
        request.configureSurface = [cover, palette, crisp] (v1::VisualSurface& surface) {
            if (palette)
                surface.setCoverColours (cover, 0.35f);
            if (crisp)
                surface.setOled (true);
        };
    }
    st.titleShown = work->titleShown;
    st.artistShown = work->artistShown;
    if (work->plate.ready)
        st.plateRect = { work->plate.x, work->plate.y, work->plate.width, work->plate.height };

    // 15. the checked stretch and its fades
    const auto plan = v1::checkExportRequest (request, reader.sampleRate(), reader.lengthInSamples(), false);
    // From here on the plan counts: it gives the stretch in whole samples, and the fades, the
    // reads and the reported times all come from it.
    if (plan.code != v1::ExportRenderCode::ok)
        return fail (v1::exportRenderResultName (plan.code), plan.message);
    const double rate = (double) plan.sampleRate;
    st.startSeconds = rate > 0.0 ? (double) plan.startSample / rate : 0.0;
    st.lengthSeconds = rate > 0.0 ? (double) plan.lengthSamples / rate : 0.0;
    // A video that begins at the first sample starts without a fade; one that begins inside the
    // track would otherwise start abruptly.
    const double fadeIn = plan.startSample > 0 ? 0.3 : 0.0;
    const std::int64_t after = soundFrames - plan.startSample - plan.lengthSamples;
    // More than a hundredth of a second left behind the stretch counts as cut, which is more than
    // 480 samples at 48000 Hz. A smaller rest is treated as the natural end and gets no fade-out.
    const bool cutShort = after > plan.sampleRate / 100;
    const double fadeOut = cutShort ? 0.5 : 0.0;
    st.clipped = stretch.clipped || cutShort;

    // 16. the folder may have gone since the card looked
    const auto folder = output.getParentDirectory();
    if (! folder.isDirectory())
        return fail ("write_failed", "the folder is not there: " + folder.getFullPathName());

    // 17. a missing GPU only means drawing on the processor
    juce::String note;
    // The context is declared before the device so that the device is destroyed first, while its
    // OpenGL context still exists. releaseGpu keeps the same order.
    std::unique_ptr<platform::OffscreenGl> context;
    std::unique_ptr<v1::render::RenderDevice> device;
    if (settings.useGpu)
    {
        juce::String error;
        context = makeContext ? makeContext (error) : platform::createOffscreenGl (error);
        if (context != nullptr)
        {
            std::string deviceError;
            device = v1::render::createGlDevice (v1::render::glLoader(), nullptr, deviceError);
            if (device == nullptr)
                error = deviceError;
        }
        // A missing context and a missing device end the same way: the reason is kept in the note,
        // a context without a device is dropped, and the renderer later gets a null device.
        if (device == nullptr)
        {
            note = error;
            context.reset();
        }
    }
    const auto releaseGpu = [&] {
        device.reset();
        context.reset();
    };

    // 18. - 19.
    core::Mp4Writer writer;
    {
        juce::String error;
        if (! writer.open (writerSettingsFor (settings, temp, hasSound ? (int) plan.sampleRate : 0), error))
        {
            releaseGpu();
            // The result is read before close, so closing cannot change it, and the writer is
            // closed before fail deletes its file.
            const auto key = core::Mp4Writer::resultName (writer.lastResult());
            writer.close();
            return fail (key, error);
        }
    }
    st.hardwareEncoder = writer.usesHardwareEncoder();
    st.encoderName = writer.encoderName();

    // 20. the frames, with the plate, the sound of each frame and the kept last frame. The encoder takes each frame
    // on a thread of its own while the renderer draws the next one.
    const int width = (int) settings.width, height = (int) settings.height;
    juce::AudioBuffer<float> buffer (2, soundPiece);
    std::vector<std::uint8_t> lastFrame;
    // The queue works on the writer from another thread, so the writer is not touched directly
    // again until the queue has been stopped below.
    core::Mp4WriteQueue encoder (writer, 2);
    const auto onFrame = [&] (const v1::ExportFrame& frame) {
        // Time spent on preparation is left out of the estimate in secondsLeft, because its clock
        // starts at the first frame.
        if (frame.index == 0)
            firstFrameMs.exchange (now());
        // a cancel that came just before the renderer cleared its flag
        if (cancelRequested.load())
            work->renderer.cancel.store (true);

        auto* slot = encoder.acquire();
        // Without a slot the frame cannot be passed on; returning false tells the renderer to
        // stop.
        if (slot == nullptr)
            return false;
        slot->index = frame.index;
        slot->stride = frame.stride;
        // The pixels are copied because the slot is still in use after this callback has returned,
        // and the plate is drawn into the copy.
        slot->picture.assign (frame.pixels, frame.pixels + frame.byteCount);
        const std::uint8_t* bytes = slot->picture.data();
        // The plate goes on before the observer is called and before the last frame is kept, so
        // both see it, and the end card fades it out with the picture.
        if (work->plate.ready)
            drawTitlePlate (work->plate, slot->picture.data(), frame.stride, frame.height);
        if (settings.onFrame)
            settings.onFrame ({ frame.index, frame.width, frame.height, frame.stride, bytes });
        // Only the final frame is kept. Its stride is removed row by row because drawEndCard
        // expects tight packing: 1920 x 1080 has 1080 luma and 540 chroma rows, 3110400 bytes in
        // all.
        if (work->endCardOn && frame.index + 1 >= work->renderer.framesTotal.load())
        {
            lastFrame.resize ((size_t) width * (size_t) (height + height / 2));
            for (int row = 0; row < height + height / 2; ++row)
                std::copy_n (bytes + (size_t) row * (size_t) frame.stride, width,
                             lastFrame.begin() + (std::ptrdiff_t) row * width);
        }
        slot->setSoundFrames (hasSound ? (int) std::max<std::int64_t> (0, frame.audioEnd - frame.audioBegin) : 0);

        float* channels[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
        // Positions count from the start of the stretch. Reading adds the plan's start, while the
        // fades use the position itself: with a start at sample 480000, position 800 reads sample
        // 480800 but fades as sample 800.
        for (auto position = frame.audioBegin; position < frame.audioEnd && hasSound;)
        {
            const int count = (int) std::min<std::int64_t> (frame.audioEnd - position, soundPiece);
            if (! reader.read (plan.startSample + position, count, channels))
            {
                // An acquired slot has to be either submitted or given back, also on this exit.
                encoder.giveBack (slot);
                return false;
            }
            if (equalizerUsed)
            {
                stage.process (buffer, 0, count);
                // A boost in the equaliser can push samples past full scale, so they are limited
                // before the fades. Sound that skips the equaliser is not clipped here.
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::clip (channels[c], channels[c], -1.0f, 1.0f, count);
            }
            core::applyExportFades (channels[0], channels[1], count, position, plan.lengthSamples, rate, fadeIn,
                                    fadeOut);
            const auto at = (size_t) (position - frame.audioBegin);
            for (int c = 0; c < 2; ++c)
                std::copy_n (channels[c], count, slot->sound[c].begin() + (std::ptrdiff_t) at);
            position += count;
        }
        encoder.submit (slot);
        return true;
    };
    auto result = work->renderer.renderExportFrames (device.get(), reader, request, onFrame);
    st.framesWritten = result.framesDelivered;
    st.renderedOnGpu = result.renderedOnGpu;
    // Without the GPU the factor is reported as 1, whatever the request asked for.
    st.supersampleFactor = result.renderedOnGpu ? std::max (1, (int) request.supersample) : 1;

    // 21. the end card, in silence
    if (work->endCardOn && result.code == v1::ExportRenderCode::ok && ! cancelRequested.load())
    {
        const int fps = (int) settings.framesPerSecond;
        const int count = endCardFrameCount (fps);
        std::int64_t silence = 0;
        for (int i = 0; i < count && ! cancelRequested.load(); ++i)
        {
            auto* slot = encoder.acquire();
            // Leaving the loop is enough here; a failed write is picked up by the drain below.
            if (slot == nullptr)
                break;
            // The numbering continues after the renderer's frames, which later tells a failure in
            // the card from one in the video.
            slot->index = result.framesDelivered + i;
            slot->stride = width;
            drawEndCard (work->endCard, i, fps, lastFrame, slot->picture);
            if (settings.onFrame)
                settings.onFrame ({ result.framesDelivered + i, width, height, width, slot->picture.data() });
            // Silence is taken from a running total, so rounding does not add up. At 44100 Hz and
            // 24 frames per second the totals are 1838, 3675, 5512 and 7350, giving frames of
            // 1838, 1837, 1837 and 1838 samples.
            const auto until = hasSound ? (std::int64_t) std::llrint (rate * (i + 1) / std::max (fps, 1)) : 0;
            const auto quiet = (int) std::max<std::int64_t> (0, until - silence);
            slot->setSoundFrames (quiet);
            for (auto& channel : slot->sound)
                std::fill_n (channel.begin(), quiet, 0.0f);
            silence += quiet;
            encoder.submit (slot);
            st.endCardFrames = i + 1;
        }
    }
    // a write that failed behind the last frame the renderer handed over ends the run as one during it does; a
    // cancelled run drops what waits
    if (cancelRequested.load() || result.code != v1::ExportRenderCode::ok)
        encoder.stop();
    if (! encoder.drain() && result.code == v1::ExportRenderCode::ok)
    {
        const auto at = encoder.failedIndex();
        result.code = v1::ExportRenderCode::stopped_by_callback;
        result.message = at >= result.framesDelivered
            ? "a write failed in the end card at frame " + std::to_string (at - result.framesDelivered)
            : "a write failed at frame " + std::to_string (at);
    }
    // After this the encoder no longer uses the writer, which is queried and then finished or
    // closed below.
    encoder.stop();
    if (st.endCardFrames > 0)
    {
        // Frames submitted are not yet frames written: with 600 video frames and a failure at
        // index 605, only card frames 0 to 4 count, so the number drops to 5.
        if (encoder.failed() && encoder.failedIndex() >= result.framesDelivered)
            st.endCardFrames = (int) (encoder.failedIndex() - result.framesDelivered);
        st.framesWritten += st.endCardFrames;
    }

    // 22. - 23.
    st.soundFramesWritten = writer.audioFramesWritten();
    // The cancel flag is read here for the last time; a cancel that comes later no longer keeps
    // the file from being put in place.
    const bool cancelled = cancelRequested.load() || result.code == v1::ExportRenderCode::cancelled;
    bool finishedFile = false;
    juce::String finishError, writerKey;
    if (result.code == v1::ExportRenderCode::ok && ! cancelled)
        finishedFile = writer.finish (finishError);
    else
    {
        if (result.code == v1::ExportRenderCode::stopped_by_callback)
            writerKey = core::Mp4Writer::resultName (writer.lastResult());
        writer.close();
    }
    // The context was made on this thread and is released on it too, ahead of all the exits below.
    releaseGpu();

    // 24. - 26.
    if (cancelled)
        return fail ("cancelled", writerKey);
    if (result.code == v1::ExportRenderCode::ok)
    {
        if (! finishedFile)
            return fail ("write_failed", finishError);
        // A file already at the output place is replaced only now, after the writer has finished
        // without an error.
        if (! temp.existsAsFile() || ! core::moveExportIntoPlace (temp, output))
            return fail ("write_failed", "the video could not be put in its place: " + output.getFullPathName());
        st.state = 1;
        st.key = "ok";
        st.message = note;
        st.file = output.getFullPathName();
        // This is the length of the music part; the end card is not included.
        st.exportedSeconds = plan.sampleRate >= 1 ? (double) plan.lengthSamples / (double) plan.sampleRate : 0.0;
        return;
    }
    // The detail is put together as the renderer's message, then the graphics note in square
    // brackets, then the writer's key in round ones, leaving out what is empty.
    juce::String message (result.message);
    if (note.isNotEmpty())
        message << " [" << note << "]";
    if (writerKey.isNotEmpty())
        message << " (" << writerKey << ")";
    fail (result.code == v1::ExportRenderCode::stopped_by_callback
              ? juce::String ("write_failed")
              : juce::String (v1::exportRenderResultName (result.code)),
          message);
}

} // namespace tavelin
