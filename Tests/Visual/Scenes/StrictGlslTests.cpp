// Every program the engine makes, through a stricter compiler than Mesa's: glslangValidator (Khronos' reference
// front end) on desktop 3.3 core and on OpenGL ES 3.0, which the engine also runs on. What Mesa lets pass, another
// driver may refuse, and the scene would not start there.

#include "EngineProgramTexts.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <map>
#include <string>

namespace vek::visual::v1::test
{
namespace
{
struct Written
{
    const EngineProgram* program;
    const char* api;
    const char* stage;
};

TEST (StrictGlsl, EveryProgramCompilesOnDesktopAndEs)
{
    const auto validator = juce::File ("/usr/bin/glslangValidator");
    ASSERT_TRUE (validator.existsAsFile()) << "glslangValidator (Debian's glslang-tools) is not installed";

    const auto programs = everyEngineProgram();
    ASSERT_FALSE (programs.empty());

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("glsl", "");
    ASSERT_TRUE (folder.createDirectory());
    juce::StringArray command { validator.getFullPathName() };
    std::map<std::string, Written> files;
    for (size_t i = 0; i < programs.size(); ++i)
        for (const bool isEs : { false, true })
            for (int stage = 0; stage <= 1; ++stage)
            {
                const auto file = folder.getChildFile (juce::String ("p") + juce::String ((int) i) + (isEs ? "_es" : "_gl")
                                                       + (stage == 0 ? ".vert" : ".frag"));
                ASSERT_TRUE (file.replaceWithText (assembledStage (programs[i], stage, isEs), false, false, nullptr));
                command.add (file.getFullPathName());
                files[file.getFullPathName().toStdString()] = { &programs[i], isEs ? "300 es" : "330 core",
                                                                stage == 0 ? "vertex" : "fragment" };
            }

    // one run over every file: it names each file, then that file's messages
    juce::ChildProcess run;
    ASSERT_TRUE (run.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = run.readAllProcessOutput();
    ASSERT_TRUE (run.waitForProcessToFinish (60000));
    const auto exitCode = run.getExitCode();
    folder.deleteRecursively();

    std::map<std::string, juce::String> failures;
    std::string current;
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        const auto trimmed = line.trim().toStdString();
        if (files.count (trimmed) != 0)
            current = trimmed;
        else if (! current.empty() && line.isNotEmpty())
            failures[current] << "\n    " << line;
    }
    for (const auto& [path, messages] : failures)
    {
        const auto& w = files.at (path);
        ADD_FAILURE() << w.program->owner << " " << w.program->name << ", " << w.stage << " stage on " << w.api << ":"
                      << messages;
    }
    EXPECT_EQ (exitCode, failures.empty() ? 0u : exitCode) << output;
    RecordProperty ("programs", (int) programs.size());
}
} // namespace
} // namespace vek::visual::v1::test
