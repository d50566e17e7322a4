#include "Source/Platform/ThreadPriority.h"

#include "Source/Core/Playback/ThreadPriority.h"

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sched.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tavelin::platform
{
namespace
{
// the round-robin priority PulseAudio asks for its own threads; RealtimeKit grants up to 20 by default
constexpr int audioPriority = 5;
// well above the normal 0, within what RealtimeKit grants (down to -15 by default)
constexpr int decoderNice = -10;
// RealtimeKit serves only processes whose real-time threads cannot hold a processor for longer than this
constexpr rlim_t realtimeSliceMicroseconds = 200000;

pid_t kernelThreadId()
{
    return (pid_t) ::syscall (SYS_gettid);
}

bool askRealtimeKit (bool realtime, pid_t thread)
{
    try
    {
        if (realtime)
        {
            rlimit limit {};
            if (::getrlimit (RLIMIT_RTTIME, &limit) == 0 && (limit.rlim_max == RLIM_INFINITY
                                                              || limit.rlim_max > realtimeSliceMicroseconds))
            {
                limit.rlim_cur = limit.rlim_max = realtimeSliceMicroseconds;
                ::setrlimit (RLIMIT_RTTIME, &limit);
            }
        }
        auto bus = sdbus::createSystemBusConnection();
        auto kit = sdbus::createProxy (*bus, "org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1");
        auto call = kit->createMethodCall ("org.freedesktop.RealtimeKit1",
                                           realtime ? "MakeThreadRealtime" : "MakeThreadHighPriority");
        call << (uint64_t) thread;
        if (realtime)
            call << (uint32_t) audioPriority;
        else
            call << (int32_t) decoderNice;
        kit->callMethod (call, std::chrono::milliseconds (500));
        return true;
    }
    catch (const sdbus::Error&)
    {
        return false;
    }
}

bool makeRealtime (pid_t thread)
{
    sched_param param {};
    param.sched_priority = audioPriority;
    return ::sched_setscheduler (thread, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0 || askRealtimeKit (true, thread);
}

/** The threads of this process whose name is `name` (the kernel's 15-byte form). */
std::vector<pid_t> threadsNamed (const char* name)
{
    std::vector<pid_t> found;
    if (DIR* tasks = ::opendir ("/proc/self/task"))
    {
        while (const dirent* entry = ::readdir (tasks))
        {
            const auto id = (pid_t) std::atoi (entry->d_name);
            if (id <= 0)
                continue;
            std::ifstream comm (std::string ("/proc/self/task/") + entry->d_name + "/comm");
            std::string line;
            if (std::getline (comm, line) && line == name)
                found.push_back (id);
        }
        ::closedir (tasks);
    }
    return found;
}

/** Makes the requests that must not wait on the audio thread: RealtimeKit's over the system bus, and the sound
    server client's own loop thread ("threaded-ml" of libpulse, under ALSA's PulseAudio plug-in), which wakes the
    device thread when the server wants data and so has to keep up with it. */
class RealtimeKitHelper
{
public:
    RealtimeKitHelper()
    {
        ::sem_init (&wake, 0, 0);
        worker = std::thread ([this] { run(); });
    }

    ~RealtimeKitHelper()
    {
        quit = true;
        ::sem_post (&wake);
        worker.join();
        ::sem_destroy (&wake);
    }

    /** Audio thread: hands its id over (0: it runs in real time already) without waiting. */
    void request (pid_t thread) noexcept
    {
        pending = thread;
        ::sem_post (&wake);
    }

private:
    void run()
    {
        for (;;)
        {
            while (::sem_wait (&wake) != 0)
            {
            }
            if (quit)
                return;
            if (const pid_t thread = pending.exchange (0); thread != 0)
                askRealtimeKit (true, thread);
            for (const pid_t loop : threadsNamed ("threaded-ml"))
                makeRealtime (loop);
        }
    }

    sem_t wake {};
    std::atomic<pid_t> pending { 0 };
    std::atomic<bool> quit { false };
    std::thread worker;
};

RealtimeKitHelper& realtimeKitHelper()
{
    static RealtimeKitHelper helper;
    return helper;
}

void takeRole (core::ThreadRole role)
{
    if (role == core::ThreadRole::audio)
    {
        // one system call on the audio thread; children it might start do not inherit the scheduling
        sched_param param {};
        param.sched_priority = audioPriority;
        const bool granted = ::sched_setscheduler (0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
        realtimeKitHelper().request (granted ? 0 : kernelThreadId());
        return;
    }
    const pid_t self = kernelThreadId();
    if (::setpriority (PRIO_PROCESS, (id_t) self, decoderNice) != 0)
        askRealtimeKit (false, self);
}
} // namespace

void installThreadPriorityHook()
{
    realtimeKitHelper();
    core::threadRoleHook = takeRole;
}

} // namespace tavelin::platform
