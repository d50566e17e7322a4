// The stations in the whole main component: the add form, stepping, removing, importing lists, and a station on
// a loopback ICY server with its titles and a dropped connection.
#include "MainTestRig.h"
#include "StationsRig.h"

#include "Tests/Support/LoopbackServer.h"

#include <gtest/gtest.h>

using tavelin::LibraryPanel;
using tavelin::test::LoopbackServer;
using tavelin::test::MainTestRig;
namespace stations = tavelin::test::stations;

namespace
{
// The bytes C2 B7 are UTF-8, so the text goes through CharPointer_UTF8; juce::String expects plain
// ASCII from a bare char pointer. The spaces on both sides belong to the separator, and the
// comparisons below need them.
const juce::String middleDot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

/** Links nobody answers: starting one fails later, which these checks never wait for. */
juce::String deadLink (int n)
{
    return "http://127.0.0.1:9/" + juce::String (n);
}

// Station i is named "S" plus i and points to deadLink (i), so a list index predicts both. The
// file written here replaces the rig's quiet-start settings as a whole, since prepare runs after
// those are written. A count of 0 gives an empty list.
MainTestRig::Options withStations (int count)
{
    MainTestRig::Options options;
    // The count is captured by value because the rig calls this from its constructor, long after
    // this function has returned.
    options.prepare = [count] (const juce::File& data) {
        juce::StringArray rows;
        for (int i = 0; i < count; ++i)
            rows.add ("{\"name\":\"S" + juce::String (i) + "\",\"url\":\"" + deadLink (i) + "\"}");
        MainTestRig::writeText (data.getChildFile ("TAVELIN.settings.json"),
                                "{\"version\":1,\"firstRunDone\":true,\"radioStations\":[" + rows.joinIntoString (",")
                                    + "]}");
    };
    return options;
}

// Reads the links from the file on disk, not from the running component, so it shows what was
// really saved. A missing or unreadable file, or one without the array, gives an empty list.
juce::StringArray storedLinks (const juce::File& settings)
{
    juce::StringArray links;
    const auto stored = juce::JSON::parse (settings.loadFileAsString());
    if (auto* list = stored["radioStations"].getArray())
        for (const auto& station : *list)
            links.add (station["url"].toString());
    return links;
}
} // namespace

TEST (MainStations, AddedLinkPlaysItsTitlesAndReconnects)
{
    // two seconds with a title after the first, then the connection drops; later connections stay silent
    const auto audio = stations::toneMp3();
    // The title block has to sit exactly metaint bytes into the sound, because a client finds
    // titles in an ICY stream by counting audio bytes. One byte more or less and it would take
    // sound for a title.
    std::string body = audio.substr (0, stations::metaint);
    body += stations::titleBlock ("Anna - Song");
    body += audio.substr (stations::metaint, stations::metaint);
    LoopbackServer server ([body] (int connection, const std::string&) {
        LoopbackServer::Answer answer;
        // Only connection 0 gets any bytes, and it closes after them. Later ones are held open
        // without an answer, so the status cannot leave the reconnecting text by a successful
        // retry.
        answer.holdOpen = connection > 0;
        if (connection == 0)
            answer.steps = { { "", 300 }, { stations::icyHeader() + body } };
        return answer;
    });

    MainTestRig rig;
    stations::DialogLog log;
    stations::answerDialogs (rig, log);
    // The form takes its answer from the front of the queue, so the answer must be there before
    // the form is opened. A refused entry would find no second answer and end as a cancelled form.
    rig.answers.forms.push_back ({ "Night FM", server.link ("/live") });
    rig.libraryPanel().onAddStation();

    // Held by reference, so the later checks see each change to the attached station. A key of 0
    // means that no station is attached.
    auto& station = rig.streamStatus().station;
    ASSERT_NE (station.key, 0);
    EXPECT_EQ (rig.libraryPanel().stationStatus, "Connecting...");
    rig.tick();
    EXPECT_TRUE (rig.transport().isLive()) << "live from the start, before the stream exists";

    // The stream's text "Anna - Song" is split at the dash: the part after it becomes the upper
    // line, the part before it joins the station's name below. The title is awaited before the
    // lost connection, as the drop follows the same body.
    ASSERT_TRUE (rig.pumpUntil ([&] { return station.lastStatusLine == "Song\nAnna" + middleDot + "Night FM"; }))
        << station.lastStatusLine;
    ASSERT_TRUE (rig.pumpUntil ([&] { return rig.libraryPanel().stationStatus == "Connection lost, reconnecting..."; }))
        << rig.libraryPanel().stationStatus;
    // A dropped connection does not detach the station: the page still marks its link while it
    // reconnects.
    EXPECT_EQ (rig.libraryPanel().playingStation, server.link ("/live"));
}

TEST (MainStations, AStationWithoutTitlesIsOnAirUnderItsName)
{
    const auto audio = stations::toneMp3();
    // ten minutes of sound on a connection that stays open: the stream never runs dry during the check
    LoopbackServer::Answer answer;
    // The header names no icy-metaint, so the body is sound from end to end and no title can
    // arrive.
    answer.steps = { { "ICY 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" }, { audio, 0, 300 } };
    answer.holdOpen = true;
    LoopbackServer server (LoopbackServer::always (answer));
    MainTestRig rig (withStations (0));
    // The list starts empty, so the new station's index is 0. Adding it also starts it, and no
    // separate play call follows.
    ASSERT_EQ (rig.main().addStation ("Night FM", server.link ("/plain")), 0);
    auto& station = rig.streamStatus().station;
    ASSERT_TRUE (rig.pumpUntil ([&] { return rig.libraryPanel().stationStatus == "On air"; }))
        << rig.libraryPanel().stationStatus;
    // One more direct step lets the component carry the state just reached into the status and
    // format lines read below.
    rig.tick();
    EXPECT_EQ (station.lastStatusLine, "Night FM\nOn air");
    EXPECT_TRUE (rig.transport().isLive());
    // the first station's key is -1: its start must not read as the forced step and leave the bar's format as it was
    EXPECT_EQ (rig.main().lastSeenEntry(), station.key);
    EXPECT_TRUE (rig.transport().getFormatLine().contains ("MP3")) << rig.transport().getFormatLine();
}

TEST (MainStations, RefusedEntriesReopenTheFormWithTheTypedTexts)
{
    // The link in capitals differs from the stored one only in "HTTP", since the rest of deadLink
    // (0) is digits and signs. The case therefore covers the scheme and says nothing of letters in
    // a path.
    struct Case
    {
        const char* name;
        juce::String link;
        const char* message;
    } cases[] = {
        { "a link in the list", deadLink (0), "This link is in your list already." },
        { "the same link in capitals", deadLink (0).toUpperCase(), "This link is in your list already." },
        { "not a link", "ftp://example.org/radio",
          "This is not a link to a station: it begins with http:// or https://." },
    };
    // One rig serves all cases, because a refused entry must leave the list and the playing state
    // as they were.
    MainTestRig rig (withStations (1));
    stations::DialogLog log;
    stations::answerDialogs (rig, log);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig.answers.forms.push_back ({ "Typed", c.link });
        rig.libraryPanel().onAddStation();
        // The first form takes the queued answer and is refused; the second opens with the reason
        // and finds no answer left, which cancels it and ends the round. A count of 1 would mean
        // the entry was accepted or dropped silently.
        ASSERT_EQ (log.forms.size(), 2u);
        const auto& again = log.forms[1];
        EXPECT_EQ (again.title, "Add a station");
        EXPECT_EQ (again.message, c.message);
        // The texts come back as typed, capitals included, so the user can correct them.
        EXPECT_EQ (again.texts, juce::StringArray ("Typed", c.link));
        EXPECT_EQ (rig.core().stations().size(), 1);
        EXPECT_EQ (rig.streamStatus().station.key, 0) << "nothing starts";
        // Without this the next case's reopened form would be at index 3, and index 1 would still
        // show this one.
        log.forms.clear();
    }
}

TEST (MainStations, NextAndPreviousGoRoundTheList)
{
    MainTestRig rig (withStations (3));
    stations::DialogLog log;
    stations::answerDialogs (rig, log);
    auto& main = rig.main();
    const auto attached = [&] { return rig.streamStatus().station.link; };

    // With three stations, one step back from index 0 wraps to 2, and one step forward from 2
    // wraps to 0.
    main.playStation (0);
    main.previousTrack();
    EXPECT_EQ (attached(), deadLink (2));
    main.nextTrack();
    EXPECT_EQ (attached(), deadLink (0));

    // the attached station leaves the list: next starts the first, previous the last
    main.playStation (1);
    // Removing index 1 leaves links 0 and 2 while the removed station stays attached. It has no
    // place in the list to step from, so next falls back to the first one.
    rig.libraryPanel().onRemoveStation (1);
    main.nextTrack();
    EXPECT_EQ (attached(), deadLink (0));
    // The list is now 0, 2, 3. Playing index 1 attaches link 2, and removing it leaves 0 and 3, so
    // previous has to land on link 3.
    main.addStation ("S3", deadLink (3));
    EXPECT_EQ (attached(), deadLink (3));
    main.playStation (1);
    rig.libraryPanel().onRemoveStation (1);
    main.previousTrack();
    EXPECT_EQ (attached(), deadLink (3));
    // Station keys are negative, which keeps them apart from 0, the value for no station.
    EXPECT_LT (rig.streamStatus().station.key, 0);
    EXPECT_TRUE (main.nextStation (1));
}

TEST (MainStations, RemovingKeepsTheOrderAndSavesThirtyTicksLater)
{
    MainTestRig rig (withStations (3));
    const auto file = rig.dataFolder().getChildFile ("TAVELIN.settings.json");
    // The list in the panel changes at once and closes the gap: link 2 moves from index 2 to index
    // 1. Only the file waits for the delay.
    rig.libraryPanel().onRemoveStation (1);
    rig.libraryPanel().onRemoveStation (7); // no such station: nothing
    EXPECT_EQ (rig.libraryPanel().stations.size(), 2u);
    EXPECT_EQ (rig.libraryPanel().stations[1].second, deadLink (2));

    // The message loop is not pumped here, so the real timer adds no steps and the count is exact.
    // One step short of the delay the file still holds all three links; the next step writes the
    // remaining two.
    rig.tick (tavelin::MainComponent::saveDelayTicks - 1);
    EXPECT_EQ (storedLinks (file).size(), 3);
    rig.tick();
    EXPECT_EQ (storedLinks (file), juce::StringArray (deadLink (0), deadLink (2)));
}

TEST (MainStations, FileAfterAStationClearsTheRadioPage)
{
    MainTestRig rig (withStations (1));
    rig.main().playStation (0);
    EXPECT_EQ (rig.libraryPanel().playingStation, deadLink (0));

    const auto tone = stations::toneWav (rig.dataFolder());
    rig.main().openFiles ({ tone }, true);
    // The opened file is the queue's last entry, and its id is what the engine reports once that
    // file is the one playing.
    const auto key = rig.core().queue().entries.getLast().id;
    // The engine changes over on its own time, so the test waits for it first. The step after that
    // lets the component notice the change and clear the station.
    ASSERT_TRUE (rig.pumpUntil ([&] { return rig.core().engine().currentEntry() == key; }));
    rig.tick();
    EXPECT_EQ (rig.streamStatus().station.key, 0);
    EXPECT_EQ (rig.libraryPanel().playingStation, juce::String());
    EXPECT_EQ (rig.libraryPanel().stationStatus, juce::String());
    EXPECT_FALSE (rig.transport().isLive());
}

TEST (MainStations, ImportedListsReportWhatWasAdded)
{
    // Link 0 is already in the rig's list, while 10 and 11 are new, which gives the 2 added and 1
    // known in the report. The PLS text holds the same three in another order, so the known one is
    // not always first.
    const juce::String m3u = "#EXTM3U\n#EXTINF:-1,One\n" + deadLink (0) + "\n#EXTINF:-1,Two\n" + deadLink (10)
        + "\n#EXTINF:-1,Three\n" + deadLink (11) + "\n";
    const juce::String pls = "[playlist]\nFile1=" + deadLink (10) + "\nTitle1=Two\nFile2=" + deadLink (0)
        + "\nTitle2=One\nFile3=" + deadLink (11) + "\nTitle3=Three\nNumberOfEntries=3\n";
    struct Case
    {
        const char* name;
        juce::String fileName;
        juce::String text;
        bool byteOrderMark;
    } cases[] = {
        { "M3U", "list.m3u", m3u, false },
        { "M3U with a byte-order mark", "list.m3u8", m3u, true },
        { "PLS", "list.pls", pls, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case needs a fresh rig: links 10 and 11 added by one format would count as known in
        // the next.
        MainTestRig rig (withStations (1));
        stations::DialogLog log;
        stations::answerDialogs (rig, log);
        const auto file = rig.dataFolder().getChildFile (c.fileName);
        juce::MemoryBlock bytes;
        if (c.byteOrderMark)
            bytes.append ("\xef\xbb\xbf", 3);
        // The bytes are put together by hand and written raw, so the mark is in the file only
        // where the case asks for it. The byte count leaves out the closing zero.
        bytes.append (c.text.toRawUTF8(), c.text.getNumBytesAsUTF8());
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        rig.answers.chooser.push_back ({ file });
        rig.libraryPanel().onImportStations();
        EXPECT_EQ (rig.answers.asked[0], "Import stations from a list (M3U, PLS)...");
        ASSERT_EQ (log.boxes.size(), 1u);
        EXPECT_EQ (log.boxes[0].first, "INTERNET RADIO");
        EXPECT_EQ (log.boxes[0].second, "2 stations added.\n1 were in the list already.");
        EXPECT_EQ (rig.core().stations().size(), 3);
        EXPECT_EQ (rig.libraryPanel().stations.size(), 3u);
    }
}

TEST (MainStations, ImportSizeLimitAndAFullList)
{
    // Makes a playable list of exactly the given size. The text ends in an open "#" line, the
    // filler "x" lengthens that comment up to size - 1 bytes, and the newline is the last byte.
    // The single link stays the only station at any size.
    const auto sized = [] (const juce::File& file, int64_t size) {
        juce::String text = "#EXTM3U\n" + deadLink (20) + "\n#";
        std::string bytes (text.toRawUTF8());
        bytes.resize ((size_t) size - 1, 'x');
        bytes += '\n';
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    };
    const int64_t limit = tavelin::StationActions::maxListBytes;
    EXPECT_EQ (limit, 16777216);
    {
        MainTestRig rig (withStations (0));
        auto& actions = rig.stations();
        // Both files name the same link, so size alone decides. One byte over the limit adds
        // nothing; had it been added, the file of exactly the limit would find it known and report
        // 0 instead of 1.
        EXPECT_EQ (actions.importStationList (sized (rig.dataFolder().getChildFile ("over.m3u"), limit + 1)).added, 0);
        const auto result = actions.importStationList (sized (rig.dataFolder().getChildFile ("exact.m3u"), limit));
        EXPECT_EQ (result.added, 1);
        EXPECT_EQ (tavelin::StationActions::importReport ({}, 1),
                   "This file names no radio stations TAVELIN can play.");
        // A file that cannot be read counts as one without stations.
        EXPECT_EQ (actions.importStationList (rig.dataFolder().getChildFile ("missing.m3u")).added, 0);
    }
    {
        // One place is left below the limit of 2000, so the first of the three links fits and the
        // other two are dropped. The report names the full list instead of counting them.
        MainTestRig rig (withStations (1999));
        stations::DialogLog log;
        stations::answerDialogs (rig, log);
        const auto file = rig.dataFolder().getChildFile ("more.m3u");
        MainTestRig::writeText (file, deadLink (5000) + "\n" + deadLink (5001) + "\n" + deadLink (5002) + "\n");
        rig.answers.chooser.push_back ({ file });
        rig.libraryPanel().onImportStations();
        ASSERT_EQ (log.boxes.size(), 1u);
        EXPECT_EQ (log.boxes[0].second,
                   "1 stations added.\nThe list is full (2000 stations): the rest of the file was left out.");
        EXPECT_EQ (rig.core().stations().size(), 2000);
    }
}

// The name from the list wins over the stream's own, which only fills in when the list has none.
// The status text shows only while there is no title. With a title, the second line joins artist
// and name by the dot and leaves out whichever is empty; the mini line takes the artist, or else
// the name. Only the artist is published, never the station's name in its place.
TEST (MainStations, StationLinesFromWhatTheStreamSays)
{
    const auto dot = middleDot;
    struct Case
    {
        const char* name;
        juce::String listName, title, artist, streamName;
        juce::String lineTitle, second, mini, published;
    } cases[] = {
        { "no titles: the name over the status", "Night FM", "", "", "Stream", "Night FM", "On air", "On air", "" },
        { "title and artist", "Night FM", "Song", "Anna", "Stream", "Song", "Anna" + dot + "Night FM", "Anna", "Anna" },
        { "title alone", "Night FM", "Song", "", "Stream", "Song", "Night FM", "Night FM", "" },
        { "no name in the list: the stream's", "", "Song", "Anna", "Stream", "Song", "Anna" + dot + "Stream", "Anna",
          "Anna" },
        { "no name at all", "", "Song", "Anna", "", "Song", "Anna", "Anna", "Anna" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // No rig is needed: the lines follow from the three arguments alone.
        tavelin::core::NowPlaying now;
        now.title = c.title;
        now.artist = c.artist;
        now.stationName = c.streamName;
        const auto lines = tavelin::StreamStatus::stationLines (c.listName, now, "On air");
        EXPECT_EQ (lines.title, c.lineTitle);
        EXPECT_EQ (lines.second, c.second);
        EXPECT_EQ (lines.mini, c.mini);
        EXPECT_EQ (lines.artist, c.published);
    }
}

TEST (MainStations, EditingChangesTheStationInPlace)
{
    MainTestRig rig (withStations (2));
    stations::DialogLog log;
    stations::answerDialogs (rig, log);
    auto& panel = rig.libraryPanel();

    // The first answer uses the link of station 0 and is refused, so the form opens again and
    // takes the second answer. Both must be queued beforehand, because one call to onEditStation
    // runs through both forms.
    rig.answers.forms = { { "Other", deadLink (0) }, { "Renamed", deadLink (7) } };
    panel.onEditStation (1);
    ASSERT_EQ (log.forms.size(), 2u);
    EXPECT_EQ (log.forms[0].title, "Edit the station");
    // The form opens with the station's present name and link, not with empty fields.
    EXPECT_EQ (log.forms[0].texts, juce::StringArray ("S1", deadLink (1)));
    EXPECT_EQ (log.forms[1].message, "This link is in your list already.") << "another station's link";
    ASSERT_EQ (panel.stations.size(), 2u);
    // The edited station keeps index 1, and the list keeps its length: the entry is changed, not
    // removed and added again.
    EXPECT_EQ (panel.stations[1], std::make_pair (juce::String ("Renamed"), deadLink (7)));
    EXPECT_EQ (rig.streamStatus().station.key, 0) << "an edit starts nothing";

    panel.onEditStation (2); // no such station: no form
    EXPECT_EQ (log.forms.size(), 2u);
}
