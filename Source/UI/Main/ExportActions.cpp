/*
 * Carries the export options between the settings and the card, and opens the card for one queue
 * entry. applySavedOptions fills the card and then connects its change callback, through which
 * storeExportSettings copies every option back and asks for a save. openExportCard picks the
 * entry, turns it into an ExportTrack and adds the playing position when that entry is the one
 * being heard.
 */
#include "ExportActions.h"

#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/Core/Settings/AppSettings.h"

#include <algorithm>

namespace tavelin
{

ExportActions::ExportActions (core::AppSettings& s, ExportCard& c, core::Playlist& q, core::PlaybackEngine& e)
    : settings (s), card (c), queue (q), engine (e)
{
}

void ExportActions::applySavedOptions()
{
    card.setPreset (settings.exportProfile, settings.exportFps, settings.exportFolder);
    card.setStart (settings.exportLength, settings.exportStart);
    card.setSound (settings.exportSound, settings.exportRights, settings.exportTitle, settings.exportArtist,
                   settings.exportEqualizer);
    card.titlePosition = core::parseTextPosition (settings.exportTextPosition);
    card.crisp = settings.exportCrisp;
    card.endCard = settings.exportEndCard;
    // Connected after the values are in place, so that on the first call a half-filled card cannot
    // be written back over the settings. The callback captures this object, which must outlive its
    // use by the card.
    card.onOptionsChanged = [this] { storeExportSettings(); };
}

// The counterpart of applySavedOptions: an option added to one must be added to the other, or the
// card's choice is lost.
void ExportActions::storeExportSettings()
{
    settings.exportProfile = card.presetId;
    settings.exportFps = card.framesPerSecond;
    settings.exportFolder = card.folder;
    settings.exportLength = card.lengthKey;
    settings.exportStart = core::exportStartText (card.startMode);
    settings.exportSound = card.soundKey();
    settings.exportRights = card.rightsConfirmed;
    settings.exportTitle = card.showTitle;
    settings.exportArtist = card.showArtist;
    settings.exportTextPosition = core::textPositionName (card.titlePosition);
    settings.exportEqualizer = card.useEqualizer;
    settings.exportCrisp = card.crisp;
    settings.exportEndCard = card.endCard;
    if (saveSoon)
        saveSoon();
}

ExportTrack ExportActions::exportTrackOf (const core::QueueEntry& entry, double positionSeconds)
{
    ExportTrack track;
    track.path = entry.link.isNotEmpty() ? entry.link : entry.path.getFullPathName();
    track.title = entry.title.isNotEmpty() ? entry.title : entry.path.getFileNameWithoutExtension();
    track.artist = entry.artist;
    track.detailLine = entry.artist;
    // Artist "A" and album "B" give "A · B"; the separator is left out when there is no artist.
    if (entry.album.isNotEmpty())
        track.detailLine << (entry.artist.isNotEmpty() ? juce::String::fromUTF8 (" · ") : juce::String())
                         << entry.album;
    track.lengthSeconds = std::max (0.0, entry.seconds);
    track.positionSeconds = positionSeconds;
    return track;
}

void ExportActions::openExportCard (std::optional<int64_t> entryId)
{
    if (queue.entries.isEmpty())
        return;
    const core::QueueEntry* entry = entryId ? queue.findById (*entryId) : nullptr;
    // the key and the place of one read: at a join they belong to the same entry
    const auto heard = engine.snapshot();
    // The choice falls from the requested entry to the one being heard, then the remembered one,
    // then the queue's current place. An id no longer in the queue simply moves on to the next
    // candidate.
    if (entry == nullptr && heard.entryKey != 0)
        entry = queue.findById (heard.entryKey);
    if (entry == nullptr && rememberedEntry)
        entry = queue.findById (rememberedEntry());
    // The clamp turns a current of -1 into 0, and 7 in a queue of three into 2. It relies on the
    // early return for an empty queue, which would leave no valid index.
    if (entry == nullptr)
        entry = &queue.entries.getReference (std::clamp (queue.current, 0, queue.entries.size() - 1));

    // A position belongs only to the entry being heard and not to a live stream; otherwise -1 is
    // passed in its place.
    const bool playsThis = heard.entryKey == entry->id && ! heard.live;
    const auto track = exportTrackOf (*entry, playsThis ? std::max (0.0, heard.positionSeconds) : -1.0);

    if (leaveCompactModes)
        leaveCompactModes();
    card.equalizer = equalizerSetting ? equalizerSetting() : std::nullopt;
    card.open (track, shownScene ? shownScene() : juce::String ("galaxy"));
}

} // namespace tavelin
