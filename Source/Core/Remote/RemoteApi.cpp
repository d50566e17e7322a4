/*
 * Turns accepted HTTP requests into answers and phone commands into calls on the player. Reads go
 * from the shared state straight into a response: the page, the state as hand-written JSON, or the
 * cover. A command is checked for origin, parsed by name and value, and pushed to the shared state
 * without being run. Command::apply later carries it out through the hooks it is given, so the
 * request path itself doesn't touch the player.
 */
#include "RemoteApi.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tavelin::core::remote
{

namespace
{
// The index of a name is its command code, so this list must keep the order of CommandCode; a name
// inserted in one place only would shift the commands after it.
const char* const commandNames[] = { "toggle",         "play",       "pause",        "next",
                                     "previous",       "seek",       "volume",       "scene_previous",
                                     "scene_next",     "scene_random", "favourite",  "fullscreen" };

/** The value rounded to `decimals` places, halves away from zero, written without exponent or trailing zeros. */
juce::String roundedNumber (double value, int decimals)
{
    // JSON has no spelling for NaN or infinity, so either is written as 0.
    if (! std::isfinite (value))
        value = 0.0;
    // far beyond any time or volume; keeps the scaled value inside a 64-bit integer
    value = juce::jlimit (-1.0e12, 1.0e12, value);
    // Works on a scaled integer so that the digits come out exact: 12.34 with one decimal becomes
    // 123, then 12 and 3, written "12.3".
    const double scale = std::pow (10.0, decimals);
    const auto scaled = (long long) std::llround (value * scale); // llround rounds halves away from zero
    const auto magnitude = scaled < 0 ? -scaled : scaled;
    const auto unit = (long long) scale;
    juce::String text;
    // The sign is taken from the rounded integer, so -0.04 with one decimal rounds to 0 and is
    // written "0", without a minus.
    if (scaled < 0)
        text << "-";
    text << juce::String ((juce::int64) (magnitude / unit));
    // The padding restores zeros lost by the remainder: 0.05 with three decimals scales to 50, is
    // padded to "050" and trimmed to "05", giving "0.05". A whole number trims to nothing and gets
    // no point.
    auto fraction = juce::String ((juce::int64) (magnitude % unit)).paddedLeft ('0', decimals);
    while (fraction.endsWithChar ('0'))
        fraction = fraction.dropLastCharacters (1);
    if (fraction.isNotEmpty())
        text << "." << fraction;
    return text;
}

// Appends the text with its quotes. Characters from 0x20 up, other than the quote and the
// backslash, are written as they are, so non-ASCII text stays UTF-8 in the answer.
void appendJsonString (juce::String& out, const juce::String& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    juce::String escaped;
    escaped.preallocateBytes (text.getNumBytesAsUTF8() + 2);
    escaped << "\"";
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        switch (c)
        {
            case '"': escaped << "\\\""; break;
            case '\\': escaped << "\\\\"; break;
            case '\n': escaped << "\\n"; break;
            case '\r': escaped << "\\r"; break;
            case '\t': escaped << "\\t"; break;
            case '\b': escaped << "\\b"; break;
            case '\f': escaped << "\\f"; break;
            default:
                if (c < 0x20)
                    escaped << "\\u00" << juce::String::charToString ((juce::juce_wchar) hex[(c >> 4) & 0xf])
                            << juce::String::charToString ((juce::juce_wchar) hex[c & 0xf]);
                else
                    escaped << juce::String::charToString (c);
        }
    }
    escaped << "\"";
    out << escaped;
}

const char* boolText (bool value)
{
    return value ? "true" : "false";
}

// The byte count leaves out the terminating zero, so the body holds the text alone.
std::vector<uint8_t> bytesOf (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    return { utf8, utf8 + text.getNumBytesAsUTF8() };
}
} // namespace

// Texts go through appendJsonString and numbers through roundedNumber, which keeps the line valid
// JSON whatever a title contains or a length evaluates to.
juce::String stateJson (const Snapshot& s)
{
    juce::String json;
    json.preallocateBytes (512);
    json << "{\"v\":1,\"lang\":";
    appendJsonString (json, s.lang);
    json << ",\"hasTrack\":" << boolText (s.hasTrack) << ",\"playing\":" << boolText (s.playing)
         << ",\"live\":" << boolText (s.live) << ",\"seekable\":" << boolText (s.seekable) << ",\"title\":";
    appendJsonString (json, s.title);
    json << ",\"artist\":";
    appendJsonString (json, s.artist);
    json << ",\"album\":";
    appendJsonString (json, s.album);
    json << ",\"position\":" << roundedNumber (s.position, 1) << ",\"length\":" << roundedNumber (s.length, 1)
         << ",\"volume\":" << roundedNumber ((double) s.volume, 3) << ",\"muted\":" << boolText (s.muted)
         << ",\"scene\":";
    appendJsonString (json, s.scene);
    json << ",\"canFavourite\":" << boolText (s.canFavourite) << ",\"favourite\":" << boolText (s.favourite)
         << ",\"fullScreen\":" << boolText (s.fullScreen) << ",\"canFullScreen\":" << boolText (s.canFullScreen)
         << ",\"cover\":" << (int) s.cover << "}";
    return json;
}

std::optional<double> parseNumber (const juce::String& text)
{
    const auto t = text.trim();
    // A minus is accepted at index 0 only, which refuses "1-2" and "--1". A lone "-" or "." passes
    // here and is caught by the digit test below.
    if (t.isEmpty() || t.length() > 16 || ! t.containsOnly ("0123456789.-") || t.lastIndexOfChar ('-') > 0)
        return std::nullopt;

    // the number ends at a second point
    const int firstPoint = t.indexOfChar ('.');
    // "1.5.9" has its points at 1 and 3, so it is cut to "1.5"; with one point or none the whole
    // text is used.
    const int secondPoint = firstPoint < 0 ? -1 : t.indexOfChar (firstPoint + 1, '.');
    const auto number = secondPoint < 0 ? t : t.substring (0, secondPoint);
    if (! number.containsAnyOf ("0123456789"))
        return std::nullopt;
    const double value = number.getDoubleValue();
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<Command> parseCommand (const juce::String& name, const juce::String& value)
{
    int code = -1;
    // The comparison is exact and respects case, so "Play" is not a command.
    for (int i = 0; i < (int) std::size (commandNames); ++i)
        if (name == commandNames[i])
            code = i;
    if (code < 0)
        return std::nullopt;

    Command command;
    command.type = code;
    if (code == commandSeek || code == commandVolume)
    {
        const auto number = parseNumber (value);
        const double limit = code == commandSeek ? maxSeekSeconds : 1.0;
        // Out-of-range values are refused, not clamped: a seek to 604800 passes and 604801
        // doesn't, and a volume of 1.2 gives no command at all. A missing value arrives as an
        // empty string and fails in parseNumber.
        if (! number || *number < 0.0 || *number > limit)
            return std::nullopt;
        command.value = *number;
    }
    else if (code == commandFullScreen)
    {
        // Just these two spellings count; "true" or "1.0" is refused. For commands other than
        // seek, volume and full screen the value is ignored.
        if (value != "0" && value != "1")
            return std::nullopt;
        command.value = value == "1" ? 1.0 : 0.0;
    }
    return command;
}

void Command::apply (const Controls& controls) const
{
    // The playing state is read when the command is applied, not when it arrived, so play and
    // pause act on what the player is doing at that moment.
    const bool playing = controls.isPlaying ? controls.isPlaying() : false;
    const auto call = [] (const std::function<void()>& hook)
    {
        // Calling an empty std::function throws, so each hook is tested before use; seek, volume
        // and full screen take an argument and do the same test themselves.
        if (hook)
            hook();
    };
    switch (type)
    {
        case commandToggle: call (controls.togglePlay); break;
        case commandPlay:
            // There is just a toggle hook, so a play command that arrives while already playing
            // must do nothing, or it would pause. Pause mirrors this.
            if (! playing)
                call (controls.togglePlay);
            break;
        case commandPause:
            if (playing)
                call (controls.togglePlay);
            break;
        case commandNext: call (controls.next); break;
        case commandPrevious: call (controls.previous); break;
        case commandSeek:
            if (controls.seek)
                controls.seek (std::max (value, 0.0));
            break;
        case commandVolume:
            // The range is enforced here again, because type and value can be set without going
            // through parseCommand.
            if (controls.setVolume)
                controls.setVolume ((float) juce::jlimit (0.0, 1.0, value));
            break;
        case commandScenePrevious: call (controls.previousScene); break;
        case commandSceneNext: call (controls.nextScene); break;
        case commandSceneRandom: call (controls.randomScene); break;
        case commandFavourite: call (controls.toggleFavourite); break;
        case commandFullScreen:
            if (controls.setFullScreen)
                controls.setFullScreen (value > 0.5);
            break;
        default: break;
    }
}

// Matches the path exactly, then the method, so a known path with the wrong method gives 405 and
// an unknown path 404. The query is already split off from the path and doesn't affect the match.
Response answerApi (const Request& request, SharedState& shared)
{
    const auto& path = request.path;
    const auto& method = request.method;
    const auto notAllowed = [] { return textResponse (405, "Method not allowed"); };

    if (path == "/")
    {
        if (method != "GET")
            return notAllowed();
        Response response;
        response.contentType = "text/html; charset=utf-8";
        response.body = shared.page();
        return response;
    }
    if (path == "/api/state")
    {
        if (method != "GET")
            return notAllowed();
        Response response;
        response.contentType = "application/json; charset=utf-8";
        response.body = bytesOf (stateJson (shared.snapshot()));
        return response;
    }
    if (path == "/api/cover")
    {
        if (method != "GET")
            return notAllowed();
        auto jpeg = shared.cover();
        // An empty cover means there is none; a 404 lets the phone tell that from an image.
        if (jpeg.empty())
            return textResponse (404, "No cover");
        Response response;
        response.contentType = "image/jpeg";
        response.body = std::move (jpeg);
        return response;
    }
    if (path == "/api/cmd")
    {
        if (method != "POST")
            return notAllowed();
        // This is the one path that changes something, hence the one with an origin check. It
        // comes before parsing, so a refused sender gets 403 whether or not its command is valid.
        if (! checkOrigin (request))
            return textResponse (403, "Forbidden");
        const auto command = parseCommand (request.params["c"], request.params["v"]);
        if (! command)
            return textResponse (400, "Unknown command");
        // The command is only handed over here; the 204 below says it was accepted, not that it
        // has been carried out.
        shared.pushCommand (*command);
        Response response;
        response.status = 204;
        return response;
    }
    return textResponse (404, "Not found");
}

} // namespace tavelin::core::remote
