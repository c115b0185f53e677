#pragma once
// A player view for the output stage with modules that record every call: which host ran, on what
// bus layout, inside a chain or not, with how many voices. Each fake module passes audio through,
// or does what its behaviour says.
#include "engine/DeepAmpWiring.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace strumvex::test
{
struct StageCall
{
    int host = 0;
    int32_t layout = 0;
    bool inChain = false;
    int voices = -1;          // -1: no frame
    float firstSample = 0.0f; // the bus's mono mix at sample 0
};

struct FakeStageModule
{
    std::string name;
    int kind = PluginSlotRecord::audioEffect;
    bool needsStrings = false;
    bool acceptsStrings = false;
    bool acceptsDeep = false;
    // Runs on the bus; the frame it returns goes on (null keeps the frame).
    std::function<OstinelFrame*(AudioBus&, OstinelFrame*, const uint8_t*)> behaviour;
};

class FakeStagePlayer : public OutputStagePlayer
{
public:
    FakeStagePlayer()
    {
        inputBlock.count = 128;
        for (int i = 0; i < kMaxBlockSamples; ++i)
            inputBlock.samples[i] = 0.125f;
    }

    // Installs a module in a host; its instance id is 1000 + host.
    FakeStageModule& Add (int host, const std::string& name, int kind = PluginSlotRecord::audioEffect)
    {
        auto& record = slots[(size_t) host];
        record.hostNumber = host;
        record.instanceId = 1000 + host;
        record.loadedName = name;
        record.kind = kind;
        FakeStageModule& m = modules[host];
        m.name = name;
        m.kind = kind;
        return m;
    }
    static PatchGraphNode Row (std::initializer_list<int> hosts)
    {
        PatchGraphNode row;
        for (int h : hosts)
            row.children.push_back (PatchGraphNode (1000 + h));
        return row;
    }
    std::vector<int> HostsCalled() const
    {
        std::vector<int> hosts;
        for (const auto& c : calls)
            hosts.push_back (c.host);
        return hosts;
    }

    bool IsLoading() const override { return loading; }
    bool IsFadedOut() const override { return fadedOut; }
    void SetFadedOut (bool f) override { fadedOut = f; }
    int GetOpenStringNote (int string) const override { return openStrings[(size_t) string]; }
    const MonoBlock& GetInputChannelBlock() const override { return inputBlock; }
    void AddProcessingTime (int host, float ms) override { processingTime[(size_t) host] += ms; }
    const PluginSlotRecord& GetSlotRecord (int host) const override { return slots[(size_t) host]; }
    const PatchGraphNode& GetPatchGraphRoot() const override { return root; }
    ChainContext& GetChainContext (int chain) override { return contexts[(size_t) chain]; }
    uint8_t* GetChainStatus (int chain) override { return &contexts[(size_t) chain].status; }

    OstinelFrame* ProcessHost (int host, AudioBus& bus, int, int, OstinelFrame* frame, const uint8_t* chainStatus) override
    {
        auto it = modules.find (host);
        if (it == modules.end())
            return nullptr;
        float mono[kMaxBlockSamples] {};
        bus.GetMono (mono);
        calls.push_back ({ host, bus.layout, chainStatus != nullptr, frame != nullptr ? frame->numVoices : -1, mono[0] });
        if (it->second.behaviour)
            return it->second.behaviour (bus, frame, chainStatus);
        return frame;
    }
    bool NeedsStringAudio (int host) override { return modules.count (host) != 0 && modules[host].needsStrings; }
    bool AcceptsStringAudio (int host) override { return modules.count (host) != 0 && modules[host].acceptsStrings; }
    bool AcceptsDeepBuffer (int host) override { return modules.count (host) != 0 && modules[host].acceptsDeep; }

    bool loading = false;
    bool fadedOut = false;
    std::array<int, 6> openStrings { 40, 45, 50, 55, 59, 64 };
    MonoBlock inputBlock;
    std::array<float, 100> processingTime {};
    std::array<PluginSlotRecord, 100> slots;
    PatchGraphNode root;
    std::array<ChainContext, 3> contexts {};
    std::map<int, FakeStageModule> modules;
    std::vector<StageCall> calls;
};
} // namespace strumvex::test
