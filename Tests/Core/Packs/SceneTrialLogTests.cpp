#include "Source/Core/Packs/PackStore.h"
#include "Source/Core/Packs/SceneTrialLog.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavelin::core
{
namespace
{
// Counts the saves a change asks for.
class CountingLog : public SceneTrialLog
{
public:
    int saves = 0;

protected:
    void save() override { ++saves; }
};

TEST (SceneTrialLog, MarkWritesOnlyChangesAndForgetKeepsPassedEntries)
{
    CountingLog log;
    struct Step
    {
        const char* name;
        const char* key;
        bool ok;
        int saves; // after the step
        size_t entries;
    };
    const Step steps[] = {
        { "scene_a", "hash1", false, 1, 1 },
        { "scene_a", "hash1", false, 1, 1 }, // the same again: left alone
        { "scene_a", "hash1", true, 2, 1 },  // the entry of the key is updated, not repeated
        { "scene_b", "hash1", true, 3, 1 },  // another name under the same file
        { "scene_a", "hash2", false, 4, 2 },
        { "scene_a", "hash3", true, 5, 3 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String (s.name) + " " + s.key);
        log.mark (s.name, s.key, s.ok);
        EXPECT_EQ (log.saves, s.saves);
        EXPECT_EQ (log.read().size(), s.entries);
    }
    EXPECT_EQ (log.read()[0].name, "scene_b");
    EXPECT_TRUE (log.read()[0].ok);

    log.forgetFailures ("scene_a"); // hash2 goes, the passed hash3 stays
    ASSERT_EQ (log.read().size(), 2u);
    EXPECT_EQ (log.read()[0].key, "hash1");
    EXPECT_EQ (log.read()[1].key, "hash3");
}

TEST (SceneTrialLog, MarksFromSeveralThreadsAllArrive)
{
    CountingLog log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&log, t] {
            for (int i = 0; i < 50; ++i)
                log.mark ("scene", "hash" + juce::String (t * 100 + i), i % 2 == 0);
        });
    for (auto& t : threads)
        t.join();
    const std::lock_guard<std::mutex> guard (log.mutex);
    EXPECT_EQ (log.read().size(), 200u);
    EXPECT_EQ (log.saves, 200);
}

TEST (PackStore, NoPackOpensUntilTheStoreReadsPackFiles)
{
    const auto contents = PackStore::open ("/packs/some.vekpack", juce::File ("/packs"));
    EXPECT_NE (contents.result, 0);
    EXPECT_TRUE (contents.entries.empty());
}

} // namespace
} // namespace tavelin::core
