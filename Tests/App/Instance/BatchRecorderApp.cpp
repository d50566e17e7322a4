#include "Source/App/TavelinApplication.h"

namespace
{
class BatchRecorderApp final : public tavelin::TavelinApplication
{
public:
    void initialise (const juce::String& commandLine) override
    {
        tavelin::TavelinApplication::initialise (commandLine);
        if (mainWindow == nullptr)
            return; // a later start that handed its command line over
        const juce::File log (juce::SystemStats::getEnvironmentVariable ("TAVELIN_TEST_BATCH_LOG", {}));
        fileBatch.onFiles = [log] (const juce::Array<juce::File>& files) {
            juce::String line;
            for (const auto& f : files)
                line << f.getFileName() << " ";
            log.appendText (juce::String (juce::Time::currentTimeMillis()) + " " + line.trimEnd() + "\n", false, false,
                            "\n");
        };
        // ready once the start-up work queued behind the window (first paints, the first ticks) is done: a
        // sanitizer build on a loaded machine takes seconds for it, and a hand-over waits behind it
        juce::Timer::callAfterDelay (500, [log] {
            juce::MessageManager::callAsync ([log] { log.appendText ("ready\n", false, false, "\n"); });
        });
    }

    void anotherInstanceStarted (const juce::String& commandLine) override
    {
        const juce::File log (juce::SystemStats::getEnvironmentVariable ("TAVELIN_TEST_BATCH_LOG", {}));
        log.appendText ("start " + juce::String (juce::Time::getMillisecondCounter()) + "\n", false, false, "\n");
        tavelin::TavelinApplication::anotherInstanceStarted (commandLine);
    }
};
} // namespace

START_JUCE_APPLICATION (BatchRecorderApp)
