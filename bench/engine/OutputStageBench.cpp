// Cost of the full output stage for one 128-sample block: the global hosts, three chains of four
// pass-through modules each on a hexaphonic input (string stage, mono sum) and the mixer row.
#include "engine/DeepAmpWiring.h"
#include "modules/framework/api/MotherModuleAPI.h"

#include <benchmark/benchmark.h>

#include <array>

namespace
{
using namespace strumvex;

// A player whose hosts 5 to 31 hold modules that hand the frame on and leave the audio alone.
class PassThroughPlayer : public OutputStagePlayer
{
public:
    // Builds the graph as node 1001 followed by four rows of four hosts, starting at hosts 5, 12,
    // 19 and 26. The node and the slot of a host must carry the same id, 1000 + host: host 12 is
    // 1012 in both.
    PassThroughPlayer()
    {
        input.count = 128;
        root.children.push_back (PatchGraphNode (1001));
        for (int first : { 5, 12, 19, 26 })
        {
            PatchGraphNode row;
            for (int h = first; h < first + 4; ++h)
            {
                slots[(size_t) h].hostNumber = h;
                slots[(size_t) h].instanceId = 1000 + h;
                slots[(size_t) h].loadedName = h == first ? "Chain" : "Gain";
                row.children.push_back (PatchGraphNode (1000 + h));
            }
            root.children.push_back (row);
        }
    }

    bool IsLoading() const override { return false; }
    bool IsFadedOut() const override { return false; }
    void SetFadedOut (bool) override {}
    // Strings lie five semitones apart: string 0 gives note 40 and string 5 gives 65.
    int GetOpenStringNote (int string) const override { return 40 + 5 * string; }
    const MonoBlock& GetInputChannelBlock() const override { return input; }
    void AddProcessingTime (int host, float ms) override { time[(size_t) host] += ms; }
    const PluginSlotRecord& GetSlotRecord (int host) const override { return slots[(size_t) host]; }
    const PatchGraphNode& GetPatchGraphRoot() const override { return root; }
    ChainContext& GetChainContext (int chain) override { return contexts[(size_t) chain]; }
    // Points into the same context that GetChainContext returns, so a status written through
    // either is seen by both.
    uint8_t* GetChainStatus (int chain) override { return &contexts[(size_t) chain].status; }
    // Returns the frame it was given, unchanged, for a filled slot and null for a slot whose id is
    // 0. The audio bus is not touched.
    OstinelFrame* ProcessHost (int host, AudioBus&, int, int, OstinelFrame* frame, const uint8_t*) override
    {
        return slots[(size_t) host].instanceId.load() != 0 ? frame : nullptr;
    }
    bool NeedsStringAudio (int) override { return false; }
    bool AcceptsStringAudio (int) override { return false; }
    bool AcceptsDeepBuffer (int) override { return false; }

    MonoBlock input;
    std::array<float, 100> time {};
    // Indexed by host number without a bounds check, so hosts must stay within 0 to 99; contexts
    // below likewise takes chains 0 to 2.
    std::array<PluginSlotRecord, 100> slots;
    PatchGraphNode root;
    std::array<ChainContext, 3> contexts {};
};

void outputStageThreeChains (benchmark::State& state)
{
    MotherModuleAPI api (nullptr, "Strumvex", 6);
    DeepAmpWiring wiring (api);
    wiring.Prepare (48000.0);
    PassThroughPlayer player;
    AudioBus input, output;
    input.sampleCount = output.sampleCount = 128;
    HexAudioBlock& strings = input.MakeStrings();
    // A ramp that differs per channel, from 0 at channel 0, sample 0 up to 0.001 * (7 + 127) =
    // 0.134. It is written once, outside the timed loop.
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 128; ++i)
            strings.Channel (c)[i] = 0.001f * (float) (c + i);
    OstinelFrame live;
    live.AddVoice (1, 2, 52, 100.0f, false);
    for (auto _ : state)
    {
        // The previous block leaves its layout in output, so it is reset for each block to start
        // from the same state. The read after Process relies on the strings layout having been
        // set.
        output.layout = AudioBus::kNone;
        wiring.Process (player, input, output, &live, 0, 48000);
        benchmark::DoNotOptimize (output.strings->channels[0].left[64]);
    }
}
BENCHMARK (outputStageThreeChains);
} // namespace
