#include "TavelinApplication.h"

#include "Source/Core/Files/LongPath.h"
#include "Source/Core/Runtime/CrashReports.h"
#include "Source/Core/Runtime/Runtime.h"
#include "Source/Platform/CrashHandler.h"
#include "Source/Platform/NetworkPaths.h"
#include "Source/Platform/ThreadPriority.h"
#include "Source/UI/Main/MainComponent.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <cstdio>
#include <string>

namespace tavelin
{

namespace
{
constexpr uint32_t batchWindowMs = 1000;
constexpr int batchDelayMs = 350;
constexpr int handOverTimeoutMs = 1500;
} // namespace

TavelinApplication::~TavelinApplication() = default;

const juce::String TavelinApplication::getApplicationName()
{
    return "TAVELIN";
}

const juce::String TavelinApplication::getApplicationVersion()
{
    return versionText;
}

bool TavelinApplication::allowsSecondInstance (const juce::String& parameters)
{
    // a whole word only: a file named "mix--crash-test.mp3" goes to the running instance like any other
    return commandLineTokens (parameters).contains ("--crash-test", false);
}

bool TavelinApplication::moreThanOneInstanceAllowed()
{
    const auto parameters = getCommandLineParameters();
    if (allowsSecondInstance (parameters))
        return true;

    // The framework's lock on Linux is one file for every user of the machine, and its hand-over of the
    // command line does nothing there. The per-user instance lock decides instead: a later start sends its
    // command line to the running instance here and ends in initialise.
    if (singleInstance == nullptr)
    {
        singleInstance = platform::createSingleInstance ("TAVELIN");
        if (singleInstance->isPrimary())
            singleInstance->onCommandLine = [this] (const juce::String& line) { anotherInstanceStarted (line); };
        else
            handedOver = singleInstance->sendCommandLine (parameters, handOverTimeoutMs);
    }
    return true;
}

juce::StringArray TavelinApplication::commandLineTokens (const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \n\r\t", "\"");
    tokens.removeEmptyStrings (false);
    return tokens;
}

bool TavelinApplication::isAbsolutePathText (const juce::String& text)
{
    if (text.startsWithChar ('/') || text.startsWithChar ('\\'))
        return true;
    return text.length() >= 2 && juce::CharacterFunctions::isLetter (text[0]) && text[1] == ':'
        && (text.length() == 2 || text[2] == '\\' || text[2] == '/');
}

juce::String TavelinApplication::pathOfFileLink (const juce::String& text)
{
    if (! text.startsWithIgnoreCase ("file:"))
        return {};
    auto rest = text.substring (5);
    if (rest.startsWith ("//"))
    {
        rest = rest.substring (2);
        const int slash = rest.indexOfChar ('/');
        const auto host = slash < 0 ? rest : rest.substring (0, slash);
        if (host.isNotEmpty() && ! host.equalsIgnoreCase ("localhost"))
            return {};
        rest = slash < 0 ? juce::String() : rest.substring (slash);
    }
    // a query or fragment is no part of the path (a file name's own "?" and "#" come escaped)
    rest = rest.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    if (! rest.startsWithChar ('/'))
        return {};

    // the escapes are bytes of UTF-8; "+" stays a plus sign
    const std::string raw (rest.toRawUTF8());
    const auto hex = [&raw] (size_t i) {
        return i < raw.size() ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (uint8_t) raw[i]) : -1;
    };
    juce::MemoryOutputStream bytes;
    for (size_t i = 0; i < raw.size(); ++i)
    {
        if (raw[i] == '%' && hex (i + 1) >= 0 && hex (i + 2) >= 0)
        {
            const auto byte = (char) ((hex (i + 1) << 4) | hex (i + 2));
            if (byte == 0)
                return {}; // no path holds a zero byte
            bytes.writeByte (byte);
            i += 2;
        }
        else
            bytes.writeByte (raw[i]);
    }
    return juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getDataSize());
}

bool TavelinApplication::hasWallpaperOption (const juce::String& commandLine)
{
    return commandLineTokens (commandLine).contains ("--wallpaper", false);
}

juce::String TavelinApplication::withWallpaperOption (const juce::String& commandLine)
{
    return commandLine + " --wallpaper";
}

void TavelinApplication::initialise (const juce::String& commandLine)
{
    core::applyStartupLocale();

    const auto tokens = commandLineTokens (commandLine);
    if (const int drill = tokens.indexOf ("--crash-test", false); drill >= 0)
    {
        const auto folderText = tokens[drill + 1].unquoted();
        const auto kind = tokens[drill + 2];
        const auto folder = isAbsolutePathText (folderText) ? juce::File (folderText) : core::crash::crashFolder();
        platform::installCrashHandler (folder.getFullPathName(), getApplicationVersion());
        platform::provokeCrash (kind == "purecall" ? 1 : kind == "invalid" ? 2 : 0);
    }

    if (singleInstance != nullptr && ! singleInstance->isPrimary())
    {
        // another instance holds the lock; ending with 0 would tell the shell the files were opened
        if (! handedOver)
        {
            std::fprintf (stderr, "TAVELIN: another instance holds the instance lock but did not take this "
                                  "command line; nothing was opened\n");
            std::fflush (stderr);
            setApplicationReturnValue (1);
        }
        quit();
        return;
    }

    platform::installCrashHandler (core::crash::crashFolder().getFullPathName(), versionText);
    platform::installNetworkPathHook();
    platform::installCloudFileHook();
    platform::installThreadPriorityHook();

    mainWindow = std::make_unique<MainWindow> ("TAVELIN");

    // a batch opens with play: the first new entry starts
    fileBatch.onFiles = [this] (const juce::Array<juce::File>& files) {
        if (mainWindow != nullptr)
            if (auto* main = mainWindow->mainComponent())
                main->openFiles (files, true);
    };

    handleCommandLineFiles (commandLine);
    if (auto* main = mainWindow->mainComponent())
    {
        if (hasWallpaperOption (commandLine))
            main->startWallpaper();
        main->checkForUpdatesAtStart();
    }
}

void TavelinApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    handleCommandLineFiles (commandLine);
    if (mainWindow == nullptr)
        return;
    if (! hasWallpaperOption (commandLine))
        mainWindow->bringToFront();
    else if (auto* main = mainWindow->mainComponent())
        main->startWallpaper();
}

void TavelinApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        if (auto* main = mainWindow->mainComponent())
            main->saveAll();
    quit();
}

void TavelinApplication::shutdown()
{
    mainWindow.reset();
    singleInstance.reset();
    // the typefaces go while the framework still runs, not from a handler at process exit
    releaseThemeTypefaces();
}

void TavelinApplication::handleCommandLineFiles (const juce::String& commandLine)
{
    juce::Array<juce::File> named;
    for (const auto& token : commandLineTokens (commandLine))
    {
        auto text = token.unquoted();
        if (const auto linked = pathOfFileLink (text); linked.isNotEmpty())
            text = linked;
        if (! isAbsolutePathText (text))
            continue;
        const juce::File file (text);
        if (core::isExistingFile (file) || core::isExistingFolder (file))
            named.add (file);
    }
    if (named.isEmpty())
        return;

    fileBatch.files.addArray (named);
    ++fileBatch.commandLines;
    const auto now = juce::Time::getMillisecondCounter();
    if (! fileBatch.isTimerRunning())
        fileBatch.startedMs = now;
    // within the first second each start restarts the short wait, so one batch is delivered at most 1350 ms on
    if (now - fileBatch.startedMs < batchWindowMs)
        fileBatch.startTimer (batchDelayMs);
}

void TavelinApplication::FileBatch::timerCallback()
{
    stopTimer();
    auto delivered = std::move (files);
    files = {};
    if (commandLines > 1)
        std::sort (delivered.begin(), delivered.end(), [] (const juce::File& a, const juce::File& b) {
            return a.getFullPathName().compareNatural (b.getFullPathName(), false) < 0;
        });
    commandLines = 0;
    if (onFiles)
        onFiles (delivered);
}

} // namespace tavelin
