#pragma once

#include <functional>

namespace tavelin::platform
{

/** The playback position as the progress of the program's entry in the desktop's launcher (the
    com.canonical.Unity.LauncherEntry "Update" signal): shown while playing or paused, hidden when stopped or
    when the length is unknown until the next playing or paused state, and sent only when its value in
    thousandths changes. `send` gets the progress (0 to 1) and whether it is shown. Message thread. */
class LauncherProgress
{
public:
    explicit LauncherProgress (std::function<void (double progress, bool visible)> send);

    /** state: 0 stopped, 1 paused, 2 playing. */
    void setState (int state);
    void setProgress (double seconds, double lengthSeconds);

    /** Hides a shown bar, as when the controls go away. */
    void hide();

    bool isShown() const noexcept { return shown; }

private:
    std::function<void (double, bool)> send;
    bool active = false; ///< playing or paused with a known length
    bool shown = false;
    int lastProgress = -1;
};

} // namespace tavelin::platform
