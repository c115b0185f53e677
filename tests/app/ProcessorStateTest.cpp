// The processor's state chunk: the standalone build stores the patch's name behind a header, the
// plug-in builds the whole patch archive; restoring queues commands that the timer runs.
#include "CommandTestSupport.h"
#include "HostedPluginSupport.h"
#include "app/PatchService.h"
#include "app/StateChunk.h"
#include "common/TestSupport.h"
#include "app/Sv2AudioProcessor.h"
#include "modules/framework/hosting/ScanResults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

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
        EXPECT_EQ (fresh.state(), chunk) << "a save before the load is the name restored";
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
        d.processor->GetInterface().currentPatch.name = "Blues";
        const auto before = d.state();
        d.restore (c.chunk);
        EXPECT_TRUE (d.processor->GetInterface().IsCommandQueueIdle()) << c.why;
        EXPECT_EQ (d.state(), before) << c.why << ": the patch playing is still the one saved";
    }

    // A name without its terminator runs to the end of the chunk.
    Deliverable d (juce::AudioProcessor::wrapperType_VST3);
    d.restore (header + "Live/Set 1");
    ASSERT_TRUE (d.runCommands());
    EXPECT_EQ (d.targets.calls(), (Calls { "load Live/Set 1" }));
}

// A full command queue drops its oldest commands. When a restore's commands are dropped nothing of it
// will load, so a save is the patch playing again, not the chunk that was restored.
TEST_F (ProcessorState, ARestoreDroppedFromAFullQueueLeavesThePatchPlayingToBeSaved)
{
    struct Idle : StrumvexCommand
    {
        juce::String Invoke() override { return {}; }
    };
    Deliverable d (juce::AudioProcessor::wrapperType_Standalone);
    d.processor->GetInterface().currentPatch.name = "Blues";
    d.restore (header + "Jazz");
    ASSERT_EQ (d.state(), header + "Jazz" + std::string (1, '\0'));
    for (int i = 0; i < CommandFifo::capacity; ++i)
        d.processor->GetInterface().QueueCommand (new Idle);
    EXPECT_EQ (d.state(), header + "Blues" + std::string (1, '\0'));
    ASSERT_TRUE (d.runCommands());
    EXPECT_TRUE (d.targets.calls().empty()) << "the load was dropped";
}

// A patch the host restores loads on the message thread's timer. At real time the blocks pass meanwhile;
// a block the host renders non-real-time waits until the restore's commands have run, so an export plays
// the restored patch.
TEST_F (ProcessorState, ANonRealtimeBlockWaitsForTheRestoredPatch)
{
    Deliverable d (juce::AudioProcessor::wrapperType_VST3);
    d.processor->prepareToPlay (48000, 128);
    d.restore (header + "Blues");
    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    d.processor->processBlock (buffer, midi);
    EXPECT_TRUE (d.targets.calls().empty()) << "a real-time block does not wait";

    d.processor->setNonRealtime (true);
    std::atomic<bool> returned { false };
    std::thread audio ([&] {
        d.processor->processBlock (buffer, midi);
        returned = true;
    });
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (returned.load()) << "the non-real-time block waits for the load";
    EXPECT_TRUE (d.runCommands());
    audio.join();
    EXPECT_EQ (d.targets.calls(), (Calls { "load Blues" }));
}

// The archive, then the parameters' values; the loader is handed the whole chunk.
TEST_F (ProcessorState, PluginBuildsRoundTripTheArchiveByteForByte)
{
    Deliverable saving (juce::AudioProcessor::wrapperType_VST3);
    std::string archive (300, '\0');
    for (size_t i = 0; i < archive.size(); ++i)
        archive[i] = (char) (i * 7 + 3); // binary, with NULs, nothing like the header
    saving.targets.archive = archive;
    saving.processor->GetInterface().currentPatch.name = "/patches/Song.patch";

    const auto chunk = saving.state();
    const float unset[Sv2AudioProcessor::numParameters] {};
    EXPECT_EQ (chunk, archive + StateParametersFrame (unset, Sv2AudioProcessor::numParameters));
    EXPECT_EQ (saving.targets.calls(), (Calls { "buffer /patches/Song.patch" }));

    Deliverable restoring (juce::AudioProcessor::wrapperType_VST3);
    restoring.restore (chunk);
    ASSERT_TRUE (restoring.runCommands());
    EXPECT_EQ (restoring.targets.calls(), (Calls { "daw " + std::to_string (chunk.size()) }));
    EXPECT_EQ (restoring.targets.threads(), (Calls { "loadpatchthread" }));
    EXPECT_EQ (restoring.targets.dawChunk, chunk);
}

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

// Restores a chunk while the host keeps asking for blocks, until its commands have run; false when
// they did not finish or a block came out not finite.
bool restoreWhilePlaying (Sv2AudioProcessor& processor, const std::string& chunk)
{
    auto& iface = processor.GetInterface();
    processor.setStateInformation (chunk.data(), (int) chunk.size());
    juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 256);
    juce::MidiBuffer midi;
    for (int k = 0; k < 2000; ++k)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
                if (! std::isfinite (buffer.getSample (ch, s)))
                    return false;
        iface.timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        if (iface.IsCommandQueueIdle())
            return true;
    }
    return false;
}

// The name form of the chunk with names that are no text or that leave the patches folder: the
// processor keeps processing, saves and is released, and loads nothing from outside the folder.
TEST_F (ProcessorState, HostileChunkNamesLeaveTheProcessorWorking)
{
    juce::MessageManager::getInstance(); // the loaders create plug-ins on this thread
    auto processor = makeVst3Processor();
    auto& iface = processor->GetInterface();
    processor->prepareToPlay (48000, 256);
    const std::string text = "Away : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n   host 41 : Gain\n   {\n   }\n}";
    const auto patches = iface.GetPatchesFolder();
    const auto outside = patches.getChildFile ("../../outside/x.patch");
    ASSERT_FALSE (outside.isAChildOf (patches));
    ASSERT_TRUE (outside.isAChildOf (data.temp.file()));
    ASSERT_TRUE (outside.getParentDirectory().createDirectory());
    ASSERT_TRUE (outside.replaceWithText (text));
    ASSERT_TRUE (patches.getChildFile ("Inside.patch").replaceWithText (text));
    const auto loadedGain = [&iface] { return iface.GetPlayerServices()->GetPluginSlot (41)->loadedName == "Gain"; };

    struct Case
    {
        std::string name;
        bool loads;
        const char* why;
    };
    for (const auto& c : std::vector<Case> {
             { "Inside.patch", true, "a patch of the folder" },
             { "\x80" + std::string (100, 'A'), false, "a stray continuation byte" },
             { "\xc0\x80" + std::string (100, 'A'), false, "an overlong NUL" },
             { "Inside.patch\xe2\x82", false, "a sequence cut off by the end" },
             { "../../outside/x.patch", false, "climbing out" },
             { "../../../../outside/x.patch", false, "climbing far out" },
             { outside.getFullPathName().toStdString(), false, "a full path outside" },
         })
    {
        ASSERT_TRUE (restoreWhilePlaying (*processor, header + c.name + std::string (1, '\0'))) << c.why;
        EXPECT_EQ (loadedGain(), c.loads) << c.why;
        if (! c.loads)
            EXPECT_EQ (iface.currentPatch.name, "") << c.why << ": the new patch runs";
        if (c.name.find ("outside") != std::string::npos)
            EXPECT_TRUE (iface.GetInformation().contains ("lies outside the patches folder")) << c.why;
        EXPECT_GT (stateOf (*processor).size(), 0u) << c.why;
    }
    processor->releaseResources();
    processor.reset();
}
// A patch of the patches folder, with a module the test can see loaded.
constexpr const char* savedPatch = "\"Saved\" : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n   host 41 : Gain\n   {\n   }\n}";

float parameter (Sv2AudioProcessor& processor, int number) { return processor.getParameters()[number - 1]->getValue(); }

// The plug-in builds store the parameters with the patch: a new instance given the chunk has the
// patch and the values back, and loads the chunk as the patch loader always has (it reads the
// archive and passes over the values).
TEST_F (ProcessorState, ParametersComeBackWithThePatchInANewInstance)
{
    juce::MessageManager::getInstance(); // the loaders create plug-ins on this thread
    auto saving = makeVst3Processor();
    auto& first = saving->GetInterface();
    ASSERT_TRUE (first.GetPatchesFolder().getChildFile ("Saved.patch").replaceWithText (savedPatch));
    juce::String message;
    ASSERT_TRUE (first.GetPatchService().LoadPatch ("Saved.patch", message)) << message;
    saving->getParameters()[2]->setValueNotifyingHost (0.5f);
    saving->getParameters()[6]->setValueNotifyingHost (0.25f);
    const auto chunk = stateOf (*saving);

    auto restoring = makeVst3Processor();
    restoring->prepareToPlay (48000, 256);
    ASSERT_TRUE (restoreWhilePlaying (*restoring, chunk));
    auto& second = restoring->GetInterface();
    EXPECT_EQ (second.GetPlayerServices()->GetPluginSlot (41)->loadedName, "Gain") << "the patch loaded";
    for (int n = 1; n <= Sv2AudioProcessor::numParameters; ++n)
        // clang-format off
        EXPECT_EQ (parameter (*restoring, n), n == 3 ? 0.5f : n == 7 ? 0.25f : 0.0f) << "parameter " << n;
    // clang-format on
    EXPECT_TRUE (stateOf (*restoring) == chunk) << "the restored instance saves the same chunk";
    restoring->releaseResources();
}

// Runs the interface's timer until the commands queued have run.
bool runCommands (Sv2AudioProcessor& processor)
{
    auto& iface = processor.GetInterface();
    for (int k = 0; k < 2000; ++k)
    {
        iface.timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        if (iface.IsCommandQueueIdle())
            return true;
    }
    return false;
}

// A host may save at once after restoring (a project opened, then saved), before the timer has run
// the restore's commands. That save is the patch being restored, with the parameters' values as they
// are now, never the patch still playing nor the nothing of a first start; of two restores, the later
// one. Once loaded, the loaded patch is saved.
TEST_F (ProcessorState, ASaveBeforeTheRestoreHasLoadedIsThePatchRestored)
{
    juce::MessageManager::getInstance(); // the loaders create plug-ins on this thread
    auto saving = makeVst3Processor();
    auto& first = saving->GetInterface();
    std::map<std::string, std::string> chunks;
    for (const std::string name : { "Saved", "Other", "Playing" })
    {
        auto text = std::string (savedPatch);
        text.replace (text.find ("Saved"), 5, name);
        ASSERT_TRUE (first.GetPatchesFolder().getChildFile (name + ".patch").replaceWithText (text));
        juce::String message;
        ASSERT_TRUE (first.GetPatchService().LoadPatch (name + ".patch", message)) << message;
        chunks[name] = stateOf (*saving);
    }
    ASSERT_NE (chunks["Saved"], chunks["Other"]);

    for (const bool playing : { false, true })
    {
        SCOPED_TRACE (playing ? "an instance playing another patch" : "a fresh instance");
        auto restoring = makeVst3Processor();
        auto& iface = restoring->GetInterface();
        if (playing)
        {
            juce::String message;
            ASSERT_TRUE (iface.GetPatchService().LoadPatch ("Playing.patch", message)) << message;
        }
        restoring->setStateInformation (chunks["Saved"].data(), (int) chunks["Saved"].size());
        EXPECT_TRUE (stateOf (*restoring) == chunks["Saved"]) << "the patch being restored";

        // A parameter the host moves meanwhile is saved with it.
        restoring->getParameters()[2]->setValueNotifyingHost (0.5f);
        const auto moved = stateOf (*restoring);
        const auto read = ReadStateChunk (moved.data(), (int) moved.size());
        EXPECT_EQ (read.parameters[2], 0.5f);
        EXPECT_TRUE (moved.compare (0, (size_t) read.archiveSize, chunks["Saved"], 0, (size_t) read.archiveSize) == 0);

        restoring->setStateInformation (chunks["Other"].data(), (int) chunks["Other"].size());
        EXPECT_TRUE (stateOf (*restoring) == chunks["Other"]) << "the later restore";
        EXPECT_TRUE (stateOf (*restoring) == chunks["Other"]) << "saving again changes nothing";

        ASSERT_TRUE (runCommands (*restoring));
        EXPECT_EQ (iface.currentPatch.name, "Other") << "the later restore loaded";
        EXPECT_TRUE (stateOf (*restoring) == chunks["Other"]) << "the loaded patch, saved again";
        juce::String message;
        ASSERT_TRUE (iface.GetPatchService().LoadPatch ("Playing.patch", message)) << message;
        EXPECT_TRUE (stateOf (*restoring) == chunks["Playing"]) << "once loaded, a save is the patch playing";
    }
}

// A chunk that version 3.0.68 wrote (before the values were stored) restores as it did then: the
// patch loads and the parameters stay as they are.
TEST_F (ProcessorState, AChunkOfVersion3068StillLoads)
{
    juce::MessageManager::getInstance();
    juce::MemoryBlock fixture;
    ASSERT_TRUE (test::fixture ("app/state-3.0.68.chunk").loadFileAsData (fixture));
    const std::string chunk (static_cast<const char*> (fixture.getData()), fixture.getSize());
    EXPECT_EQ (ReadStateChunk (chunk.data(), (int) chunk.size()).parameterCount, 0);

    auto processor = makeVst3Processor();
    processor->getParameters()[1]->setValue (0.75f);
    processor->prepareToPlay (48000, 256);
    ASSERT_TRUE (restoreWhilePlaying (*processor, chunk));
    EXPECT_EQ (processor->GetInterface().GetPlayerServices()->GetPluginSlot (41)->loadedName, "Gain");
    EXPECT_EQ (parameter (*processor, 2), 0.75f);
    EXPECT_EQ (parameter (*processor, 3), 0.0f);
    EXPECT_EQ (parameter (*processor, 7), 0.0f);
    processor->releaseResources();
}

#ifdef STRUMVEX_GAIN_ECHO_BUNDLE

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
