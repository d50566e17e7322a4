#pragma once

#include "Source/UI/Cards/ExportCard.h"

#include <functional>
#include <optional>

namespace tavelin
{
namespace core
{
struct AppSettings;
struct QueueEntry;
class Playlist;
class PlaybackEngine;
} // namespace core

/** The main component's side of the export card: the saved options given to the card at start, the card's changes
    copied back into the settings, and the card opened for a queue entry. Message thread only. */
class ExportActions
{
public:
    ExportActions (core::AppSettings& settings, ExportCard& card, core::Playlist& queue,
                   core::PlaybackEngine& engine);

    /** The saved options into the card, in the start-up order; sets the card's onOptionsChanged. */
    void applySavedOptions();
    /** The card's choices into the thirteen settings, then a deferred save. */
    void storeExportSettings();
    /** Opens the card for the entry with this id, else the one playing, else the remembered one, else the queue's
        current row; nothing on an empty queue. */
    void openExportCard (std::optional<int64_t> entryId = std::nullopt);

    /** The card's track for an entry; position -1 when it is not the one the engine plays (or it is live). */
    static ExportTrack exportTrackOf (const core::QueueEntry& entry, double positionSeconds);

    std::function<void()> saveSoon;
    std::function<void()> leaveCompactModes;
    /** The entry the main component saw last (restored from the session or played last); 0 none. */
    std::function<int64_t()> rememberedEntry;
    /** The scene shown now, the one before the presets while MilkDrop shows. */
    std::function<juce::String()> shownScene;
    /** The equalizer panel's setting. */
    std::function<std::optional<core::EqPreset>()> equalizerSetting;

private:
    core::AppSettings& settings;
    ExportCard& card;
    core::Playlist& queue;
    core::PlaybackEngine& engine;
};

} // namespace tavelin
