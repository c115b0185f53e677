#pragma once
// The player's output stage: runs everything of the patch after the tracker for one 128-sample
// block. The global hosts 32 to 35 run on frames; then each of the three chain rows of the patch
// graph runs on its own copy of the input audio (instruments after the pitch modules of their row,
// string modules on the strings of a hexaphonic input, the chain's pitch stage, and its deep buffer
// rendered at the end); the chains meet in an eight-channel block that the mixer row (the row after
// the third chain) receives, or that is summed to stereo without one. While a patch loads, one block
// is faded out and the following ones stay silent.
//
// Audio thread: Process, RunHostRange and the take-over Prepare. Every buffer the stage works in is
// a member made at construction; after the first blocks nothing allocates except what modules do
// (a deep buffer the first time a chain bus turns deep), and an equaliser and the whole-block pitch
// shifters rebuilt on a change of mode or rate. The block-size report goes through the module API once per run of wrong blocks.
#include "engine/ChainPitchStage.h"
#include "engine/ChainResynthesis.h"
#include "engine/OstinelPlayer.h"
#include "engine/OutputStagePlayer.h"

#include <array>
#include <memory>

namespace strumvex
{
class ModuleAPI;

class DeepAmpWiring : public OstinelPlayer::OutputProcessing
{
public:
    static constexpr int kNumChains = 3;
    static constexpr int kMaxChainNodes = 11;
    // Children each node of the graph's copy has room for, and spare nodes made when prepared.
    static constexpr int kGraphRoom = 16;
    static constexpr int kSpareGraphNodes = 128;
    static constexpr int kSearchedHosts = 36;
    // The pitch stage and the deep-buffer rendering count as this host's processing time.
    static constexpr int kStageTimingHost = 2;
    // The rate the whole-block pitch shifters are built for while the engine has none.
    static constexpr int kDefaultShifterRate = 48000;

    explicit DeepAmpWiring (ModuleAPI& api);
    ~DeepAmpWiring() override;

    void Prepare (double sampleRate) override;
    OstinelFrame* RunHostRange (int first, int last, OstinelPlayer& player, OstinelFrame* frame, int sampleCount,
                                int blockIndex, int sampleRate) override;
    void Process (OstinelPlayer& player, AudioBus& input, AudioBus& output, OstinelFrame* frame, int blockIndex,
                  int sampleRate) override;
    void Draw (int64_t target, int64_t api, int64_t extra) override;

    // The same over any view of a player.
    OstinelFrame* RunHostRange (int first, int last, OutputStagePlayer& player, OstinelFrame* frame, int sampleCount,
                                int blockIndex, int sampleRate);
    void Process (OutputStagePlayer& player, AudioBus& input, AudioBus& output, OstinelFrame* frame, int blockIndex,
                  int sampleRate);

    // The host among 0..35 whose slot record holds the instance id; -1 for none and for id 0.
    static int FindHost (const OutputStagePlayer& player, int32_t instanceId);
    // Whether an instrument of a chain pulls this module ahead of itself.
    static bool IsPitchAheadName (const std::string& name);

    double GetSampleRate() const { return sampleRate; }
    const HexAudioBlock& GetChainMix() const { return chainMix; }
    const ChainPitchStage& GetPitchStage (int chain) const { return pitchStages[(size_t) chain]; }
    const ChainResynthesis* GetResynthesis (int chain) const { return resynthesis[(size_t) chain].get(); }

private:
    struct RunEntry
    {
        int host = -1;
        bool done = false;
    };

    void runChain (int chain, const PatchGraphNode& row, OutputStagePlayer& player, const AudioBus& input,
                   OstinelFrame* chainFrame, int blockIndex, int sampleRate);
    OstinelFrame* timedProcess (OutputStagePlayer& player, int host, AudioBus& bus, int blockIndex, int sampleRate,
                                OstinelFrame* frame, const uint8_t* chainStatus);
    void resolveDeep (int chain, AudioBus& bus, bool hasInstrument, OutputStagePlayer& player, bool& resynthesisUsed);
    void reportBlockSize (const char* message);

    double sampleRate = 0.0;
    std::array<std::unique_ptr<ChainResynthesis>, kNumChains> resynthesis;
    std::array<ChainPitchStage, kNumChains> pitchStages;
    ModuleAPI& api;
    OstinelFrame silentFrame;
    HexAudioBlock chainMix;

    // Working state of a block, kept so that blocks do not allocate.
    std::array<AudioBus, kNumChains> chainBuses;
    AudioBus inputHostBus;
    std::array<OstinelFrame, kNumChains> frameCopies;
    PatchGraphNode graphCopy;
    std::vector<PatchGraphNode> spareGraphNodes;
    StereoBlock rendered;
    bool blockSizeReported = false;
};
} // namespace strumvex
