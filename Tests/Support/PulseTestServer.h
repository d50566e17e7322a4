#pragma once

#include "TestSupport.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace tavelin::test
{

/** A PulseAudio server of the test's own with the given null sinks, the last one made the default; stopped at the
    end. It lives in the runtime folder of the current temporary home, so make a ScopedTempHome first where a test
    needs a server of its own. `options` are added to every sink's module line (channels=6, for one). */
class PulseTestServer
{
public:
    struct Sink
    {
        juce::String name;
        int rate = 48000;
        juce::String options;
    };

    explicit PulseTestServer (const std::vector<Sink>& sinks) : sinkList (sinks) { start(); }

    explicit PulseTestServer (const std::vector<std::pair<juce::String, int>>& sinks)
        : PulseTestServer (toSinks (sinks))
    {}

    ~PulseTestServer()
    {
        if (ready)
            runTool ({ "pactl", "exit" }, nullptr, 5000);
        if (process.isRunning() && ! process.waitForProcessToFinish (5000))
            process.kill();
    }

    static bool available() { return haveTool ("pulseaudio") && haveTool ("pactl"); }

    /** Ends the server at once, as a crash does; its clients lose their streams. */
    void kill()
    {
        process.kill();
        process.waitForProcessToFinish (5000);
        ready = false;
    }

    /** Starts the server again with the same sinks (after kill); true when it answers. */
    bool restart()
    {
        if (process.isRunning())
            return ready;
        start();
        return ready;
    }

    /** The lines of `pactl list short sink-inputs`: the streams the server plays. */
    juce::StringArray sinkInputs()
    {
        juce::String out;
        if (runTool ({ "pactl", "list", "short", "sink-inputs" }, &out, 5000) != 0)
            return {};
        auto lines = juce::StringArray::fromLines (out.trim());
        lines.removeEmptyStrings();
        return lines;
    }

    static juce::String sinkModule (const Sink& sink)
    {
        return ("module-null-sink sink_name=" + sink.name + " rate=" + juce::String (sink.rate) + " " + sink.options)
            .trim();
    }

    bool setDefault (const juce::String& sink)
    {
        return runTool ({ "pactl", "set-default-sink", sink }, nullptr, 5000) == 0;
    }

    /** Loads one more null sink; its module index, or -1. */
    int addSink (const Sink& sink)
    {
        juce::String out;
        auto args = juce::StringArray { "pactl", "load-module" };
        args.addTokens (sinkModule (sink), " ", "");
        args.removeEmptyStrings();
        if (runTool (args, &out, 5000) != 0)
            return -1;
        return out.trim().getIntValue();
    }

    /** The module index of the named null sink, or -1. */
    int moduleOf (const juce::String& sink)
    {
        juce::String out;
        if (runTool ({ "pactl", "list", "short", "modules" }, &out, 5000) != 0)
            return -1;
        for (const auto& line : juce::StringArray::fromLines (out))
            if (line.contains ("module-null-sink") && line.contains ("sink_name=" + sink))
                return line.upToFirstOccurrenceOf ("\t", false, false).trim().getIntValue();
        return -1;
    }

    bool unloadModule (int index)
    {
        return runTool ({ "pactl", "unload-module", juce::String (index) }, nullptr, 5000) == 0;
    }

    bool ready = false;

private:
    void start()
    {
        juce::StringArray args { "pulseaudio",
                                 "-n",
                                 "--daemonize=no",
                                 "--exit-idle-time=-1",
                                 "--log-level=error",
                                 "-L",
                                 "module-native-protocol-unix" };
        for (const auto& sink : sinkList)
            args.addArray ({ "-L", sinkModule (sink) });
        started = process.start (args, 0);
        ready = false;
        for (int i = 0; started && i < 100 && ! ready; ++i)
        {
            ready = runTool ({ "pactl", "info" }, nullptr, 5000) == 0;
            if (! ready)
                juce::Thread::sleep (100); // the server's socket appears a moment after it starts
        }
        if (ready && ! sinkList.empty())
            ready = setDefault (sinkList.back().name);
    }

    static std::vector<Sink> toSinks (const std::vector<std::pair<juce::String, int>>& sinks)
    {
        std::vector<Sink> out;
        for (const auto& [name, rate] : sinks)
            out.push_back ({ name, rate, {} });
        return out;
    }

    std::vector<Sink> sinkList;
    juce::ChildProcess process;
    bool started = false;
};

} // namespace tavelin::test
