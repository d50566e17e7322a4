#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::platform
{

/** Exception codes that the program's own failure paths report, beside the system's codes. */
constexpr unsigned pureCallCode = 0xE0000001u;
constexpr unsigned invalidParameterCode = 0xE0000002u;
constexpr unsigned terminateCode = 0xE0000003u;
constexpr unsigned accessViolationCode = 0xC0000005u;
constexpr unsigned inPageErrorCode = 0xC0000006u;
constexpr unsigned illegalInstructionCode = 0xC000001Du;
constexpr unsigned integerDivideCode = 0xC0000094u;
constexpr unsigned stackOverflowCode = 0xC00000FDu;
constexpr unsigned cppExceptionCode = 0xE06D7363u;

/** Installs the crash handler once, before any window exists: after a crash `folder` holds
    "TAVELIN-YYYYMMDD-HHMMSS.txt" with the report header, the time, the exception and the faulting module.
    Everything the handler needs is prepared here, because inside a crashed process it may only use
    async-signal-safe calls. Nothing is installed when the folder path is 984 characters or longer. */
void installCrashHandler (const juce::String& folder, const juce::String& version);

/** The crash drill: 1 runs the pure-call handler, 2 the invalid-parameter handler; every kind then writes to
    address 0 and finally reports "terminate or abort". Never returns. */
[[noreturn]] void provokeCrash (int kind);

/** The name of an exception code ("access violation", ...), or an empty text for a code without one. */
const char* exceptionName (unsigned code);

/** The report's version text: letters, digits, ".", "-", "+" and blanks only, at most 40 characters. */
juce::String crashVersionText (const juce::String& version);

/** The report's file stem for a local time: "TAVELIN-YYYYMMDD-HHMMSS". */
juce::String crashReportStem (int year, int month, int day, int hour, int minute, int second);

} // namespace tavelin::platform
