/*
 * Checks the settings record on its way between memory, JSON and disk. fromVar() reads each key by
 * its own rule and falls back or clamps without disturbing the others, toVar() and toFileText()
 * write the keys in a fixed order, and save() and load() move that text to and from a file. A file
 * that cannot be used gives the defaults, and its content is kept beside it with ".bad" added to
 * the name. withEveryFieldChanged() is the shared record for the round trip, for the stored text
 * and for the test that goes through the keys. A new setting has to be added there and to both
 * stored texts.
 */
#include "Source/Core/Settings/AppSettings.h"
#include "Tests/Support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>

using tavelin::core::AppSettings;

namespace
{
// Returns the permission bits for owner, group and others. The record starts zeroed, so a failed
// stat() shows up as mode 0 and not as leftover memory.
mode_t modeOf (const juce::File& f)
{
    // The word struct is needed because a function of the same name hides the type.
    struct stat info
    {};
    ::stat (f.getFullPathName().toRawUTF8(), &info);
    return info.st_mode & 0777;
}

// Writes a JSON array of different names of equal length by padding the number on the left: 0
// becomes "sssssss0" and 511 becomes "sssss511".
juce::String distinctNames (int count, int length = 8)
{
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
        names.add ("\"" + juce::String (i).paddedLeft ('s', length) + "\"");
    return "[" + names.joinIntoString (",") + "]";
}

/** A settings file of exactly `size` bytes that sets the volume to 0.25. */
std::string settingsOfSize (size_t size)
{
    // `size` must be at least the length of the fixed parts, since the subtraction below is
    // unsigned and would wrap.
    std::string text = "{\"volume\": 0.25, \"pad\": \"";
    const std::string tail = "\"}";
    text.append (size - text.size() - tail.size(), 'x');
    return text + tail;
}

/** The text with every line feed turned into CR LF, as the stored files hold it. */
std::string crLf (std::string text)
{
    // Goes on two characters later, past the CR just inserted and its LF; one character later it
    // would find the same LF again without end. For "a\nb" the LF is found at 1, moves to 2, and
    // the search continues at 3. The text must not hold CR LF already, or the CR would be doubled.
    for (size_t at = text.find ('\n'); at != std::string::npos; at = text.find ('\n', at + 2))
        text.insert (at, 1, '\r');
    return text;
}

// Each value must differ from the default, or the test of single keys cannot tell that the key was
// read. It must also lie inside the range and form the reader accepts, or it would come back
// changed.
AppSettings withEveryFieldChanged()
{
    AppSettings s;
    s.language = "ru";
    s.volume = 0.3f;
    s.muted = true;
    s.eqOn = true;
    // Gives -4.5 to 4.5 in steps of 1, ten different values well inside the limits of -12 and 12.
    for (size_t i = 0; i < s.eqGains.size(); ++i)
        s.eqGains[i] = (float) i - 4.5f;
    s.eqPreamp = -3.25f;
    s.eqAutoPreamp = false;
    s.eqPreset = juce::String::fromUTF8 ("Мой пресет");
    // Must be a JSON object, as radioStations below must be an array; the reader drops other
    // types.
    s.eqExtras = juce::JSON::parse ("{\"name\": \"x\", \"filters\": [{\"f\": 100.5, \"q\": 0.7}]}");
    s.normalise = 2;
    s.targetLufs = -14.0f;
    s.ditherBits = 24;
    s.shuffle = true;
    s.repeat = 2;
    s.crossfadeSeconds = 4.5f;
    s.crossfeed = 3;
    s.scene = "tunnel";
    s.flashLimiter = false;
    s.fps = 120;
    s.titleOverScene = false;
    s.meterView = 3;
    s.vuStudio = true;
    s.showLyrics = false;
    s.milkdropWarningShown = true;
    s.milkdropFolder = "/home/u/presets";
    s.sceneVibrance = 0.1f;
    s.sceneHuePreserve = 0.9f;
    s.sceneOled = false;
    s.coverColours = 2;
    s.skin = "oled";
    s.wallpaperDisplay = "HDMI-1";
    s.wallpaperParallax = false;
    s.wallpaperMusic = true;
    s.wallpaperLight = false;
    s.autoScene = 3;
    s.transitionSeconds = 3.0f;
    s.batterySaver = 2;
    s.sceneMood = 4;
    s.scenesNoticeShown = true;
    s.favouriteScenes = { "galaxy", "tunnel" };
    s.autoSceneFavourites = true;
    s.autoSceneMood = 3;
    s.sceneNameToast = false;
    s.alwaysOnTop = true;
    s.minimiseToTray = true;
    s.closeToTray = true;
    // Stored in the normalised spelling, since reading rewrites a hot key into that form.
    s.trayHotkey = "Ctrl+Alt+F5";
    // Goes with the hot key above: a key other than the default is written as chosen, so false
    // here would not survive a round trip.
    s.trayHotkeyChosen = true;
    s.exclusiveMode = true;
    s.systemTitleBar = true;
    s.fullScreenTitle = false;
    s.crashAsk = false;
    s.updateAutoCheck = false;
    s.updateLastCheck = "2026-12-14";
    s.updateSkipVersion = "1.6.0";
    s.phoneRemote = true;
    s.phoneRemoteToken = "0123456789abcdef0123456789abcdef";
    s.window = "10 20 800 600";
    s.playlistOpen = false;
    s.lastFolder = juce::String::fromUTF8 ("/music/a \"quoted\" folder \xf0\x9f\x98\x80"); // beyond the basic plane
    s.quickStartSeen = true;
    s.exportProfile = "tiktok";
    s.exportFps = 30;
    s.exportFolder = "/videos";
    s.exportLength = "15";
    s.exportStart = "current";
    s.exportSound = "silent";
    s.exportRights = true;
    s.exportTitle = false;
    s.exportArtist = false;
    s.exportTextPosition = "off";
    s.exportEqualizer = true;
    s.exportCrisp = false;
    s.exportEndCard = true;
    s.radioStations = juce::JSON::parse ("[{\"name\": \"A\", \"url\": \"http://a.example/\"}]");
    return s;
}
} // namespace

TEST (AppSettings, ReadingRulesKeyByKey)
{
    // Each row reads one small JSON text and runs its own check on the record, so a row can look
    // at several fields.
    struct Case
    {
        const char* name;
        juce::String json;
        std::function<void (const AppSettings&)> check;
    };
    // The checks of the first rows refer to this record, so it has to live as long as the table.
    const AppSettings d;

    // Numbers outside a range are pulled to its edge, while values of another type give the
    // default. Where only some values are allowed, the range comes first: ditherBits 30 becomes 24
    // and is kept, but 20 is inside the range, not allowed, and becomes 0. exportFps ends at 30 or
    // 60: 44.9 gives 30, 50 and 100 give 60.
    const Case cases[] = {
        { "empty object gives defaults", "{}", [&] (const AppSettings& s) { EXPECT_TRUE (s == d); } },
        { "array at the top gives defaults", "[]", [&] (const AppSettings& s) { EXPECT_TRUE (s == d); } },
        { "volume clamped", "{\"volume\": 5}", [] (const AppSettings& s) { EXPECT_EQ (s.volume, 1.0f); } },
        { "volume string", "{\"volume\": \"x\"}", [] (const AppSettings& s) { EXPECT_EQ (s.volume, 0.8f); } },
        { "volume too large for a float", "{\"volume\": 1e300}",
          [] (const AppSettings& s) { EXPECT_EQ (s.volume, 0.8f); } },
        { "float below range", "{\"targetLufs\": -40, \"transitionSeconds\": 0}",
          [] (const AppSettings& s) {
              // -40 is raised to the lower edge of -30, and the transition of 0 below to its edge
              // of 1.
              EXPECT_EQ (s.targetLufs, -30.0f);
              EXPECT_EQ (s.transitionSeconds, 1.0f);
          } },
        { "dither 8", "{\"ditherBits\": 8}", [] (const AppSettings& s) { EXPECT_EQ (s.ditherBits, 0); } },
        { "dither 20", "{\"ditherBits\": 20}", [] (const AppSettings& s) { EXPECT_EQ (s.ditherBits, 0); } },
        { "dither 30 clamps first", "{\"ditherBits\": 30}",
          [] (const AppSettings& s) { EXPECT_EQ (s.ditherBits, 24); } },
        { "dither 16", "{\"ditherBits\": 16}", [] (const AppSettings& s) { EXPECT_EQ (s.ditherBits, 16); } },
        { "fps 10", "{\"fps\": 10}", [] (const AppSettings& s) { EXPECT_EQ (s.fps, 30); } },
        { "fps 200", "{\"fps\": 200}", [] (const AppSettings& s) { EXPECT_EQ (s.fps, 144); } },
        { "fps bool", "{\"fps\": true}", [] (const AppSettings& s) { EXPECT_EQ (s.fps, 60); } },
        { "int fraction truncates toward zero", "{\"normalise\": 1.9, \"repeat\": -0.5, \"crossfeed\": 1e300}",
          [] (const AppSettings& s) {
              // 1.9 becomes 1 and -0.5 becomes 0. 1e300 fits no int, so it has to be limited
              // before the conversion; here it ends at the upper edge, while the float key above
              // falls back to its default.
              EXPECT_EQ (s.normalise, 1);
              EXPECT_EQ (s.repeat, 0);
              EXPECT_EQ (s.crossfeed, 3);
          } },
        { "exportFps 44", "{\"exportFps\": 44}", [] (const AppSettings& s) { EXPECT_EQ (s.exportFps, 30); } },
        { "exportFps 50", "{\"exportFps\": 50}", [] (const AppSettings& s) { EXPECT_EQ (s.exportFps, 60); } },
        { "exportFps 100", "{\"exportFps\": 100}", [] (const AppSettings& s) { EXPECT_EQ (s.exportFps, 60); } },
        { "exportFps 44.9", "{\"exportFps\": 44.9}", [] (const AppSettings& s) { EXPECT_EQ (s.exportFps, 30); } },
        { "exportFps string", "{\"exportFps\": \"30\"}", [] (const AppSettings& s) { EXPECT_EQ (s.exportFps, 60); } },
        { "empty scene keeps galaxy, empty preset is taken", "{\"scene\": \"\", \"eqPreset\": \"\"}",
          [] (const AppSettings& s) {
              // An empty scene would name nothing to show, so the default stays; an empty preset
              // name is a valid value.
              EXPECT_EQ (s.scene, "galaxy");
              EXPECT_EQ (s.eqPreset, "");
          } },
        { "texts are cut",
          "{\"skin\": \"" + juce::String::repeatedString ("k", 40) + "\", \"language\": \"abcdefghijkl\"}",
          [] (const AppSettings& s) {
              // Cut from 40 characters to 32, and below from 12 to 8.
              EXPECT_EQ (s.skin.length(), 32);
              EXPECT_EQ (s.language, "abcdefgh");
          } },
        { "any text takes numbers and drops objects", "{\"language\": 5, \"lastFolder\": {\"a\": 1}, \"window\": [1]}",
          [] (const AppSettings& s) {
              // These keys turn a number into text, and an object or array into an empty text. The
              // skin in the last row is stricter and keeps its default for a number.
              EXPECT_EQ (s.language, "5");
              EXPECT_EQ (s.lastFolder, "");
              EXPECT_EQ (s.window, "");
          } },
        { "600 favourite scenes keep the first 512", "{\"favouriteScenes\": " + distinctNames (600) + "}",
          [] (const AppSettings& s) {
              // An ASSERT because index 511 is read next.
              ASSERT_EQ (s.favouriteScenes.size(), 512);
              EXPECT_EQ (s.favouriteScenes[0], "sssssss0");
              EXPECT_EQ (s.favouriteScenes[511], "sssss511");
          } },
        { "favourite scenes: duplicates, long names, non-strings",
          "{\"favouriteScenes\": [\"a\", 3, \"\", \"a\", \"A\", \"" + juce::String::repeatedString ("n", 80) + "\"]}",
          [] (const AppSettings& s) {
              // Of the six entries the number, the empty text and the second "a" are dropped. That
              // leaves "a", "A" and the long name, cut from 80 characters to 64.
              ASSERT_EQ (s.favouriteScenes.size(), 3);
              EXPECT_EQ (s.favouriteScenes[1], "A") << "the comparison is case-sensitive";
              EXPECT_EQ (s.favouriteScenes[2].length(), 64);
          } },
        { "equalizer gains", "{\"eqGains\": [1.5, \"x\", 20, -20, 3, 0, 0, 0, 0, 9, 11, 11]}",
          [] (const AppSettings& s) {
              // Ten of the twelve entries are read. "x" becomes 0 but keeps its place, so the
              // gains after it stay on their own bands, and 20 and -20 are limited to 12 and -12.
              const std::array<float, 10> expected { 1.5f, 0, 12, -12, 3, 0, 0, 0, 0, 9 };
              EXPECT_EQ (s.eqGains, expected);
          } },
        { "short gain array leaves the rest at 0", "{\"eqGains\": [2]}",
          [] (const AppSettings& s) {
              EXPECT_EQ (s.eqGains[0], 2.0f);
              EXPECT_EQ (s.eqGains[9], 0.0f);
          } },
        { "eqExtras and radioStations need their own types", "{\"eqExtras\": [1], \"radioStations\": {\"a\": 1}}",
          [] (const AppSettings& s) {
              // A value of the wrong type leaves the field void, and a void field is not written
              // to the file at all.
              EXPECT_TRUE (s.eqExtras.isVoid());
              EXPECT_TRUE (s.radioStations.isVoid());
          } },
        { "old default hotkey is not a choice", "{\"trayHotkey\": \"Ctrl+Alt+M\"}",
          [] (const AppSettings& s) {
              // Without the flag, the stored Ctrl+Alt+M is taken for an earlier default and
              // replaced by the present one.
              EXPECT_EQ (s.trayHotkey, "Ctrl+Shift+M");
              EXPECT_FALSE (s.trayHotkeyChosen);
          } },
        { "legacy hotkey is normalised and chosen", "{\"trayHotkey\": \" alt + f5 \"}",
          [] (const AppSettings& s) {
              // Without the flag, another hot key than that old default must have been set by the
              // user, so it is kept and marked. Blanks and case are brought to the standard
              // spelling.
              EXPECT_EQ (s.trayHotkey, "Alt+F5");
              EXPECT_TRUE (s.trayHotkeyChosen);
          } },
        { "unparsable chosen hotkey gives none", "{\"trayHotkey\": \"Win+M\", \"trayHotkeyChosen\": true}",
          [] (const AppSettings& s) {
              // A chosen hot key that cannot be read becomes none, not the default: the user had
              // moved away from that one.
              EXPECT_EQ (s.trayHotkey, "");
              EXPECT_TRUE (s.trayHotkeyChosen);
          } },
        { "hotkey not chosen keeps the default", "{\"trayHotkey\": \"Ctrl+K\", \"trayHotkeyChosen\": false}",
          [] (const AppSettings& s) {
              // With the flag present and false the stored text does not count, readable or not.
              EXPECT_EQ (s.trayHotkey, "Ctrl+Shift+M");
              EXPECT_FALSE (s.trayHotkeyChosen);
          } },
        { "chosen flag of the wrong type is false", "{\"trayHotkey\": \"Ctrl+K\", \"trayHotkeyChosen\": 1}",
          [] (const AppSettings& s) {
              EXPECT_EQ (s.trayHotkey, "Ctrl+Shift+M");
              EXPECT_FALSE (s.trayHotkeyChosen);
          } },
        { "chosen flag without a hotkey text", "{\"trayHotkeyChosen\": true, \"trayHotkey\": 5}",
          [] (const AppSettings& s) {
              // The flag says something about a hot key text, so without one it is ignored and
              // both fields keep their defaults.
              EXPECT_EQ (s.trayHotkey, "Ctrl+Shift+M");
              EXPECT_FALSE (s.trayHotkeyChosen);
          } },
        { "update and remote texts must have their form",
          "{\"updateLastCheck\": \"2026-12-1\", \"phoneRemoteToken\": \"0123456789ABCDEF0123456789abcdef\","
          " \"updateSkipVersion\": \"1..2\"}",
          [] (const AppSettings& s) {
              // The day has one digit, the token has capitals and the version has an empty part;
              // each text is dropped whole instead of being repaired.
              EXPECT_EQ (s.updateLastCheck, "");
              EXPECT_EQ (s.phoneRemoteToken, "");
              EXPECT_EQ (s.updateSkipVersion, "");
          } },
        { "well-formed update and remote texts",
          "{\"updateLastCheck\": \"2026-12-14\", \"phoneRemoteToken\": \"0123456789abcdef0123456789abcdef\","
          " \"updateSkipVersion\": 2}",
          [] (const AppSettings& s) {
              EXPECT_EQ (s.updateLastCheck, "2026-12-14");
              EXPECT_EQ (s.phoneRemoteToken, "0123456789abcdef0123456789abcdef");
              // A number is read as text first, and "2" is a valid version of one part.
              EXPECT_EQ (s.updateSkipVersion, "2");
          } },
        { "export texts map to their allowed values",
          "{\"exportStart\": \"whole\", \"exportSound\": \"Own\", \"exportTextPosition\": \"top_centre\","
          " \"exportLength\": \"45\"}",
          [] (const AppSettings& s) {
              // The comparison is exact: "whole" and "Own" are not in the lists and fall back to
              // the defaults. A length that is not offered becomes the empty text.
              EXPECT_EQ (s.exportStart, "best");
              EXPECT_EQ (s.exportSound, "source");
              EXPECT_EQ (s.exportTextPosition, "top_centre");
              EXPECT_EQ (s.exportLength, "");
          } },
        { "allowed export texts stay",
          "{\"exportStart\": \"current\", \"exportSound\": \"silent\", \"exportTextPosition\": \"middle\","
          " \"exportLength\": 30}",
          [] (const AppSettings& s) {
              EXPECT_EQ (s.exportStart, "current");
              EXPECT_EQ (s.exportSound, "silent");
              EXPECT_EQ (s.exportTextPosition, "bottom_left");
              // The number 30 is accepted as the text "30", which is one of the allowed lengths.
              EXPECT_EQ (s.exportLength, "30");
          } },
        { "a wrong value does not disturb the others",
          "{\"volume\": \"loud\", \"muted\": true, \"skin\": 7, \"fps\": 90}",
          [] (const AppSettings& s) {
              EXPECT_EQ (s.volume, 0.8f);
              EXPECT_TRUE (s.muted);
              EXPECT_EQ (s.skin, "classic");
              EXPECT_EQ (s.fps, 90);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::var parsed;
        // Stops at a row whose JSON is mistyped, which would otherwise be read as an empty value
        // and look like a failed rule.
        ASSERT_TRUE (juce::JSON::parse (c.json, parsed).wasOk()) << c.json;
        c.check (AppSettings::fromVar (parsed));
    }
}

TEST (AppSettings, SavedFileHasVersionFirstAndCrLfLines)
{
    const auto folder = tavelin::test::makeTempFolder ("settings");
    const auto file = folder.getChildFile ("TAVELIN.settings.json");

    AppSettings plain;
    ASSERT_TRUE (plain.save (file));
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{\r\n  \"version\": 1,\r\n")) << text.substring (0, 40);
    // Both fields are void by default, so their keys are left out instead of being written as
    // null.
    EXPECT_FALSE (text.contains ("eqExtras"));
    EXPECT_FALSE (text.contains ("radioStations"));
    // 0.8 has no exact float; widened to double, the nearest one prints with these digits.
    EXPECT_TRUE (text.contains ("\"volume\": 0.800000011920929")) << "floats are written with their own digits";
    // Once the pairs are taken out, a CR or LF that is left stood alone.
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")) << "every line ends in CR LF";
    EXPECT_TRUE (text.contains ("\"trayHotkeyChosen\": false"));

    juce::var json;
    ASSERT_TRUE (juce::JSON::parse (text, json).wasOk());
    EXPECT_EQ (json.getDynamicObject()->getProperties().size(), 74) << "76 keys less the two absent ones";

    // a hot key other than the default counts as chosen on writing
    AppSettings custom;
    custom.trayHotkey = "Ctrl+K";
    // The flag of the record was not set here; writing works it out from the hot key, so the next
    // load does not fall back to the default.
    EXPECT_TRUE (custom.toVar()["trayHotkeyChosen"]);
}

TEST (AppSettings, SaveAndLoadGiveAnEqualRecord)
{
    const auto file = tavelin::test::makeTempFolder ("settings").getChildFile ("a/b/TAVELIN.settings.json");
    const auto original = withEveryFieldChanged();
    ASSERT_TRUE (original.save (file)) << "missing folders are created";

    const auto loaded = AppSettings::load (file);
    EXPECT_TRUE (loaded == original);
    EXPECT_EQ (loaded.eqPreset, original.eqPreset);
    EXPECT_EQ (loaded.lastFolder, original.lastFolder);
    // Compared as JSON text, because juce::var compares two objects by identity, and the loaded
    // one is a new object.
    EXPECT_EQ (juce::JSON::toString (loaded.eqExtras, true), juce::JSON::toString (original.eqExtras, true));
    EXPECT_TRUE (loaded.radioStations.isArray());

    const auto text = file.loadFileAsString();
    EXPECT_LT (text.indexOf ("\"wallpaperLight\""), text.indexOf ("\"eqExtras\"")) << "keys keep the file's order";
    EXPECT_LT (text.indexOf ("\"eqExtras\""), text.indexOf ("\"normalise\""));
    // The closing bracket of the station array must be the last thing before the end of the
    // object.
    EXPECT_TRUE (text.trimEnd().endsWith ("]\r\n}")) << "radioStations is the last key";
}

TEST (AppSettings, SizeLimitIsInclusive)
{
    // The limit is 1048576 bytes: a file of that size is read, one byte more is refused.
    const auto folder = tavelin::test::makeTempFolder ("settings");
    const auto exact = folder.getChildFile ("exact.json");
    const auto over = folder.getChildFile ("over.json");
    const auto exactText = settingsOfSize ((size_t) AppSettings::maxFileBytes);
    const auto overText = settingsOfSize ((size_t) AppSettings::maxFileBytes + 1);
    ASSERT_TRUE (tavelin::test::writeBytes (exact, exactText.data(), exactText.size()));
    ASSERT_TRUE (tavelin::test::writeBytes (over, overText.data(), overText.size()));
    ASSERT_EQ (exact.getSize(), 1048576);

    // 0.25 differs from the default of 0.8, so it shows that the file was really read.
    EXPECT_EQ (AppSettings::load (exact).volume, 0.25f);
    EXPECT_TRUE (AppSettings::load (over) == AppSettings());
    EXPECT_EQ (folder.getChildFile ("over.json.bad").getSize(), 1048577) << "the refused file is kept";
    EXPECT_FALSE (folder.getChildFile ("exact.json.bad").exists());
}

TEST (AppSettings, UnusableFilesGiveDefaultsAndAreKept)
{
    // `kept` tells whether a copy with ".bad" added to the name must exist after loading.
    struct Case
    {
        const char* name;
        std::string content;
        bool kept;
    };
    // The brackets stay below the size limit, so it is their depth that has to be refused, without
    // running out of stack. The two texts with a zero byte give their length, 16 and 18, because
    // the literal would end at the zero; a reader that stops there would take the second for a
    // valid empty object. An empty file has nothing worth keeping.
    const Case cases[] = {
        { "malformed JSON", "{\"volume\": 0.5,", true },
        { "top level not an object", "[1, 2]", true },
        { "brackets nested a million deep", std::string (1000000, '['), true },
        { "first byte zero", std::string ("\0{\"volume\": 0.5}", 16), true },
        { "zero byte after an object", std::string ("{}\0{\"volume\": 0.5}", 18), true },
        { "empty file", "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = tavelin::test::makeTempFolder ("bad");
        const auto file = folder.getChildFile ("TAVELIN.settings.json");
        ASSERT_TRUE (tavelin::test::writeBytes (file, c.content.data(), c.content.size()));

        EXPECT_TRUE (AppSettings::load (file) == AppSettings());
        const auto kept = folder.getChildFile ("TAVELIN.settings.json.bad");
        EXPECT_EQ (kept.existsAsFile(), c.kept);
        if (c.kept)
        {
            // Saves as the program would after falling back to defaults, to show that the user's
            // old content outlives it.
            ASSERT_TRUE (AppSettings().save (file));
            const auto bytes = tavelin::test::readBytes (kept);
            // Compared with an explicit length, since some of the contents hold zero bytes.
            EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()), c.content)
                << "the save replaced the file but not the kept copy";
        }
    }

    const auto folder = tavelin::test::makeTempFolder ("paths");
    // The folder is still empty at this point, and none of the three loads may put anything in it,
    // as the count at the end checks.
    EXPECT_TRUE (AppSettings::load (folder) == AppSettings()) << "a folder in place of the file";
    EXPECT_TRUE (AppSettings::load (folder.getChildFile ("missing.json")) == AppSettings());
    EXPECT_TRUE (AppSettings::load (juce::File()) == AppSettings());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0) << "nothing to keep for a missing file";
}

TEST (AppSettings, LivesPrivatelyInTheDataFolder)
{
    // Must come first, since the data folder is looked up below this temporary home; without it
    // the test would write to the real settings.
    tavelin::test::ScopedTempHome home;
    EXPECT_EQ (tavelin::core::dataFolder().getFullPathName(),
               home.home().getChildFile (".config/HOLLOWMERESTANE/TAVELIN").getFullPathName())
        << "below $XDG_CONFIG_HOME";

    AppSettings s;
    s.phoneRemoteToken = "0123456789abcdef0123456789abcdef";
    ASSERT_TRUE (s.save (AppSettings::defaultFile()));
    // Reading and writing for the owner alone; the folder in turn is closed to everybody else.
    EXPECT_EQ (modeOf (AppSettings::defaultFile()), 0600u) << "the file holds the remote's access code";
    EXPECT_EQ (modeOf (tavelin::core::dataFolder()), 0700u);
    EXPECT_EQ (AppSettings::load (AppSettings::defaultFile()).phoneRemoteToken, s.phoneRemoteToken);
}

TEST (AppSettings, StoredTextStaysByteForByte)
{
    // `expected` is written with plain line feeds and turned into the stored form in the loop.
    struct Case
    {
        const char* name;
        AppSettings settings;
        const char* expected;
    };
    const Case cases[] = {
        { "defaults", AppSettings(), R"golden({
  "version": 1,
  "language": "",
  "volume": 0.800000011920929,
  "muted": false,
  "eqOn": false,
  "eqGains": [
    0.0,
    0.0,
    0.0,
    0.0,
    0.0,
    0.0,
    0.0,
    0.0,
    0.0,
    0.0
  ],
  "eqPreamp": 0.0,
  "eqAutoPreamp": true,
  "eqPreset": "Flat",
  "skin": "classic",
  "wallpaperDisplay": "",
  "wallpaperParallax": true,
  "wallpaperMusic": false,
  "wallpaperLight": true,
  "normalise": 1,
  "targetLufs": -18.0,
  "ditherBits": 0,
  "shuffle": false,
  "repeat": 0,
  "scene": "galaxy",
  "flashLimiter": true,
  "fps": 60,
  "titleOverScene": true,
  "milkdropWarningShown": false,
  "milkdropFolder": "",
  "sceneVibrance": 0.699999988079071,
  "sceneHuePreserve": 0.75,
  "sceneOled": true,
  "coverColours": 0,
  "autoScene": 0,
  "transitionSeconds": 1.5,
  "crossfadeSeconds": 0.0,
  "crossfeed": 0,
  "meterView": 0,
  "vuStudio": false,
  "showLyrics": true,
  "batterySaver": 0,
  "sceneMood": 0,
  "scenesNoticeShown": false,
  "favouriteScenes": [],
  "autoSceneFavourites": false,
  "autoSceneMood": 0,
  "sceneNameToast": true,
  "alwaysOnTop": false,
  "minimiseToTray": false,
  "closeToTray": false,
  "trayHotkey": "Ctrl+Shift+M",
  "trayHotkeyChosen": false,
  "exclusiveMode": false,
  "systemTitleBar": false,
  "fullScreenTitle": true,
  "crashAsk": true,
  "updateAutoCheck": true,
  "updateLastCheck": "",
  "updateSkipVersion": "",
  "phoneRemote": false,
  "phoneRemoteToken": "",
  "window": "",
  "playlistOpen": true,
  "lastFolder": "",
  "quickStartSeen": false,
  "exportProfile": "youtube1080",
  "exportFps": 60,
  "exportFolder": "",
  "exportLength": "",
  "exportStart": "best",
  "exportSound": "source",
  "exportRights": false,
  "exportTitle": true,
  "exportArtist": true,
  "exportTextPosition": "bottom_left",
  "exportEqualizer": false,
  "exportCrisp": true,
  "exportEndCard": false
})golden" },
        { "every key changed", withEveryFieldChanged(), R"golden({
  "version": 1,
  "language": "ru",
  "volume": 0.300000011920929,
  "muted": true,
  "eqOn": true,
  "eqGains": [
    -4.5,
    -3.5,
    -2.5,
    -1.5,
    -0.5,
    0.5,
    1.5,
    2.5,
    3.5,
    4.5
  ],
  "eqPreamp": -3.25,
  "eqAutoPreamp": false,
  "eqPreset": "\u041c\u043e\u0439 \u043f\u0440\u0435\u0441\u0435\u0442",
  "skin": "oled",
  "wallpaperDisplay": "HDMI-1",
  "wallpaperParallax": false,
  "wallpaperMusic": true,
  "wallpaperLight": false,
  "eqExtras": {
    "name": "x",
    "filters": [
      {
        "f": 100.5,
        "q": 0.7
      }
    ]
  },
  "normalise": 2,
  "targetLufs": -14.0,
  "ditherBits": 24,
  "shuffle": true,
  "repeat": 2,
  "scene": "tunnel",
  "flashLimiter": false,
  "fps": 120,
  "titleOverScene": false,
  "milkdropWarningShown": true,
  "milkdropFolder": "/home/u/presets",
  "sceneVibrance": 0.1000000014901161,
  "sceneHuePreserve": 0.8999999761581421,
  "sceneOled": false,
  "coverColours": 2,
  "autoScene": 3,
  "transitionSeconds": 3.0,
  "crossfadeSeconds": 4.5,
  "crossfeed": 3,
  "meterView": 3,
  "vuStudio": true,
  "showLyrics": false,
  "batterySaver": 2,
  "sceneMood": 4,
  "scenesNoticeShown": true,
  "favouriteScenes": [
    "galaxy",
    "tunnel"
  ],
  "autoSceneFavourites": true,
  "autoSceneMood": 3,
  "sceneNameToast": false,
  "alwaysOnTop": true,
  "minimiseToTray": true,
  "closeToTray": true,
  "trayHotkey": "Ctrl+Alt+F5",
  "trayHotkeyChosen": true,
  "exclusiveMode": true,
  "systemTitleBar": true,
  "fullScreenTitle": false,
  "crashAsk": false,
  "updateAutoCheck": false,
  "updateLastCheck": "2026-12-14",
  "updateSkipVersion": "1.6.0",
  "phoneRemote": true,
  "phoneRemoteToken": "0123456789abcdef0123456789abcdef",
  "window": "10 20 800 600",
  "playlistOpen": false,
  "lastFolder": "/music/a \"quoted\" folder \ud83d\ude00",
  "quickStartSeen": true,
  "exportProfile": "tiktok",
  "exportFps": 30,
  "exportFolder": "/videos",
  "exportLength": "15",
  "exportStart": "current",
  "exportSound": "silent",
  "exportRights": true,
  "exportTitle": false,
  "exportArtist": false,
  "exportTextPosition": "off",
  "exportEqualizer": true,
  "exportCrisp": false,
  "exportEndCard": true,
  "radioStations": [
    {
      "name": "A",
      "url": "http://a.example/"
    }
  ]
})golden" },
    };
    const auto folder = tavelin::test::makeTempFolder ("golden");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto expected = crLf (c.expected);
        // First the text in memory, then the bytes on disk, which tells an error in the format
        // from one in the writing.
        EXPECT_EQ (c.settings.toFileText().toStdString(), expected);
        // Both rows use the same file, so the second save also has to replace an existing one.
        const auto file = folder.getChildFile ("TAVELIN.settings.json");
        ASSERT_TRUE (c.settings.save (file));
        EXPECT_EQ (tavelin::test::readBytes (file).toString().toStdString(), expected);
    }
}

TEST (AppSettings, PipeInPlaceOfTheFileGivesDefaultsAtOnce)
{
    const auto folder = tavelin::test::makeTempFolder ("fifo");
    const auto file = folder.getChildFile ("TAVELIN.settings.json");
    // Opening a pipe for reading normally blocks until somebody opens the other end, and nobody
    // does here.
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);

    // Loads on a thread of its own so that the wait can have a limit; a direct call that blocks
    // would hang the whole test run.
    auto loading = std::async (std::launch::async, [file] { return AppSettings::load (file); });
    if (loading.wait_for (std::chrono::seconds (2)) != std::future_status::ready)
    {
        // a writer end releases a reader stuck in open(), so that the test can finish and report
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        // Opening without blocking fails when no reader is there, so the descriptor has to be
        // checked.
        if (fd >= 0)
            ::close (fd);
        // The thread must be finished before FAIL() leaves the function.
        loading.wait();
        FAIL() << "loading blocked on the pipe";
    }
    EXPECT_TRUE (loading.get() == AppSettings());
    // A copy would have to read from the pipe and could block in the same way.
    EXPECT_FALSE (folder.getChildFile ("TAVELIN.settings.json.bad").exists()) << "a pipe is never copied";
}

TEST (AppSettings, EveryKeyIsReadWrittenAndCompared)
{
    // each key of a changed record, alone over the defaults, must read back as itself and make the record differ
    const auto changed = withEveryFieldChanged().toVar();
    // `changed` stays a named value because this reference points into the object it owns.
    const auto& properties = changed.getDynamicObject()->getProperties();
    for (int i = 0; i < properties.size(); ++i)
    {
        const auto name = properties.getName (i).toString();
        // the flag is read together with the hot key (see the hot key cases)
        if (name == "version" || name == "trayHotkeyChosen")
            continue;
        SCOPED_TRACE (name.toStdString());
        // The var takes ownership of the object at once, and the key is then set through the
        // pointer.
        auto* one = new juce::DynamicObject();
        juce::var json (one);
        one->setProperty (properties.getName (i), properties.getValueAt (i));
        const auto read = AppSettings::fromVar (json);
        // Fails when the reader ignores the key or the comparison leaves it out. The hot key
        // passes on its own because one stored without the flag counts as chosen.
        EXPECT_FALSE (read == AppSettings());
        // Fails when the key is not written or comes back changed. Both sides are compared as JSON
        // text, so that arrays and objects are judged by their content.
        EXPECT_EQ (juce::JSON::toString (read.toVar()[properties.getName (i)], true),
                   juce::JSON::toString (properties.getValueAt (i), true));
    }
}
