#pragma once
// What the station and podcast checks of the main component share: the rig's dialogs answered and logged, and
// sound fixtures for a loopback ICY station.
#include "MainTestRig.h"

#include "Tests/Support/TestSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace tavelin::test::stations
{

/** One ICY title block every `metaint` bytes of audio. */
constexpr int metaint = 16000;

/** Two seconds of a 440 Hz tone as 128 kbit/s MP3, frames only. */
inline std::string toneMp3()
{
    const auto file = fixture ("radio/main_station_tone.mp3",
                               juce::StringArray { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                   "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2",
                                                   "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0",
                                                   "-id3v2_version", "0", "{out}" });
    const auto bytes = readBytes (file);
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

inline std::string icyHeader()
{
    return "ICY 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Stream Name\r\nicy-metaint: " + std::to_string (metaint)
        + "\r\n\r\n";
}

/** An ICY title block naming "artist - title". */
inline std::string titleBlock (const std::string& text)
{
    std::string block = "StreamTitle='" + text + "';";
    block.resize ((block.size() + 15) / 16 * 16, '\0');
    return std::string (1, (char) (block.size() / 16)) + block;
}

/** A second of a quiet tone as a WAV file in `folder`. */
inline juce::File toneWav (const juce::File& folder)
{
    const auto file = folder.getChildFile ("tone.wav");
    const auto made = fixture ("main_station_tone.wav",
                               { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=44100:duration=1", "{out}" });
    made.copyFileTo (file);
    return file;
}

/** What the component asked: the forms with their texts as shown, and the one-button boxes. */
struct DialogLog
{
    struct Form
    {
        juce::String title, message;
        juce::StringArray texts;
    };
    std::vector<Form> forms;
    std::vector<std::pair<juce::String, juce::String>> boxes; ///< title, message
};

/** Forms take the rig's next form answer, two-button boxes its next confirmation, choosers its next files;
    one-button boxes and notes are logged. */
inline void answerDialogs (MainTestRig& rig, DialogLog& log)
{
    rig.playlistActions().formDialog = [&rig, &log] (const juce::String& title, const juce::String& message,
                                                     const std::vector<PlaylistActions::FormField>& fields,
                                                     const juce::String&, PlaylistActions::FormAction action) {
        DialogLog::Form form { title, message, {} };
        for (const auto& field : fields)
            form.texts.add (field.text);
        log.forms.push_back (form);
        const auto answer = rig.answers.fill (title);
        if (! answer.isEmpty())
            action (answer);
    };
    rig.playlistActions().noteDisplay = [&log] (const juce::String& title, const juce::String& text) {
        log.boxes.emplace_back (title, text);
    };
    auto& dialogs = rig.dialogs();
    dialogs.showBox = [&rig, &log] (const juce::MessageBoxOptions& box, std::function<void (int)> result) {
        if (box.getNumButtons() == 2)
            result (rig.answers.confirm (box.getTitle()) ? 1 : 0);
        else
            log.boxes.emplace_back (box.getTitle(), box.getMessage());
    };
    dialogs.showChooser = [&rig] (const Dialogs::Choice& choice,
                                  std::function<void (const juce::Array<juce::File>&)> done) {
        done (rig.answers.choose (choice.title));
    };
}

} // namespace tavelin::test::stations
