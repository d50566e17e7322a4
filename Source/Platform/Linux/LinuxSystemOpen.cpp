#include "Source/Platform/SystemOpen.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace tavelin::platform
{

bool openWithSystem (const juce::String& target)
{
    if (target.isEmpty())
        return false;
    const juce::String program ("xdg-open");
    // "--" is not understood by xdg-open; a target that starts with "-" is made harmless instead
    const auto argument = target.startsWithChar ('-') ? "./" + target : target;
    char* argv[] = { const_cast<char*> (program.toRawUTF8()), const_cast<char*> (argument.toRawUTF8()), nullptr };
    pid_t pid = 0;
    if (::posix_spawnp (&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return false;
    // reap the handler when it ends so that no zombie is left behind
    std::thread ([pid] {
        int status = 0;
        ::waitpid (pid, &status, 0);
    }).detach();
    return true;
}

} // namespace tavelin::platform
