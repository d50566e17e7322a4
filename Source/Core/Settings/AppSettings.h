#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace tavelin::core
{

/** The per-user data folder: the user's application-data folder ($XDG_CONFIG_HOME, else ~/.config) followed by
    "HOLLOWMERESTANE/TAVELIN". Only computes the path; the first save into it creates the folder (mode 0700). */
juce::File dataFolder();

/** Title positions of the video export: 0 "bottom_left", 1 "bottom_centre", 2 "top_left", 3 "top_centre", 4 "off".
    Unknown codes give "bottom_left", unknown names (compared exactly) give 0. */
juce::String textPositionName (int code);
int parseTextPosition (const juce::String& name);

/** Every user setting with its default, kept in "TAVELIN.settings.json" in the data folder.

    Each field is stored under the key of its own name; AppSettingsKeys.inc lists them all with their defaults and
    reading rules, and reading, writing and comparing walk that one list. Reading is forgiving key by key: a
    missing key, a value of the wrong JSON type or an unusable value leaves that field at its default and never
    disturbs the others; numbers are clamped to their range and texts cut to their length. The record is a plain value, copied and
    assigned as a whole; the main component owns one and uses it on the message thread only. */
struct AppSettings
{
    static constexpr int64_t maxFileBytes = 1 << 20; ///< larger files are not read (exactly 1 MiB still is)
    static constexpr int maxFavouriteScenes = 512;
    static constexpr int eqBandCount = 10;

    using EqGains = std::array<float, eqBandCount>;

    // the fields, one per key of the file, with their defaults
#define TAVELIN_SETTING(type, name, init, rule) type name = init;
#include "AppSettingsKeys.inc"
#undef TAVELIN_SETTING

    /** The settings file in the data folder. */
    static juce::File defaultFile();

    /** Reads a settings file. A missing file, a folder, pipe or device in its place, a file over maxFileBytes,
        malformed JSON or a top level that is not an object give the defaults without a message. A file that exists but cannot be used
        is first kept as "<name>.bad" beside it, so that the next save does not destroy what the user had. */
    static AppSettings load (const juce::File& file);

    /** Applies a parsed settings object over the defaults; anything but an object gives the defaults. */
    static AppSettings fromVar (const juce::var& json);

    /** The settings object: "version" 1 first, then every key in the file's order; "eqExtras" only while it holds
        an object and "radioStations" only while it holds an array. */
    juce::var toVar() const;

    /** The multi-line JSON text with CR LF line ends, as the file holds it. */
    juce::String toFileText() const;

    /** Writes the file through a temporary file in the same folder that then replaces it (folder 0700, file 0600).
        False when it could not be written; the old file then stays as it was. */
    bool save (const juce::File& file) const;

    bool operator== (const AppSettings& other) const;
    bool operator!= (const AppSettings& other) const
    {
        return ! operator== (other);
    }
};

} // namespace tavelin::core
