#pragma once

#include "EqPreset.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tavelin::core
{

/** A setting remembered for one track or one album. */
struct EqAssignment
{
    juce::String key;
    EqPreset preset;
};

/** The user's own named equalizer presets and the settings remembered per track and per album, kept in
    "EqPresets.json". Message thread only; it never saves by itself. A file that cannot be used leaves the lists
    empty and is kept as "EqPresets.json.bad", so the next save never destroys the user's presets silently. */
class EqLibrary
{
public:
    static constexpr int maxPresets = 200;
    static constexpr int maxAssignments = 5000;
    static constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;

    enum Kind
    {
        none = 0,
        track = 1,
        album = 2
    };

    enum Result
    {
        ok = 0,
        emptyName = 1,
        nameTaken = 2,
        notFound = 3,
        listFull = 4
    };

    struct Lookup
    {
        Kind kind = none;
        EqPreset preset;
    };

    explicit EqLibrary (juce::File fileToUse);

    /** Replaces all three lists from the file. */
    void load();

    /** Writes the file ("version" first, CR LF line ends) through a temporary file; false when that failed. */
    bool save() const;

    /** The first preset whose name equals the trimmed name, ignoring case; null when none. */
    const EqPreset* findPreset (const juce::String& name) const;

    Result savePreset (EqPreset preset);
    Result renamePreset (const juce::String& oldName, const juce::String& newName);
    Result removePreset (const juce::String& name);

    /** The track's setting when remembered, else the album's, else {none, default preset}. */
    Lookup lookup (const juce::String& trackKey, const juce::String& albumKey) const;

    void remember (Kind kind, const juce::String& key, const EqPreset& preset);
    bool forget (Kind kind, const juce::String& key);

    /** The path in lower case; empty for an empty path. */
    static juce::String trackKey (const juce::String& path);

    /** Artist and album trimmed, in lower case, joined by a line feed; empty when the album is blank. */
    static juce::String albumKey (const juce::String& artist, const juce::String& album);

    const juce::File& getFile() const { return file; }
    const std::vector<EqPreset>& getPresets() const { return presets; }
    const std::vector<EqAssignment>& getTracks() const { return tracks; }
    const std::vector<EqAssignment>& getAlbums() const { return albums; }

    /** The file's JSON text as save writes it. */
    juce::String toFileText() const;

private:
    std::vector<EqAssignment>* listOf (Kind kind);

    juce::File file;
    std::vector<EqPreset> presets;
    std::vector<EqAssignment> tracks;
    std::vector<EqAssignment> albums;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqLibrary)
};

} // namespace tavelin::core
