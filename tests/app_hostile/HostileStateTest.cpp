// Hostile state chunks restored into the audio processor created in-process, as a plug-in build's
// host creates it (in the address build, any memory fault on the way is reported and fails the run).
#include "HostileChunks.h"
#include "app/AppTestSupport.h"
#include "app/Sv2AudioProcessor.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
struct Restored
{
    test::RestoreResult result;
    std::string patchName; // the current patch record's name afterwards
};

// A fresh plug-in build's processor restores the chunk; blocks go on until its commands have run.
Restored restore (const std::string& chunk)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<Sv2AudioProcessor> (1);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    auto& iface = processor->GetInterface();
    Restored restored;
    restored.result = test::RestoreAndRun (*processor, chunk, [&iface] {
        iface.timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        return ! iface.IsCommandQueueIdle();
    });
    restored.patchName = iface.currentPatch.name;
    processor.reset();
    return restored;
}

bool isValidUtf8 (const std::string& text)
{
    return juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size())
           && text.find ('\0') == std::string::npos;
}

class HostileState : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    test::ScopedDataFolder data;
};

TEST_F (HostileState, EveryChunkLeavesTheProcessorWorking)
{
    std::string saved;
    {
        test::Watchdog watchdog ("the start patch", test::hostileCaseLimit);
        saved = restore (test::StartPatchChunk()).result.state;
    }
    ASSERT_TRUE (test::IsPatchArchive (saved));

    for (const auto& c : test::HostileChunks (saved))
    {
        SCOPED_TRACE (c.what);
        test::Watchdog watchdog (c.what, test::hostileCaseLimit);
        const auto restored = restore (c.bytes);
        EXPECT_TRUE (restored.result.blocksFinite);
        EXPECT_TRUE (test::IsPatchArchive (restored.result.state)) << "the state saves as a patch again";
        EXPECT_TRUE (isValidUtf8 (restored.patchName)) << restored.patchName;
    }
}

TEST_F (HostileState, StrayContinuationNameGivesAPatchThatSavesAndRestoresAgain)
{
    test::Watchdog watchdog ("the stray continuation name", test::hostileCaseLimit * 2);
    const auto first = restore (test::NameChunk (test::StrayContinuationName()));
    ASSERT_TRUE (test::IsPatchArchive (first.result.state));
    // No such patch file exists: the processor holds the new patch, or one named with the
    // replacement character where the stray byte was, and never the raw bytes.
    EXPECT_TRUE (first.patchName.empty() || first.patchName.find ("\xef\xbf\xbd") != std::string::npos) << first.patchName;

    const auto second = restore (first.result.state);
    EXPECT_TRUE (second.result.blocksFinite);
    EXPECT_TRUE (test::IsPatchArchive (second.result.state));
}
} // namespace
} // namespace strumvex
