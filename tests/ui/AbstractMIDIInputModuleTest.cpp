// The input side of the MIDI devices: which inputs the device wheel offers in each build, how a
// choice opens them (a channel in the name, "Any", the host's MIDI), what the wheel then shows, and
// messages arriving from the inputs' own threads.
#include "ui/AbstractMIDIInputModule.h"
#include "ui/platform/FakeMidiInputDevices.h"

#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/SecretModuleAPI.h"

#include <gtest/gtest.h>

#include <mutex>

namespace strumvex
{
namespace
{
using test::FakeMidiInputDevices;

constexpr PluginHostID kInputHost = 32;
constexpr int kVst3 = juce::AudioProcessor::wrapperType_VST3;
constexpr int kStandalone = juce::AudioProcessor::wrapperType_Standalone;

// Records what reaches it, by the name of the input it came from.
class RecordingInput : public AbstractMIDIInputModule
{
public:
    explicit RecordingInput (ModuleAPI& api) : AbstractMIDIInputModule (api, nullptr, 3) {}
    // The inputs close here, while the lock, the list and this class's HandleIncomingMidi still
    // exist. Left to the base destructor, a message from an input's thread could reach members
    // that are already destroyed.
    ~RecordingInput() override { CloseAllInputs(); }

    // Runs on the sending input's thread and stores the name and controller value as one text, so
    // value 10 from "Dev" becomes "Dev:10".
    void HandleIncomingMidi (MidiInputPort& source, const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        received.push_back (source.GetDeviceInfo().name + ":" + juce::String (message.getControllerValue()));
    }
    // Hands out a copy made under the lock, so the test can compare it while input threads may
    // still be appending.
    std::vector<juce::String> Received()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return received;
    }

private:
    std::mutex lock;
    std::vector<juce::String> received;
};

// Member order matters: the module uses moduleApi, which points into host, and members are
// destroyed in reverse. The module therefore closes its inputs before the API, the host and the
// message thread go away.
struct InputFixture
{
    explicit InputFixture (int wrapperType) : host (wrapperType), moduleApi (&host.api, kInputHost), input (moduleApi) {}

    // Collects the wheel's texts in index order; the same indices serve DoAction, SelectedIndex
    // and IsItemActive in the tests below.
    std::vector<std::string> Items()
    {
        std::vector<std::string> items;
        auto& wheel = input.GetDeviceSelector();
        for (int i = 0; i < wheel.GetNumItems(); ++i)
            items.push_back (wheel.GetItemName (i));
        return items;
    }

    juce::ScopedJuceInitialiser_GUI messageThread; // the device-list timer
    test::TestHost host;
    SecretModuleAPI moduleApi;
    RecordingInput input;
};

// Three of the six ports disappear from the wheel in both builds. The mixed-case names show that
// letter case does not matter, and "My Strumvex" stays because the product name does not start it.
TEST (AbstractMIDIInputModule, TheWheelListsTheHostsMidiOnlyInPluginsAndSkipsOwnProducts)
{
    FakeMidiInputDevices ports ({ "Dev", "sTRUMVEX x", "My Strumvex", "lowVANE 2", "Farvane", "Keys" });
    InputFixture plugin (kVst3);
    // The fixed entries come first and the devices follow in port order, so the host entry moves
    // the first device from index 2 to index 3.
    EXPECT_EQ (plugin.Items(), (std::vector<std::string> { "No MIDI Controller", "Any MIDI Controller", "MIDI control from DAW",
                                                           "Dev", "My Strumvex", "Keys" }));
    InputFixture standalone (kStandalone);
    EXPECT_EQ (standalone.Items(), (std::vector<std::string> { "No MIDI Controller", "Any MIDI Controller", "Dev", "My Strumvex", "Keys" }));
}

// A channel is taken from 1 to 16. For 0, 17 or an overlong number the suffix is still cut from
// the device name, but the table keeps 0.
TEST (AbstractMIDIInputModule, ANameEndingInAChannelOpensTheDeviceAndRecordsTheChannel)
{
    // An empty opened text means that no device may open; channel 0 means that none was recorded
    // for tableName.
    struct Case
    {
        const char* text;
        const char* opened;
        const char* tableName;
        int channel;
    };
    // The last case separates the two effects: "Missing (2)" opens nothing, yet channel 2 is
    // recorded under "Missing".
    const Case cases[] = {
        { "Dev (3)", "Dev", "Dev", 3 },
        { "Dev (16)", "Dev", "Dev", 16 },
        { "Dev (17)", "Dev", "Dev", 0 },
        { "Dev (0)", "Dev", "Dev", 0 },
        { "Dev (99999999999999999999)", "Dev", "Dev", 0 }, // too many digits to be a channel
        { "Dev)", "Dev)", "Dev)", 0 },                     // no " (": the whole text is the name
        { "Dev", "Dev", "Dev", 0 },
        { "Missing (2)", "", "Missing", 2 },
    };
    FakeMidiInputDevices ports ({ "Dev", "Dev)" });
    for (const auto& c : cases)
    {
        // A new module for each case keeps an input opened by one text from satisfying the next.
        InputFixture f (kStandalone);
        const bool opened = f.input.OpenDeviceByName (c.text);
        // The first character of an empty string is its terminating zero, so this expects success
        // exactly where a device name is given.
        EXPECT_EQ (opened, *c.opened != 0) << c.text;
        const auto names = f.input.GetOpenInputNames();
        EXPECT_EQ (names.empty() ? juce::String() : names.front(), juce::String (c.opened)) << c.text;
        EXPECT_EQ (f.input.GetTables()->ChannelOf (c.tableName), c.channel) << c.text;
    }
}

// With these ports the plug-in wheel holds none, any and host at 0 to 2, then Dev, Keys and Pads
// at 3 to 5.
TEST (AbstractMIDIInputModule, TheWheelShowsNothingOneDeviceOrAny)
{
    FakeMidiInputDevices ports ({ "Dev", "Keys", "Pads" });
    InputFixture f (kVst3);
    auto& wheel = f.input.GetDeviceSelector();
    EXPECT_EQ (wheel.SelectedIndex(), 0);
    EXPECT_TRUE (wheel.IsItemActive (0));

    wheel.DoAction (4); // "Keys"
    EXPECT_EQ (f.input.GetOpenInputNames(), (std::vector<juce::String> { "Keys" }));
    EXPECT_EQ (wheel.SelectedIndex(), 4);
    EXPECT_TRUE (wheel.IsItemActive (4));
    EXPECT_FALSE (wheel.IsItemActive (0));

    // "Any" in a plug-in opens every input and the host's MIDI too.
    wheel.DoAction (1);
    EXPECT_TRUE (f.input.IsFromHost());
    EXPECT_EQ (f.input.GetOpenInputNames(), (std::vector<juce::String> { "Dev", "Keys", "Pads" }));
    // Several entries can be active at once, but one index is selected: under "Any" the host entry
    // is lit too, while the wheel reports 1.
    EXPECT_EQ (wheel.SelectedIndex(), 1);
    EXPECT_TRUE (wheel.IsItemActive (1));
    EXPECT_TRUE (wheel.IsItemActive (2));

    // Disabling inputs one by one leaves the others; "No MIDI Controller" lights only at the end.
    f.input.CloseDeviceByName ("Keys");
    EXPECT_EQ (f.input.GetOpenInputNames(), (std::vector<juce::String> { "Dev", "Pads" }));
    f.input.CloseDeviceByName ("Dev");
    f.input.CloseDeviceByName ("Pads");
    EXPECT_EQ (wheel.SelectedIndex(), 2); // the host's MIDI alone
    EXPECT_FALSE (wheel.IsItemActive (0));
    // The host's MIDI is closed by name through the same call as a device.
    f.input.CloseDeviceByName (AbstractMIDIInputModule::kFromHost);
    EXPECT_TRUE (wheel.IsItemActive (0));
    EXPECT_EQ (wheel.SelectedIndex(), 0);

    wheel.DoAction (2);
    EXPECT_TRUE (f.input.IsFromHost());
    // The host's MIDI is not counted as an open input, so the count is 0 although it is on.
    EXPECT_EQ (f.input.CountOpenInputs(), 0);
}

TEST (AbstractMIDIInputModule, AnyInTheStandaloneLeavesTheHostsMidiOff)
{
    FakeMidiInputDevices ports ({ "Dev", "Keys" });
    InputFixture f (kStandalone);
    f.input.SelectDevice (AbstractMIDIInputModule::kAnyController);
    EXPECT_FALSE (f.input.IsFromHost());
    EXPECT_EQ (f.input.CountOpenInputs(), 2);
}

// Polling refreshes the known devices but opens none of them: after the change two are listed and
// one is open, until "Any" is chosen again.
TEST (AbstractMIDIInputModule, ADevicePluggedInUnderAnyOpensOnlyWithTheNextChoice)
{
    FakeMidiInputDevices ports ({ "Dev" });
    InputFixture f (kStandalone);
    f.input.SelectDevice (AbstractMIDIInputModule::kAnyController);
    ports.SetNames ({ "Dev", "Keys" });
    // Called directly, so the test need not wait for the timer.
    f.input.PollDeviceList();
    EXPECT_EQ (f.input.GetOpenInputNames(), (std::vector<juce::String> { "Dev" }));
    EXPECT_EQ (f.input.GetDevices().size(), 2u);
    f.input.SelectDevice (AbstractMIDIInputModule::kAnyController);
    EXPECT_EQ (f.input.GetOpenInputNames(), (std::vector<juce::String> { "Dev", "Keys" }));

    // A poll without a change re-opens nothing.
    const int opened = ports.OpenedCount();
    f.input.PollDeviceList();
    EXPECT_EQ (ports.OpenedCount(), opened);
}

// The second list holds the names the ports carry once opened, which leaves "Ghost" nameless.
// Neither "Any" nor its own name may keep it open.
TEST (AbstractMIDIInputModule, AnInputThatOpensWithoutANameStaysClosedAndOpeningsAreLogged)
{
    FakeMidiInputDevices ports ({ "Dev", "Ghost" }, { "Dev", "" });
    InputFixture f (kStandalone);
    f.input.SelectDevice (AbstractMIDIInputModule::kAnyController);
    EXPECT_EQ (f.input.GetOpenInputNames(), (std::vector<juce::String> { "Dev" }));
    EXPECT_FALSE (f.input.OpenDeviceByName ("Ghost"));
    const auto lines = test::readLogLines (f.moduleApi);
    // Exactly one line, so the failed attempt on "Ghost" must not log "Dev" again.
    EXPECT_EQ (std::count (lines.begin(), lines.end(), "Opening MIDI controller: Dev"), 1);
}

// Received is read right after the sends without waiting, so the test relies on Send having
// delivered its messages when it returns.
TEST (AbstractMIDIInputModule, MessagesArriveFromEachInputsOwnThreadUntilItCloses)
{
    FakeMidiInputDevices ports ({ "Dev", "Keys" });
    InputFixture f (kStandalone);
    f.input.SelectDevice (AbstractMIDIInputModule::kAnyController);
    EXPECT_EQ (ports.Send ("Dev", { juce::MidiMessage::controllerEvent (1, 7, 10) }), 1);
    EXPECT_EQ (ports.Send ("Keys", { juce::MidiMessage::controllerEvent (1, 7, 20) }), 1);
    f.input.CloseDeviceByName ("Dev");
    // After closing, Send reports 0 and the value 30 must be absent from the record below.
    EXPECT_EQ (ports.Send ("Dev", { juce::MidiMessage::controllerEvent (1, 7, 30) }), 0);
    EXPECT_EQ (f.input.Received(), (std::vector<juce::String> { "Dev:10", "Keys:20" }));
}
} // namespace
} // namespace strumvex
