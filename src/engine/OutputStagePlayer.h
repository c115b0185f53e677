#pragma once
// What the output stage reads of the player and calls on it, block by block: the loading and
// faded-out flags, the open strings, the input channel block, the processing-time table, the slot
// records, the patch graph, the chain contexts and the slots' host processors. DeepAmpWiring works
// through this view, so that it runs over the player (PlayerOutputView in DeepAmpWiring.cpp) and
// over recording fakes alike. Audio thread: every operation, without allocating or locking.
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/api/ModuleAPIRecords.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "settings/PatchGraphNode.h"

#include <cstdint>

namespace strumvex
{
struct ChainContext;

class OutputStagePlayer
{
public:
    virtual ~OutputStagePlayer() = default;

    virtual bool IsLoading() const = 0;
    virtual bool IsFadedOut() const = 0;
    // Stored with an atomic exchange.
    virtual void SetFadedOut (bool fadedOut) = 0;
    virtual int GetOpenStringNote (int string) const = 0;
    // The selected input channel of the block, as a mono block.
    virtual const MonoBlock& GetInputChannelBlock() const = 0;
    // Adds to the host's entry of the processing-time table (atomic exchange of the sum).
    virtual void AddProcessingTime (int host, float milliseconds) = 0;
    virtual const PluginSlotRecord& GetSlotRecord (int host) const = 0;
    virtual const PatchGraphNode& GetPatchGraphRoot() const = 0;
    // Audio thread: copies the patch graph into `into` (through PatchGraphNode::CopyInPlace with the
    // caller's spare nodes), unless an edit on another thread holds the graph just now; then `into`
    // keeps the copy it had, and false is answered. Never waits.
    virtual bool TryCopyPatchGraph (PatchGraphNode& into, std::vector<PatchGraphNode>& spare) const
    {
        PatchGraphNode::CopyInPlace (GetPatchGraphRoot(), into, spare);
        return true;
    }
    virtual ChainContext& GetChainContext (int chain) = 0;
    // Pointer to the context's status byte: the chainStatus that modules of the chain receive.
    virtual uint8_t* GetChainStatus (int chain) = 0;

    // The host's processor through its plug-in manager; null for an empty slot or no frame.
    virtual OstinelFrame* ProcessHost (int host, AudioBus& bus, int blockIndex, int sampleRate, OstinelFrame* frame,
                                       const uint8_t* chainStatus) = 0;
    virtual bool NeedsStringAudio (int host) = 0;
    virtual bool AcceptsStringAudio (int host) = 0;
    virtual bool AcceptsDeepBuffer (int host) = 0;
};
} // namespace strumvex
