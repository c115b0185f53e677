/*
 * Exercises an audio input slot hosted in a test rig, with fake device types standing in for the
 * platform's. Audio reaches the slot by two routes: the main input, which the fake player supplies
 * as a ramp, and an own device, whose callback fills a FIFO that Process or ReadDeviceBlock
 * empties. Selecting a device by name switches between the routes. The helpers build device specs,
 * run one block through Process and push ramps straight into the callback, so an expected sample
 * value also tells its position in the stream. A FakeDevices object has to exist before any module
 * is hosted.
 */
#include "modules/effects/AudioDeviceModule.h"

#include "engine/platform/FakeAudioDeviceType.h"
#include "modules/HostedModuleSupport.h"
#include "modules/effects/EffectProcessors.h"
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/framework/platform/DeviceTypeFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace strumvex
{
namespace
{
using HostedDevice = test::HostedModule<AudioDeviceModule>;

// Fake device types in place of the platform's for the life of the object; the test thread is the
// message thread.
struct FakeDevices
{
    // Takes one inner vector per device type, and the types are named Fake0, Fake1 and so on in
    // that order. The factory keeps its own copy of the specs but reaches the registry through
    // this, so it may only be called while the object lives.
    explicit FakeDevices (std::vector<std::vector<FakeDeviceSpec>> types)
    {
        SetModuleDeviceTypes ([this, types] {
            DeviceTypeList list;
            for (size_t t = 0; t < types.size(); ++t)
                list.push_back (std::make_unique<FakeAudioDeviceType> (types[t], registry, true, "Fake" + juce::String ((int) t)));
            return list;
        });
    }
    // The destructor body runs before the members are destroyed, so the factory holding this is
    // replaced while the registry still exists.
    ~FakeDevices() { SetModuleDeviceTypes ({}); }

    // Declared first and so destroyed last: JUCE's message manager is up before the registry is
    // made and outlasts it.
    juce::ScopedJuceInitialiser_GUI messageThread;
    std::shared_ptr<FakeDeviceRegistry> registry = std::make_shared<FakeDeviceRegistry>();
};

// Describes an input-only device. The default rates include 48000 Hz, the rate of the engine in
// these tests, so a device that is to fail on its rate must pass its own list.
FakeDeviceSpec device (const char* name, int inputs = 2, juce::Array<double> rates = { 44100.0, 48000.0 }, double forced = 0.0)
{
    FakeDeviceSpec spec;
    spec.name = name;
    spec.inputs = inputs;
    spec.outputs = 0;
    spec.rates = rates;
    spec.forcedRate = forced;
    return spec;
}

// Processes one block and checks that the frame passes through and that the stereo bus comes back
// as mono. The bus is filled with a constant over its full capacity, not just the 128 samples in
// use, so leftover bus content cannot be mistaken for the ramp or for silence. The result refers
// to the bus's own mono block and is valid only as long as the bus.
MonoBlock& runBlock (HostedDevice& h, AudioBus& bus, float in = 0.7f)
{
    auto& stereo = bus.MakeStereo();
    bus.layout = AudioBus::kStereo;
    std::fill_n (stereo.left, kMaxBlockSamples, in);
    std::fill_n (stereo.right, kMaxBlockSamples, in);
    bus.sampleCount = 128;
    OstinelFrame frame;
    EXPECT_EQ (h.module->Process (bus, &frame, nullptr), &frame);
    EXPECT_EQ (bus.layout, AudioBus::kMono);
    return *bus.mono;
}

// Consecutive whole numbers starting at from: pushed (128, 3) gives 128, 129, 130. Floats hold
// whole numbers of this size exactly, so the tests can compare with EXPECT_EQ.
std::vector<float> pushed (int from, int count)
{
    std::vector<float> v ((size_t) count);
    for (int i = 0; i < count; ++i)
        v[(size_t) i] = (float) (from + i);
    return v;
}

// Calls the device callback directly on the test thread, with one input channel and no outputs, so
// the FIFO's fill level is known after each call.
void push (AudioDeviceModule& m, int from, int count)
{
    const auto samples = pushed (from, count);
    const float* channels[] = { samples.data() };
    m.audioDeviceIOCallbackWithContext (channels, 1, nullptr, 0, count, {});
}
} // namespace

TEST (AudioDeviceModule, GainKnobScalesTheMainInputWithItsDecibelText)
{
    FakeDevices fakes ({});
    struct Case
    {
        float knob, gain;
        const char* text;
    };
    // The factor 4 is 12.04 dB, shown as +12dB. The bottom of the knob is true silence, a factor
    // of 0, although its text reads -100dB.
    const Case cases[] = { { 0.5f, 1.0f, "0dB" }, { 1.0f, 4.0f, "+12dB" }, { 0.0f, 0.0f, "-100dB" } };
    for (const auto& c : cases)
    {
        HostedDevice h ("enable : 1.00\n");
        h.Render()[AudioDeviceModule::kGain].SetValue (c.knob);
        h.Sync();
        AudioBus bus;
        const MonoBlock& out = runBlock (h, bus);
        // The fake player's input block holds sample i = i.
        for (int i : { 0, 3, 127, 255 })
            EXPECT_FLOAT_EQ (out.samples[i], (float) i * c.gain) << c.text << " sample " << i;
        EXPECT_EQ (DeviceGainText (c.knob), c.text);
        Texture* t = h.module->GetParameterTexture (AudioDeviceModule::kGain);
        ASSERT_NE (t, nullptr);
        // Cleared first, so that the text found afterwards can only come from the render call
        // below.
        t->Clear();
        h.module->RenderParameterTexture (AudioDeviceModule::kGain, t, true);
        EXPECT_TRUE (t->ContainsText (c.text)) << c.text;
        EXPECT_EQ (h.module->GetMeter() > 0.0f, c.gain > 0.0f) << c.text;
    }
}

TEST (AudioDeviceModule, SwitchedOffTheSlotIsSilent)
{
    FakeDevices fakes ({});
    HostedDevice h ("enable : 0.00\n");
    h.Sync();
    AudioBus bus;
    const MonoBlock& out = runBlock (h, bus, 0.7f);
    // The whole capacity held 0.7 before the call, so a switched-off slot has to write zeros and
    // not merely leave the bus alone.
    EXPECT_EQ (std::count (out.samples, out.samples + kMaxBlockSamples, 0.0f), kMaxBlockSamples);
    EXPECT_EQ (h.module->GetMeter(), 0.0f);
}

TEST (AudioDeviceModule, AStandingSurplusIsDroppedInWholeBlocksAfter20Reads)
{
    FakeDevices fakes ({});
    HostedDevice h;
    // Three blocks are queued at the start and each round reads one and pushes one, so every read
    // up to the 20th leaves two blocks waiting. Read 21 would start at 20 * 128 = 2560, but a
    // block is dropped first and it starts at 2688. From then on one block is left after each
    // read.
    push (*h.module, 0, 3 * 128);
    int next = 3 * 128;  // the next sample value pushed
    int expectFirst = 0; // the first sample value the next read should return
    for (int read = 1; read <= 22; ++read)
    {
        float block[256] {};
        h.module->ReadDeviceBlock (block, 128);
        if (read == 21)
            expectFirst += 128; // the older of two blocks is dropped
        EXPECT_EQ (block[0], (float) expectFirst) << "read " << read;
        EXPECT_EQ (block[127], (float) (expectFirst + 127)) << "read " << read;
        expectFirst += 128;
        push (*h.module, next, 128);
        next += 128;
        // Worked for read 1: next is 512 and expectFirst is 128, so three blocks are queued, and
        // taking off the one just pushed leaves two.
        const int remainingBlocks = (next - expectFirst) / 128 - 1; // before this round's push
        EXPECT_EQ (remainingBlocks, read < 21 ? 2 : 1) << "read " << read;
    }
    // Fewer samples than a block: nothing is read, the block stays silent.
    HostedDevice empty;
    push (*empty.module, 0, 100);
    float block[256] {};
    empty.module->ReadDeviceBlock (block, 128);
    // Index 99 is checked because the ramp starts at 0: a partial copy would put 99 here, while
    // index 0 would read 0 either way.
    EXPECT_EQ (block[99], 0.0f);
}

TEST (AudioDeviceModule, ChannelStateSavesAndLoadsWithinTheTwoItems)
{
    FakeDevices fakes ({});
    struct Case
    {
        const char* text;
        int channel;
    };
    // clang-format off
    const Case cases[] = { { "channel : 1\n", 1 }, { "channel : x\n", 0 }, { "channel : 7\n", 1 }, { "channel : -3\n", 0 },
                           { "channel\n", 0 } };
    // clang-format on
    for (const auto& c : cases)
    {
        HostedDevice h (c.text);
        EXPECT_EQ (h.module->GetChannel(), c.channel) << c.text;
        EXPECT_EQ (h.host.services.player.inputChannel.load(), c.channel) << c.text;
    }
    HostedDevice h ("enable : 1.00\ngain : 0.75\nchannel : 1\n");
    EXPECT_EQ (test::Lines (h.Saved()), (std::vector<std::string> { "enable : 1.00", "gain : 0.75", "channel : 1" }))
        << "no device line without an own device";
}

TEST (AudioDeviceModule, OwnDevicesOpenInTheirTypeAtTheEngineRateOrAreDroppedWithAMessage)
{
    // Slow lists 44100 Hz and is forced to it, whereas Refuses lists 44100 Hz without being
    // forced, which gives two different failures under a 48000 Hz engine. The name list below
    // starts with the main device and then follows this order, type by type.
    FakeDevices fakes ({ { device ("Desk"), device ("Mono In", 1) },
                         { device ("Slow", 2, { 44100.0 }, 44100.0), device ("Refuses", 2, { 44100.0 }) } });
    HostedDevice h ("enable : 1.00\n");
    h.Sync();
    auto& api = h.processor.GetModuleAPI();
    EXPECT_EQ (h.module->GetDeviceNames(), (std::vector<std::string> { "Main Audio Device", "Desk", "Mono In", "Slow", "Refuses" }));

    ASSERT_TRUE (h.module->SetAudioInputDevice ("Desk"));
    EXPECT_TRUE (h.module->HasOwnDevice());
    EXPECT_TRUE (fakes.registry->createdOnMessageThread.load());
    EXPECT_EQ (test::Lines (h.Saved())[2], "device : \"Desk\"");
    EXPECT_EQ (api.TakePostedMessage(), "");

    // A device opening at 44100 Hz under a 48000 Hz engine is dropped; the previous one stays.
    struct Case
    {
        const char* name;
        const char* reason;
    };
    const Case failures[] = { { "Slow", "44100 Hz" }, { "Refuses", "not supported" }, { "Nowhere", "no such" } };
    for (const auto& c : failures)
    {
        EXPECT_FALSE (h.module->SetAudioInputDevice (c.name)) << c.name;
        // A failed selection must leave the working device in place, so Desk is still the own
        // device after each of the three.
        EXPECT_EQ (h.module->GetOwnDeviceName(), "Desk") << c.name;
        EXPECT_NE (api.TakePostedMessage().find (c.reason), std::string::npos) << c.name;
    }

    // The device feeds the selected channel through the FIFO: channel 0 of the fake ramp.
    auto* desk = fakes.registry->Latest();
    ASSERT_NE (desk, nullptr);
    ASSERT_TRUE (desk->Pump (3));
    AudioBus bus;
    const MonoBlock& out = runBlock (h, bus);
    EXPECT_EQ (out.samples[0], 0.0f);
    EXPECT_EQ (out.samples[127], 127.0f);

    // The second channel of a one-input device feeds nothing.
    ASSERT_TRUE (h.module->SetAudioInputDevice ("Mono In"));
    h.module->SetChannel (1);
    // Latest is asked again because selecting Mono In created another device, and the earlier
    // pointer belongs to Desk.
    ASSERT_TRUE (fakes.registry->Latest()->Pump (3));
    // Sample 5 of the main input would be 5, so a 0 here shows that the slot does not fall back to
    // the main input when its device lacks the channel.
    EXPECT_EQ (runBlock (h, bus).samples[5], 0.0f);

    // "Main Audio Device" closes the own device; the main input plays again.
    ASSERT_TRUE (h.module->SetAudioInputDevice ("Main Audio Device"));
    EXPECT_FALSE (h.module->HasOwnDevice());
    EXPECT_EQ (runBlock (h, bus).samples[5], 5.0f);
    EXPECT_EQ (test::Lines (h.Saved()).size(), 3u);
}

TEST (AudioDeviceModule, TheDeviceFillsTheFifoWhileTheAudioThreadReadsAndDevicesSwitch)
{
    FakeDeviceSpec a = device ("A"), b = device ("B");
    // Nothing in this test calls Pump, so stepping is switched off for both devices.
    a.stepped = b.stepped = false;
    FakeDevices fakes ({ { a, b } });
    HostedDevice h ("enable : 1.00\n");
    h.Sync();
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        AudioBus bus;
        bus.MakeMono();
        bus.sampleCount = 128;
        OstinelFrame frame;
        while (running.load())
        {
            h.module->Process (bus, &frame, nullptr);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });
    // The drawing and saving threads read the device's name while the message thread replaces it.
    std::thread saving ([&] {
        while (running.load())
        {
            const juce::String name = h.module->GetOwnDeviceName();
            EXPECT_TRUE (name.isEmpty() || name == "A" || name == "B") << name;
            const std::string saved = h.Saved();
            // A saved state holds one complete device line or none at all, so a name caught
            // halfway through a switch would fail here.
            EXPECT_TRUE (saved.find ("device : \"A\"") != std::string::npos || saved.find ("device : \"B\"") != std::string::npos
                         || saved.find ("device") == std::string::npos)
                << saved;
        }
    });
    for (int i = 0; i < 10; ++i)
    {
        // A failed ASSERT would return with both threads still joinable, and destroying a joinable
        // std::thread ends the program. EXPECT lets the test reach the joins.
        EXPECT_TRUE (h.module->SetAudioInputDevice (i % 2 == 0 ? "A" : "B"));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        h.module->SetChannel (i % 2);
    }
    // The return to the main device happens while both threads are still running, so closing a
    // device is covered as well as replacing one.
    EXPECT_TRUE (h.module->SetAudioInputDevice ("Main Audio Device"));
    running.store (false);
    audio.join();
    saving.join();
    EXPECT_FALSE (h.module->HasOwnDevice());
}

TEST (AudioDeviceModule, FactoryRow)
{
    RegisterEffectProcessors();
    // The row is looked up by its display name. Registration has to come first, since the last
    // check asks whether the row's processor class is available.
    const auto* row = FindBuiltInRow (GetBuiltInRows(), "Audio Device");
    ASSERT_NE (row, nullptr);
    EXPECT_TRUE (IsBuiltInProcessorAvailable (row->processorClass));
}
} // namespace strumvex
