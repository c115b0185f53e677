// Once its first blocks have run, the output stage allocates nothing and takes no lock that waits on
// the audio thread: not for its chain buses, the frame copies, the patch graph copy, a deep buffer
// made again in the same bus, nor the mono bus a pitch-shifted deep buffer is rendered in. The pitch
// stage's stretchers and streaming shifter neither, with shifts changing every block and preparing
// again on a tuning change. This binary runs them under the audio-thread guard; it is a binary of its
// own because the guard replaces the C library's allocator and lock functions for the whole program.
// Nor does the player when its output stage answers with samples that are no numbers: it silences
// them and logs that it did.
#include "engine/DeepAmpWiring.h"
#include "engine/OstinelPlayer.h"
#include "modules/framework/api/MotherModuleAPI.h"

#include "engine/OutputStageFakes.h"
#include "engine/PlayerTestSupport.h"

#include "common/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace strumvex
{
namespace
{
using test::FakeStagePlayer;

OstinelFrame* turnDeep (AudioBus& bus, OstinelFrame* frame, const uint8_t* status, bool voices, float shift)
{
    if (DeepBuffer* deep = bus.MakeDeep (status))
    {
        if (voices)
            deep->voices.push_back (3);
        deep->pitchShiftRequested = shift != 0.0f;
        deep->pitchShift = shift;
    }
    return frame;
}

TEST (OutputStageAllocation, BlocksAfterTheFirstAllocateNothing)
{
    MotherModuleAPI api (nullptr, "Strumvex", 6);
    DeepAmpWiring wiring (api);
    wiring.Prepare (48000.0);

    // Chain 1: a string module, then a module that wants a per-string shift; chain 2: a deep buffer
    // with a pending shift; chain 3: a deep buffer with voices; then the mixer row.
    FakeStagePlayer player;
    player.root.children.push_back (PatchGraphNode (1001));
    auto& strings = player.Add (5, "Mute Open Strings");
    strings.needsStrings = strings.acceptsStrings = true;
    strings.behaviour = [] (AudioBus& bus, OstinelFrame* frame, const uint8_t*) {
        bus.strings->shiftPending = 1;
        bus.strings->channelShifts[2] = 1.0f;
        return frame;
    };
    player.Add (6, "Delay");
    player.Add (12, "Transposer").behaviour = [] (AudioBus& bus, OstinelFrame* frame, const uint8_t* status) {
        return turnDeep (bus, frame, status, false, 2.0f);
    };
    player.Add (19, "Vudu Amp").behaviour = [] (AudioBus& bus, OstinelFrame* frame, const uint8_t* status) {
        return turnDeep (bus, frame, status, true, 0.0f);
    };
    player.Add (26, "Mixer");
    player.root.children.push_back (FakeStagePlayer::Row ({ 5, 6 }));
    player.root.children.push_back (FakeStagePlayer::Row ({ 12 }));
    player.root.children.push_back (FakeStagePlayer::Row ({ 19 }));
    player.root.children.push_back (FakeStagePlayer::Row ({ 26 }));
    player.calls.reserve (1000);

    AudioBus input, output;
    input.sampleCount = output.sampleCount = 128;
    HexAudioBlock& hex = input.MakeStrings();
    for (int c = 0; c < 8; ++c)
        std::fill_n (hex.Channel (c), kMaxBlockSamples, 0.1f);
    OstinelFrame live;
    live.AddVoice (1, 2, 50, 100.0f, false);

    const auto run = [&] {
        output.layout = AudioBus::kNone;
        wiring.Process (player, input, output, &live, 0, 48000);
    };
    run();
    run();
    ASSERT_EQ (player.contexts[2].status, 1) << "the third chain rendered through its equaliser";

    const int events = test::OnAudioThread ([&] {
        for (int block = 0; block < 3; ++block)
            run();
    });
    EXPECT_EQ (events, 0) << test::AudioThreadGuard::Report();
}
TEST (OutputStageAllocation, PitchStageShiftsAndRestartsWithoutAllocating)
{
    FakeStagePlayer player;
    ChainPitchStage stage;
    stage.BuildShifter (48000);
    AudioBus strings, stereo;
    strings.sampleCount = stereo.sampleCount = 128;
    HexAudioBlock& hex = strings.MakeStrings();
    stereo.MakeStereo();
    stereo.MakeMono();
    OstinelFrame frame;
    frame.AddVoice (1, 2, 50, 100.0f, false);
    float shifts[8] {}, gains[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
    for (int b = 0; b < 400; ++b)
    {
        for (int s = 0; s < 6; ++s)
        {
            shifts[s] = (float) (((b + 3 * s) % 31) - 15);
            for (int i = 0; i < 128; ++i)
                hex.Channel (s)[i] = 0.3f * (float) std::sin (0.02 * (s + 1) * (b * 128 + i));
            hex.stringNotes[s] = b % 5 == 0 ? 0.0f : 40.0f + 5.0f * (float) s;
        }
        StereoBlock& side = stereo.MakeStereo();
        side.count = 128;
        for (int i = 0; i < 128; ++i)
            side.left[i] = side.right[i] = 0.2f * (float) std::sin (0.03 * (b * 128 + i));
        if (b == 200)
            player.openStrings[0] = 38; // a new tuning prepares everything again
        const int events = test::OnAudioThread ([&] {
            stage.Process (strings, &frame, (float) ((b % 9) - 4), shifts, 0.9f, gains, 48000, player);
            stage.Process (stereo, nullptr, (float) ((b % 13) - 6), shifts, 1.0f, gains, 48000, player);
        });
        ASSERT_EQ (events, 0) << "block " << b << "\n"
                              << test::AudioThreadGuard::Report();
    }
    EXPECT_EQ (stage.GetPrepareCount(), 2);
}

// An output stage whose blocks after its first hold a not-a-number and an infinity.
class NonFiniteStage : public OstinelPlayer::OutputProcessing
{
public:
    void Prepare (double) override {}
    void Process (OstinelPlayer&, AudioBus&, AudioBus& output, OstinelFrame*, int, int) override
    {
        auto& stereo = output.MakeStereo();
        std::fill (std::begin (stereo.left), std::end (stereo.left), 0.5f);
        std::fill (std::begin (stereo.right), std::end (stereo.right), 0.5f);
        if (blocks++ == 0)
            return;
        stereo.left[7] = std::numeric_limits<float>::quiet_NaN();
        stereo.right[9] = std::numeric_limits<float>::infinity();
    }
    int blocks = 0;
};

TEST (OutputStageAllocation, NonFiniteSamplesAreSilencedAndLoggedWithoutAllocating)
{
    test::KeepingLogger logger;
    OstinelEngine engine (logger);
    MotherModuleAPI api (nullptr, "Strumvex", 6);
    OstinelPlayer player (api, &engine);
    player.SetOutputProcessing (new NonFiniteStage());
    player.EnableOutputProcessing (true);
    test::PlayerBlock block (AudioBus::kMono, 128);
    ControllerChanges controllers;
    const auto run = [&] { player.ProcessBlock (block.bus, block.output, -1, controllers, nullptr, 0, 48000, -1, -1, -1); };
    run(); // takes the stage over; its first block is finite
    char c = 0;
    while (api.ReadLog (&c))
    {
    }

    const int events = test::OnAudioThread ([&] {
        for (int b = 0; b < 3; ++b)
            run();
    });
    EXPECT_EQ (events, 0) << test::AudioThreadGuard::Report();
    EXPECT_EQ (block.output.left[7], 0.0f);
    EXPECT_EQ (block.output.right[9], 0.0f);
    EXPECT_EQ (block.output.left[8], 0.5f);
    std::string logged;
    while (api.ReadLog (&c))
        logged += c;
    EXPECT_EQ (logged, std::string (OstinelPlayer::kNonFiniteOutputLine) + "\n");
}
} // namespace
} // namespace strumvex
