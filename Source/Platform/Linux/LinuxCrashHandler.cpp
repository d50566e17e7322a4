/*
 * Writes a short text report when the process dies of a fatal signal, an uncaught exception or a
 * pure virtual call, then lets the signal's default action end it. installCrashHandler fills the
 * globals while the heap may still be used. At crash time the handlers pass a code and an address
 * to reportOnce, which admits one thread to writeReport, and then call endProcess.
 */
#include "Source/Platform/CrashHandler.h"

#include "Source/Core/Files/DataFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

namespace tavelin::platform
{

namespace
{
// Everything below is prepared at installation: once the process has crashed only async-signal-safe calls
// are made, no heap, no framework strings and no formatted output.
char crashFolderPath[4096];
char reportHeader[256];
long localOffsetSeconds = 0; // the time zone's offset at installation: localtime_r is not signal-safe
std::atomic<bool> crashSeen { false };
bool installed = false;
// Handlers run on this stack, because after a stack overflow the thread's own has no room left for
// them.
alignas (16) char alternateStack[1 << 16];

using Handler = void (*)();
Handler pureCallHandler = nullptr;
Handler invalidParameterHandler = nullptr;

const int crashSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };

/** Appends to a fixed buffer; silently stops when the buffer would overflow. */
struct Text
{
    char* data;
    size_t capacity;
    size_t used = 0;

    void add (const char* s)
    {
        // One byte is kept back for the terminator: a buffer of 8 takes at most 7 characters.
        while (*s != 0 && used + 1 < capacity)
            data[used++] = *s++;
        data[used] = 0;
    }
    void add (char c)
    {
        const char s[2] = { c, 0 };
        add (s);
    }
    // Digits are collected lowest first, padded with zeros and then written backwards: 7 with
    // minDigits 2 is stored as '7', '0' and comes out as "07". A longer number is not cut.
    void addDecimal (unsigned long value, int minDigits)
    {
        char digits[24];
        int n = 0;
        do
        {
            digits[n++] = (char) ('0' + value % 10);
            value /= 10;
        } while (value != 0 && n < 24);
        while (n < minDigits && n < 24)
            digits[n++] = '0';
        while (n > 0)
            add (digits[--n]);
    }
    void addHex (unsigned long value, int minDigits)
    {
        char digits[20];
        int n = 0;
        do
        {
            digits[n++] = "0123456789ABCDEF"[value & 15];
            value >>= 4;
        } while (value != 0 && n < 20);
        while (n < minDigits && n < 20)
            digits[n++] = '0';
        while (n > 0)
            add (digits[--n]);
    }
};

struct CivilTime
{
    int year, month, day, hour, minute, second;
};

// Turns seconds since 1970 into a date and time without the C library. For 0, days becomes 719468,
// era 4, doe 135080, yoe 369, doy 306 and mp 10, which gives 1 January 1970.
CivilTime civilFromSeconds (long long seconds)
{
    // days-from-civil inverse (proleptic Gregorian), pure arithmetic
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division rounds towards zero, so times before 1970 need a step back: -1 becomes 86399
    // seconds of the previous day, 23:59:59.
    if (rest < 0)
    {
        rest += 86400;
        --days;
    }
    // Days now count from 1 March of year 0. With years starting in March, the leap day comes last
    // and does not shift the other months.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March here: 0 is March and 10 is January, which is why January and
    // February add one to the year below.
    const long long mp = (5 * doy + 2) / 153;
    const int day = (int) (doy - (153 * mp + 2) / 5 + 1);
    const int month = (int) (mp < 10 ? mp + 3 : mp - 9);
    const int year = (int) (yoe + era * 400 + (month <= 2 ? 1 : 0));
    return { year, month, day, (int) (rest / 3600), (int) (rest / 60 % 60), (int) (rest % 60) };
}

// Leaves p on the first character that is not a hex digit, so the caller can check the separator
// there. Returns false when there was no digit at all.
bool parseHex (const char*& p, unsigned long& value)
{
    value = 0;
    const char* start = p;
    for (;; ++p)
    {
        const char c = *p;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = (value << 4) | (unsigned long) digit;
    }
    return p != start;
}

/** One line of /proc/self/maps: when it maps `address` from a file, appends "name+0xOFFSET" and returns true. */
bool appendModuleFromMapsLine (const char* line, unsigned long address, Text& out)
{
    const char* p = line;
    unsigned long start = 0, end = 0, offset = 0;
    if (! parseHex (p, start) || *p++ != '-' || ! parseHex (p, end))
        return false;
    // The end of a mapping is exclusive: an address equal to it belongs to the next mapping, if
    // any.
    if (address < start || address >= end)
        return false;
    for (int field = 0; field < 2; ++field) // skip the blank and the permissions
    {
        while (*p == ' ')
            ++p;
        while (*p != ' ' && *p != 0)
            ++p;
    }
    while (*p == ' ')
        ++p;
    if (! parseHex (p, offset))
        return false;
    for (int field = 0; field < 2; ++field) // device and inode
    {
        while (*p == ' ')
            ++p;
        while (*p != ' ' && *p != 0)
            ++p;
    }
    while (*p == ' ')
        ++p;
    if (*p != '/')
        return false; // anonymous memory, the stack, the heap: no module
    const char* name = p;
    for (const char* q = p; *q != 0; ++q)
        if (*q == '/')
            name = q + 1;
    char clean[261];
    size_t n = 0;
    // Each byte outside ASCII becomes its own '?', so a two-byte UTF-8 character yields two. Names
    // are cut at 260 bytes.
    for (const char* q = name; *q != 0 && n < 260; ++q)
        clean[n++] = (static_cast<unsigned char> (*q) > 127) ? '?' : *q;
    clean[n] = 0;
    out.add (clean);
    out.add ("+0x");
    // The result is an offset in the file, which does not depend on where the module was loaded.
    // Address 0x7500 in a mapping that starts at 0x7000 with file offset 0x1000 gives 0x7500 -
    // 0x6000 = 0x1500.
    out.addHex (address - (start - offset), 1);
    return true;
}

void appendModuleText (unsigned long address, Text& out)
{
    // Address 0 means that no address is known; the map is not opened and the text becomes
    // "unknown".
    const int fd = address != 0 ? ::open ("/proc/self/maps", O_RDONLY | O_CLOEXEC) : -1;
    bool found = false;
    if (fd >= 0)
    {
        char chunk[4096];
        char line[1024];
        // Kept across reads, since a line may begin in one chunk and end in the next. Characters
        // beyond 1023 in a line are dropped, which costs only the tail of a long path.
        size_t lineLength = 0;
        for (;;)
        {
            const auto n = ::read (fd, chunk, sizeof (chunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n && ! found; ++i)
            {
                if (chunk[i] == '\n')
                {
                    line[lineLength] = 0;
                    found = appendModuleFromMapsLine (line, address, out);
                    lineLength = 0;
                }
                else if (lineLength + 1 < sizeof (line))
                    line[lineLength++] = chunk[i];
            }
            if (found)
                break;
        }
        ::close (fd);
    }
    if (! found)
        out.add ("unknown");
}

// Carries on after an interrupted or partial write, and gives up silently on any other error, as
// nothing more can be done at that point.
void writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= (size_t) n;
    }
}

void writeReport (unsigned code, unsigned long address)
{
    timespec now {};
    ::clock_gettime (CLOCK_REALTIME, &now);
    const auto t = civilFromSeconds ((long long) now.tv_sec + localOffsetSeconds);

    char path[4096 + 64];
    // The folder already ends in a slash, so a crash on 5 March 2024 at 07:08:09 adds
    // "TAVELIN-20240305-070809.txt". crashReportStem builds the same stem; keep the two in step.
    Text name { path, sizeof (path) };
    name.add (crashFolderPath);
    name.add ("TAVELIN-");
    name.addDecimal ((unsigned long) t.year, 4);
    name.addDecimal ((unsigned long) t.month, 2);
    name.addDecimal ((unsigned long) t.day, 2);
    name.add ('-');
    name.addDecimal ((unsigned long) t.hour, 2);
    name.addDecimal ((unsigned long) t.minute, 2);
    name.addDecimal ((unsigned long) t.second, 2);
    name.add (".txt");

    ::mkdir (crashFolderPath, 0700); // it may have been removed since start-up

    char buffer[1024];
    Text text { buffer, sizeof (buffer) };
    text.add (reportHeader);
    text.add ("Time: ");
    text.addDecimal ((unsigned long) t.year, 4);
    text.add ('-');
    text.addDecimal ((unsigned long) t.month, 2);
    text.add ('-');
    text.addDecimal ((unsigned long) t.day, 2);
    text.add (' ');
    text.addDecimal ((unsigned long) t.hour, 2);
    text.add (':');
    text.addDecimal ((unsigned long) t.minute, 2);
    text.add (':');
    text.addDecimal ((unsigned long) t.second, 2);
    text.add (" (local time)\r\n");
    text.add ("Exception: 0x");
    text.addHex (code, 8);
    // exceptionName returns an empty string for a code it does not know, and the brackets are then
    // left out.
    if (const char* known = exceptionName (code); *known != 0)
    {
        text.add (" (");
        text.add (known);
        text.add (")");
    }
    text.add ("\r\nModule: ");
    appendModuleText (address, text);
    text.add ("\r\n");

    // The text is complete before the file is opened, so a failure while looking up the module
    // leaves no empty report behind.
    const int fd = ::open (path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        writeAll (fd, buffer, text.used);
        ::close (fd);
    }
}

[[noreturn]] void endProcess (int signal)
{
    // the default action of the signal ends the process the way the system reports crashes
    struct sigaction action
    {};
    // The default must be back before the raise, or onSignal would run again and sit out the wait
    // in reportOnce.
    action.sa_handler = SIG_DFL;
    ::sigemptyset (&action.sa_mask);
    ::sigaction (signal, &action, nullptr);
    // A signal is blocked while its own handler runs; without unblocking, the raise below would
    // stay pending and the exit code would replace the signal as the cause of death.
    sigset_t unblock;
    ::sigemptyset (&unblock);
    ::sigaddset (&unblock, signal);
    ::sigprocmask (SIG_UNBLOCK, &unblock, nullptr);
    ::raise (signal);
    ::_exit (128 + signal);
}

/** Admits exactly one crashing thread; the others wait so that the first can finish its report. */
void reportOnce (unsigned code, unsigned long address)
{
    if (crashSeen.exchange (true))
    {
        // nanosleep writes the remaining time back into wait, so an interrupted sleep continues
        // instead of starting over at 15 seconds.
        timespec wait { 15, 0 };
        while (::nanosleep (&wait, &wait) != 0 && errno == EINTR)
        {}
        // The callers go on to endProcess, so a first thread that hangs in its report cannot hold
        // up a waiting one for good.
        return;
    }
    writeReport (code, address);
}

unsigned codeForSignal (int signal, const siginfo_t* info)
{
    switch (signal)
    {
        case SIGSEGV: return accessViolationCode;
        case SIGBUS: return inPageErrorCode;
        case SIGILL: return illegalInstructionCode;
        case SIGFPE: return info != nullptr && info->si_code == FPE_INTDIV ? integerDivideCode : 0xC0000090u;
        default: return terminateCode;
    }
}

void onSignal (int signal, siginfo_t* info, void* context)
{
    // The address is the instruction that was interrupted, not the memory it touched. On other
    // processors it stays 0 and the module is reported as unknown.
    unsigned long address = 0;
#if defined(__x86_64__)
    if (context != nullptr)
        address = (unsigned long) static_cast<ucontext_t*> (context)->uc_mcontext.gregs[REG_RIP];
#elif defined(__aarch64__)
    if (context != nullptr)
        address = (unsigned long) static_cast<ucontext_t*> (context)->uc_mcontext.pc;
#endif
    reportOnce (codeForSignal (signal, info), address);
    endProcess (signal);
}

[[noreturn]] void onPureCall()
{
    reportOnce (pureCallCode, (unsigned long) __builtin_return_address (0));
    endProcess (SIGABRT);
}

[[noreturn]] void onInvalidParameter()
{
    reportOnce (invalidParameterCode, (unsigned long) __builtin_return_address (0));
    endProcess (SIGABRT);
}

[[noreturn]] void onTerminate()
{
    // an exception that nothing caught is reported as such; a plain terminate or abort as the latter
    const unsigned code = std::current_exception() != nullptr ? cppExceptionCode : terminateCode;
    reportOnce (code, (unsigned long) __builtin_return_address (0));
    endProcess (SIGABRT);
}

bool isVersionCharacter (juce::juce_wchar c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-'
        || c == '+' || c == ' ';
}
} // namespace

const char* exceptionName (unsigned code)
{
    switch (code)
    {
        case accessViolationCode: return "access violation";
        case inPageErrorCode: return "in-page error";
        case illegalInstructionCode: return "illegal instruction";
        case integerDivideCode: return "integer division by zero";
        case stackOverflowCode: return "stack overflow";
        case pureCallCode: return "pure virtual call";
        case invalidParameterCode: return "invalid parameter in the C runtime";
        case terminateCode: return "terminate or abort";
        case cppExceptionCode: return "C++ exception";
        default: return "";
    }
}

// Drops everything but the admitted characters, so a line break in the version cannot add a line
// to the report header: "1.2 (beta)" becomes "1.2 beta". The result is at most 40 characters long.
juce::String crashVersionText (const juce::String& version)
{
    juce::String kept;
    for (auto p = version.getCharPointer(); ! p.isEmpty(); ++p)
        if (isVersionCharacter (*p))
            kept += *p;
    return kept.substring (0, 40);
}

juce::String crashReportStem (int year, int month, int day, int hour, int minute, int second)
{
    char buffer[64];
    Text text { buffer, sizeof (buffer) };
    text.add ("TAVELIN-");
    text.addDecimal ((unsigned long) year, 4);
    text.addDecimal ((unsigned long) month, 2);
    text.addDecimal ((unsigned long) day, 2);
    text.add ('-');
    text.addDecimal ((unsigned long) hour, 2);
    text.addDecimal ((unsigned long) minute, 2);
    text.addDecimal ((unsigned long) second, 2);
    return juce::String (buffer);
}

void installCrashHandler (const juce::String& folder, const juce::String& version)
{
    // A second call changes nothing, even with another folder or version.
    if (installed)
        return;
    const juce::File dir (folder);
    // the first start makes the data folders here, before anything is saved: private from the start (a folder
    // that exists already, such as a drill's, keeps its mode)
    if (! dir.isDirectory())
        core::ensurePrivateFolder (dir);
    const auto withSeparator = dir.getFullPathName() + "/";
    // Checks characters and UTF-8 bytes separately, as they differ for names outside ASCII; a path
    // cut short would name another folder. Returning here leaves installed false, so a later call
    // may still succeed.
    if (withSeparator.length() >= 984 || withSeparator.getNumBytesAsUTF8() >= sizeof (crashFolderPath))
        return;
    withSeparator.copyToUTF8 (crashFolderPath, sizeof (crashFolderPath));

    juce::String system ("Linux");
    utsname names {};
    if (::uname (&names) == 0)
        system << " " << juce::String (names.release);
    const auto header =
        "TAVELIN crash report\r\nVersion: " + crashVersionText (version) + "\r\nSystem: " + system + " (64-bit)\r\n";
    // Copied into a plain array now, because a juce::String must not be built or read once the
    // process has crashed.
    header.copyToUTF8 (reportHeader, sizeof (reportHeader));

    const time_t now = ::time (nullptr);
    tm local {};
    if (::localtime_r (&now, &local) != nullptr)
        localOffsetSeconds = local.tm_gmtoff;

    // An alternate stack belongs to the thread that registers it, here the one that installs the
    // handler.
    stack_t stack {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof (alternateStack);
    ::sigaltstack (&stack, nullptr);

    struct sigaction action
    {};
    action.sa_sigaction = onSignal;
    // SA_SIGINFO delivers the info and context that onSignal reads; SA_ONSTACK makes it run on the
    // stack registered above.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset (&action.sa_mask);
    for (int s : crashSignals)
        ::sigaction (s, &action, nullptr);

    pureCallHandler = [] { onPureCall(); };
    invalidParameterHandler = [] { onInvalidParameter(); };
    std::set_terminate (onTerminate);
    installed = true;
}

// Crashes on purpose: kind 1 as a pure virtual call, kind 2 as an invalid parameter, any other
// value by writing through a null pointer. Before installation both handlers are null, so kinds 1
// and 2 end in that write too. The sanitizers are kept out so that they do not step in ahead of
// the handler.
__attribute__ ((no_sanitize ("address", "undefined"))) void provokeCrash (int kind)
{
    if (kind == 1 && pureCallHandler != nullptr)
        pureCallHandler();
    if (kind == 2 && invalidParameterHandler != nullptr)
        invalidParameterHandler();
    // Both the pointer and its target are volatile, so the compiler can neither foresee the null
    // nor drop the write.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 0;
    // Reached only if the write did not end the process; it must still not return, since
    // __cxa_pure_virtual has nothing to return to.
    reportOnce (terminateCode, 0);
    endProcess (SIGABRT);
}

} // namespace tavelin::platform

// A pure virtual call reaches the runtime through this hook; the program reports it as its own kind of crash.
extern "C" void __cxa_pure_virtual()
{
    tavelin::platform::provokeCrash (1);
}
