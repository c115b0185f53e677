// The MIDI output module's state text: the encoding settings, the preferred device, and what damaged
// or hostile values in a patch become.
#include "modules/midi/MIDIOutputModule.h"
#include "modules/midi/platform/FakeMidiOutputDevices.h"

#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeParser.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
// Loads the MIDI output module from a slot text, reads the resulting encoding, channel and
// preferred device, and saves it again. Loaded does the set-up in its constructor: it parses the
// text, builds the module and then publishes the row to the player, after which the tests ask the
// processor for its channel. One test sends good and limited values through a save and a second
// load; the other walks a table of damaged ones.
constexpr PluginHostID kOutputStateHost = 15;

// Keeps the host, the parsed tree and the module together for one load. Members are destroyed in
// reverse order, so the module goes first and the JUCE initialiser, which everything else may
// need, goes last.
struct Loaded
{
    Loaded (int wrapperType, const std::string& state) : host (wrapperType), moduleApi (&host.api, kOutputStateHost)
    {
        // The state is wrapped as a complete slot with its header line, because ParseNode reads
        // one whole node and not just the inside of a block.
        const std::string slot = "MIDI Output : MIDIOutputProcessor\n{\n" + state + "\n}\n";
        TextTreeParser parser (slot.data(), (int) slot.size());
        tree = parser.ParseNode();
        LoadData load;
        load.settings = tree.get();
        module = std::make_unique<MIDIOutputModule> (moduleApi, kOutputStateHost, nullptr, juce::PluginDescription(), &load);
        // The player's hand-over of the loaded row to the processing side.
        host.services.player.PublishRow (kOutputStateHost);
    }
    std::string Saved()
    {
        ByteBuffer text;
        module->Save (text, nullptr);
        int depth = 0;
        return text.ToIndentedText (depth);
    }
    AbstractMIDIOutputModule::AbstractProcessor& Processor() { return *module->GetProcessor(); }

    juce::ScopedJuceInitialiser_GUI messageThread;
    test::TestHost host;
    SecretModuleAPI moduleApi;
    std::unique_ptr<TextTreeNode> tree;
    std::unique_ptr<MIDIOutputModule> module;
};

TEST (MIDIOutputModuleState, EncodingAndDeviceSurviveSaveAndLoad)
{
    test::FakeMidiOutputDevices ports ({ "Desk Port" });
    // Mixes values that are kept with ones that are limited: a bend range of 60 becomes 48 and a
    // pressure of -1 becomes 0. The save further down must then write the limited numbers.
    Loaded first (juce::AudioProcessor::wrapperType_VST3, "mode : legacy\nbendrange : 60\nchannelpressure : -1\n"
                                                          "midi channel : 9\nenable : 0.80\ndevice : \"No MIDI output\"");
    EXPECT_FALSE (first.Processor().mpe.load());
    EXPECT_FALSE (first.Processor().multiChannel.load());
    EXPECT_EQ (first.Processor().bendRange.load(), 48);
    EXPECT_EQ (first.Processor().pressureMode.load(), 0);
    EXPECT_EQ (first.Processor().CurrentChannel(), 9);
    EXPECT_EQ (first.module->GetPreferredDevice(), "Direct MIDI output"); // "No MIDI output" names none
    // The index 2 refers to the device list, so the list is refreshed before a device is opened
    // from it. The entry proves to be "Desk Port" in the saved text.
    first.module->RefreshDeviceList();
    first.module->OpenOutputDevice (2);

    const std::string saved = first.Saved();
    for (const char* line : { "enable : 0.80\n", "mode : legacy\n", "bendrange : 48\n", "channelpressure : 0\n",
                              "midi channel : 9\n", "device : \"Desk Port\"\n", "knob3 : Knob" })
        EXPECT_NE (saved.find (line), std::string::npos) << line << "\n"
                                                         << saved;

    Loaded again (juce::AudioProcessor::wrapperType_Standalone, saved);
    // The device line is written last and only for an open device, so cutting the first text at
    // "device" leaves what the second must write. The wanted name is not lost meanwhile, as the
    // preferred device shows.
    EXPECT_EQ (again.Saved(), saved.substr (0, saved.find ("device"))) << "no device is open before the timer";
    EXPECT_EQ (again.module->GetPreferredDevice(), "Desk Port");
    EXPECT_EQ (again.Processor().CurrentChannel(), 9);
}

TEST (MIDIOutputModuleState, DamagedValuesFallBackOrAreLimited)
{
    struct Case
    {
        const char* state;
        bool mpe, multiChannel;
        int bendRange, pressure, channel;
        const char* preferred;
    };
    // A missing line and a damaged one differ: without "bendrange" the default 48 stays, but an
    // unreadable value gives 0. Channels are limited to 1 to 16, so 40 becomes 16 and -3 becomes
    // 1, while multichannel mode reports 0. Of several device lines the last usable one wins, and
    // unquoted or empty names are passed over.
    const Case cases[] = {
        { "mode : \"multichannel\"\nbendrange : x\nchannelpressure : 7", false, true, 0, 2, 0, "Direct MIDI output" },
        { "mode : MIDI\nbendrange : 99999999999999\nmidi channel : 40", false, false, 0, 1, 16, "Direct MIDI output" },
        { "mode : legacy\nmidi channel : -3\ndevice : unquoted\ndevice :\ndevice : \"\"", false, false, 48, 1, 1,
          "Direct MIDI output" },
        { "mode\nbendrange\ndevice : \"A\"\ndevice : \"B\"", false, false, 0, 1, 1, "B" },
        { "midi channel : Cable\n{\n   host : 500\n   parameter : 3\n}\nmode : legacy", false, false, 48, 1, 1,
          "Direct MIDI output" },
    };
    for (const auto& c : cases)
    {
        Loaded loaded (juce::AudioProcessor::wrapperType_VST3, c.state);
        auto& p = loaded.Processor();
        EXPECT_EQ (p.mpe.load(), c.mpe) << c.state;
        EXPECT_EQ (p.multiChannel.load(), c.multiChannel) << c.state;
        EXPECT_EQ (p.bendRange.load(), c.bendRange) << c.state;
        EXPECT_EQ (p.pressureMode.load(), c.pressure) << c.state;
        EXPECT_EQ (p.CurrentChannel(), c.channel) << c.state;
        EXPECT_EQ (loaded.module->GetPreferredDevice(), c.preferred) << c.state;
    }
}
} // namespace
} // namespace strumvex
