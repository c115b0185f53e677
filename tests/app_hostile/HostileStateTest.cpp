// Hostile state chunks restored into the audio processor created in-process, as a plug-in build's
// host creates it (in the address build, any memory fault on the way is reported and fails the run).
#include "HostileChunks.h"
#include "app/AppTestSupport.h"
#include "app/Sv2AudioProcessor.h"
#include "common/UdpPorts.h"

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

// A host's project may name the network modules: restored with networking off in the preferences,
// they are made and stay silent, opening no socket.
TEST_F (HostileState, AChunkNamingTheNetworkModulesOpensNoSocketWhileNetworkingIsOff)
{
    const std::string patch = "\"Net\" : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n"
                              "   host 1 : Strumvex Network\n   {\n   }\n   host 5 : Chain\n   {\n   }\n"
                              "   host 6 : Farvane\n   {\n   }\n}";
    test::Watchdog watchdog ("the network patch", test::hostileCaseLimit);
    const size_t before = test::OpenUdpSockets().size();
    size_t most = before;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<Sv2AudioProcessor> (1);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    auto& iface = processor->GetInterface();
    std::string log;
    const auto restored = test::RestoreAndRun (*processor, test::ArchiveChunk ("Net.patch", patch), [&] {
        iface.timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        most = std::max (most, test::OpenUdpSockets().size());
        log += test::drainRing (iface);
        return ! iface.IsCommandQueueIdle();
    });
    most = std::max (most, test::OpenUdpSockets().size());
    log += test::drainRing (iface) + iface.GetLogFile().loadFileAsString().toStdString();
    processor.reset();
    EXPECT_TRUE (restored.blocksFinite);
    EXPECT_EQ (most, before);
    EXPECT_NE (log.find ("Strumvex Network: not receiving: networking is switched off"), std::string::npos) << log;
    EXPECT_NE (log.find ("Farvane: not sending: networking is switched off"), std::string::npos) << log;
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
