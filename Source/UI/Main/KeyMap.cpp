/*
 * Turns key presses, wheel movement and dropped files into calls to the owner's callbacks, and
 * arrow keys into seeks on the engine. keyPressed is one ordered chain in which the first match
 * returns, so the more specific combinations must stand before the looser ones. Seeking reads the
 * engine's snapshot first and leaves live streams alone. For file drops, isInterestedInFileDrag
 * answers whether a drag is welcome and filesDropped passes the paths on.
 */
#include "KeyMap.h"

#include "Source/Core/Files/LongPath.h"
#include "Source/Core/Library/M3uFile.h"
#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/UI/Theme/Theme.h"

namespace tavelin
{

namespace
{
// Ignores the modifiers, so callers have to check them first.
bool isLetter (const juce::KeyPress& key, juce::juce_wchar upper)
{
    return juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()) == upper;
}

// a letter with Ctrl alone: the framework's comparison (same modifiers, letters without case)
bool isCtrlLetter (const juce::KeyPress& key, char letter)
{
    return key == juce::KeyPress (letter, juce::ModifierKeys::ctrlModifier, 0);
}

// Compares the typed character as well as the key code, so the bracket keys also work on a Russian
// layout, where the ] key types U+044A and the [ key U+0445.
bool isSceneKey (const juce::KeyPress& key, juce::juce_wchar bracket, juce::juce_wchar russianUpper,
                 juce::juce_wchar russianLower)
{
    const auto text = key.getTextCharacter();
    return key.getKeyCode() == (int) bracket || text == bracket || text == russianUpper || text == russianLower;
}
} // namespace

KeyMap::KeyMap (core::PlaybackEngine& engineToUse) : engine (engineToUse)
{
}

bool KeyMap::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    const bool fullScreen = fullScreenNow();

    // Reported on each key press, even for keys that are not used below.
    if (setWakeRequested)
        setWakeRequested (fullScreen);

    // Tab only switches the focus rings on; the key goes on so that focus traversal proceeds
    if (code == juce::KeyPress::tabKey)
    {
        markKeyboardNavigation();
        return false;
    }

    // Has to come before the play/pause test further down, which looks at no modifiers and would
    // take Alt+Space too.
    if (code == juce::KeyPress::spaceKey && mods.isAltDown())
    {
        call (showWindowMenu);
        return true;
    }

    // One press undoes one thing, full screen first. With neither state active the key is passed
    // on.
    if (code == juce::KeyPress::escapeKey)
    {
        if (fullScreen)
        {
            call (leaveFullScreen);
            return true;
        }
        if (isSceneOnOtherDisplay && isSceneOnOtherDisplay())
        {
            call (bringSceneBack);
            return true;
        }
        return false;
    }

    // Shift is still allowed here. Keeping Ctrl out lets Ctrl+F get past the full-screen key to
    // the library search.
    const bool plain = ! mods.isCtrlDown() && ! mods.isAltDown();

    if (plain)
    {
        // Must precede the plain F test, which would match Shift+F as well.
        if (mods.isShiftDown() && isLetter (key, 'F'))
        {
            call (toggleSceneFavourite);
            return true;
        }
        if (isLetter (key, 'F') || code == juce::KeyPress::F11Key)
        {
            if (setFullScreen)
                setFullScreen (! fullScreen);
            return true;
        }

        // Zero means that no scene key was pressed; S goes forward just like the ] key.
        int step = 0;
        if (isSceneKey (key, ']', 0x042A, 0x044A))
            step = 1;
        else if (isSceneKey (key, '[', 0x0425, 0x0445))
            step = -1;
        else if (isLetter (key, 'S'))
            step = 1;
        if (step != 0)
        {
            if (stepScene)
                stepScene (step);
            return true;
        }
    }

    if (isCtrlLetter (key, 'T'))
    {
        // With alwaysOnTop unset the state counts as off, so the key asks to switch it on.
        if (setAlwaysOnTop)
            setAlwaysOnTop (! (alwaysOnTop && alwaysOnTop()));
        return true;
    }

    if (plain)
    {
        if (isLetter (key, 'I'))
        {
            if (fullScreen)
                call (toggleFullScreenTitle);
            else if (setTitleOverScene)
                setTitleOverScene (! (titleOverScene && titleOverScene()));
            return true;
        }
        if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
        {
            if (changeVolume)
                changeVolume (code == juce::KeyPress::upKey ? volumeStep : -volumeStep);
            return true;
        }
    }

    const std::pair<int, platform::MediaCommand> mediaKeys[] = {
        { juce::KeyPress::playKey, platform::MediaCommand::toggle },
        { juce::KeyPress::stopKey, platform::MediaCommand::stop },
        { juce::KeyPress::fastForwardKey, platform::MediaCommand::next },
        { juce::KeyPress::rewindKey, platform::MediaCommand::previous },
    };
    // Acting here as well as through the attached controls would run one press twice, and a
    // doubled toggle cancels itself.
    for (const auto& [mediaKey, command] : mediaKeys)
        if (code == mediaKey)
        {
            // the attached controls deliver the same command themselves
            if (hasMediaControls && hasMediaControls())
                return false;
            if (handleMediaCommand)
                handleMediaCommand (command);
            return true;
        }

    if (code == juce::KeyPress::spaceKey)
    {
        call (togglePlayPause);
        return true;
    }

    // Plain arrows seek by 5 seconds. Ctrl changes the track, even together with Shift or Alt,
    // while Shift or Alt without Ctrl leaves the key unused.
    if (code == juce::KeyPress::rightKey || code == juce::KeyPress::leftKey)
    {
        const bool right = code == juce::KeyPress::rightKey;
        if (! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
        {
            seekBy (right ? seekStepSeconds : -seekStepSeconds);
            return true;
        }
        if (mods.isCtrlDown())
        {
            call (right ? nextTrack : previousTrack);
            return true;
        }
        return false;
    }

    if (isCtrlLetter (key, 'O'))
    {
        if (addWithChooser)
            addWithChooser (false);
        return true;
    }

    if (isCtrlLetter (key, 'E'))
    {
        call (toggleEqualizer);
        return true;
    }

    if (isCtrlLetter (key, 'L') || isCtrlLetter (key, 'F'))
    {
        // The order matters: compact modes are left and the library is shown before the search is
        // focused, since JUCE gives keyboard focus only to a component that is showing.
        call (leaveCompactModes);
        if (showLibrary)
            showLibrary (true);
        if (isCtrlLetter (key, 'F'))
            call (focusLibrarySearch);
        return true;
    }

    if (code == juce::KeyPress::F1Key)
    {
        call (leaveCompactModes);
        call (showHelp);
        return true;
    }

    return false;
}

void KeyMap::seekBy (double seconds)
{
    // a live stream has no position to move; the key is used all the same
    const auto heard = engine.snapshot();
    if (heard.live || engine.currentLiveStream() != nullptr)
        return;
    // Only the lower end is limited here: 3 seconds into a track, the left arrow gives -2 and
    // seeks to 0.
    engine.seek (std::max (0.0, heard.positionSeconds + seconds));
}

void KeyMap::mouseWheelMove (const juce::MouseWheelDetails& wheel)
{
    // A movement of 0.2 gives 0.05, the same as one press of Up; a negative movement lowers the
    // volume.
    if (changeVolume)
        changeVolume (wheelVolumeFactor * wheel.deltaY);
}

// One suitable path is enough to accept the whole drag. Relative paths are skipped because
// juce::File expects absolute ones. Files with the vekpack extension count too.
bool KeyMap::isInterestedInFileDrag (const juce::StringArray& paths)
{
    for (const auto& path : paths)
    {
        if (! juce::File::isAbsolutePath (path))
            continue;
        const juce::File file (path);
        if (core::isExistingFolder (core::withLongPathPrefix (file)) || core::isAudioFile (file)
            || core::isPlaylistFile (file) || file.hasFileExtension ("vekpack"))
            return true;
    }
    return false;
}

void KeyMap::filesDropped (const juce::StringArray& paths)
{
    // A paused track does not count as playing, so dropping files then asks openFiles to start
    // them. Every absolute path is handed over, including kinds that isInterestedInFileDrag would
    // not accept alone.
    const bool playsNow = engine.currentEntry() != 0 && engine.isPlaying();
    juce::Array<juce::File> list;
    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path))
            list.add (juce::File (path));
    if (openFiles)
        openFiles (list, ! playsNow);
}

} // namespace tavelin
