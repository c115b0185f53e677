/*
 * Turns one input block into the output stage's sound. The patch-wide modules run first and settle
 * the frame, then each chain runs its row of modules on a bus of its own, and the chains are
 * joined by the output row's modules or by a plain sum. Rows come from a copy of the patch graph,
 * while the modules are found in the player by instance id. Within a chain audio goes from strings
 * to mono and, if a module asks, through a deep buffer to stereo. Prepare has to run first, since
 * it creates the objects that render deep buffers.
 */
#include "engine/DeepAmpWiring.h"

#include "modules/framework/api/ModuleAPI.h"
#include "modules/framework/modulation/DeepBuffer.h"

#include "engine/PluginManager.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace strumvex
{
namespace
{
constexpr int kBlock = 128;

// The output stage's view of the player itself.
class PlayerOutputView final : public OutputStagePlayer
{
public:
    explicit PlayerOutputView (OstinelPlayer& p) : player (p) {}

    bool IsLoading() const override { return player.IsLoading(); }
    bool IsFadedOut() const override { return player.IsFadedOut(); }
    void SetFadedOut (bool fadedOut) override { player.SetFadedOut (fadedOut); }
    int GetOpenStringNote (int string) const override { return player.GetOpenStringNote (string); }
    const MonoBlock& GetInputChannelBlock() const override { return player.GetInputChannelBlock(); }
    void AddProcessingTime (int host, float milliseconds) override { player.AddProcessingTime (host, milliseconds); }
    const PluginSlotRecord& GetSlotRecord (int host) const override { return player.GetSlotRecord (host); }
    const PatchGraphNode& GetPatchGraphRoot() const override { return player.GetPatchGraphRoot(); }
    bool TryCopyPatchGraph (PatchGraphNode& into, std::vector<PatchGraphNode>& spare) const override
    {
        // The message and command threads edit the graph under the player lock.
        juce::CriticalSection& lock = player.GetLock();
        // The audio thread must not wait for an edit, so a held lock returns false and leaves the
        // destination as it was.
        if (! lock.tryEnter())
            return false;
        PatchGraphNode::CopyInPlace (player.GetPatchGraphRoot(), into, spare);
        lock.exit();
        return true;
    }
    ChainContext& GetChainContext (int chain) override { return player.GetChainContext (chain); }
    uint8_t* GetChainStatus (int chain) override { return &player.GetChainContext (chain).status; }

    OstinelFrame* ProcessHost (int host, AudioBus& bus, int blockIndex, int sampleRate, OstinelFrame* frame,
                               const uint8_t* chainStatus) override
    {
        // A host without a manager gives null, which most callers read as "keep the frame you
        // have"; the three queries below answer false for it.
        auto* manager = player.GetPluginManager (host);
        return manager != nullptr ? manager->Process (bus, blockIndex, sampleRate, frame, chainStatus) : nullptr;
    }
    bool NeedsStringAudio (int host) override
    {
        auto* manager = player.GetPluginManager (host);
        return manager != nullptr && manager->NeedsStringAudio (host);
    }
    bool AcceptsStringAudio (int host) override
    {
        auto* manager = player.GetPluginManager (host);
        return manager != nullptr && manager->AcceptsStringAudio (host);
    }
    bool AcceptsDeepBuffer (int host) override
    {
        auto* manager = player.GetPluginManager (host);
        return manager != nullptr && manager->AcceptsDeepBuffer (host);
    }

private:
    OstinelPlayer& player;
};

// Matched against the whole loaded name, with case and spaces, so a renamed module has to be
// renamed here too or it loses its place ahead of the instrument.
constexpr std::string_view kPitchAheadNames[] = {
    "Whammy",
    "Vibrato",
    "Retuning",
    "Chromatic",
    "Sustainer",
    "Transposer",
    "Auto Melody",
    "Pitch Filter",
    "Scale Filter",
    "Auto Bassist",
    "Chord Shifter",
    "Strike Filter",
    "String Retuning",
    "Mute Open Strings",
};

// Looks for the ending " MOD" with its leading space on add-on modules only: "Bass MOD" matches,
// "BassMOD" does not, and the length check keeps a name under four characters from being read
// before its start.
bool isModInstrument (const PluginSlotRecord& record)
{
    const std::string& name = record.loadedName;
    return record.kind == PluginSlotRecord::addOnModule && name.size() >= 4 && name.compare (name.size() - 4, 4, " MOD") == 0;
}

// Creates the block if the bus has none, but does not change the layout; callers set it once the
// samples are in place.
MonoBlock& monoBlockOf (AudioBus& bus)
{
    if (bus.mono == nullptr)
    {
        bus.mono = std::make_unique<MonoBlock>();
        bus.mono->count = std::clamp (bus.sampleCount, 0, kMaxBlockSamples);
    }
    return *bus.mono;
}

// Each sample is scaled by one more factor of 0.96, so the first keeps 96 percent and the 128th
// about 0.5 percent. One block is therefore enough to reach near silence without a click.
void fadeOut (float* samples, int count)
{
    double gain = 1.0;
    for (int i = 0; i < count; ++i)
    {
        gain *= 0.96;
        samples[i] = (float) (samples[i] * gain);
    }
}
} // namespace

DeepAmpWiring::DeepAmpWiring (ModuleAPI& moduleApi) : api (moduleApi)
{
    chainMix.frames = kBlock;
    for (auto& block : chainMix.channels)
        block.count = kBlock;
    chainMix.Clear();
    for (auto& bus : chainBuses)
    {
        // Every layout a chain can pass through exists from the start.
        bus.sampleCount = kBlock;
        bus.MakeStrings();
        bus.MakeStereo();
        bus.MakeMono();
        // and the deep buffer that a module of the chain may turn the bus into.
        const uint8_t anyStatus = 0;
        bus.MakeDeep (&anyStatus);
        // Creating the blocks is only meant to allocate them, so the bus is put back to no layout
        // until a chain copies its input in.
        bus.layout = AudioBus::kNone;
    }
    inputHostBus.sampleCount = kBlock;
    inputHostBus.MakeMono();
    inputHostBus.layout = AudioBus::kNone;
    for (auto& copy : frameCopies)
        copy.controllers.reserve (256);
    // Room for the graph's copy on the audio thread: the root's rows and spare nodes with room for
    // a chain's nodes each.
    graphCopy.children.reserve (kGraphRoom);
    // The capacity is twice the number of nodes made below, so the list can take as many again
    // before it has to grow.
    spareGraphNodes.reserve (kSpareGraphNodes * 2);
    while (spareGraphNodes.size() < (size_t) kSpareGraphNodes)
        spareGraphNodes.emplace_back().children.reserve (kGraphRoom);
    rendered.count = kBlock;
    // The whole-block pitch shifters are built for the engine's rate, or the usual one before it has one.
    int32_t engineRate = 0, engineBlock = 0;
    api.GetAudioSettings (engineRate, engineBlock);
    for (auto& stage : pitchStages)
        stage.BuildShifter (engineRate > 0 ? engineRate : kDefaultShifterRate);
}

DeepAmpWiring::~DeepAmpWiring() = default;

// The reload is queued only on a change from one real rate to another: 48000 to 44100 asks for it,
// the first call, coming from 0, does not. The resynthesis objects are replaced even at an
// unchanged rate, and with no lock here, so this must not run alongside Process.
void DeepAmpWiring::Prepare (double rate)
{
    // A new device rate rebuilds every module: the interface loads the patch again.
    if (rate != sampleRate && rate > 0.0 && sampleRate > 0.0)
        api.QueuePatchCommand (0, commandLoadPatch, "RELOAD");
    sampleRate = rate;
    for (auto& r : resynthesis)
        r = std::make_unique<ChainResynthesis> (rate);
    for (auto& stage : pitchStages)
        stage.BuildShifter ((int32_t) rate);
}

// The two integers carry addresses of a Sprite and a ModuleAPI, and a zero in either skips the
// drawing. Chains without an equaliser are passed over, and the last argument is not read.
void DeepAmpWiring::Draw (int64_t target, int64_t drawApi, int64_t extra)
{
    for (auto& r : resynthesis)
        if (r != nullptr && r->GetEqualiser() != nullptr)
            if (target != 0 && drawApi != 0)
                r->GetEqualiser()->Draw (*reinterpret_cast<const Sprite*> (target), *reinterpret_cast<ModuleAPI*> (drawApi));
}

// Returns the first host whose slot holds the id, or -1. Id 0 is turned away first, because it
// would otherwise match any slot whose record holds 0; callers treat -1 as a node to skip.
int DeepAmpWiring::FindHost (const OutputStagePlayer& player, int32_t instanceId)
{
    if (instanceId == 0)
        return -1;
    for (int host = 0; host < kSearchedHosts; ++host)
        if (player.GetSlotRecord (host).instanceId.load() == instanceId)
            return host;
    return -1;
}

bool DeepAmpWiring::IsPitchAheadName (const std::string& name)
{
    return std::find (std::begin (kPitchAheadNames), std::end (kPitchAheadNames), name) != std::end (kPitchAheadNames);
}

// Charges the module's run time to its host in milliseconds: 24000 ticks at 10000000 ticks per
// second count as 2.4. A null result is passed on, and it is for the caller to keep its own frame.
OstinelFrame* DeepAmpWiring::timedProcess (OutputStagePlayer& player, int host, AudioBus& bus, int blockIndex, int rate,
                                           OstinelFrame* frame, const uint8_t* chainStatus)
{
    const int64_t start = juce::Time::getHighResolutionTicks();
    OstinelFrame* result = player.ProcessHost (host, bus, blockIndex, rate, frame, chainStatus);
    const int64_t ticks = juce::Time::getHighResolutionTicks() - start;
    player.AddProcessingTime (host, (float) ((double) ticks / (double) juce::Time::getHighResolutionTicksPerSecond() * 1000.0));
    return result;
}

OstinelFrame* DeepAmpWiring::RunHostRange (int first, int last, OstinelPlayer& player, OstinelFrame* frame, int sampleCount,
                                           int blockIndex, int rate)
{
    PlayerOutputView view (player);
    return RunHostRange (first, last, view, frame, sampleCount, blockIndex, rate);
}

// Runs the hosts from first to last, both included, for their effect on the frame: they share a
// bus that starts without audio, and each gets the frame its predecessor returned. A null result
// keeps the current frame, whereas an oversized block returns null and runs nothing.
OstinelFrame* DeepAmpWiring::RunHostRange (int first, int last, OutputStagePlayer& player, OstinelFrame* frame,
                                           int sampleCount, int blockIndex, int rate)
{
    if (sampleCount > kMaxBlockSamples)
        return nullptr;
    AudioBus empty;
    empty.sampleCount = sampleCount;
    for (int host = first; host <= last; ++host)
        if (OstinelFrame* result = timedProcess (player, host, empty, blockIndex, rate, frame, nullptr))
            frame = result;
    return frame;
}

// Shows the message once per run of bad blocks; Process clears the flag on the next block of the
// right size, so a later mismatch is reported again.
void DeepAmpWiring::reportBlockSize (const char* message)
{
    if (blockSizeReported)
        return;
    blockSizeReported = true;
    api.SetPatchName (message);
}

void DeepAmpWiring::Process (OstinelPlayer& player, AudioBus& input, AudioBus& output, OstinelFrame* frame, int blockIndex,
                             int rate)
{
    PlayerOutputView view (player);
    Process (view, input, output, frame, blockIndex, rate);
}

void DeepAmpWiring::Process (OutputStagePlayer& player, AudioBus& input, AudioBus& output, OstinelFrame* frame,
                             int blockIndex, int rate)
{
    // Only runChain writes the chain mix: the first kBlock samples of chain j's block. Everything else
    // in it stays as the constructor cleared it, so only that much is cleared and passed on per block.
    for (int j = 0; j < kNumChains; ++j)
    {
        std::fill_n (chainMix.channels[j].left, kBlock, 0.0f);
        std::fill_n (chainMix.channels[j].right, kBlock, 0.0f);
    }
    output.Silence();

    const bool loading = player.IsLoading();
    // The fade was rendered in an earlier block, so the output, silenced just above, is already
    // complete and no module needs to run while the patch loads.
    if (loading && player.IsFadedOut())
        return;

    if (input.sampleCount != kBlock)
    {
        reportBlockSize ("Error: Wrong buffersize!");
        return;
    }
    if (output.sampleCount != kBlock)
    {
        reportBlockSize ("Error: buffersize mismatch!");
        return;
    }
    blockSizeReported = false;

    // These four hosts run during the fade-out block as well, but the frame they return is then
    // replaced by the silent one below.
    OstinelFrame* patchFrame = RunHostRange (32, 35, player, frame, input.sampleCount, blockIndex, rate);
    // The silent frame takes on the incoming block's duration, so modules that count time by it
    // keep pace during the fade; without an incoming frame the earlier value stays.
    if (frame != nullptr)
        silentFrame.durationInMs = frame->durationInMs;
    if (loading)
        patchFrame = &silentFrame;

    player.TryCopyPatchGraph (graphCopy, spareGraphNodes); // while an edit holds the graph, the last block's copy serves
    const auto& rows = graphCopy.children;

    // Each chain starts from the patch-wide frame, and an input module found for its position
    // replaces it.
    std::array<OstinelFrame*, kNumChains> chainInputs { patchFrame, patchFrame, patchFrame };
    if (rows.size() >= 6 && ! rows[5].children.empty())
    {
        const auto& inputs = rows[5].children;
        for (size_t c = 0; c < std::min<size_t> (4, inputs.size()); ++c)
        {
            const int host = FindHost (player, inputs[c].hostId);
            if (host < 0)
                continue;
            inputHostBus.layout = AudioBus::kNone;
            inputHostBus.sampleCount = kBlock;
            // Unlike elsewhere, a null result is stored, and runChain then leaves that chain
            // silent. A module at a position beyond the last chain still runs, but its frame goes
            // nowhere. The time spent here is not added to the host's figures.
            OstinelFrame* result = player.ProcessHost (host, inputHostBus, blockIndex, rate, patchFrame, nullptr);
            if (c < kNumChains)
                chainInputs[c] = result;
        }
    }

    int chainsFound = 0;
    size_t thirdRow = 0;
    // Rows with host id 0 are the chains, taken in order; other rows are skipped. With three
    // chains and row ids 0, 7, 0, 0, 0 the chains are rows 0, 2 and 3, so thirdRow is 3 and row 4
    // holds the output modules.
    for (size_t r = 0; r < rows.size() && chainsFound < kNumChains; ++r)
    {
        if (rows[r].hostId != 0)
            continue;
        runChain (chainsFound, rows[r], player, input, chainInputs[(size_t) chainsFound], blockIndex, rate);
        if (++chainsFound == kNumChains)
            thirdRow = r;
    }

    if (chainsFound == kNumChains && thirdRow + 1 < rows.size())
    {
        // The output's strings come cleared (silenced above, or cleared on taking the layout), and the
        // chains' samples are all of the mix that is not silence (its string notes are all zero).
        HexAudioBlock& strings = output.MakeStrings();
        // Each chain takes the place of one string's stereo pair, so the output modules still get
        // the chains apart and can treat them differently.
        for (int j = 0; j < kNumChains; ++j)
        {
            std::copy_n (chainMix.channels[j].left, kBlock, strings.channels[j].left);
            std::copy_n (chainMix.channels[j].right, kBlock, strings.channels[j].right);
        }
        for (const PatchGraphNode& node : rows[thirdRow + 1].children)
        {
            const int host = FindHost (player, node.hostId);
            if (host < 0)
                continue;
            // Each output module works on what the one before left in the bus and gets the newest
            // frame; a null result keeps the current one.
            if (OstinelFrame* result = timedProcess (player, host, output, blockIndex, rate, patchFrame, nullptr))
                patchFrame = result;
        }
    }
    else
    {
        StereoBlock& stereo = output.MakeStereo();
        std::fill (std::begin (stereo.left), std::end (stereo.left), 0.0f);
        std::fill (std::begin (stereo.right), std::end (stereo.right), 0.0f);
        // A plain sum without scaling or limiting: three chains at 0.4 give 1.2.
        for (int i = 0; i < kBlock; ++i)
            for (const auto& pair : chainMix.channels)
            {
                stereo.left[i] += pair.left[i];
                stereo.right[i] += pair.right[i];
            }
    }

    if (loading)
    {
        // The fade follows the layout the output ended in, since an output module may have changed
        // it.
        switch (output.layout)
        {
            case AudioBus::kStrings:
                output.strings->FadeOut();
                break;
            case AudioBus::kStereo:
                fadeOut (output.stereo->left, std::clamp (output.stereo->count, 0, kMaxBlockSamples));
                fadeOut (output.stereo->right, std::clamp (output.stereo->count, 0, kMaxBlockSamples));
                break;
            case AudioBus::kMono:
                fadeOut (output.mono->samples, std::clamp (output.mono->count, 0, kMaxBlockSamples));
                break;
            default:
                break;
        }
    }
    // Set after the fade, so the next block during the same load returns early. Once loading is
    // over this stores false, which arms the fade for the next load.
    player.SetFadedOut (loading);
}

// Runs one chain in stages: build the run list, let string modules work, apply the requested
// shifts, mix to mono, then run the remaining modules and resolve any deep buffer. The result goes
// into the chain's part of the chain mix, which Process has cleared, so each early return leaves
// the chain silent. An entry marked done in the string stage is not run again, except when a later
// deep buffer calls for it.
void DeepAmpWiring::runChain (int j, const PatchGraphNode& row, OutputStagePlayer& player, const AudioBus& input,
                              OstinelFrame* chainFrame, int blockIndex, int rate)
{
    AudioBus& bus = chainBuses[(size_t) j];
    bus.layout = AudioBus::kNone;
    bus.sampleCount = kBlock;
    if (bus.strings != nullptr)
        bus.strings->shiftPending = 0; // each block's string bus starts without requests
    if (chainFrame == nullptr)
        return;

    const auto& nodes = row.children;
    bool hasInstrument = false, hasModInstrument = false;
    for (const PatchGraphNode& node : nodes)
    {
        const int host = FindHost (player, node.hostId);
        if (host < 0)
            continue;
        const PluginSlotRecord& record = player.GetSlotRecord (host);
        hasInstrument = hasInstrument || record.kind == PluginSlotRecord::instrument;
        hasModInstrument = hasModInstrument || isModInstrument (record);
    }

    input.CopyTo (bus);
    // The arrays below have a fixed size to avoid allocating, so a longer row is not run at all
    // and its chain stays silent.
    if (nodes.size() > (size_t) kMaxChainNodes)
        return;

    // The run list: an instrument pulls the pitch modules that follow it in its row ahead of itself.
    std::array<RunEntry, kMaxChainNodes> run {};
    std::array<int, kMaxChainNodes> hosts {};
    std::array<bool, kMaxChainNodes> taken {};
    int runLength = 0;
    const int nodeCount = (int) nodes.size();
    for (int i = 0; i < nodeCount; ++i)
        hosts[(size_t) i] = FindHost (player, nodes[(size_t) i].hostId);
    // With an instrument X in second place, the row Pitch Filter, X, Y, Whammy, Vibrato runs as
    // Pitch Filter, Whammy, Vibrato, X, Y. Taken marks what was moved, so a node enters the list
    // at most once and the list cannot outgrow the row. Nodes without a host are dropped.
    for (int i = 0; i < nodeCount; ++i)
    {
        const int host = hosts[(size_t) i];
        if (taken[(size_t) i] || host < 0)
            continue;
        if (player.GetSlotRecord (host).kind == PluginSlotRecord::instrument)
            for (int k = i + 1; k < nodeCount; ++k)
                if (! taken[(size_t) k] && hosts[(size_t) k] >= 0
                    && IsPitchAheadName (player.GetSlotRecord (hosts[(size_t) k]).loadedName))
                {
                    taken[(size_t) k] = true;
                    run[(size_t) runLength++].host = hosts[(size_t) k];
                }
        taken[(size_t) i] = true;
        run[(size_t) runLength++].host = host;
    }

    // The string stage.
    if (hasModInstrument && bus.layout == AudioBus::kStrings)
    {
        // An add-on with the MOD ending gets the player's input channel block in place of a mix of
        // the strings. The bus is mono from here, so the string modules and string shifts are
        // skipped and the whole list runs in the main run.
        MonoBlock& mono = monoBlockOf (bus);
        std::copy_n (player.GetInputChannelBlock().samples, std::clamp (bus.sampleCount, 0, kMaxBlockSamples), mono.samples);
        bus.layout = AudioBus::kMono;
    }
    else if (bus.layout == AudioBus::kStrings)
    {
        const bool needsStrings = std::any_of (run.begin(), run.begin() + runLength, [&] (const RunEntry& e) {
            return ! e.done && player.NeedsStringAudio (e.host);
        });
        // One module that needs strings brings in each module that accepts them, in list order. If
        // none needs them, or the chain has an instrument, the accepting modules run later on the
        // mono mix.
        if (needsStrings && ! hasInstrument)
            for (int e = 0; e < runLength; ++e)
            {
                RunEntry& entry = run[(size_t) e];
                if (entry.done || ! player.AcceptsStringAudio (entry.host))
                    continue;
                if (OstinelFrame* result = timedProcess (player, entry.host, bus, blockIndex, rate, chainFrame, nullptr))
                    chainFrame = result;
                entry.done = true;
            }
        // Checked again because a string module may have changed the layout, in which case there
        // are no strings left to shift or mix.
        if (bus.layout == AudioBus::kStrings && bus.strings != nullptr)
        {
            HexAudioBlock& strings = *bus.strings;
            // Modules only leave their shifts and gains as requests on the bus. They are applied
            // once here, before the mix, since single strings can no longer be shifted afterwards.
            if (strings.shiftPending != 0)
            {
                const int64_t start = juce::Time::getHighResolutionTicks();
                chainFrame = pitchStages[(size_t) j].Process (bus, chainFrame, strings.globalShift, strings.channelShifts,
                                                              strings.masterGain, strings.channelGains, rate, player);
                player.AddProcessingTime (kStageTimingHost,
                                          (float) ((double) (juce::Time::getHighResolutionTicks() - start)
                                                   / (double) juce::Time::getHighResolutionTicksPerSecond() * 1000.0));
            }
            MixStringsToMono (strings, monoBlockOf (bus).samples);
            bus.layout = AudioBus::kMono;
        }
    }

    // This copy is what the resynthesis follows. It is taken after the string stage, so it
    // includes the shifted pitches, and before the main run, so frames returned there do not reach
    // it.
    OstinelFrame& frameCopy = frameCopies[(size_t) j];
    if (chainFrame != nullptr)
        frameCopy.AssignLiveVoices (*chainFrame);
    else
        frameCopy.numVoices = 0;

    // The main run.
    uint8_t* status = player.GetChainStatus (j);
    bool resynthesisUsed = false;
    for (int e = 0; e < runLength; ++e)
    {
        RunEntry& entry = run[(size_t) e];
        if (! entry.done)
        {
            if (OstinelFrame* result = timedProcess (player, entry.host, bus, blockIndex, rate, chainFrame, status))
                chainFrame = result;
            entry.done = true;
        }
        // Checked after each entry, also one that was already done, so a bus that turned deep is
        // resolved before the next ordinary module sees it.
        if (bus.layout != AudioBus::kDeep)
            continue;
        // Every later module that takes the deep buffer runs now, also one that ran on the strings.
        for (int f = e + 1; f < runLength; ++f)
        {
            RunEntry& later = run[(size_t) f];
            if (! player.AcceptsDeepBuffer (later.host))
                continue;
            if (OstinelFrame* result = timedProcess (player, later.host, bus, blockIndex, rate, chainFrame, status))
                chainFrame = result;
            // Keeps the outer loop from running the module a second time on the resolved audio.
            later.done = true;
        }
        // Resolved every time the bus turns deep, also a second time in the block: a chain that went
        // deep again after its first resolution is heard rather than silenced.
        if (bus.layout == AudioBus::kDeep)
            resolveDeep (j, bus, hasInstrument, player, resynthesisUsed);
    }

    *status = resynthesisUsed ? 1 : 0;

    if (chainFrame == nullptr || bus.layout == AudioBus::kDeep)
        return;
    // Refers to both sides of this chain's mix, not just one.
    StereoBlock& left = chainMix.channels[(size_t) j];
    if (bus.layout == AudioBus::kMono && bus.mono != nullptr)
    {
        std::copy_n (bus.mono->samples, kBlock, left.left);
        std::copy_n (bus.mono->samples, kBlock, left.right);
    }
    else if (bus.layout == AudioBus::kStereo && bus.stereo != nullptr)
    {
        std::copy (std::begin (bus.stereo->left), std::end (bus.stereo->left), left.left);
        std::copy (std::begin (bus.stereo->right), std::end (bus.stereo->right), left.right);
    }
    else
    {
        // Any other layout is reduced to mono and put on both sides; the zeroed buffer keeps
        // samples that GetMono does not write silent.
        float mono[kMaxBlockSamples] {};
        bus.GetMono (mono);
        std::copy_n (mono, kBlock, left.left);
        std::copy_n (mono, kBlock, left.right);
    }
}

// Brings a deep bus back to a layout that ordinary modules can use. A chain with an instrument
// gets the buffer's samples as plain mono and skips resynthesis, and a missing buffer becomes
// silence. Other chains are rendered to stereo, and later modules in the list go on from there.
void DeepAmpWiring::resolveDeep (int j, AudioBus& bus, bool hasInstrument, OutputStagePlayer& player, bool& resynthesisUsed)
{
    DeepBuffer* deep = bus.GetDeep();
    const int n = std::clamp (bus.sampleCount, 0, kMaxBlockSamples);
    if (hasInstrument)
    {
        MonoBlock& mono = monoBlockOf (bus);
        if (deep != nullptr)
            std::copy_n (deep->block.samples, n, mono.samples);
        else
            std::fill_n (mono.samples, n, 0.0f);
        bus.layout = AudioBus::kMono;
        return;
    }
    rendered.count = kBlock;
    // Cleared first because Render may return without writing, and because a chain whose
    // resynthesis object does not exist yet must come out silent instead of repeating another
    // chain's block, as all chains share this buffer.
    std::fill (std::begin (rendered.left), std::end (rendered.left), 0.0f);
    std::fill (std::begin (rendered.right), std::end (rendered.right), 0.0f);
    if (ChainResynthesis* r = resynthesis[(size_t) j].get())
    {
        const int64_t start = juce::Time::getHighResolutionTicks();
        r->Render (deep, frameCopies[(size_t) j], pitchStages[(size_t) j], rendered, player.GetChainContext (j), player,
                   resynthesisUsed);
        // Goes to the same timing entry as the string shifts, so that figure covers the stage's
        // own work and not a module's.
        player.AddProcessingTime (kStageTimingHost, (float) ((double) (juce::Time::getHighResolutionTicks() - start)
                                                             / (double) juce::Time::getHighResolutionTicksPerSecond() * 1000.0));
    }
    if (bus.stereo == nullptr)
    {
        bus.stereo = std::make_unique<StereoBlock>();
        bus.stereo->count = n;
    }
    std::copy_n (rendered.left, n, bus.stereo->left);
    std::copy_n (rendered.right, n, bus.stereo->right);
    bus.layout = AudioBus::kStereo;
}
} // namespace strumvex
