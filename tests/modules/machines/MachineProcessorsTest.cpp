// The grid machines, modulation sources and periphery built by name through the processor factory,
// and each of them given hostile state text: nothing may crash, read out of bounds or overflow (the
// address build runs this area).
#include "modules/machines/ArpeggiatorModule.h"
#include "modules/machines/CodeModule.h"
#include "modules/machines/MachineProcessors.h"
#include "modules/machines/ModulatorsModule.h"
#include "modules/machines/PolyTunerModule.h"
#include "modules/machines/SequencerModule.h"
#include "modules/machines/ShredderModule.h"
#include "modules/machines/XYPadModule.h"

#include "modules/common/FactoryCreation.h"

#include <gtest/gtest.h>

#include <functional>

namespace strumvex::test
{
namespace
{
// Pairs a factory name with a test for the module type that name must produce, so one loop can
// cover unrelated classes.
struct Row
{
    const char* name;
    std::function<bool (VSTHostProcessor*)> isModule;
};

// Hides the module type behind a common function signature. The check fails when moduleOf finds no
// module of that type in the processor.
template <typename Module>
std::function<bool (VSTHostProcessor*)> is()
{
    return [] (VSTHostProcessor* p) { return FactoryRig::moduleOf<Module> (p) != nullptr; };
}

const std::vector<Row>& rows()
{
    // Built on the first call and then shared by the tests that loop over it.
    static const std::vector<Row> table = {
        { "Sequencer", is<SequencerModule>() },
        { "Arpeggiator", is<ArpeggiatorModule>() },
        { "Shredder", is<ShredderModule>() },
        { "Modulators", is<ModulatorsModule>() },
        { "XY Pad", is<XYPadModule>() },
        { "Poly Tuner", is<PolyTunerModule>() },
        { "Code", is<CodeModule>() },
    };
    return table;
}

TEST (GridAndPeripheryRows, EachNameBuildsItsModule)
{
    // Each test registers for itself, so it can also run alone under a test filter. Registration
    // therefore has to tolerate being repeated within one process.
    RegisterMachineProcessors();
    DataFolderScope data;
    for (const auto& row : rows())
    {
        MachineHost host;
        FactoryRig factory;
        auto processor = factory.create (host, row.name);
        ASSERT_NE (processor, nullptr) << row.name << ": " << factory.error;
        EXPECT_TRUE (row.isModule (processor.get())) << row.name;
    }
}

// Feeds seven texts to each of the seven modules, 49 combinations, each with its own host and
// factory so that no damage carries over. Most texts belong to some other module, which also
// covers keys of the wrong shape. Beyond the null checks there is nothing to compare: passing
// means that loading, processing, observing and saving all return.
TEST (GridAndPeripheryRows, HostileStateTextLoadsWithoutHarm)
{
    RegisterMachineProcessors();
    DataFolderScope data;
    // 300 brackets that are never closed strain both the nesting depth and the end-of-text
    // handling of the parser.
    std::string deep = "grid : ";
    for (int i = 0; i < 300; ++i)
        deep += "[";
    // The numbers include one below and one above the 32-bit range, -2147483649 and 2147483648.
    // Other entries give a list of 16 where the next text gives a plain 5, repeat a key, put nan,
    // inf and 1e38 into points, and name cable hosts such as -1 and 2147483647 that would be bad
    // table indices.
    const std::string texts[] = {
        "grid : [ [ [99999999999999999999,-2147483649,2147483648,+7,-,1e9,0x10] ] ]",
        "grid : [ [ [1],[2],[3],[4],[5],[6],[7],[8],[9],[10],[11],[12],[13],[14],[15],[16] ], [ ], [ ], [ ] ]",
        "grid : 5\ngrid : Block { a : 1 }",
        deep,
        "m0 : Modulator { kind : ADSR\ny0 : nan\nx1 : -1e38\ny3 : 1e38\nx3 : inf }\n"
        "m1 : Modulator { kind : Wobble\ny1 : Cable { host : 99 parameter : 99 } }\n"
        "m2 : Modulator { kind : Sine\ny0 : Cable { host : 2147483647 parameter : -5 } }\n"
        "m3 : Modulator { kind : [1,2]\ny2 : Cable { host : 0 parameter : 0 } }",
        "kind : 99999999999999999999\nrelease : Cable { host : -1 parameter : 3 }\nswitch : nan",
        "kind : Block { x : 1 }\nrelease : 1e30",
    };
    for (const auto& row : rows())
        for (const auto& text : texts)
        {
            MachineHost host;
            FactoryRig factory;
            // The load data holds a bare pointer into this tree, so the tree must outlive the
            // create call.
            const auto tree = parseSlotSettings (text);
            LoadData load;
            load.settings = tree.get();
            auto processor = factory.create (host, row.name, load);
            ASSERT_NE (processor, nullptr) << row.name;
            auto* module = dynamic_cast<ModuleHostProcessor*> (processor.get())->GetModule();
            host.publishRows();
            OstinelFrame in;
            in.durationInMs = 2.67f;
            addVoice (in, 1, 60);
            auto* om = dynamic_cast<OstinelModule*> (module);
            ASSERT_NE (om, nullptr);
            // Three blocks let values left behind by one block be used by the next.
            for (int b = 0; b < 3; ++b)
            {
                OstinelFrame* out = om->ProcessFrame (&in);
                om->ObserveFrame (out);
                host.advanceBlock();
                stepVoices (in);
            }
            // The text is dropped on purpose: saving only has to cope with whatever state the
            // hostile text left.
            savedText (*om);
        }
}
} // namespace
} // namespace strumvex::test

namespace strumvex::test
{
// Building a module through the factory must by itself fill in the widget kinds of its parameters
// at the player, so no block is processed here.
TEST (MachineWidgetKinds, EachModuleDeclaresItsParametersWidgets)
{
    struct Case
    {
        const char* name;
        std::vector<int> parameters;
        int32_t kind;
    };
    const Case cases[] = {
        { "Vibrato", { 1, 2, 3 }, 3 },
        { "String Filter", { 0 }, 3 },
        { "Mute Open Strings", { 0 }, 3 },
        { "Pitch Filter", { 0 }, 3 },
        { "Scale Filter", { 0 }, 3 },
        { "Strike Filter", { 0 }, 3 },
        { "Auto Bassist", { 0 }, 3 },
        { "Auto Melody", { 0 }, 3 },
        { "Sustainer", { 0 }, 4 },
        { "Freeze", { 0 }, 4 },
    };
    RegisterMachineProcessors();
    DataFolderScope data;
    for (const auto& c : cases)
    {
        MachineHost host;
        FactoryRig factory;
        auto processor = factory.create (host, c.name);
        ASSERT_NE (processor, nullptr) << c.name << ": " << factory.error;
        // The player's table is indexed by host first and by parameter second. Vibrato is checked
        // from parameter 1 on, the other modules at parameter 0.
        for (int p : c.parameters)
            EXPECT_EQ (host.host.services.player.parameterTypes[(size_t) host.hostId][(size_t) p], c.kind) << c.name << " parameter " << p;
    }
}
} // namespace strumvex::test
