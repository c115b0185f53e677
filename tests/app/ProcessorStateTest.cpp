// The processor's state chunk: the standalone build stores the patch's name behind a header, the
// plug-in builds the whole patch archive; restoring queues commands that the timer runs.
#include "CommandTestSupport.h"
#include "HostedPluginSupport.h"
#include "app/PatchService.h"
#include "app/Sv2AudioProcessor.h"
#include "modules/framework/hosting/ScanResults.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using Calls = std::vector<std::string>;
const std::string header = Sv2AudioProcessor::DAWStateHeader;

// A processor of one deliverable with the recording loader and player installed.
struct Deliverable
{
    explicit Deliverable (juce::AudioProcessor::WrapperType wrapper)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        processor = std::make_unique<Sv2AudioProcessor> (1);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        auto& iface = processor->GetInterface();
        iface.SetPlayerServices (&player);
        iface.SetPatchOperations (&targets);
        iface.SetPlayerOperations (&targets);
    }

    std::string state()
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    void restore (const std::string& chunk) { processor->setStateInformation (chunk.data(), (int) chunk.size()); }

    bool runCommands()
    {
        auto& iface = processor->GetInterface();
        for (int i = 0; i < 500; ++i)
        {
            iface.timerCallback();
            if (iface.IsCommandQueueIdle())
                return true;
            juce::Thread::sleep (5);
        }
        return false;
    }

    test::FakePlayer player;
    test::RecordingTargets targets { player };
    std::unique_ptr<Sv2AudioProcessor> processor;
};

class ProcessorState : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    test::ScopedDataFolder data;
};

TEST_F (ProcessorState, StandaloneStoresThePatchNameBehindTheHeader)
{
    Deliverable standalone (juce::AudioProcessor::wrapperType_Standalone);
    standalone.processor->GetInterface().currentPatch.name = "Blues";
    const auto chunk = standalone.state();
    EXPECT_EQ (chunk, header + "Blues" + std::string (1, '\0'));
    EXPECT_TRUE (data.file ("Preferences/strumvex 3.txt").existsAsFile()) << "the preferences are written with the state";

    // Restoring a name in any build queues the dedicated input, a list rebuild and the load.
    for (auto wrapper : { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3 })
    {
        Deliverable fresh (wrapper);
        fresh.restore (chunk);
        auto& iface = fresh.processor->GetInterface();
        EXPECT_FALSE (iface.IsCommandQueueIdle());
        EXPECT_TRUE (fresh.targets.calls().empty()) << "nothing is loaded on the host's thread";
        ASSERT_TRUE (fresh.runCommands());
        EXPECT_EQ (fresh.targets.calls(), (Calls { "load Blues" }));
        EXPECT_GT (iface.GetPluginList (1).getNumTypes(), 0) << "the plug-in lists were rebuilt first";
    }
}

TEST_F (ProcessorState, ChunksThatQueueNothing)
{
    const struct
    {
        juce::AudioProcessor::WrapperType wrapper;
        std::string chunk;
        const char* why;
    } cases[] = {
        { juce::AudioProcessor::wrapperType_VST3, header, "exactly the header" },
        { juce::AudioProcessor::wrapperType_VST3, header + std::string (1, '\0') + "Blues", "an empty name" },
        { juce::AudioProcessor::wrapperType_VST3, std::string (20, 'x'), "shorter than the header" },
        { juce::AudioProcessor::wrapperType_VST3, std::string(), "empty" },
        { juce::AudioProcessor::wrapperType_Standalone, std::string (200, 'x'), "standalone without header" },
    };
    for (const auto& c : cases)
    {
        Deliverable d (c.wrapper);
        d.restore (c.chunk);
        EXPECT_TRUE (d.processor->GetInterface().IsCommandQueueIdle()) << c.why;
    }

    // A name without its terminator runs to the end of the chunk.
    Deliverable d (juce::AudioProcessor::wrapperType_VST3);
    d.restore (header + "Live/Set 1");
    ASSERT_TRUE (d.runCommands());
    EXPECT_EQ (d.targets.calls(), (Calls { "load Live/Set 1" }));
}

TEST_F (ProcessorState, PluginBuildsRoundTripTheArchiveByteForByte)
{
    Deliverable saving (juce::AudioProcessor::wrapperType_VST3);
    std::string archive (300, '\0');
    for (size_t i = 0; i < archive.size(); ++i)
        archive[i] = (char) (i * 7 + 3); // binary, with NULs, nothing like the header
    saving.targets.archive = archive;
    saving.processor->GetInterface().currentPatch.name = "/patches/Song.patch";

    const auto chunk = saving.state();
    EXPECT_EQ (chunk, archive);
    EXPECT_EQ (saving.targets.calls(), (Calls { "buffer /patches/Song.patch" }));

    Deliverable restoring (juce::AudioProcessor::wrapperType_VST3);
    restoring.restore (chunk);
    ASSERT_TRUE (restoring.runCommands());
    EXPECT_EQ (restoring.targets.calls(), (Calls { "daw 300" }));
    EXPECT_EQ (restoring.targets.threads(), (Calls { "loadpatchthread" }));
    EXPECT_EQ (restoring.targets.dawChunk, chunk);
}
#ifdef STRUMVEX_GAIN_ECHO_BUNDLE
// A plug-in build's processor with its real patch loader and player, as a host creates it.
std::unique_ptr<Sv2AudioProcessor> makeVst3Processor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<Sv2AudioProcessor> (1);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

std::string stateOf (Sv2AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

TEST_F (ProcessorState, HostRoundTripRestoresThePatchWithItsHostedPlugin)
{
    juce::MessageManager::getInstance(); // the loaders create plug-ins on this thread
    // The standalone program's scan found the plug-in.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (STRUMVEX_GAIN_ECHO_BUNDLE).getFullPathName());
    ASSERT_FALSE (found.isEmpty());
    GetPluginsFolder().getChildFile ("VST3_GainEcho.txt").replaceWithText (found[0]->createXml()->toString());

    auto saving = makeVst3Processor();
    auto& first = saving->GetInterface();
    first.RebuildPluginLists();
    juce::String message;
    ASSERT_TRUE (first.GetPatchService().LoadPatch ("INTRODUCTION", message)) << message;
    first.GetPatchService().LoadPluginIntoHost (message, 6, "Gain Echo", LoadData(), true);
    ASSERT_TRUE (message.isEmpty()) << message;
    first.currentPatch.name = "Echoes";
    // Two settings of the hosted plug-in give two chunks.
    auto* plugin = test::HostedPlugin (*first.GetPlayer(), 6);
    ASSERT_NE (plugin, nullptr);
    const float gains[] = { 0.25f, 0.75f };
    std::string chunks[2];
    for (int i = 0; i < 2; ++i)
    {
        plugin->getParameters()[0]->setValueNotifyingHost (gains[i]);
        ASSERT_FLOAT_EQ (test::OutputForOnes (*plugin), gains[i]);
        chunks[i] = stateOf (*saving);
        ASSERT_GT (chunks[i].size(), std::strlen (Sv2AudioProcessor::DAWStateHeader));
    }
    EXPECT_NE (chunks[0], chunks[1]) << "the plug-in's own state is in the chunk";

    for (int i = 0; i < 2; ++i)
    {
        // A fresh processor given the chunk.
        auto restoring = makeVst3Processor();
        auto& second = restoring->GetInterface();
        restoring->setStateInformation (chunks[i].data(), (int) chunks[i].size());
        bool idle = false;
        for (int k = 0; k < 2000 && ! idle; ++k)
        {
            second.timerCallback();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            idle = second.IsCommandQueueIdle();
        }
        ASSERT_TRUE (idle);
        std::string log;
        char c;
        while (second.GetLogRing().Pop (c))
            log += c;
        EXPECT_EQ (second.GetPlayerServices()->GetPluginSlot (6)->loadedName, "Gain Echo") << log;
        EXPECT_EQ (second.currentPatch.name, "Echoes");
        auto* restored = test::HostedPlugin (*second.GetPlayer(), 6);
        ASSERT_NE (restored, nullptr);
        EXPECT_FLOAT_EQ (test::OutputForOnes (*restored), gains[i]) << "the hosted plug-in's state came back";
        EXPECT_TRUE (stateOf (*restoring) == chunks[i]) << "the restored patch is saved again byte for byte";
    }
}
#endif
} // namespace
} // namespace strumvex
