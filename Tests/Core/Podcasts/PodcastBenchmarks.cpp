// Podcast figures: a 6 MiB RSS text of 500 items through parsePodcastFeed beside libxml2's `xmllint --noout` on
// the same text in the same run (xmllint's figure includes starting its process and reading the file); a store of
// 200 podcasts saved and loaded; and the first sound of a 60 MB ADTS episode served over loopback, opened through
// openRemoteAudio (its reader counts the stream's frames at open, which reads the whole file).

#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Podcasts/PodcastFeeds.h"
#include "Source/Core/Podcasts/PodcastStore.h"
#include "Source/Core/Podcasts/RemoteAudio.h"
#include "Source/Platform/MediaFoundationAudioFormat.h"
#include "Tests/Core/Podcasts/RangeServer.h"
#include "Tests/Support/TestSupport.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace tavelin::core;

constexpr int feedItems = 500;
constexpr int64_t feedBytes = 6 * 1048576;

/** 500 items whose show notes of HTML fill the text to 6 MiB. */
const juce::String& feedText()
{
    // Built once, on the first call, and shared by both parsing benchmarks, so they work on the
    // same text.
    static const juce::String text = [] {
        // 6291456 / 500 is 12582 characters an item; 600 of them are set aside for the tags around
        // the notes, which leaves 11982. The text is plain ASCII, so characters and bytes are the
        // same number.
        const int notes = (int) (feedBytes / feedItems) - 600;
        juce::String paragraph =
            "<p>Talk about <b>music</b> &amp; more, with a <a href=\"https://x.example\">link</a>.</p>";
        juce::String html;
        // Adds whole paragraphs and so may overshoot by less than one: 138 paragraphs of 87
        // characters give 12006.
        while (html.length() < notes)
            html << paragraph;
        juce::String t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                         "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"><channel><title>Bench</title>"
                         "<itunes:author>Bench Host</itunes:author><description>About</description>";
        // The notes sit in a CDATA section, so their HTML tags and entities count as text and not
        // as XML elements of the feed.
        for (int i = 0; i < feedItems; ++i)
            t << "<item><title>Episode " << i << "</title><guid>guid-" << i
              << "</guid><enclosure url=\"https://cdn.example/" << i
              << ".mp3\" type=\"audio/mpeg\" length=\"12345678\"/><pubDate>Tue, 02 Jan 2024 10:20:30 +0000"
              << "</pubDate><itunes:duration>1:02:03</itunes:duration><description><![CDATA[" << html
              << "]]></description></item>\n";
        return t + "</channel></rss>\n";
    }();
    return text;
}

void parseFeed (benchmark::State& state)
{
    // Fetched before the loop, as only the loop is timed and building 6 MiB of text would swamp
    // the first pass.
    const auto& text = feedText();
    size_t episodes = 0;
    for (auto _ : state)
    {
        const auto feed = parsePodcastFeed (text);
        episodes = feed.podcast.episodes.size();
        // Keeps the optimizer from dropping a parse whose result is otherwise barely used.
        benchmark::DoNotOptimize (feed);
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
    state.counters["episodes"] = (double) episodes;
}

void xmllintNoout (benchmark::State& state)
{
    if (! tavelin::test::haveTool ("xmllint"))
    {
        state.SkipWithError ("xmllint is not installed (libxml2-utils)");
        // SkipWithError only marks the run as failed and does not leave the function, so the
        // return is needed here and inside the loops.
        return;
    }
    // Written once outside the timed loop; each pass then pays for starting the process, reading
    // the file and parsing it.
    const auto file = tavelin::test::makeTempFolder ("feedbench").getChildFile ("feed.xml");
    file.replaceWithText (feedText());
    for (auto _ : state)
        if (tavelin::test::runTool ({ "xmllint", "--noout", file.getFullPathName() }) != 0)
        {
            state.SkipWithError ("xmllint failed");
            return;
        }
    state.SetBytesProcessed ((int64_t) state.iterations() * file.getSize());
}

// Fills the store to its limit of podcasts, each with 100 episodes: 200 podcasts make 20,000
// episodes for the save and load figures.
PodcastStore fullStore()
{
    PodcastStore store;
    for (int i = 0; i < PodcastStore::maxPodcasts; ++i)
    {
        // add reports the new podcast's row through this pointer, and the later calls use it to
        // address the same podcast.
        int row = -1;
        store.add ("https://feeds.example/show" + juce::String (i) + ".xml", &row);
        PodcastFeed feed;
        feed.ok = true;
        feed.podcast.title = "Show " + juce::String (i);
        feed.podcast.about = juce::String::repeatedString ("About the show. ", 30);
        for (int k = 0; k < 100; ++k)
        {
            PodcastEpisode e;
            e.key = "https://cdn.example/" + juce::String (i) + "/" + juce::String (k) + ".mp3";
            e.url = e.key;
            e.title = "Episode " + juce::String (k);
            e.about = juce::String::repeatedString ("Notes. ", 80);
            e.mime = "audio/mpeg";
            e.seconds = 3600.5;
            e.date = 1704153600000 + k;
            e.bytes = 50000000;
            feed.podcast.episodes.push_back (e);
        }
        store.applyFeed (row, feed, 1704153600000);
        // Names the second episode by its key, so the feed that carries it is applied first.
        store.recordPosition (row, feed.podcast.episodes[1].key, 600.25, 0.0);
    }
    return store;
}

juce::File storeFile()
{
    // Static, so the temporary folder is made once and every call returns the same path; otherwise
    // a load would look in a different folder from the one saved to.
    static const auto file = tavelin::test::makeTempFolder ("storebench").getChildFile ("Podcasts.json");
    return file;
}

void saveStore (benchmark::State& state)
{
    const auto store = fullStore();
    for (auto _ : state)
        if (! store.save (storeFile()))
        {
            state.SkipWithError ("save failed");
            return;
        }
    state.counters["file MiB"] = (double) storeFile().getSize() / 1048576.0;
}

void loadStore (benchmark::State& state)
{
    // Writes its own file, so the benchmark also works when a filter runs it without saveStore.
    fullStore().save (storeFile());
    size_t podcasts = 0;
    for (auto _ : state)
    {
        const auto store = PodcastStore::load (storeFile());
        podcasts = store.podcasts.size();
        benchmark::DoNotOptimize (store);
    }
    // Shows in the report that the loads brought the podcasts back; a load that returned an empty
    // store would otherwise look merely fast.
    state.counters["podcasts"] = (double) podcasts;
}

void firstSoundOfLongAdts (benchmark::State& state)
{
    const auto shortAdts = tavelin::test::fixture ("podcasts/bench_short.aac",
                                                   { "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                     "sine=frequency=440:sample_rate=44100:duration=20", "-ac", "2",
                                                     "-c:a", "aac", "-b:a", "128k", "-f", "adts", "{out}" });
    const auto block = tavelin::test::readBytes (shortAdts);
    auto big = std::make_shared<std::string>();
    // Each ADTS frame carries its own header, so whole files can be joined end to end and still
    // form one stream. At exactly 128 kbit/s the 20 s piece is 320,000 bytes, and 188 copies pass
    // 60 MB. The piece must not be empty, or the size would never grow.
    while (big->size() < 60000000)
        big->append (static_cast<const char*> (block.getData()), block.getSize());
    tavelin::test::LoopbackServer server (tavelin::test::serveFile (big, tavelin::test::RangeMode::partial));
    juce::AudioFormatManager formats;
    registerPlayerFormats (formats);
    tavelin::platform::addMediaFoundationFormat (formats);
    const std::atomic<bool> cancel { false };
    for (auto _ : state)
    {
        juce::String error;
        // Opened anew on every pass, because the wait before the first sound includes connecting
        // and the reader's pass over the file.
        auto opened = openRemoteAudio (formats, server.link ("/long.aac"), cancel, error, RangeSource::httpOpener());
        if (opened.reader == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        juce::AudioBuffer<float> first (2, 4096);
        // The clock runs until 4096 decoded frames for both channels are in the buffer, not just
        // until the reader exists.
        opened.reader->read (&first, 0, 4096, 0, true, true);
        benchmark::DoNotOptimize (first.getReadPointer (0));
    }
    state.counters["MB"] = (double) big->size() / 1.0e6;
}
} // namespace

// Wall-clock time is needed to set these two side by side: xmllint works in a child process, whose
// CPU time is not charged to this one. Each benchmark repeats for at least 2 s to steady the
// figure.
BENCHMARK (parseFeed)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (xmllintNoout)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (saveStore)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (loadStore)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
// A fixed three passes, since each one goes through the whole 60 MB stream.
BENCHMARK (firstSoundOfLongAdts)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
// Expands to main, so this file needs an executable of its own, apart from the gtest ones.
BENCHMARK_MAIN();
