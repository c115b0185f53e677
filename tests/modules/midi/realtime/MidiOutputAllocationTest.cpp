// The MIDI input modules' blocks neither allocate nor lock on the audio thread (controllers, program
// changes, held patch controllers, learning, notes), and neither do encoding, the output base's
// processing, the engine's MIDI queue and the hosted plug-in module: eight MPE voices with every
// descriptor and the send cache, voices ending, starting and handing over legato, a 300-byte system
// exclusive message through the queue, and a plug-in that echoes every note back as voices. This
// binary runs them under the audio-thread guard; it is a binary of its own because the guard replaces
// the C library's allocator and locks for the whole program.
#include "engine/OstinelEngine.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/midi/AbstractMIDIOutputModule.h"
#include "modules/framework/hosting/EncodeFrameToMidi.h"
#include "modules/midi/ExternalVSTModule.h"
#include "modules/midi/FakePlugin.h"
#include "modules/midi/MIDIControlModule.h"
#include "modules/midi/MIDIDeviceModule.h"
#include "modules/midi/MIDIOutputModule.h"
#include "ui/platform/FakeMidiInputDevices.h"

#include "common/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace strumvex
{
namespace
{
// 64 blocks of eight voices that glide; every fourth block two of them end and two connected voices
// a third above start in their place.
std::vector<OstinelFrame> VoiceScript()
{
    // The script is deterministic, so a block that fails can be replayed by its index. Slots 0 to
    // 7 stand for voices that sound together; ids, notes and ages carry over from one frame to the
    // next.
    std::vector<OstinelFrame> frames (64);
    int ids[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    int notes[8] = { 40, 45, 50, 55, 59, 64, 69, 74 };
    int ages[8] = {};
    int nextId = 9;
    for (size_t b = 0; b < frames.size(); ++b)
    {
        // The two slots are three apart modulo 8, so they never coincide. At b = 4 they are 1 and
        // 4: slot 1 goes from note 45 to 48 under id 9, slot 4 from 59 to 62 under id 10.
        if (b > 0 && b % 4 == 0)
            for (int k : { (int) (b / 4) % 8, (int) (b / 4 + 3) % 8 })
            {
                ids[k] = nextId++;
                notes[k] += 3;
                // Zero marks a fresh voice until the loop below has read it; the stored age of a
                // first frame is therefore 1.
                ages[k] = 0;
            }
        auto& frame = frames[b];
        for (int v = 0; v < 8; ++v)
        {
            // The pitch swings at most 0.3 semitones around the note, and the offset v keeps the
            // voices out of step, so the pitch differs from block to block.
            const float pitch = (float) notes[v] + 0.3f * std::sin ((float) b * 0.2f + (float) v);
            auto& voice = frame.voices[frame.numVoices++];
            // The connected flag reads the age before it is incremented. The voices of block 0 are
            // fresh too, but b > 0 keeps them unconnected because nothing precedes them.
            voice = OstinelFrame::Voice (ids[v], notes[v], pitch, 80.0f + (float) v, 0.4f, ages[v] == 0 && b > 0, v % 6);
            voice.age = ++ages[v];
        }
    }
    return frames;
}

// The descriptors must outlive the encode calls, which take their addresses.
struct Descriptors
{
    Descriptors()
    {
        brightness.SetValue (1.0f);
        glide.SetValue (0.6f);
        release.SetValue (0.3f);
        // The three controllers get distinct values: 0.2, 0.4 and 0.6.
        for (size_t i = 0; i < controllers.size(); ++i)
            controllers[i].SetValue (0.2f * (float) (i + 1));
    }
    ModulationDesc velocity { ModulationDesc::STRIKE }, pressure { ModulationDesc::PRESSURE },
        brightness { ModulationDesc::BRIGHTNESS }, glide, release, lfo { ModulationDesc::SINE };
    std::array<ModulationDesc, 3> controllers;
};

TEST (MidiOutputAllocation, EncoderAllocatesNothing)
{
    const auto frames = VoiceScript();
    Descriptors d;
    VoiceChannelMap voiceMap;
    MidiSendCache cache;
    OstinelFrame previous;
    juce::MidiBuffer out;
    // Storage is reserved up front, and clear() keeps it, so adding events under the guard need
    // not grow the buffer.
    out.ensureSize (8192);
    const auto encode = [&] (const OstinelFrame& frame) {
        out.clear();
        EncodeFrameToMidi (frame, previous, voiceMap, 48, 12, 1, out, true, true, 1, 48000.0, 128, 2.0f, &d.velocity,
                           &d.pressure, &d.brightness, &d.glide, &d.release, 1, &d.controllers[0], 7,
                           &d.controllers[1], 11, &d.controllers[2], 20, &d.lfo, &cache);
        // This copy runs under the guard as well. The scripted frames carry no controllers, so the
        // assignment has no list to allocate for.
        previous = frame;
    };
    // The first frame is encoded outside the guard, so whatever is set up once is not counted.
    encode (frames[0]);

    int events = 0;
    // The guarded lambda does nothing but encode and add up; the expectations stay outside because
    // building their messages may allocate.
    const int counted = test::OnAudioThread ([&] {
        for (size_t b = 1; b < frames.size(); ++b)
        {
            encode (frames[b]);
            events += out.getNumEvents();
        }
    });
    EXPECT_EQ (counted, 0) << "\n"
                           << test::AudioThreadGuard::Report();
    // More than 512 events over 63 blocks is above eight a block on average, so an encoder that
    // stays silent cannot pass.
    EXPECT_GT (events, 64 * 8);
}

// The override is private, yet still reached through the virtual call in juce::Logger.
class SilentLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

// Runs the base class's whole processing and keeps just the address of the buffer it would send,
// so the cost measured is that of the base.
class DiscardingModule : public AbstractMIDIOutputModule
{
public:
    explicit DiscardingModule (ModuleAPI& api) : AbstractMIDIOutputModule (api, nullptr, juce::PluginDescription(), true, false)
    {
        SetProcessor (std::make_unique<AbstractProcessor> (processing));
    }
    void ProcessMidi (AudioBus&, const OstinelFrame&, const juce::MidiBuffer& toSend, juce::MidiBuffer&) override
    {
        sent = &toSend;
    }
    ModulationDesc* RenderRow() { return modulations; }
    // Null until the first Process, and not owned: read it straight after Process, while the
    // module that holds the buffer is alive.
    const juce::MidiBuffer* sent = nullptr;
};

TEST (MidiOutputAllocation, OutputProcessingAndTheEngineQueueAllocateNothing)
{
    // The same id must go to the module API and to PublishRow, or the published row would belong
    // to another module.
    constexpr PluginHostID host = 9;
    test::TestHost testHost;
    SecretModuleAPI moduleApi (&testHost.api, host);
    DiscardingModule module (moduleApi);
    // The value is set before PublishRow so that the published row includes it.
    module.RenderRow()[AbstractMIDIOutputModule::kFirstMapped].SetValue (0.7f);
    testHost.services.player.PublishRow (host);
    module.GetProcessor()->mappings[0].store (-7);
    module.Prepare (false, 48000, 128);

    SilentLogger logger;
    OstinelEngine engine (logger);
    juce::MidiBuffer sysex;
    // A system exclusive message needs its 0xF0 start and 0xF7 end, and data bytes below 0x80
    // between them: here 298 bytes of 0x21, 300 in all.
    const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b (300, 0x21);
        b.front() = 0xF0;
        b.back() = 0xF7;
        return b;
    }();
    sysex.addEvent (bytes.data(), (int) bytes.size(), 0);
    juce::MidiBuffer hostBuffer;
    hostBuffer.ensureSize (16384);

    const auto frames = VoiceScript();
    AudioBus bus;
    bus.sampleCount = 128;
    OstinelFrame input;
    // One block in order: the module handles the frame, its output and then the long message are
    // queued, and the flush hands both to the host buffer. The buffer is cleared first so that a
    // block's events are not counted again in the next.
    const auto block = [&] (size_t b) {
        // The module gets a mutable copy, which leaves the script intact for the replay of blocks
        // 1 and 2 below.
        input = frames[b];
        module.ProcessFrame (&input);
        module.Process (bus, &input, nullptr);
        engine.QueueMidiOutput (*module.sent);
        engine.QueueMidiOutput (sysex);
        hostBuffer.clear();
        engine.FlushMidiOutput (hostBuffer);
    };
    block (0);

    int sysexSeen = 0;
    const int counted = test::OnAudioThread ([&] {
        for (size_t b = 1; b < frames.size(); ++b)
        {
            block (b);
            // Voice messages have at most three bytes, so a length of 300 singles out the system
            // exclusive message and shows it arrived whole.
            for (const auto event : hostBuffer)
                sysexSeen += event.numBytes == 300 ? 1 : 0;
        }
        // A change of convention sends the set-up burst again.
        module.GetProcessor()->mpe.exchange (false);
        module.GetProcessor()->multiChannel.exchange (false);
        // By block 63 every slot has an id of 9 or more, while frames 1 and 2 hold ids 1 to 8.
        // Going back therefore replaces all eight voices at once, right after the change of
        // convention.
        block (1);
        block (2);
    });
    EXPECT_EQ (counted, 0) << "\n"
                           << test::AudioThreadGuard::Report();
    // One for each of blocks 1 to 63; block 0 and the two replayed blocks run outside the counting
    // loop.
    EXPECT_EQ (sysexSeen, 63);
    // A queue that refused messages could also avoid allocating, so none may be refused.
    EXPECT_EQ (engine.GetRefusedMidiOutputCount(), 0);
}
// From the very first block: the module hands the bus the blocks it lacks from its spares, runs the
// plug-in on extra channels, takes queued parameter values and turns the echoed notes into voices.
TEST (MidiOutputAllocation, TheHostedPluginModuleAllocatesNothing)
{
    constexpr PluginHostID host = 6;
    test::TestHost testHost;
    SecretModuleAPI moduleApi (&testHost.api, host);
    for (const int channels : { 1, 2, 4 })
    {
        // Declared before the module, which holds its address, and so destroyed after it.
        test::FakePlugin plugin (channels);
        ExternalVSTModule module (moduleApi, host, nullptr, juce::PluginDescription(), &plugin, channels, channels, true,
                                  true, true, nullptr);
        module.AssignParameter (0, 2, "Param 2", 0.5f);
        const ModulationDesc* render = moduleApi.GetRenderModulations (host);
        // Copies the module's row of 100 modulations to its place in the player's table, here
        // entries 600 to 699 for host 6.
        for (int p = 0; p < 100; ++p)
            testHost.services.player.processing[(size_t) (host * 100 + p)] = render[p];
        module.Prepare (false, 48000, 128);

        const auto frames = VoiceScript();
        AudioBus bus;
        bus.sampleCount = 128;
        OstinelFrame input;
        int voicesBack = 0;
        const int counted = test::OnAudioThread ([&] {
            // Starts at block 0, with no unguarded block first, unlike the other tests here.
            for (size_t b = 0; b < frames.size(); ++b)
            {
                input = frames[b];
                // The push is made under the guard too. Parameter 2 is the one assigned above, and
                // its value climbs from 0 to 63/64, a new one for each block.
                module.GetParameterQueue().Push (2, (float) b / 64.0f);
                OstinelFrame* handed = module.ProcessFrame (&input);
                const OstinelFrame* out = module.Process (bus, handed, nullptr);
                // Process may return null, which counts as no voices.
                voicesBack += out != nullptr ? out->numVoices : 0;
            }
        });
        EXPECT_EQ (counted, 0) << channels << "\n"
                               << test::AudioThreadGuard::Report();
        EXPECT_EQ (plugin.blocks, 64);
        // More than 384 of the 512 voices sent in must come back, so the echo path is really
        // exercised.
        EXPECT_GT (voicesBack, 64 * 6) << channels;
    }
}

// Ports that count what they are sent without allocating.
class CountingPorts : public MidiOutputDevices
{
public:
    // Must be constructed before the module that looks for ports, and destroyed after it.
    CountingPorts() { Install (this); }
    ~CountingPorts() override { Install (nullptr); }
    juce::Array<juce::MidiDeviceInfo> GetAvailableDevices() override { return { juce::MidiDeviceInfo ("Port", "port") }; }
    // The port writes to the counter of this object by reference, so the total outlasts the port
    // but the port must not outlast this object.
    std::unique_ptr<MidiOutputPort> OpenDevice (const juce::String&) override { return std::make_unique<Port> (events); }
    int events = 0;

private:
    struct Port : MidiOutputPort
    {
        explicit Port (int& counter) : count (counter) {}
        juce::String GetName() const override { return "Port"; }
        void SendBlockNow (const juce::MidiBuffer& messages) override { count += messages.getNumEvents(); }
        int& count;
    };
};

// The MIDI output module's blocks, into the host's MIDI output and into a port, allocate nothing.
TEST (MidiOutputAllocation, MidiOutputModuleBlocksAllocateNothing)
{
    constexpr PluginHostID host = 11;
    juce::ScopedJuceInitialiser_GUI messageThread;
    CountingPorts ports;
    test::TestHost testHost (juce::AudioProcessor::wrapperType_VST3);
    SecretModuleAPI moduleApi (&testHost.api, host);
    SilentLogger logger;
    OstinelEngine engine (logger);
    MIDIOutputModule module (moduleApi, host, &engine, juce::PluginDescription(), nullptr);
    testHost.services.player.PublishRow (host);
    module.Prepare (false, 48000, 128);
    module.RefreshDeviceList();
    // Stops the test here if the list is short, since entries 1 and 2 are opened by position
    // below.
    ASSERT_EQ (module.GetDeviceNames().size(), 3u);

    const auto frames = VoiceScript();
    AudioBus bus;
    bus.sampleCount = 128;
    // The stereo block is made in advance so that it is not counted against the module.
    bus.MakeStereo();
    OstinelFrame input;
    juce::MidiBuffer hostBuffer;
    hostBuffer.ensureSize (16384);
    int hostEvents = 0;
    // The range is half open: run (1, 32) covers 31 blocks.
    const auto run = [&] (size_t from, size_t to) {
        for (size_t b = from; b < to; ++b)
        {
            input = frames[b];
            module.ProcessFrame (&input);
            module.Process (bus, &input, nullptr);
            hostBuffer.clear();
            engine.FlushMidiOutput (hostBuffer);
            hostEvents += hostBuffer.getNumEvents();
        }
    };
    module.OpenOutputDevice (1); // the host's MIDI output
    // Opening an output and the first block after it stay outside the guard; the same is done for
    // the port at block 32.
    run (0, 1);
    const int counted = test::OnAudioThread ([&] {
        run (1, 32);
    });
    EXPECT_EQ (counted, 0) << "\n"
                           << test::AudioThreadGuard::Report();
    EXPECT_GT (hostEvents, 31 * 4);

    module.OpenOutputDevice (2); // the port
    run (32, 33);
    const int countedOnPort = test::OnAudioThread ([&] {
        run (33, 64);
    });
    EXPECT_EQ (countedOnPort, 0) << "\n"
                                 << test::AudioThreadGuard::Report();
    // Blocks 32 to 63 went to the port, and more than 124 events must have reached it.
    EXPECT_GT (ports.events, 31 * 4);
}

// The clock is handed over as a plain function, which cannot capture anything, so its time lives
// at namespace scope.
int64_t inputNow = 0;
int64_t InputClock()
{
    return inputNow;
}

TEST (MidiInputAllocation, MidiControlBlocksAllocateNothing)
{
    constexpr PluginHostID host = 32;
    juce::ScopedJuceInitialiser_GUI messageThread;
    test::FakeMidiInputDevices ports ({ "Dev" });
    test::TestHost testHost (juce::AudioProcessor::wrapperType_VST3);
    SecretModuleAPI moduleApi (&testHost.api, host);
    SilentLogger logger;
    OstinelEngine engine (logger);
    MIDIControlModule module (moduleApi, &engine, LoadData());
    module.GetProcessor().SetClock (&InputClock);
    module.SelectDevice (AbstractMIDIInputModule::kAnyController);
    module.SetLearnRow (4);
    module.SetProgramChangeEnabled ("Dev", true);
    AudioBus bus;
    bus.sampleCount = 128;
    OstinelFrame frame;
    frame.controllers.reserve (4);
    const auto run = [&] (int from, int to) {
        for (int b = from; b < to; ++b)
        {
            // The first message sweeps controllers 1 to 30, the second holds controller 15 at 127
            // for a hundred blocks and then at 0 for a hundred. In block 14 both address
            // controller 15, with 14 first and 127 after it.
            ports.Send ("Dev", { juce::MidiMessage::controllerEvent (1, 1 + b % 30, b % 128),
                                 juce::MidiMessage::controllerEvent (1, 15, (b / 100) % 2 == 0 ? 127 : 0),
                                 juce::MidiMessage::programChange (1, b % 128) });
            testHost.services.player.PublishRow (host);
            // Advanced before the block is processed: block 0 sees 3, block 1 sees 6.
            inputNow += 3;
            frame.controllers.assign ({ { 7, b % 128 } });
            // Every fifth block carries a program; -1 stands for none because 0 is a valid
            // program.
            frame.programChange = b % 5 == 0 ? b % 128 : -1;
            const int counted = test::OnAudioThread ([&] {
                module.Process (bus, &frame, nullptr);
                module.ObserveFrame (&frame);
            });
            // A failed ASSERT leaves this lambda, not the test, so the remaining blocks are
            // skipped but the checks after run still execute.
            if (from > 0)
                ASSERT_EQ (counted, 0) << "block " << b << "\n"
                                       << test::AudioThreadGuard::Report();
        }
    };
    run (0, 1);
    run (1, 1200); // held for 1.2 s and released, among the rest
    module.DeliverPatchCommands();
    EXPECT_FALSE (testHost.services.commands.empty());
    // The row chosen with SetLearnRow has become a controller row, so learning did take place
    // during the counted blocks.
    EXPECT_EQ (module.Row (4).kind, ModulationDesc::CONTROLLER);
}

TEST (MidiInputAllocation, MidiDeviceBlocksAllocateNothing)
{
    constexpr PluginHostID host = 41;
    juce::ScopedJuceInitialiser_GUI messageThread;
    test::FakeMidiInputDevices ports ({ "Keys" });
    test::TestHost testHost (juce::AudioProcessor::wrapperType_VST3);
    SecretModuleAPI moduleApi (&testHost.api, host);
    MIDIDeviceModule module (moduleApi, nullptr, LoadData());
    module.SelectDevice ("Keys");
    module.SetLearnRow (1);
    const auto frames = VoiceScript();
    OstinelFrame input;
    int voices = 0;
    const auto run = [&] (int from, int to) {
        for (int b = from; b < to; ++b)
        {
            // Notes cycle through 60 to 67. The note-off comes first and ends the note started
            // eight blocks earlier, as block 8 does for block 0, so at most eight device notes are
            // held.
            const int note = 60 + b % 8;
            ports.Send ("Keys", { juce::MidiMessage::noteOff (1, note), juce::MidiMessage::noteOn (1, note, (juce::uint8) 90),
                                  juce::MidiMessage::controllerEvent (1, 3 + b % 5, 100) });
            testHost.services.player.PublishRow (host);
            // The script has 64 frames and wraps: block 64 plays frame 0 again, where ids 1 to 8
            // return.
            input = frames[(size_t) b % frames.size()];
            input.controllers.assign ({ { 11, 3 } });
            input.numVoices = std::min (input.numVoices, 4);
            // Declared outside the guarded lambda because the voice count is read from it
            // afterwards.
            OstinelFrame* out = nullptr;
            const int counted = test::OnAudioThread ([&] {
                out = module.ProcessFrame (&input);
                module.ObserveFrame (out);
            });
            if (from > 0)
                ASSERT_EQ (counted, 0) << "block " << b << "\n"
                                       << test::AudioThreadGuard::Report();
            voices += out->numVoices;
        }
    };
    run (0, 1);
    run (1, 200);
    EXPECT_GT (voices, 199 * 4);
    // Row 1 has learned a controller from the messages sent along with the notes.
    EXPECT_EQ (module.Row (1).kind, ModulationDesc::CONTROLLER);
}
} // namespace
} // namespace strumvex
