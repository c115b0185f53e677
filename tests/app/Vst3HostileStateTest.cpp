// Hostile state chunks restored into the built VST3 bundle, loaded the way a host loads it.
#include "app/Vst3HostState.h"
#include "app_hostile/HostileChunks.h"

#include <gtest/gtest.h>

#if defined(STRUMVEX_VST3_BUNDLE)
namespace strumvex
{
namespace
{
// The plug-in restores on its own message thread, which a host cannot watch: blocks go on for this
// long before the state is saved. Until the restore has loaded, a save gives back the chunk restored,
// which for a damaged chunk is no patch: blocks then go on until the state is a patch again, looked at
// this often, for at most this long in all.
constexpr auto restoreTime = std::chrono::milliseconds (1500);
constexpr auto lookEvery = std::chrono::milliseconds (100);
constexpr auto restoreLimit = std::chrono::seconds (20);
static_assert (restoreLimit < test::hostileCaseLimit);

class Vst3HostileState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, juce::File (STRUMVEX_VST3_BUNDLE).getFullPathName());
        ASSERT_EQ (found.size(), 1);
        description = *found[0];
    }

    // A fresh instance restores the chunk, runs, saves and is released; the state is the processor's chunk.
    test::RestoreResult restore (const std::string& chunk)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, 48000.0, 256, error);
        if (instance == nullptr)
        {
            ADD_FAILURE() << error;
            return {};
        }
        const auto start = std::chrono::steady_clock::now();
        auto look = start + restoreTime;
        auto& hosted = *instance;
        auto result = test::RestoreAndRun (hosted, test::HostStateFor (chunk), [&] {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            const auto now = std::chrono::steady_clock::now();
            if (now < look)
                return true;
            if (now - start >= restoreLimit)
                return false;
            look = now + lookEvery;
            juce::MemoryBlock state;
            hosted.getStateInformation (state);
            return ! test::IsPatchArchive (test::ProcessorChunkOf ({ static_cast<const char*> (state.getData()), state.getSize() }));
        });
        instance.reset();
        result.state = test::ProcessorChunkOf (result.state);
        return result;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
    juce::PluginDescription description;
};

TEST_F (Vst3HostileState, EveryChunkLeavesThePluginWorking)
{
    std::string saved;
    {
        test::Watchdog watchdog ("the start patch", test::hostileCaseLimit);
        saved = restore (test::StartPatchChunk()).state;
    }
    ASSERT_TRUE (test::IsPatchArchive (saved));

    for (const auto& c : test::HostileChunks (saved))
    {
        SCOPED_TRACE (c.what);
        test::Watchdog watchdog (c.what, test::hostileCaseLimit);
        const auto result = restore (c.bytes);
        EXPECT_TRUE (result.blocksFinite);
        EXPECT_TRUE (test::IsPatchArchive (result.state)) << "the state saves as a patch again";
    }
}
} // namespace
} // namespace strumvex
#endif
