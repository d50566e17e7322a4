#include "Source/UI/Main/QueuePlayback.h"

namespace tavelin
{

QueuePlayback::QueuePlayback (core::PlaybackEngine& e, core::Playlist& q, core::AppSettings& s,
                              core::Favourites& f, juce::File ff, core::LoudnessCache& lc,
                              juce::AudioFormatManager& fm)
    : engine (e), queue (q), settings (s), favourites (f), favouritesFile (std::move (ff)), loudnessCache (lc),
      formats (fm)
{
}

core::PlaybackEngine::FileOpener QueuePlayback::makeReaderOpener (juce::AudioFormatManager&) { return {}; }
core::LoudnessScanner::ReaderFactory QueuePlayback::makeLoudnessReader (juce::AudioFormatManager&) { return {}; }
void QueuePlayback::playIndex (int, double, bool, bool, bool) {}
void QueuePlayback::togglePlayPause() {}
void QueuePlayback::nextTrack() {}
void QueuePlayback::previousTrack() {}
void QueuePlayback::toggleFavourite (const core::Favourite&) {}
void QueuePlayback::setPlayButtons (bool) {}
bool QueuePlayback::isPlaying() const { return false; }
void QueuePlayback::openFiles (const juce::Array<juce::File>&, bool) {}
void QueuePlayback::onTrackStarted (int64_t) {}
void QueuePlayback::onNeedNext (int64_t) {}
void QueuePlayback::answerPendingNext() {}
void QueuePlayback::onQueueFinished() {}
void QueuePlayback::onLoudnessMeasured (const juce::File&, const core::LoudnessResult&) {}
core::TrackRequest QueuePlayback::trackRequest (int) const { return {}; }
float QueuePlayback::trackGain (const core::QueueEntry&) const { return 0.0f; }
core::LoudnessResult QueuePlayback::loudnessOf (int64_t) const { return {}; }
core::LoudnessResult QueuePlayback::ownOrStoredLoudness (const core::QueueEntry&) const { return {}; }

} // namespace tavelin
