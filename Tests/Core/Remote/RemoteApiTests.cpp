/*
 * Exercises the remote's request handling without opening a socket. Request text goes through the
 * real parser, then to answerApi, or to route, which puts the peer and token checks in front.
 * Accepted commands wait in SharedState until takeCommands empties the queue, and Command::apply
 * then turns each into calls on a Controls object. The state and cover travel the other way, set
 * on SharedState and read back through responses. Each test builds its own SharedState, so queued
 * commands and tokens do not leak between tests.
 */
#include "Source/Core/Remote/RemoteServer.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavelin::core::remote;

namespace
{
const juce::String goodToken = "0123456789abcdef0123456789abcdef";

std::string text (const std::vector<uint8_t>& bytes)
{
    return { bytes.begin(), bytes.end() };
}

// Parses a complete request head instead of filling in a Request by hand, so the tests see headers
// and query just as the parser leaves them. The Host value matters to the origin test, whose
// accepted origin names the same host and port.
Request requestFor (const juce::String& method, const juce::String& target)
{
    const auto head = method + " " + target + " HTTP/1.1\r\nHost: 192.168.1.2:8765\r\n\r\n";
    Request request;
    EXPECT_EQ (parseRequest (head.toRawUTF8(), head.getNumBytesAsUTF8(), request), parseComplete) << head;
    return request;
}

// Writes each hook call down as text, so a test can compare names, arguments and order in one
// string. The hooks hold a pointer to this object, so it must outlive the Controls it hands out.
struct Recorder
{
    juce::StringArray calls;
    // Set by the test and read at the moment isPlaying is called. The togglePlay hook leaves it
    // alone, so a case describes one fixed player state.
    bool playing = false;

    Controls controls()
    {
        Controls c;
        c.isPlaying = [this] { return playing; };
        c.togglePlay = [this] { calls.add ("togglePlay"); };
        c.next = [this] { calls.add ("next"); };
        c.previous = [this] { calls.add ("previous"); };
        c.previousScene = [this] { calls.add ("previousScene"); };
        c.nextScene = [this] { calls.add ("nextScene"); };
        c.randomScene = [this] { calls.add ("randomScene"); };
        c.toggleFavourite = [this] { calls.add ("toggleFavourite"); };
        c.seek = [this] (double s) { calls.add ("seek " + juce::String (s, 1)); };
        c.setVolume = [this] (float v) { calls.add ("setVolume " + juce::String (v, 2)); };
        c.setFullScreen = [this] (bool on) { calls.add (on ? "setFullScreen on" : "setFullScreen off"); };
        return c;
    }
};
} // namespace

TEST (RemoteApi, StateJsonKeysRoundingAndEscapes)
{
    // An empty snapshot pins the key order, the default volume of 0.8 and the form of whole
    // numbers, which carry no decimal point.
    EXPECT_EQ (stateJson (Snapshot {}).toStdString(),
               "{\"v\":1,\"lang\":\"\",\"hasTrack\":false,\"playing\":false,\"live\":false,\"seekable\":false,"
               "\"title\":\"\",\"artist\":\"\",\"album\":\"\",\"position\":0,\"length\":0,\"volume\":0.8,"
               "\"muted\":false,\"scene\":\"\",\"canFavourite\":false,\"favourite\":false,\"fullScreen\":false,"
               "\"canFullScreen\":false,\"cover\":0}");

    Snapshot s;
    s.lang = "ru";
    s.hasTrack = s.playing = s.seekable = s.muted = s.canFavourite = s.fullScreen = true;
    s.title = "Say \"hi\" \\ now";
    s.artist = juce::String::fromUTF8 ("\xd0\x9a\xd0\xb8\xd0\xbd\xd0\xbe") + "\n\t" + juce::String::charToString (1);
    s.album = "</script>";
    s.position = 12.34;
    s.length = 0.05;
    s.volume = 0.1234f;
    s.scene = "Nebula";
    s.cover = 7;
    const auto json = stateJson (s).toStdString();
    EXPECT_NE (json.find ("\"title\":\"Say \\\"hi\\\" \\\\ now\""), std::string::npos) << json;
    EXPECT_NE (json.find ("\"artist\":\"\xd0\x9a\xd0\xb8\xd0\xbd\xd0\xbe\\n\\t\\u0001\""), std::string::npos) << json;
    // Times keep one decimal and volume three: 12.34 becomes 12.3, 0.05 becomes 0.1 and 0.1234
    // becomes 0.123.
    EXPECT_NE (json.find ("\"position\":12.3,\"length\":0.1,\"volume\":0.123,\"muted\":true"), std::string::npos)
        << json;
    // The closing brace in the pattern also proves that cover is the last key.
    EXPECT_NE (json.find ("\"cover\":7}"), std::string::npos);

    // the JSON reads back with a standard parser, keys in order
    const auto parsed = juce::JSON::parse (juce::String (json));
    ASSERT_TRUE (parsed.isObject());
    // The pointer is borrowed from parsed, which has to stay alive while the keys are read.
    auto* object = parsed.getDynamicObject();
    const char* keys[] = { "v",      "lang",   "hasTrack", "playing", "live",         "seekable",  "title",
                           "artist", "album",  "position", "length",  "volume",       "muted",     "scene",
                           "canFavourite", "favourite", "fullScreen", "canFullScreen", "cover" };
    // Stops the test when the counts differ, so the loop below cannot ask for a property that is
    // not there.
    ASSERT_EQ (object->getProperties().size(), (int) std::size (keys));
    for (int i = 0; i < (int) std::size (keys); ++i)
        EXPECT_EQ (object->getProperties().getName (i).toString(), keys[i]);
    EXPECT_EQ (parsed["title"].toString(), s.title);
    EXPECT_EQ (parsed["artist"].toString(), s.artist);

    struct Rounding
    {
        double position;
        const char* shown;
    };
    // Halves round away from zero in both directions, so 1.25 shows as 1.3 and -0.05 as -0.1. A
    // result without a fraction drops its decimals: 59.99 shows as 60, not 60.0.
    for (const auto& r : { Rounding { 0.05, "0.1" }, Rounding { 0.04, "0" }, Rounding { 1.25, "1.3" },
                           Rounding { 604800.0, "604800" }, Rounding { -0.05, "-0.1" }, Rounding { 59.99, "60" } })
    {
        Snapshot p;
        p.position = r.position;
        SCOPED_TRACE (r.position);
        // The comma belongs to the search text. Without it an expected "0" would also be found at
        // the start of "0.1".
        EXPECT_NE (stateJson (p).indexOf (juce::String ("\"position\":") + r.shown + ","), -1) << stateJson (p);
    }
}

TEST (RemoteApi, ParseCommand)
{
    struct Case
    {
        const char* name;
        const char* value; // nullptr: the key is missing (empty text)
        bool accepted;
        // Plain numbers instead of the command constants, so renumbering the types shows up here.
        // Both this and the stored value are compared only for accepted cases.
        int type;
        double stored;
    };
    // Seek takes at most 16 characters and values from 0 to 604800 seconds, which is 7 * 24 *
    // 3600. Zero padding to 16 characters still reads as 12.5, while 17 characters are refused
    // whatever their value. Spaces around a number are trimmed and a second point ends it, so
    // "1.2.3" gives 1.2, but an exponent is refused. Fullscreen is stricter and takes exactly "1"
    // or "0", with no trimming.
    const Case cases[] = {
        { "toggle", nullptr, true, 0, 0 },
        { "toggle", "whatever", true, 0, 0 },
        { "play", nullptr, true, 1, 0 },
        { "pause", nullptr, true, 2, 0 },
        { "next", nullptr, true, 3, 0 },
        { "previous", nullptr, true, 4, 0 },
        { "seek", "604800", true, 5, 604800 },
        { "seek", "604800.5", false, 0, 0 },
        { "seek", "-1", false, 0, 0 },
        { "seek", "-0", true, 5, 0 },
        { "seek", "1e3", false, 0, 0 },
        { "seek", "12345678901234567", false, 0, 0 }, // 17 characters
        { "seek", "1234567890.12345", false, 0, 0 }, // 16 characters, beyond a week
        { "seek", "0000000000012.50", true, 5, 12.5 }, // 16 characters
        { "seek", " 42.5 ", true, 5, 42.5 },
        { "seek", "1.2.3", true, 5, 1.2 },
        { "seek", ".5", true, 5, 0.5 },
        { "seek", ".", false, 0, 0 },
        { "seek", "-", false, 0, 0 },
        { "seek", "1-2", false, 0, 0 },
        { "seek", nullptr, false, 0, 0 },
        { "volume", "1", true, 6, 1 },
        { "volume", "0.55", true, 6, 0.55 },
        { "volume", "1.01", false, 0, 0 },
        { "volume", nullptr, false, 0, 0 },
        { "volume", "nan", false, 0, 0 },
        { "scene_previous", nullptr, true, 7, 0 },
        { "scene_next", nullptr, true, 8, 0 },
        { "scene_random", nullptr, true, 9, 0 },
        { "favourite", nullptr, true, 10, 0 },
        { "fullscreen", "1", true, 11, 1 },
        { "fullscreen", "0", true, 11, 0 },
        { "fullscreen", "true", false, 0, 0 },
        { "fullscreen", " 1", false, 0, 0 },
        { "fullscreen", nullptr, false, 0, 0 },
        { "TOGGLE", nullptr, false, 0, 0 },
        { "Seek", "1", false, 0, 0 },
        { "", nullptr, false, 0, 0 },
        { "stop", nullptr, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " " + (c.value != nullptr ? c.value : "(missing)"));
        // A missing key reaches parseCommand as empty text, so commands that need a value must
        // refuse an empty one.
        const auto command = parseCommand (c.name, c.value != nullptr ? c.value : "");
        ASSERT_EQ (command.has_value(), c.accepted);
        if (command)
        {
            EXPECT_EQ (command->type, c.type);
            EXPECT_DOUBLE_EQ (command->value, c.stored);
        }
    }
}

TEST (RemoteApi, ApplyCallsTheHooks)
{
    struct Case
    {
        int type;
        double value;
        bool playing;
        const char* call; // empty: nothing
    };
    // Play and pause both go through togglePlay, and only when the player is in the opposite
    // state; otherwise nothing is called. Values parseCommand would have refused are still clamped
    // here: a seek to -3 becomes 0.0 and a volume of 1.5 becomes 1.00. Types outside 0 to 11 call
    // nothing.
    const Case cases[] = {
        { commandToggle, 0, true, "togglePlay" },
        { commandPlay, 0, false, "togglePlay" },
        { commandPlay, 0, true, "" },
        { commandPause, 0, true, "togglePlay" },
        { commandPause, 0, false, "" },
        { commandNext, 0, false, "next" },
        { commandPrevious, 0, false, "previous" },
        { commandSeek, 61.5, false, "seek 61.5" },
        { commandSeek, -3, false, "seek 0.0" },
        { commandVolume, 0.25, false, "setVolume 0.25" },
        { commandVolume, 1.5, false, "setVolume 1.00" },
        { commandScenePrevious, 0, false, "previousScene" },
        { commandSceneNext, 0, false, "nextScene" },
        { commandSceneRandom, 0, false, "randomScene" },
        { commandFavourite, 0, false, "toggleFavourite" },
        { commandFullScreen, 1, false, "setFullScreen on" },
        { commandFullScreen, 0, false, "setFullScreen off" },
        { 12, 0, false, "" },
        { -1, 0, false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.type) + (c.playing ? " playing" : " paused"));
        Recorder recorder;
        recorder.playing = c.playing;
        Command { c.type, c.value }.apply (recorder.controls());
        EXPECT_EQ (recorder.calls.joinIntoString (","), c.call);
    }

    // empty hooks do nothing, and an empty isPlaying counts as not playing
    Controls onlyToggle;
    int toggles = 0;
    onlyToggle.togglePlay = [&] { ++toggles; };
    // Each type from 0 to 11 is applied once. Toggle and play raise the counter, pause does not
    // because nothing counts as playing, and the remaining types meet unset hooks.
    for (int type = 0; type < 12; ++type)
        Command { type, 1.0 }.apply (onlyToggle);
    EXPECT_EQ (toggles, 2) << "toggle, and play while not playing";
}

TEST (RemoteApi, AnswerTable)
{
    // No token is set and the requests carry none, because answerApi leaves access checks to
    // route.
    SharedState shared;
    shared.setPage ({ 'P', 'A', 'G', 'E' });
    Snapshot s;
    s.title = "T";
    shared.setSnapshot (s);

    struct Case
    {
        const char* method;
        const char* target;
        int status;
        const char* contentType;
        const char* body; // nullptr: not checked
    };
    // Paths match exactly and by case, so "/API/state" and a trailing slash both give 404. A known
    // path with the wrong method gives 405, and HEAD is not treated as GET. An accepted command
    // answers 204 with neither body nor content type.
    const Case cases[] = {
        { "GET", "/", 200, "text/html; charset=utf-8", "PAGE" },
        { "POST", "/", 405, "text/plain; charset=utf-8", "Method not allowed" },
        { "GET", "/api/state", 200, "application/json; charset=utf-8", nullptr },
        { "HEAD", "/api/state", 405, "text/plain; charset=utf-8", "Method not allowed" },
        { "GET", "/api/cover", 404, "text/plain; charset=utf-8", "No cover" },
        { "PUT", "/api/cover", 405, "text/plain; charset=utf-8", "Method not allowed" },
        { "GET", "/api/cmd?c=toggle", 405, "text/plain; charset=utf-8", "Method not allowed" },
        { "POST", "/api/cmd?c=toggle", 204, "", "" },
        { "POST", "/api/cmd?c=TOGGLE", 400, "text/plain; charset=utf-8", "Unknown command" },
        { "POST", "/api/cmd?c=volume", 400, "text/plain; charset=utf-8", "Unknown command" },
        { "GET", "/API/state", 404, "text/plain; charset=utf-8", "Not found" },
        { "GET", "/api/state/", 404, "text/plain; charset=utf-8", "Not found" },
        { "GET", "/index.html", 404, "text/plain; charset=utf-8", "Not found" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.method) + " " + c.target);
        const auto response = answerApi (requestFor (c.method, c.target), shared);
        EXPECT_EQ (response.status, c.status);
        EXPECT_EQ (response.contentType, c.contentType);
        if (c.body != nullptr)
        {
            EXPECT_EQ (text (response.body), c.body);
        }
    }
    EXPECT_EQ (text (answerApi (requestFor ("GET", "/api/state"), shared).body), stateJson (s).toStdString());
    // Of the POSTs to the command path only the toggle parsed, so the two answered with 400 must
    // have left nothing behind.
    EXPECT_EQ (shared.takeCommands().size(), 1u) << "only the accepted toggle was queued";

    // The same path answered 404 in the table above because no cover had been set. The query on
    // the request plays no part in finding the route.
    shared.setCover ({ 0xff, 0xd8, 0xff, 0xd9 }, 3);
    const auto cover = answerApi (requestFor ("GET", "/api/cover?r=3"), shared);
    EXPECT_EQ (cover.status, 200);
    EXPECT_EQ (cover.contentType, "image/jpeg");
    EXPECT_EQ (cover.body, (std::vector<uint8_t> { 0xff, 0xd8, 0xff, 0xd9 }));
}

TEST (RemoteApi, CommandOriginRule)
{
    SharedState shared;
    auto fromElsewhere = requestFor ("POST", "/api/cmd?c=next");
    // Added after parsing, with the name in lower case. The value differs from the request's Host,
    // which is what makes the command foreign.
    fromElsewhere.headers.set ("origin", "http://evil.example");
    EXPECT_EQ (answerApi (fromElsewhere, shared).status, 403);
    EXPECT_EQ (text (answerApi (fromElsewhere, shared).body), "Forbidden");
    // The refusal has to come before queueing: a 403 that still queued the command would let it
    // run at the next take.
    EXPECT_TRUE (shared.takeCommands().empty());

    auto sameOrigin = requestFor ("POST", "/api/cmd?c=next");
    sameOrigin.headers.set ("origin", "http://192.168.1.2:8765");
    EXPECT_EQ (answerApi (sameOrigin, shared).status, 204);
    auto noOrigin = requestFor ("POST", "/api/cmd?c=previous");
    // Without an Origin header the command is still accepted when the fetch metadata says
    // same-origin. The toggle in the answer table passes with neither header.
    noOrigin.headers.set ("sec-fetch-site", "same-origin");
    EXPECT_EQ (answerApi (noOrigin, shared).status, 204);
    const auto queued = shared.takeCommands();
    ASSERT_EQ (queued.size(), 2u);
    EXPECT_EQ (queued[0].type, commandNext);
    EXPECT_EQ (queued[1].type, commandPrevious);
}

TEST (RemoteApi, QueueHoldsSixtyFourCommands)
{
    SharedState shared;
    // The values 0 to 64 are posted without a take in between. The last one finds the queue full,
    // yet its answer is 204 like the others.
    for (int i = 0; i < 65; ++i)
        EXPECT_EQ (answerApi (requestFor ("POST", "/api/cmd?c=seek&v=" + juce::String (i)), shared).status, 204);
    const auto queued = shared.takeCommands();
    // The newest command is the one dropped, so values 0 to 63 remain. The loop below counts to 64
    // by hand and relies on maxCommands being that number.
    ASSERT_EQ (queued.size(), SharedState::maxCommands);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (queued[(size_t) i].value, (double) i) << "in order";
    EXPECT_TRUE (shared.takeCommands().empty()) << "taking empties the queue";
}

TEST (RemoteApi, RouteChecksPeerThenToken)
{
    SharedState shared;
    shared.setPage ({ 'P' });
    shared.setToken (goodToken);
    // Stands in for the default peer rule, so one case can show that loopback is refused by that
    // rule and not by the token check.
    const auto admitsAll = [] (const juce::String&) { return true; };

    struct Case
    {
        const char* name;
        const char* peer;
        juce::String target;
        bool useTestRule;
        int status;
        const char* body;
    };
    auto changed = goodToken;
    // Swaps the character at index 5, a "5", for "0". The length stays the same, so only a
    // comparison of the contents can tell the two tokens apart.
    changed = changed.replaceSection (5, 1, "0");
    // The token's key is matched without regard to case, and the first value found is the one
    // compared, even when a later one is right. An unknown path without a token gives 403 and not
    // 404, so the access check comes before the path is looked at.
    const Case cases[] = {
        { "private peer, good token", "192.168.1.9", "/?t=" + goodToken, false, 200, "P" },
        { "token key in capitals", "10.0.0.3", "/?T=" + goodToken, false, 200, "P" },
        { "loopback by the product's rule", "127.0.0.1", "/?t=" + goodToken, false, 403, "Forbidden" },
        { "public peer", "8.8.8.8", "/?t=" + goodToken, false, 403, "Forbidden" },
        { "loopback by a rule that admits it", "127.0.0.1", "/?t=" + goodToken, true, 200, "P" },
        { "one character changed", "192.168.1.9", "/?t=" + changed, false, 403, "Forbidden" },
        { "one character more", "192.168.1.9", "/?t=" + goodToken + "0", false, 403, "Forbidden" },
        { "no token", "192.168.1.9", "/", false, 403, "Forbidden" },
        { "token before the path", "192.168.1.9", "/nowhere", false, 403, "Forbidden" },
        { "first occurrence wins", "192.168.1.9", "/?t=bad&t=" + goodToken, false, 403, "Forbidden" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto request = requestFor ("GET", c.target);
        const auto response = c.useTestRule ? route (request, c.peer, shared, admitsAll) : route (request, c.peer, shared);
        EXPECT_EQ (response.status, c.status);
        EXPECT_EQ (text (response.body), c.body);
        // refusal must hold a response in exactly the cases where route answers 403, so the two
        // cannot drift apart.
        EXPECT_EQ (refusal (request, c.peer, shared, c.useTestRule ? PeerRule (admitsAll) : PeerRule (isPrivatePeer))
                       .has_value(),
                   c.status == 403);
    }

    shared.setRefusalPage ("<p>old code</p>");
    // The page is for a peer that passes the address rule but brings a wrong token. Its content
    // type changes to HTML, whereas the built-in "Forbidden" is plain text.
    const auto refused = route (requestFor ("GET", "/?t=" + changed), "192.168.1.9", shared);
    EXPECT_EQ (refused.status, 403);
    EXPECT_EQ (refused.contentType, "text/html; charset=utf-8");
    EXPECT_EQ (text (refused.body), "<p>old code</p>");
    EXPECT_EQ (text (route (requestFor ("GET", "/"), "8.8.8.8", shared).body), "Forbidden")
        << "a stranger never sees the refusal page";

    // with the remote switched off every request is refused
    shared.setToken ({});
    // An empty token in the request equals the empty token that is set, so equality alone must not
    // let it in.
    EXPECT_EQ (route (requestFor ("GET", "/?t="), "192.168.1.9", shared).status, 403);
    EXPECT_EQ (route (requestFor ("GET", "/?t=" + goodToken), "192.168.1.9", shared).status, 403);
    // The request counter belongs to code outside route, which leaves it at zero however many
    // requests are routed.
    EXPECT_EQ (shared.requests.load(), 0) << "routing alone counts nothing";
}
