// Once its first blocks have run, the output stage allocates nothing on the audio thread: not for
// its chain buses, the frame copies, the patch graph copy, a deep buffer made again in the same
// bus, nor the mono bus a pitch-shifted deep buffer is rendered in. This binary counts the
// allocations of the calling thread while a check runs; it is a binary of its own because the
// counting operator new replaces the one of the whole program.
#include "engine/DeepAmpWiring.h"
#include "modules/framework/api/MotherModuleAPI.h"

#include "engine/OutputStageFakes.h"

#include "common/CountingAllocator.h"

#include <gtest/gtest.h>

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
        deep->pitchShiftPending = shift != 0.0f;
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

    allocations = 0;
    counting = true;
    for (int block = 0; block < 3; ++block)
        run();
    counting = false;
    EXPECT_EQ (allocations, 0);
}
} // namespace
} // namespace strumvex
