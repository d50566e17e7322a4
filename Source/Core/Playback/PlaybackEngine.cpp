#include "Source/Core/Playback/PlaybackEngine.h"

#include "Source/Core/Audio/Resampler.h"

namespace tavelin::core
{

struct PlaybackEngine::OpenedTrack {};
struct PlaybackEngine::DecodeState {};
class PlaybackEngine::DecodeThread {};

PlaybackEngine::PlaybackEngine (FileOpener o) : opener (std::move (o)) {}
PlaybackEngine::~PlaybackEngine() = default;
void PlaybackEngine::play (const TrackRequest&, double, bool) {}
void PlaybackEngine::stop() {}
void PlaybackEngine::seek (double) {}
void PlaybackEngine::pause() {}
void PlaybackEngine::resume() {}
bool PlaybackEngine::isPlaying() const { return playing.load(); }
int64_t PlaybackEngine::currentEntry() const { return currentKey.load(); }
int64_t PlaybackEngine::decodingEntry() const { return decodingKey.load(); }
void PlaybackEngine::setNextTrack (int64_t, std::optional<TrackRequest>) {}
void PlaybackEngine::setCrossfadeSeconds (double) {}
double PlaybackEngine::getCrossfadeSeconds() const { return crossfadeSeconds.load(); }
void PlaybackEngine::setDecodeAheadSeconds (double) {}
int PlaybackEngine::getDecodeAheadFrames() const { return decodeAheadFrames.load(); }
void PlaybackEngine::setTrackGain (int64_t, float) {}
double PlaybackEngine::positionSeconds() const { return 0.0; }
double PlaybackEngine::lengthSeconds() const { return 0.0; }
TrackFormat PlaybackEngine::currentTrackInfo() const { return {}; }
std::shared_ptr<LiveStream> PlaybackEngine::currentLiveStream() const { return {}; }
void PlaybackEngine::setRadioOpener (LinkOpener) {}
void PlaybackEngine::setPodcastOpener (LinkOpener) {}
void PlaybackEngine::setAnalysisSink (AnalysisSink*) {}
void PlaybackEngine::deliverEvents() {}
double PlaybackEngine::getDeviceRate() const { return deviceRate.load(); }
int PlaybackEngine::readMono (float*, int) { return 0; }
int PlaybackEngine::monoFramesReady() const { return 0; }
void PlaybackEngine::discardMono() {}
int PlaybackEngine::framesAhead() const { return 0; }
bool PlaybackEngine::isDrained() const { return true; }
bool PlaybackEngine::isCommandPending() const { return false; }
int PlaybackEngine::handoversWaiting() const { return 0; }
std::vector<int64_t> PlaybackEngine::storedAnswerKeys() const { return {}; }
bool PlaybackEngine::canRenderWithoutWaiting (int) const { return true; }
void PlaybackEngine::prepareToPlay (int, double) {}
void PlaybackEngine::releaseResources() {}
void PlaybackEngine::getNextAudioBlock (const juce::AudioSourceChannelInfo& info) { info.clearActiveBufferRegion(); }

} // namespace tavelin::core
