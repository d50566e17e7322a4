#pragma once

#include "MainWindow.h"

#include "Source/Core/Runtime/VersionText.h"
#include "Source/Platform/SingleInstance.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tavelin
{

/** The program's application object: single-instance policy, crash handler and platform hooks, the main
    window, the file batch of command-line files and the quit order. Message thread only. */
class TavelinApplication : public juce::JUCEApplication // which is also the command target
{
public:
    /** Gathers the files that several starts name within a second into one delivery. */
    struct FileBatch : public juce::Timer
    {
        ~FileBatch() override = default;
        void timerCallback() override;

        std::function<void (const juce::Array<juce::File>&)> onFiles;
        juce::Array<juce::File> files;
        int32_t commandLines = 0;
        uint32_t startedMs = 0;
    };

    TavelinApplication() = default;
    ~TavelinApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    void handleCommandLineFiles (const juce::String& commandLine);

    /** Only a crash drill (the whole token "--crash-test" among the parameters) may run beside the running
        instance. */
    static bool allowsSecondInstance (const juce::String& parameters);

    static bool hasWallpaperOption (const juce::String& commandLine);
    static juce::String withWallpaperOption (const juce::String& commandLine);

    /** The command line's tokens: blanks, tabs and line ends break, double quotes group (and stay). */
    static juce::StringArray commandLineTokens (const juce::String& commandLine);

    /** A token that names a path from the root: "/...", "\\..." or a drive letter and a colon. */
    static bool isAbsolutePathText (const juce::String& text);

    /** The path a "file://" link names, its %-escapes decoded (the desktop entry's %U hands files over so); empty
        for any other text, a link to another host, or one whose path does not start at the root. */
    static juce::String pathOfFileLink (const juce::String& text);

    FileBatch fileBatch;
    std::unique_ptr<MainWindow> mainWindow;

    static constexpr const char* versionText = core::programVersion;

private:
    std::unique_ptr<platform::SingleInstance> singleInstance;
    bool handedOver = false; ///< a later start's command line reached the running instance
};

} // namespace tavelin
