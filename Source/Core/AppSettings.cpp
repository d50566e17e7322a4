/*
 * Converts the application's settings between a JSON file and an AppSettings value. Loading runs
 * from load() to fromVar(), which begins with a default-constructed object and lets the Reader
 * helper overlay the values that pass its type and range checks, so a damaged entry does not spoil
 * the rest. Saving runs the other way, from toVar() through toFileText() to save(). The two
 * directions are tied together by nothing but the key strings, which must match exactly. A new
 * setting therefore needs a line in fromVar(), one in toVar() and a place in operator==.
 */
#include "AppSettings.h"

#include "DataFile.h"
#include "ExportPresets.h"
#include "JsonDocument.h"
#include "LongPath.h"
#include "Remote/RemoteToken.h"
#include "Runtime.h"
#include "VersionText.h"
#include "Source/Platform/Hotkey.h"

#include <cmath>
#include <limits>
#include <tuple>

namespace tavelin::core
{

namespace
{
// Compared in toVar(): a tray hotkey that differs from this text is written as chosen even when
// the flag was not set.
const char* const defaultHotkey = "Ctrl+Shift+M";
// files written before "trayHotkeyChosen" existed stored this old default; it does not count as a choice
const char* const oldDefaultHotkey = "Ctrl+Alt+M";

// The array index is the numeric position code, so the order matters. Entry 0 is also the fallback
// for unknown names and for codes out of range.
const char* const textPositionNames[] = { "bottom_left", "bottom_centre", "top_left", "top_centre", "off" };

// Booleans and numeric strings such as "0.5" do not count. A plain conversion to double would
// accept them silently.
bool isNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

/** Reads one settings object key by key; each reader leaves its field alone unless the value is usable. */
class Reader
{
public:
    // Keeps a reference, so the object must outlive the reader. In fromVar() the json argument
    // holds it for the whole call.
    explicit Reader (const juce::DynamicObject& o) : object (o) {}

    // A missing key yields a void value, which fails the type tests below. Missing and wrongly
    // typed entries thus take the same path.
    const juce::var& operator[] (const char* key) const { return object.getProperty (key); }
    // Tells an absent key from one with an unusable value, a difference operator[] hides. The tray
    // hotkey rules depend on it.
    bool has (const char* key) const { return object.hasProperty (key); }

    // Takes a real JSON true or false; 1 or "true" leaves the field as it was.
    void boolean (const char* key, bool& field) const
    {
        const auto& v = (*this)[key];
        if (v.isBool())
            field = (bool) v;
    }

    // Clamps first and then drops the fraction. With limits 0 to 2, 1.9 gives 1, 7 gives 2 and -3
    // gives 0.
    void integer (const char* key, int& field, int lo, int hi) const
    {
        const auto& v = (*this)[key];
        if (! isNumber (v))
            return;
        const auto d = (double) v;
        // NaN would slip through jlimit, since its comparisons are false, and converting it to int
        // is undefined. Infinity is ignored too, not clamped to a limit.
        if (! std::isfinite (d))
            return;
        // clamping before the truncation keeps huge values away from an overflowing conversion
        field = (int) juce::jlimit ((double) lo, (double) hi, d);
    }

    // A usable number outside the range moves to the nearer limit: a volume of 1.5 becomes 1.0.
    // Other values leave the field alone.
    void real (const char* key, float& field, float lo, float hi) const
    {
        float f = 0.0f;
        if (toFloat ((*this)[key], f))
            field = juce::jlimit (lo, hi, f);
    }

    /** A JSON string cut to `maxLength` characters; with `nonEmpty` an empty string is ignored too. */
    void text (const char* key, juce::String& field, int maxLength, bool nonEmpty = false) const
    {
        // Unlike anyText(), this does not turn numbers or booleans into text; they leave the field
        // alone.
        const auto& v = (*this)[key];
        if (! v.isString())
            return;
        auto s = v.toString().substring (0, maxLength);
        if (nonEmpty && s.isEmpty())
            return;
        field = s;
    }

    /** The value's text form whatever its type. The framework's text of an object or array is an internal
        address or a marker, never something the user wrote, so those read as empty. */
    juce::String anyText (const char* key) const
    {
        // A missing key also ends up as empty text, so a caller that assigns the result directly
        // replaces the field's default with an empty string.
        const auto& v = (*this)[key];
        if (v.isObject() || v.isArray())
            return {};
        return v.toString();
    }

    // Static and without a key, so that fromVar() can also use it on the elements of the eqGains
    // array. When it answers false, `out` is untouched.
    static bool toFloat (const juce::var& v, float& out)
    {
        if (! isNumber (v))
            return false;
        // The range test is made in double because converting a value beyond float's range is
        // itself undefined.
        const auto d = (double) v;
        // a number too large for a float is unusable, not infinitely loud
        if (! std::isfinite (d) || std::abs (d) > (double) std::numeric_limits<float>::max())
            return false;
        out = (float) d;
        return true;
    }

private:
    const juce::DynamicObject& object;
};

// Judges by length and character set alone, without consulting a calendar. Empty text fails on its
// length, so a missing key keeps the default.
bool isDateText (const juce::String& s)
{
    return s.length() == 10 && s.containsOnly ("0123456789-");
}

// One-line JSON for comparing content in operator==. Properties are written in their stored order,
// so equal entries in a different order give different texts.
juce::String jsonText (const juce::var& v)
{
    return juce::JSON::toString (v, true);
}
} // namespace

// Builds the path without creating any folder on disk.
juce::File dataFolder()
{
    return userConfigFolder()
        .getChildFile ("HOLLOWMERESTANE")
        .getChildFile ("TAVELIN");
}

// Codes 0, -1 and 5 all give "bottom_left". The upper bound 4 is the last index of the name table
// and has to change along with it.
juce::String textPositionName (int code)
{
    return code >= 1 && code <= 4 ? textPositionNames[code] : textPositionNames[0];
}

// The match is exact, including case: "off" gives 4, while "Off" falls through to 0.
int parseTextPosition (const juce::String& name)
{
    for (int i = 0; i < (int) std::size (textPositionNames); ++i)
        if (name == textPositionNames[i])
            return i;
    return 0;
}

// Puts a carriage return before each line feed that lacks one and keeps existing pairs, so a
// second pass changes nothing: "a\nb\r\nc" becomes "a\r\nb\r\nc".
juce::String withCrLfLineEnds (const juce::String& text)
{
    juce::String out;
    // The spare 64 bytes take the first inserted characters without reallocating; with more line
    // breaks the string simply grows.
    out.preallocateBytes (text.getNumBytesAsUTF8() + 64);
    juce::juce_wchar previous = 0;
    for (auto c : text)
    {
        if (c == '\n' && previous != '\r')
            out += "\r";
        out += juce::String::charToString (c);
        previous = c;
    }
    return out;
}

juce::File AppSettings::defaultFile()
{
    return dataFolder().getChildFile ("TAVELIN.settings.json");
}

AppSettings AppSettings::load (const juce::File& file)
{
    juce::var json;
    // A failed read gives plain defaults, so the caller cannot tell it from a file that holds
    // default values.
    if (! readJsonDataFile (file, maxFileBytes, json))
        return {};
    return fromVar (json);
}

AppSettings AppSettings::fromVar (const juce::var& json)
{
    AppSettings s;
    const auto* object = json.getDynamicObject();
    // Anything but a JSON object at the top level gives the defaults.
    if (object == nullptr || json.isArray())
        return s;
    const Reader r (*object);

    // Assigned without a check, so a missing key makes the language empty whatever the member's
    // default is.
    s.language = r.anyText ("language").substring (0, 8);
    r.real ("volume", s.volume, 0.0f, 1.0f);
    r.boolean ("muted", s.muted);
    r.boolean ("eqOn", s.eqOn);
    if (const auto* gains = r["eqGains"].getArray())
    {
        // A short array leaves the remaining bands at their defaults, and surplus entries are
        // ignored.
        for (int i = 0; i < juce::jmin (gains->size(), eqBandCount); ++i)
        {
            float g = 0.0f;
            // An unusable entry becomes 0 instead of keeping the default, so the positions of
            // later bands do not shift: 3, "x", 40 reads as 3, 0, 12.
            s.eqGains[(size_t) i] = Reader::toFloat (gains->getReference (i), g) ? juce::jlimit (-12.0f, 12.0f, g) : 0.0f;
        }
    }
    r.real ("eqPreamp", s.eqPreamp, -24.0f, 12.0f);
    r.boolean ("eqAutoPreamp", s.eqAutoPreamp);
    r.text ("eqPreset", s.eqPreset, 64);
    r.text ("skin", s.skin, 32);
    r.text ("wallpaperDisplay", s.wallpaperDisplay, 64);
    r.boolean ("wallpaperParallax", s.wallpaperParallax);
    r.boolean ("wallpaperMusic", s.wallpaperMusic);
    r.boolean ("wallpaperLight", s.wallpaperLight);
    // Copying a var shares the object behind it; clone() gives the settings their own copy,
    // independent of the parsed document.
    if (const auto& extras = r["eqExtras"]; extras.getDynamicObject() != nullptr)
        s.eqExtras = extras.clone();
    r.integer ("normalise", s.normalise, 0, 2);
    r.real ("targetLufs", s.targetLufs, -30.0f, -6.0f);
    r.integer ("ditherBits", s.ditherBits, 0, 24);
    // Only 16 and 24 survive, and the clamp above comes first: 20 becomes 0, but 32 has already
    // been cut to 24 and stays.
    if (s.ditherBits != 16 && s.ditherBits != 24)
        s.ditherBits = 0;
    r.boolean ("shuffle", s.shuffle);
    r.integer ("repeat", s.repeat, 0, 2);
    // The last argument makes an empty name count as missing, so the default scene stays.
    r.text ("scene", s.scene, 64, true);
    r.boolean ("flashLimiter", s.flashLimiter);
    r.integer ("fps", s.fps, 30, 144);
    r.boolean ("titleOverScene", s.titleOverScene);
    r.boolean ("milkdropWarningShown", s.milkdropWarningShown);
    r.text ("milkdropFolder", s.milkdropFolder, 1024);
    r.real ("sceneVibrance", s.sceneVibrance, 0.0f, 1.0f);
    r.real ("sceneHuePreserve", s.sceneHuePreserve, 0.0f, 1.0f);
    r.boolean ("sceneOled", s.sceneOled);
    r.integer ("coverColours", s.coverColours, 0, 2);
    r.integer ("autoScene", s.autoScene, 0, 3);
    r.real ("transitionSeconds", s.transitionSeconds, 1.0f, 4.0f);
    r.real ("crossfadeSeconds", s.crossfadeSeconds, 0.0f, 12.0f);
    r.integer ("crossfeed", s.crossfeed, 0, 3);
    r.integer ("meterView", s.meterView, 0, 3);
    r.boolean ("vuStudio", s.vuStudio);
    r.boolean ("showLyrics", s.showLyrics);
    r.integer ("batterySaver", s.batterySaver, 0, 2);
    r.integer ("sceneMood", s.sceneMood, 0, 4);
    r.boolean ("scenesNoticeShown", s.scenesNoticeShown);
    if (const auto* names = r["favouriteScenes"].getArray())
    {
        for (const auto& v : *names)
        {
            // Counts accepted names, so skipped or repeated entries do not use up the limit.
            if (s.favouriteScenes.size() >= maxFavouriteScenes)
                break;
            // Names are cut before the duplicate test, so two that share their first 64 characters
            // become one entry.
            if (v.isString() && v.toString().isNotEmpty())
                s.favouriteScenes.addIfNotAlreadyThere (v.toString().substring (0, 64));
        }
    }
    r.boolean ("autoSceneFavourites", s.autoSceneFavourites);
    r.integer ("autoSceneMood", s.autoSceneMood, 0, 3);
    r.boolean ("sceneNameToast", s.sceneNameToast);
    r.boolean ("alwaysOnTop", s.alwaysOnTop);
    r.boolean ("minimiseToTray", s.minimiseToTray);
    r.boolean ("closeToTray", s.closeToTray);

    if (const auto& hotkey = r["trayHotkey"]; hotkey.isString())
    {
        const auto raw = hotkey.toString();
        // Parsing and formatting again gives the stored hotkey one spelling. The old-default test
        // below still uses the raw text.
        const auto normalised = platform::hotkeyText (platform::parseHotkey (raw.substring (0, 32)));
        if (r.has ("trayHotkeyChosen"))
        {
            const auto& chosen = r["trayHotkeyChosen"];
            // Once the key exists it decides alone: a value that is not a boolean means not
            // chosen, with no fallback to comparing the text.
            s.trayHotkeyChosen = chosen.isBool() && (bool) chosen;
        }
        else
        {
            // Without the flag, a stored "Ctrl+Alt+M" counts as not chosen, while any other text
            // counts as a choice.
            s.trayHotkeyChosen = raw != oldDefaultHotkey;
        }
        // An unchosen hotkey is dropped, so the current default applies instead of the one in the
        // file.
        if (s.trayHotkeyChosen)
            s.trayHotkey = normalised;
    }

    r.boolean ("exclusiveMode", s.exclusiveMode);
    r.boolean ("systemTitleBar", s.systemTitleBar);
    r.boolean ("fullScreenTitle", s.fullScreenTitle);
    r.boolean ("crashAsk", s.crashAsk);
    r.boolean ("updateAutoCheck", s.updateAutoCheck);
    // This date, the skipped version and the remote token are replaced only if their text passes
    // its check; otherwise the default stays.
    if (const auto date = r.anyText ("updateLastCheck"); isDateText (date))
        s.updateLastCheck = date;
    if (const auto skip = r.anyText ("updateSkipVersion"); isValidVersion (skip))
        s.updateSkipVersion = skip;
    r.boolean ("phoneRemote", s.phoneRemote);
    if (const auto token = r.anyText ("phoneRemoteToken"); remote::isValidRemoteToken (token))
        s.phoneRemoteToken = token;
    s.window = r.anyText ("window").substring (0, 64);
    r.boolean ("playlistOpen", s.playlistOpen);
    s.lastFolder = r.anyText ("lastFolder");
    r.boolean ("quickStartSeen", s.quickStartSeen);
    r.text ("exportProfile", s.exportProfile, 32, true);
    // The guard is needed because the local below starts at 60 and would overwrite the field's
    // default when the key is missing.
    if (isNumber (r["exportFps"]))
    {
        int fps = 60;
        r.integer ("exportFps", fps, 30, 60);
        // Snaps to one of two rates: 44 gives 30 and 45 gives 60. A value of 24 was already raised
        // to 30 by the clamp.
        s.exportFps = fps < 45 ? 30 : 60;
    }
    r.text ("exportFolder", s.exportFolder, 1024);
    if (const auto length = r.anyText ("exportLength"); isExportLengthKey (length))
        s.exportLength = length;
    // The trip to a key and back means the field holds a text that exportStartText() produces,
    // even when the entry is missing.
    s.exportStart = exportStartText (exportStartKey (r.anyText ("exportStart")));
    if (const auto sound = r.anyText ("exportSound"); sound == "own" || sound == "silent")
        s.exportSound = sound;
    r.boolean ("exportRights", s.exportRights);
    r.boolean ("exportTitle", s.exportTitle);
    r.boolean ("exportArtist", s.exportArtist);
    // Same idea as for the start: an unknown or missing name comes back as "bottom_left".
    s.exportTextPosition = textPositionName (parseTextPosition (r.anyText ("exportTextPosition")));
    r.boolean ("exportEqualizer", s.exportEqualizer);
    r.boolean ("exportCrisp", s.exportCrisp);
    r.boolean ("exportEndCard", s.exportEndCard);
    if (const auto& stations = r["radioStations"]; stations.isArray())
        s.radioStations = stations.clone();
    return s;
}

juce::var AppSettings::toVar() const
{
    auto* o = new juce::DynamicObject();
    // The var takes shared ownership of the new object at once, so nothing has to delete it; `o`
    // is valid as long as `result` holds it.
    juce::var result (o);
    // floats are widened as they are, so the file shows the float's own digits (0.8 becomes 0.800000011920929)
    auto real = [] (float f) { return juce::var ((double) f); };

    o->setProperty ("version", 1);
    o->setProperty ("language", language);
    o->setProperty ("volume", real (volume));
    o->setProperty ("muted", muted);
    o->setProperty ("eqOn", eqOn);
    juce::Array<juce::var> gains;
    for (auto g : eqGains)
        gains.add (real (g));
    o->setProperty ("eqGains", gains);
    o->setProperty ("eqPreamp", real (eqPreamp));
    o->setProperty ("eqAutoPreamp", eqAutoPreamp);
    o->setProperty ("eqPreset", eqPreset);
    o->setProperty ("skin", skin);
    o->setProperty ("wallpaperDisplay", wallpaperDisplay);
    o->setProperty ("wallpaperParallax", wallpaperParallax);
    o->setProperty ("wallpaperMusic", wallpaperMusic);
    o->setProperty ("wallpaperLight", wallpaperLight);
    // Left out when there is no object, so loading keeps the default. The nested object is shared
    // with these settings, not cloned, so treat the result as read-only.
    if (eqExtras.getDynamicObject() != nullptr)
        o->setProperty ("eqExtras", eqExtras);
    o->setProperty ("normalise", normalise);
    o->setProperty ("targetLufs", real (targetLufs));
    o->setProperty ("ditherBits", ditherBits);
    o->setProperty ("shuffle", shuffle);
    o->setProperty ("repeat", repeat);
    o->setProperty ("scene", scene);
    o->setProperty ("flashLimiter", flashLimiter);
    o->setProperty ("fps", fps);
    o->setProperty ("titleOverScene", titleOverScene);
    o->setProperty ("milkdropWarningShown", milkdropWarningShown);
    o->setProperty ("milkdropFolder", milkdropFolder);
    o->setProperty ("sceneVibrance", real (sceneVibrance));
    o->setProperty ("sceneHuePreserve", real (sceneHuePreserve));
    o->setProperty ("sceneOled", sceneOled);
    o->setProperty ("coverColours", coverColours);
    o->setProperty ("autoScene", autoScene);
    o->setProperty ("transitionSeconds", real (transitionSeconds));
    o->setProperty ("crossfadeSeconds", real (crossfadeSeconds));
    o->setProperty ("crossfeed", crossfeed);
    o->setProperty ("meterView", meterView);
    o->setProperty ("vuStudio", vuStudio);
    o->setProperty ("showLyrics", showLyrics);
    o->setProperty ("batterySaver", batterySaver);
    o->setProperty ("sceneMood", sceneMood);
    o->setProperty ("scenesNoticeShown", scenesNoticeShown);
    juce::Array<juce::var> favourites;
    for (const auto& name : favouriteScenes)
        favourites.add (name);
    o->setProperty ("favouriteScenes", favourites);
    o->setProperty ("autoSceneFavourites", autoSceneFavourites);
    o->setProperty ("autoSceneMood", autoSceneMood);
    o->setProperty ("sceneNameToast", sceneNameToast);
    o->setProperty ("alwaysOnTop", alwaysOnTop);
    o->setProperty ("minimiseToTray", minimiseToTray);
    o->setProperty ("closeToTray", closeToTray);
    o->setProperty ("trayHotkey", trayHotkey);
    // fromVar() discards a hotkey whose flag is false, so one that differs from the default must
    // be written as chosen. This also lets a deliberate "Ctrl+Alt+M" survive a reload, because the
    // flag is then present.
    o->setProperty ("trayHotkeyChosen", trayHotkeyChosen || trayHotkey != defaultHotkey);
    o->setProperty ("exclusiveMode", exclusiveMode);
    o->setProperty ("systemTitleBar", systemTitleBar);
    o->setProperty ("fullScreenTitle", fullScreenTitle);
    o->setProperty ("crashAsk", crashAsk);
    o->setProperty ("updateAutoCheck", updateAutoCheck);
    o->setProperty ("updateLastCheck", updateLastCheck);
    o->setProperty ("updateSkipVersion", updateSkipVersion);
    o->setProperty ("phoneRemote", phoneRemote);
    o->setProperty ("phoneRemoteToken", phoneRemoteToken);
    o->setProperty ("window", window);
    o->setProperty ("playlistOpen", playlistOpen);
    o->setProperty ("lastFolder", lastFolder);
    o->setProperty ("quickStartSeen", quickStartSeen);
    o->setProperty ("exportProfile", exportProfile);
    o->setProperty ("exportFps", exportFps);
    o->setProperty ("exportFolder", exportFolder);
    o->setProperty ("exportLength", exportLength);
    o->setProperty ("exportStart", exportStart);
    o->setProperty ("exportSound", exportSound);
    o->setProperty ("exportRights", exportRights);
    o->setProperty ("exportTitle", exportTitle);
    o->setProperty ("exportArtist", exportArtist);
    o->setProperty ("exportTextPosition", exportTextPosition);
    o->setProperty ("exportEqualizer", exportEqualizer);
    o->setProperty ("exportCrisp", exportCrisp);
    o->setProperty ("exportEndCard", exportEndCard);
    if (radioStations.isArray())
        o->setProperty ("radioStations", radioStations);
    return result;
}

// Writes indented JSON with up to 15 decimals, enough for a volume of 0.8 to read back as the same
// float.
juce::String AppSettings::toFileText() const
{
    return withCrLfLineEnds (juce::JSON::toString (toVar(), false, 15));
}

// The whole text is built before the file is touched. The result is the writer's own success
// report.
bool AppSettings::save (const juce::File& file) const
{
    return writeDataFileAtomically (file, toFileText());
}

bool AppSettings::operator== (const AppSettings& o) const
{
    // One lambda serves both sides, so the two tuples list the same members in the same order. A
    // member left out here could change without the comparison noticing.
    auto fields = [] (const AppSettings& s)
    {
        // std::tie holds references, so no strings or lists are copied. Floats compare exactly,
        // without a tolerance.
        return std::tie (s.language, s.volume, s.muted, s.eqOn, s.eqGains, s.eqPreamp, s.eqAutoPreamp, s.eqPreset,
                         s.normalise, s.targetLufs, s.ditherBits, s.shuffle, s.repeat, s.crossfadeSeconds, s.crossfeed,
                         s.scene, s.flashLimiter, s.fps, s.titleOverScene, s.meterView, s.vuStudio, s.showLyrics,
                         s.milkdropWarningShown, s.milkdropFolder, s.sceneVibrance, s.sceneHuePreserve, s.sceneOled,
                         s.coverColours, s.skin, s.wallpaperDisplay, s.wallpaperParallax, s.wallpaperMusic,
                         s.wallpaperLight, s.autoScene, s.transitionSeconds, s.batterySaver, s.sceneMood,
                         s.scenesNoticeShown, s.favouriteScenes, s.autoSceneFavourites, s.autoSceneMood,
                         s.sceneNameToast, s.alwaysOnTop, s.minimiseToTray, s.closeToTray, s.trayHotkey,
                         s.trayHotkeyChosen, s.exclusiveMode, s.systemTitleBar, s.fullScreenTitle, s.crashAsk,
                         s.updateAutoCheck, s.updateLastCheck, s.updateSkipVersion, s.phoneRemote, s.phoneRemoteToken,
                         s.window, s.playlistOpen, s.lastFolder, s.quickStartSeen, s.exportProfile, s.exportFps,
                         s.exportFolder, s.exportLength, s.exportStart, s.exportSound, s.exportRights, s.exportTitle,
                         s.exportArtist, s.exportTextPosition, s.exportEqualizer, s.exportCrisp, s.exportEndCard);
    };
    // juce::var compares objects by identity; the JSON texts compare their content
    return fields (*this) == fields (o) && jsonText (eqExtras) == jsonText (o.eqExtras)
           && jsonText (radioStations) == jsonText (o.radioStations);
}

} // namespace tavelin::core
