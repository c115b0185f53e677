// The built-in table gives "Strumvex 3" (and the older "Strumvex 2") and "Arcvane 3" their trackers once
// the trackers layer has registered its makers.
#include "engine/OstinelEngine.h"
#include "common/TestSupport.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/trackers/Lowvane3Module.h"
#include "modules/trackers/Bowvane1Module.h"
#include "modules/trackers/HexTrackerModule.h"
#include "modules/trackers/Strumvex2Module.h"
#include "modules/trackers/Strumvex31Module.h"
#include "modules/trackers/TrackerProcessors.h"
#include "settings/TextTreeNode.h"
#include "settings/TextTreeParser.h"

#include <gtest/gtest.h>

namespace strumvex
{
// The settings tree is parsed once and lent to both passes of the loop. Each pass builds the
// processor by name, unwraps the module it hosts, and checks that the model in the settings
// reached the host's parameter row.
TEST (TrackerProcessors, StrumvexNamesMakeTheGuitarTrackerWithItsState)
{
    // Called at the top of every test here, so that each can run alone. In a run of the whole
    // program the call is repeated, so registering again has to stay harmless.
    RegisterTrackerProcessors();
    const std::string text = "tracker : Tracker\n{\nmodel : SV20\n}\n";
    TextTreeParser parser (text.data(), (int) text.size());
    const auto settings = parser.ParseNode();
    LoadData load;
    // LoadData gets a bare pointer, while the unique owner stays in this scope. The settings must
    // outlive both CreateBuiltInProcessor calls below.
    load.settings = settings.get();

    for (const char* name : { "Strumvex 3", "STRUMVEX 2" })
    {
        // A new host for each name. Otherwise the instrument kind and the model value checked
        // below could be left over from the previous name's tracker.
        test::TestHost host;
        test::QuietLogger logger;
        OstinelEngine engine { logger };
        juce::PluginDescription description;
        description.name = name;
        juce::String error;
        auto processor = CreateBuiltInProcessor (host.api, name, load, engine, 1, description, error);
        ASSERT_NE (processor, nullptr) << name << ": " << error;
        // The cast only borrows from processor, which keeps ownership. The assertions on each
        // pointer end the test before a null one is dereferenced.
        auto* hosted = dynamic_cast<Strumvex3Processor*> (processor.get());
        ASSERT_NE (hosted, nullptr) << name;
        auto* module = dynamic_cast<Strumvex2Module*> (hosted->GetModule());
        ASSERT_NE (module, nullptr) << name;
        // Both names give the same shown name, so the one asked for is not kept: "STRUMVEX 2" also
        // comes back as "Strumvex 3".
        EXPECT_EQ (processor->GetName(), "Strumvex 3");
        EXPECT_EQ (module->GetInstrumentType(), Strumvex2Module::kGuitar);
        EXPECT_EQ (host.api.GetInstrumentKind(), Strumvex2Module::kGuitar);
        // SV20 in the settings text arrives as 0.5 in the drawing row of host slot 1, the same
        // slot number that was passed to CreateBuiltInProcessor.
        EXPECT_FLOAT_EQ ((float) host.services.player.GetRenderModulations (1)[Strumvex2Module::kModel].Value(), 0.5f);
    }
}

// Each row of the table is one name with everything that follows from it. The range and the code
// are read from the host side, which shows that making the module is enough to announce them:
// nothing is prepared or processed here.
TEST (TrackerProcessors, ResonatorTrackerNamesMakeTheirModulesWhichTellTheHostTheirRange)
{
    RegisterTrackerProcessors();
    // name asked for, processor name, bass tracker, lowest and highest note, instrument code
    const struct
    {
        const char* name;
        const char* shown;
        bool bass;
        int lowest, highest, code;
    } cases[] = { { "Strumvex 3.1", "Strumvex 3.1", false, 40, 88, 10 },
                  { "Lowvane 3", "Lowvane 3", true, 28, 92, 20 },
                  { "lowvane 2", "Lowvane 3", true, 28, 92, 20 } };
    for (const auto& c : cases)
    {
        test::TestHost host;
        test::QuietLogger logger;
        OstinelEngine engine { logger };
        juce::PluginDescription description;
        juce::String error;
        // The description is left without a name here, unlike in the guitar test above, so the
        // choice has to work from the name argument alone.
        auto processor = CreateBuiltInProcessor (host.api, c.name, LoadData {}, engine, 1, description, error);
        ASSERT_NE (processor, nullptr) << c.name << ": " << error;
        EXPECT_EQ (processor->GetName(), c.shown);
        // The two trackers sit in different processor types, so the flag picks which cast is
        // tried. A wrong flag in the table fails at the null check and not in the range checks.
        if (c.bass)
        {
            auto* hosted = dynamic_cast<Lowvane3Processor*> (processor.get());
            ASSERT_NE (hosted, nullptr) << c.name;
            EXPECT_NE (dynamic_cast<Lowvane3Module*> (hosted->GetModule()), nullptr) << c.name;
        }
        else
        {
            auto* hosted = dynamic_cast<Strumvex31Processor*> (processor.get());
            ASSERT_NE (hosted, nullptr) << c.name;
            EXPECT_NE (dynamic_cast<Strumvex31Module*> (hosted->GetModule()), nullptr) << c.name;
        }
        // The limits are note numbers. The bass tracker reaches an octave lower than the guitar
        // one, 28 against 40.
        EXPECT_EQ (host.api.GetTrackingRange().lowest, c.lowest) << c.name;
        EXPECT_EQ (host.api.GetTrackingRange().highest, c.highest) << c.name;
        EXPECT_EQ (host.api.GetInstrumentKind(), c.code) << c.name;
    }
}

TEST (TrackerProcessors, ArcvaneNamesMakeTheBowedStringTrackerOnAWorkerHost)
{
    RegisterTrackerProcessors();
    for (const char* name : { "Arcvane 3", "ARCVANE" })
    {
        test::TestHost host;
        test::QuietLogger logger;
        OstinelEngine engine { logger };
        juce::PluginDescription description;
        description.name = name;
        juce::String error;
        auto processor = CreateBuiltInProcessor (host.api, name, LoadData {}, engine, 1, description, error);
        ASSERT_NE (processor, nullptr) << name << ": " << error;
        auto* hosted = dynamic_cast<Bowvane1Processor*> (processor.get());
        ASSERT_NE (hosted, nullptr) << name;
        auto* module = dynamic_cast<Bowvane1Module*> (hosted->GetModule());
        ASSERT_NE (module, nullptr) << name;
        EXPECT_EQ (processor->GetName(), "Arcvane 3");
        // The type is asked of the module itself, while the range below is asked of the host, so
        // both ends of the hand-over are covered.
        EXPECT_EQ (module->GetInstrumentType(), BaseTrackerModule::kBowed);
        EXPECT_EQ (host.api.GetTrackingRange().lowest, 36);
        EXPECT_EQ (host.api.GetTrackingRange().highest, 91);
    }
}

// There is no expectation after the engine is gone: the test passes if tearing down runs through
// without a crash or a hang.
TEST (TrackerProcessors, ATrackerRetiredIntoTheEngineStopsSafelyWhenTheEngineGoes)
{
    RegisterTrackerProcessors();
    test::TestHost host;
    test::QuietLogger logger;
    // Held by pointer so that the test decides when the engine dies. The host and the logger are
    // declared earlier and therefore outlive it and the processor it takes over.
    auto engine = std::make_unique<OstinelEngine> (logger);
    juce::PluginDescription description;
    juce::String error;
    std::shared_ptr<VSTHostProcessor> processor =
        CreateBuiltInProcessor (host.api, "Strumvex 3", LoadData {}, *engine, 1, description, error);
    ASSERT_NE (processor, nullptr) << error;
    // The move leaves the test without a reference of its own, so the processor's lifetime is now
    // in the engine's hands and its end falls within the reset below.
    engine->RetireProcessor (std::move (processor));
    // The engine drops its dedicated input device before it frees what was retired; the tracker's
    // stop then finds no device to detach from.
    engine.reset();
}

TEST (TrackerProcessors, HexNamesMakeTheHexaphonicTrackerWhichTellsTheHostItsCode)
{
    RegisterTrackerProcessors();
    for (const char* name : { "Strumvex 3 HEX", "strumvex hex" })
    {
        test::TestHost host;
        test::QuietLogger logger;
        OstinelEngine engine { logger };
        juce::PluginDescription description;
        juce::String error;
        auto processor = CreateBuiltInProcessor (host.api, name, LoadData {}, engine, 1, description, error);
        ASSERT_NE (processor, nullptr) << name << ": " << error;
        EXPECT_EQ (processor->GetName(), "Strumvex 3 HEX");
        auto* hosted = dynamic_cast<HexGuitarProcessor*> (processor.get());
        ASSERT_NE (hosted, nullptr) << name;
        EXPECT_NE (dynamic_cast<HexTrackerModule*> (hosted->GetModule()), nullptr) << name;
        // The code is compared with the module's own constant, so the test follows if that
        // constant changes.
        EXPECT_EQ (host.api.GetInstrumentKind(), HexTrackerModule::kHexInstrument);
    }
}
} // namespace strumvex
