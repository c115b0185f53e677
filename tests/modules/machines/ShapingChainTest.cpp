// The shaping machines on the real player: every factory name builds its module and its state
// survives a save and load; a chain Dynamics -> Vibrato -> Legato -> Sustainer runs scripted frames
// end to end, also while the faces are drawn and the selectors and switches change on another thread.
#include "common/TestSupport.h"
#include "engine/DeepAmpWiring.h"
#include "engine/OstinelEngine.h"
#include "engine/OstinelPlayer.h"
#include "engine/PlayerPatchHost.h"
#include "engine/PluginManager.h"
#include "modules/common/FactoryCreation.h"
#include "modules/common/MachineTestKit.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "modules/machines/BassFilterModule.h"
#include "modules/machines/LegatoModule.h"
#include "modules/machines/MachineProcessors.h"
#include "modules/machines/SustainModule.h"
#include "settings/AppDataFolder.h"
#include "settings/PatchLoader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace strumvex::test
{
namespace
{
// Each case parses settings text into one module, saves it, loads that saved text into a second
// module and saves again; the two saved texts must agree. The texts in the table are written just
// as a module saves them, with its key order and two decimals, because the first save is compared
// with them character by character.
TEST (ShapingFactory, EveryNameBuildsItsModuleAndItsStateSurvivesASaveAndALoad)
{
    RegisterMachineProcessors();
    const struct
    {
        const char* name;
        const char* settings;
    } cases[] = {
        { "Dynamics", "compression : 0.30\nhold : 0.20\ntone : 0.70" },
        { "Vibrato", "" },
        { "Chromatic", "" },
        { "Legato", "enable : 1.00\nstealing : 3\nextending : 50" },
        { "String Filter", "enabled : 1.00\nstrings : [on,off,on,off,on,on]" },
        { "Mute Open Strings", "" },
        { "Pitch Filter", "enabled : 0.00\nfrom : 30\nto : 70" },
        { "Scale Filter", "enabled : 1.00\nroot : 7\nmode : 2" },
        { "Strike Filter", "enabled : 1.00\nfrom : 40" },
        { "Auto Bassist", "enabled : 1.00\nto : 50" },
        { "Auto Melody", "enabled : 1.00\nto : 62" },
        { "Sustainer", "kind : piano\nenabled : 1.00\nrelease : 0.70" },
        { "Freeze", "kind : freeze\nenabled : 0.00" },
    };
    for (const auto& c : cases)
    {
        MachineHost host;
        FactoryRig rig;
        // LoadData takes a raw pointer into the parsed tree, so the tree stays in a local that
        // outlives the create call.
        const auto tree = parseSlotSettings (c.settings);
        LoadData load;
        load.settings = tree.get();
        auto processor = rig.create (host, c.name, load);
        auto* module = FactoryRig::moduleOf<OstinelModule> (processor.get());
        ASSERT_NE (module, nullptr) << c.name << " " << rig.error;
        const std::string saved = savedText (*module);
        // An empty settings text leaves the module at its defaults, which the table does not spell
        // out, so only the round trip below is checked for those names.
        if (*c.settings != 0)
            EXPECT_EQ (saved, std::string (c.settings) + "\n") << c.name;
        const auto again = parseSlotSettings (saved);
        LoadData reload;
        reload.settings = again.get();
        // The copy gets a host of its own, so its values can only come from the saved text and not
        // from rows the first module filled.
        MachineHost other;
        auto copy = rig.create (other, c.name, reload);
        EXPECT_EQ (savedText (*FactoryRig::moduleOf<OstinelModule> (copy.get())), saved) << c.name;
    }
    // Auto Bassist and Auto Melody save the same keys, so the round trip can't tell them apart.
    // The melody flag has to come from the factory name alone, which is checked here without any
    // settings.
    MachineHost host;
    FactoryRig rig;
    auto melody = rig.create (host, "Auto Melody");
    ASSERT_NE (FactoryRig::moduleOf<BassFilterModule> (melody.get()), nullptr);
    EXPECT_TRUE (FactoryRig::moduleOf<BassFilterModule> (melody.get())->IsMelody());
}

// Loads the four machines into slots 2 to 5 of a real player. The members are declared in the
// order they need each other: the engine takes the logger, the api the address of services, the
// player the api and the engine, the host the player. Reordering them would hand out references to
// members not yet constructed.
struct ShapingChainTest : ::testing::Test
{
    void SetUp() override
    {
        // The api was built with the address of services before the player existed, so the player
        // pointer is filled in here, ahead of the first module load.
        services.player = player.get();
        SetAppDataFolderRoot (temp.child ("data"));
        // The first call creates JUCE's message manager and makes the calling thread its message
        // thread, so it happens here on the test's main thread.
        juce::MessageManager::getInstance();
        RegisterMachineProcessors();
        const std::pair<const char*, const char*> chain[] = {
            { "Dynamics", "" },
            { "Vibrato", "" },
            { "Legato", "enable : 1\nstealing : 5" },
            { "Sustainer", "enabled : 1\nkind : piano" },
        };
        for (int i = 0; i < 4; ++i)
        {
            const auto tree = parseSlotSettings (chain[i].second);
            LoadData load;
            load.settings = tree.get();
            // An empty string means the load succeeded; otherwise the returned text shows up in
            // the failure. A fatal failure in SetUp makes gtest skip the test body, so the tests
            // can rely on a loaded chain.
            ASSERT_EQ (host.LoadPluginIntoHost (kFirst + i, chain[i].first, load, false), "") << chain[i].first;
        }
        // The blocks work on published rows, so the values just loaded are published once before
        // the first block.
        player->PublishModulations();
        // 128 samples at 48 kHz last 128 / 48 = 2.67 ms. This has to match the 128 and 48000 that
        // block() passes on.
        tracked.durationInMs = 128.0f / 48.0f;
    }
    void TearDown() override { SetAppDataFolderRoot (temp.child ("unused")); }

    ModuleHostProcessor* hostOf (int slot)
    {
        return dynamic_cast<ModuleHostProcessor*> (player->GetPluginManager (slot)->GetProcessor().get());
    }
    // Gives null both when the slot has no module host and when its module is of another class, so
    // callers assert the result before using it.
    template <typename Module>
    Module* moduleIn (int slot)
    {
        auto* h = hostOf (slot);
        return h != nullptr ? dynamic_cast<Module*> (h->GetModule()) : nullptr;
    }
    // One audio block: the player takes the published rows, then the four slots run.
    const OstinelFrame* block (int index)
    {
        // Taking over comes before the run, so that all four slots see the same rows for the whole
        // block.
        player->TakeOverModulations();
        // The last slot is included in the range: kFirst + 3 is slot 5, the Sustainer.
        const OstinelFrame* out = wiring.RunHostRange (kFirst, kFirst + 3, *player, &tracked, 128, index, 48000);
        // The input voices move on only after the chain has run, so a voice added before the call
        // is seen as new in this block.
        stepVoices (tracked);
        return out;
    }

    static constexpr int kFirst = 2;
    TempFolder temp;
    QuietLogger logger;
    OstinelEngine engine { logger };
    PlayerServices services;
    MotherModuleAPI api { &services, "Strumvex 3", 6 };
    std::shared_ptr<OstinelPlayer> player = std::make_shared<OstinelPlayer> (api, &engine);
    CurrentPatchRecord current;
    PlayerPatchHost host { *player, current, [] (const std::string&, bool) {} };
    DeepAmpWiring wiring { api };
    OstinelFrame tracked;
};

TEST_F (ShapingChainTest, ScriptedFramesPassDynamicsVibratoLegatoAndSustainer)
{
    ASSERT_NE (moduleIn<LegatoModule> (kFirst + 2), nullptr);
    addVoice (tracked, 1, 64, 60.0f);
    const OstinelFrame* out = block (0);
    ASSERT_NE (out, nullptr);
    ASSERT_EQ (out->numVoices, 1);
    EXPECT_EQ (out->voices[0].note, 64);

    // G4 steals E4 within the legato range; the sustain lets the stolen E4 fade.
    addVoice (tracked, 2, 67, 60.0f);
    out = block (1);
    ASSERT_EQ (out->numVoices, 2);
    ASSERT_NE (out->GetVoiceById (2), nullptr);
    EXPECT_EQ (out->GetVoiceById (2)->connected, 1);
    ASSERT_NE (out->GetVoiceById (1), nullptr);
    EXPECT_LT (out->GetVoiceById (1)->GetNewestLevel(), 60.0f);

    // Everything let go: the legato extension holds G4 for 13 ms, then the piano-like sustain keeps it
    // sounding, quieter block by block.
    tracked = OstinelFrame();
    // The fresh frame has dropped the block length set in SetUp, so it is set again.
    tracked.durationInMs = 128.0f / 48.0f;
    // Starts far above the played level of 60, so the first comparison can't fail.
    float previous = 1000.0f;
    // 38 blocks of 2.67 ms make about 101 ms. The 13 ms extension uses up roughly the first five,
    // and the rest is left for the fade.
    for (int b = 2; b < 40; ++b)
    {
        out = block (b);
        const auto* g4 = out->GetVoiceById (2);
        ASSERT_NE (g4, nullptr) << b;
        // Equal levels are allowed because the level may stand still while the legato extension
        // holds the note.
        EXPECT_LE (g4->GetNewestLevel(), previous) << b;
        previous = g4->GetNewestLevel();
    }
    EXPECT_LT (previous, 50.0f);
}

TEST_F (ShapingChainTest, RunsWhileFacesAndSelectorsChangeOnAnotherThread)
{
    std::atomic<bool> done { false };
    std::atomic<int> bad { 0 };
    // From here on the input frame and the wiring belong to this thread alone. The main thread
    // touches only faces, selectors and the rows it publishes. Faults are counted in an atomic and
    // judged once after the join.
    std::thread audio ([&] {
        int32_t nextId = 10;
        for (int b = 0; b < 4000; ++b)
        {
            // Every seventh block brings a new voice, and the oldest leaves first once four are
            // held, so the input never exceeds four. The remainders keep notes within 40 to 69,
            // levels within 30 to 119 and strings within 0 to 5.
            if (b % 7 == 0)
            {
                if (tracked.numVoices >= 4)
                    tracked.RemoveVoiceAt (0);
                addVoice (tracked, nextId++, 40 + (b % 30), 30.0f + (float) (b % 90), b % 6);
            }
            const OstinelFrame* out = block (b);
            if (out == nullptr || out->numVoices > 8)
                ++bad;
            else
                for (int i = 0; i < out->numVoices; ++i)
                    if (! std::isfinite (out->voices[i].GetPitch()))
                        ++bad;
        }
        done = true;
    });

    auto* legato = moduleIn<LegatoModule> (kFirst + 2);
    auto* sustain = moduleIn<SustainModule> (kFirst + 3);
    ASSERT_NE (legato, nullptr);
    ASSERT_NE (sustain, nullptr);
    MouseState mouse;
    KeyState keys;
    // The selectors cycle with different periods, so their combinations keep changing until the
    // audio thread has run its 4000 blocks.
    for (int i = 0; ! done.load(); ++i)
    {
        for (int slot = kFirst; slot < kFirst + 4; ++slot)
            hostOf (slot)->DrawModule (Sprite (300, 200), Sprite (300, 40), mouse, keys, nullptr);
        legato->GetRangeSelector().DoAction (i % 13);
        legato->GetDeferredSelector().DoAction (i % 6);
        sustain->GetSelector().DoAction (i % 3);
        // Choosing a kind in the selector turns the sustain switch off, so it is raised again on
        // each pass.
        api.GetRenderModulations (kFirst + 3)[SustainModule::kSwitch].SetValue (1.0f);
        api.GetRenderModulations (kFirst + 1)[1].SetValue ((float) (i % 10) / 10.0f);
        // The values written above reach the audio thread only through this publish, when its next
        // block takes them over.
        player->PublishModulations();
    }
    audio.join();
    EXPECT_EQ (bad.load(), 0);
}
} // namespace
} // namespace strumvex::test
