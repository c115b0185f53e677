#pragma once
// A built-in module made by name as a patch's slot is, given the slot's settings text and an older
// patch's binary state, prepared, run for a few blocks of audio and voices, and saved again: what the
// module state target does with every input and the seed writer with each module's defaults.
//
// An input is the identifier on its first line, then the settings text (the inside of the slot's
// block; none when empty), then, after a NUL byte, the binary state (none without the NUL).
#include "modules/framework/api/LoadData.h"
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/framework/hosting/VSTHostProcessor.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/synths/StringsModule.h"
#include "settings/ArchiveFileTree.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"
#include "settings/TextConversion.h"
#include "settings/TextTreeParser.h"

#include "modules/common/BuiltInModules.h"
#include "modules/common/FactoryCreation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace strumvex::fuzz
{
// Rows left out, each for a reason outside its state: "Record Wav" keeps no settings (and holds
// 200 MB of recording buffers) and the device modules open the machine's audio and MIDI devices. The
// network modules are made with networking off, as a new data folder has it, so they open no socket.
// Told apart by the row's class, as names may match in any case.
inline bool IsLeftOut (const std::string& identifier)
{
    static const std::set<std::string> classes { "RecordWavProcessor", "AudioDeviceProcessor", "MIDIDeviceProcessor",
                                                 "MIDIOutputProcessor" };
    for (const auto* rows : { &GetBuiltInRows(), &GetLateBuiltInRows() })
        if (const auto* row = FindBuiltInRow (*rows, identifier))
            return classes.count (row->processorClass) > 0;
    return false;
}

// The first identifier of every row of both tables that this build can make.
inline std::vector<std::string> ModuleIdentifiers()
{
    std::vector<std::string> ids;
    for (const auto* rows : { &GetBuiltInRows(), &GetLateBuiltInRows() })
        for (const auto& row : *rows)
            if (IsBuiltInProcessorAvailable (row.processorClass) && ! IsLeftOut (row.identifiers.front()))
                ids.push_back (row.identifiers.front());
    return ids;
}

struct ModuleInput
{
    std::string identifier;
    std::string settings;
    bool hasState = false;
    std::string state;
};

inline ModuleInput SplitModuleInput (std::string_view bytes)
{
    ModuleInput in;
    const auto line = bytes.find ('\n');
    in.identifier = std::string (bytes.substr (0, line));
    if (line == std::string_view::npos)
        return in;
    bytes.remove_prefix (line + 1);
    const auto nul = bytes.find ('\0');
    in.settings = std::string (bytes.substr (0, nul));
    if (nul != std::string_view::npos)
    {
        in.hasState = true;
        in.state = std::string (bytes.substr (nul + 1));
    }
    return in;
}

// The slot's block parsed as the patch text reader parses it: null when it does not parse.
inline std::unique_ptr<TextTreeNode> ParseSlotBlock (const std::string& inside)
{
    const std::string block = "{\n" + inside + "\n}\n";
    TextTreeParser parser (block.data(), (int) block.size());
    auto node = std::make_unique<TextTreeNode>();
    return parser.ParseBlock (*node) ? std::move (node) : nullptr;
}

// One engine and one host side for the whole run, as the program has: each input loads its module
// into the same slot, after the module before it.
inline OstinelEngine& SharedEngine()
{
    static test::SilentLogger logger;
    static OstinelEngine engine (logger);
    return engine;
}

// The host keeps the Test Synth's wavetables of its rate for the whole run, as a patch holding the
// synth does, so that each new synth shares them instead of building 64 MiB of tables again.
inline test::MachineHost& SharedHost()
{
    static test::MachineHost host;
    static const auto tables = [] {
        int32_t rate = 0, blockSize = 0;
        host.host.api.GetAudioSettings (rate, blockSize);
        return StringsModule::TablesFor (rate);
    }();
    return host;
}

struct ModuleRun
{
    bool made = false;
    std::string saved; // the text the module saved
    bool savedParses = false;
    bool audioFinite = true; // every block's audio held numbers only
};

// Whether the audio a block left in the bus holds numbers only (a deep bus is not looked at).
inline bool IsAudioFinite (const AudioBus& bus)
{
    const auto finite = [] (const float* samples, int count) {
        for (int i = 0; i < count; ++i)
            if (! std::isfinite (samples[i]))
                return false;
        return true;
    };
    const int count = std::clamp (bus.sampleCount, 0, kMaxBlockSamples);
    switch (bus.layout)
    {
        case AudioBus::kMono: return bus.mono == nullptr || finite (bus.mono->samples, count);
        case AudioBus::kStereo: return bus.stereo == nullptr || (finite (bus.stereo->left, count) && finite (bus.stereo->right, count));
        case AudioBus::kStrings:
            if (bus.strings != nullptr)
                for (int c = 0; c < HexAudioBlock::kNumChannels; ++c)
                    if (! finite (bus.strings->Channel (c), count))
                        return false;
            return true;
        default: return true;
    }
}

// Makes the module the input names (through the processor factory, as a patch's slot loader does),
// prepares it, runs blocks, saves it, stops it.
inline ModuleRun RunModule (const ModuleInput& in, int blocks)
{
    ModuleRun run;
    if (IsLeftOut (in.identifier))
        return run;
    std::unique_ptr<TextTreeNode> settings;
    if (! in.settings.empty())
        settings = ParseSlotBlock (in.settings);
    auto patch = CreateArchive();
    FileTree* folder = patch->OpenFolder ("Slot", true);
    LoadData::Bytes state;
    LoadData load;
    load.settings = settings.get();
    load.resources = folder;
    if (in.hasState)
    {
        state.begin = reinterpret_cast<const uint8_t*> (in.state.data());
        state.end = state.begin + in.state.size();
        load.state = &state;
    }

    // The slot emptied of the module before, as the player empties it.
    auto& host = SharedHost();
    host.host.services.player.tables.ClearHost (host.hostId, ModulationDesc());
    host.setTransport (120, true, 0.0);
    juce::PluginDescription d;
    // A slot's identifier reaches the factory as a patch file gives it: through the checked conversion.
    d.fileOrIdentifier = ToJuceString (in.identifier);
    d.name = d.fileOrIdentifier;
    d.pluginFormatName = "Built-in";
    juce::String error;
    // The MIDI Control slot's module lives as long as the program: a patch only gives it state.
    const auto* row = FindBuiltInRow (GetBuiltInRows(), in.identifier);
    const bool stateOnly = row != nullptr && row->processorClass == "MIDIControlProcessor";
    auto processor = CreateVST (host.host.api, SharedEngine(), d, stateOnly ? LoadData() : load, host.hostId, error);
    if (processor == nullptr)
        return run;
    if (stateOnly)
        processor->Load (load);
    run.made = true;
    host.publishRows();

    AudioBus bus;
    bus.sampleCount = test::MachineHost::kBlockSamples;
    uint8_t chainStatus = 0;
    const uint8_t* chain = processor->AcceptsDeepBuffer() ? &chainStatus : nullptr;
    const bool strings = processor->NeedsStringAudio();
    OstinelFrame frame;
    frame.durationInMs = 1000.0f * (float) test::MachineHost::kBlockSamples / (float) test::MachineHost::kSampleRate;
    for (int b = 0; b < blocks; ++b)
    {
        // A plucked note, a second one joining, a bend, then the first released.
        if (b == 0)
            test::addVoice (frame, 1, 52, 90.0f, 5);
        else if (b == 1)
            test::addVoice (frame, 2, 64, 60.0f, 1);
        else if (b == 2)
            test::bendVoice (frame, 1, 52.7f);
        else if (b == 3)
            test::releaseVoice (frame, 1);
        if (b > 0)
            test::stepVoices (frame);
        if (strings)
        {
            auto& block = bus.MakeStrings();
            block.frames = bus.sampleCount;
            for (int c = 0; c < 6; ++c)
                for (int i = 0; i < block.frames; ++i)
                    block.Channel (c)[i] = 0.3f * std::sin (0.02f * (float) ((b * block.frames + i) * (c + 1)));
        }
        else
        {
            auto& mono = bus.MakeMono();
            mono.count = bus.sampleCount;
            for (int i = 0; i < mono.count; ++i)
                mono.samples[i] = 0.5f * std::sin (0.05f * (float) (b * mono.count + i));
        }
        OstinelFrame in = frame;
        ProcessHostBlock (*processor, bus, &in, chain, (int) test::MachineHost::kSampleRate);
        run.audioFinite = run.audioFinite && IsAudioFinite (bus);
        host.publishRows();
        host.advanceBlock();
    }

    ByteBuffer text;
    processor->Save (text, folder);
    run.saved = text.ToText();
    run.savedParses = ParseSlotBlock (run.saved) != nullptr;
    processor->Stop();
    return run;
}
} // namespace strumvex::fuzz
