// An internet station on the loopback address for the real-program checks: every connection gets an ICY answer
// with the given MP3 frames played over and over, about ten minutes of them. Prints the station's link, then
// serves until it is ended.
#include "Tests/Support/LoopbackServer.h"

#include <chrono>
#include <iostream>
#include <thread>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: station_server <frames.mp3>\n";
        return 2;
    }
    juce::MemoryBlock frames;
    if (! juce::File (juce::String::fromUTF8 (argv[1])).loadFileAsData (frames) || frames.getSize() == 0)
    {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::string audio (static_cast<const char*> (frames.getData()), frames.getSize());
    tavelin::test::LoopbackServer::Answer answer;
    answer.steps = { { "ICY 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Loop FM\r\nicy-br: 128\r\n\r\n" },
                     { audio, 0, 300 } };
    tavelin::test::LoopbackServer server (tavelin::test::LoopbackServer::always (answer));
    if (! server.isListening())
        return 1;
    std::cout << server.link ("/live") << std::endl;
    for (;;)
        std::this_thread::sleep_for (std::chrono::seconds (1));
}
