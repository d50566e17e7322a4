#include "Source/Core/Settings/AppSettings.h"
#include "Source/UI/Scenes/ProjectMLibrary.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using tavelin::ProjectMLibrary;

juce::File standIn (const char* variant)
{
    return juce::File (TAVELIN_STANDIN_DIR).getChildFile (variant);
}

// The module handle and three of the function pointers are sampled here for the whole table, after
// an unload as well as after a failed load.
void expectAllNull (const ProjectMLibrary& lib)
{
    EXPECT_EQ (lib.module, nullptr);
    EXPECT_EQ (lib.projectm_create, nullptr);
    EXPECT_EQ (lib.projectm_set_preset_switch_failed_event_callback, nullptr);
    EXPECT_EQ (lib.projectm_get_version_components, nullptr);
}

TEST (ProjectMLibrary, LoadsTheStandInAndUnloads)
{
    ProjectMLibrary lib;
    ASSERT_TRUE (lib.loadProjectM (standIn ("full"))) << lib.lastError;
    EXPECT_TRUE (lib.isLoaded());
    EXPECT_TRUE (lib.lastError.isEmpty());
    EXPECT_EQ (lib.libraryPath, standIn ("full").getChildFile ("libprojectM-4.so"));
    EXPECT_NE (lib.projectm_get_version_components, nullptr);
    EXPECT_TRUE (lib.loadProjectM (juce::File ("/nowhere"))); // already loaded
    lib.unloadProjectM();
    EXPECT_FALSE (lib.isLoaded());
    expectAllNull (lib);
    // The path outlives the unload. It still names the first folder, so the call with /nowhere did
    // not overwrite it.
    EXPECT_EQ (lib.libraryPath, standIn ("full").getChildFile ("libprojectM-4.so"));
}

TEST (ProjectMLibrary, FailuresNameTheirCause)
{
    const auto notALibrary = tavelin::test::makeTempFolder ("notlib");
    notALibrary.getChildFile ("libprojectM-4.so").replaceWithText ("not an ELF file");
    const auto empty = tavelin::test::makeTempFolder ("empty");

    // The beginning and the end are compared apart because the text inside the brackets of the
    // last row is not fixed by this test.
    struct Case
    {
        juce::File folder;
        juce::String startsWith;
        juce::String endsWith;
    } cases[] = {
        { standIn ("missing_two"),
          "libprojectM-4.so is not a compatible projectM 4 library (missing projectm_set_fps, "
          "projectm_set_beat_sensitivity)",
          ")" },
        { empty, "libprojectM-4.so is not in " + empty.getFullPathName(), empty.getFullPathName() },
        { notALibrary, "libprojectM-4.so could not be loaded (", ")" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder.getFullPathName());
        ProjectMLibrary lib;
        EXPECT_FALSE (lib.loadProjectM (c.folder));
        EXPECT_TRUE (lib.lastError.startsWith (c.startsWith)) << lib.lastError;
        EXPECT_TRUE (lib.lastError.endsWith (c.endsWith)) << lib.lastError;
        EXPECT_EQ (lib.libraryPath, c.folder.getChildFile ("libprojectM-4.so"));
        expectAllNull (lib);
    }
    // Empty brackets would pass both checks above, so the message must also be longer than its
    // bare frame, which proves that a reason was put in.
    ProjectMLibrary lib;
    lib.loadProjectM (notALibrary);
    EXPECT_GT (lib.lastError.length(), juce::String ("libprojectM-4.so could not be loaded ()").length());
}

TEST (ProjectMLibrary, SearchesTheDataFolderThenTheProgramFolder)
{
    // The fresh home has no library in its data folder, so the search goes on to the program
    // folder, and the error names that last place.
    tavelin::test::ScopedTempHome home;
    const auto programFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    {
        ProjectMLibrary lib;
        EXPECT_FALSE (lib.loadProjectM());
        EXPECT_EQ (lib.lastError, "libprojectM-4.so is not in " + programFolder.getFullPathName());
        EXPECT_EQ (lib.libraryPath, programFolder.getChildFile ("libprojectM-4.so"));
    }
    const auto own = tavelin::core::dataFolder().getChildFile ("projectM");
    ASSERT_TRUE (own.createDirectory());
    ASSERT_TRUE (standIn ("full").getChildFile ("libprojectM-4.so").copyFileTo (own.getChildFile ("libprojectM-4.so")));
    ProjectMLibrary lib;
    EXPECT_TRUE (lib.loadProjectM()) << lib.lastError;
    EXPECT_EQ (lib.libraryPath, own.getChildFile ("libprojectM-4.so"));
}

TEST (ProjectMLibrary, NullCreateVariantLoads)
{
    // its failure shows only when the view starts
    ProjectMLibrary lib;
    ASSERT_TRUE (lib.loadProjectM (standIn ("null_create"))) << lib.lastError;
    EXPECT_EQ (lib.projectm_create(), nullptr);
}

} // namespace
