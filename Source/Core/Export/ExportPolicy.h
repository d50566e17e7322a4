#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tavelin::core
{

/** Where the track of an export comes from; the names are the policy text's own words. */
enum class SourceKind : int
{
    localFile = 0,
    networkShare = 1,
    internetRadio = 2,
    systemAudio = 3
};

/** Which sound goes into an exported video. */
enum class SoundOption : int
{
    source = 0,
    own = 1,
    silent = 2
};

/** The sound rules and display flags of the video export. Read-only once parsed; any thread may read it. */
struct ExportPolicy
{
    struct Cell
    {
        std::uint8_t allowed = 0;
        std::uint8_t needsConfirmation = 0; ///< only after the listener has confirmed the rights to the music
    };

    Cell cells[4][3] {}; ///< row SourceKind, column SoundOption
    bool export_track_title = false;
    bool export_artist_name = false;
    bool export_album_artwork = false;
    bool export_artwork_palette = false;
    bool artwork_palette_sources[4] {}; ///< per SourceKind

    /** The cell of (kind clamped to 0..3, option clamped to 0..2) allows the option, and it needs no
        confirmation or the rights are confirmed. */
    bool allows (SourceKind kind, SoundOption option, bool rightsConfirmed) const;
};

/** Reads the rule text. It never fails as a whole: each bad line adds one English error text to `errors` (when
    given) and leaves what it would have set as it was. Before the text every kind allows silent alone, without
    confirmation, and every flag is false. */
ExportPolicy parseExportPolicy (const juce::String& text, juce::StringArray* errors = nullptr);

/** The program's own policy, parsed from the text held in the program on the first call. Any thread. */
const ExportPolicy& exportPolicy();

} // namespace tavelin::core
