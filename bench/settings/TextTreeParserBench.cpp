// Cost of reading settings text: the patch text that the start patches save (host blocks with a few
// settings each, as modules write them) and a preferences file. Each iteration builds a fresh parser,
// as every load does.
#include "settings/ByteBuffer.h"
#include "settings/PatchText.h"
#include "settings/StartPatches.h"
#include "settings/TextTreeParser.h"

#include <benchmark/benchmark.h>

#include <map>

namespace
{
using namespace strumvex;

// Slots holding what a start patch loads; every processor saves a handful of settings.
class StartPatchSlots : public PatchSlots
{
public:
    // Fills names before building the graph, because GetInstanceId looks slots up in names and
    // would give 0 for every node if the order were reversed.
    explicit StartPatchSlots (const StartPatch& patch)
    {
        // An empty host name is replaced by DefaultTrackerName (0), whatever the slot; if a slot
        // is listed twice, the later entry wins.
        for (const auto& host : patch.hosts)
            names[host.slot] = host.name.empty() ? DefaultTrackerName (0) : host.name;
        graph.AppendChild()->hostId = GetInstanceId (PatchSlot::tracker);
        for (const auto& group : patch.groups)
        {
            // Each group becomes one child of the root with its slots as children in order; a
            // negative slot, or one without a host, gets hostId 0.
            auto* node = graph.AppendChild();
            for (const int slot : group)
                node->AppendChild()->hostId = slot >= 0 ? GetInstanceId (slot) : 0;
        }
    }

    // Slot 3 gives 1003 when it holds a host; 0 means no host.
    int32_t GetInstanceId (int slot) override { return names.count (slot) != 0 ? 1000 + slot : 0; }
    // The count test must come before names[slot], which would insert an empty name and make
    // HasProcessor report the slot as filled.
    std::string GetLoadedName (int slot) override { return names.count (slot) != 0 ? names[slot] : std::string(); }
    bool HasProcessor (int slot) override { return names.count (slot) != 0; }
    std::string GetProcessorName (int slot) override { return GetLoadedName (slot); }
    bool SaveHost (int slot, ByteBuffer& text, FileTree*) override
    {
        // Leaves before anything is written, so an unfilled slot adds no text and names[slot]
        // below finds an existing entry.
        if (names.count (slot) == 0)
            return false;
        text.WriteKeyFloat ("level : ", 0.75f, true);
        // Wraps into 1 to 16 for slots from 0 up: slot 15 gives 16, slot 16 gives 1 again.
        text.WriteKeyInt ("channel : ", slot % 16 + 1, true);
        text.WriteKeyText ("mode : ", "\"" + names[slot] + " default\"", true);
        // The braces go out as keys with empty values, so the settings hold a nested block as well
        // as flat lines.
        text.WriteKeyText ("curve : Curve", "", true);
        text.WriteKeyText ("{", "", true);
        text.WriteKeyText ("points : [0.0, 0.25, 0.5, 1.0]", "", true);
        text.WriteKeyText ("}", "", true);
        return true;
    }
    // Loading is a stub that returns an empty string; here the slots only serve as a source for
    // BuildPatchText.
    std::string LoadIntoHost (int, const std::string&, const PatchHostData&, bool, LoadOrigin) override { return {}; }
    std::string LoadHostState (int, const PatchHostData&) override { return {}; }

    PatchGraphNode graph;

private:
    std::map<int, std::string> names;
};

std::string startPatchText (StartPatchKind kind)
{
    StartPatchSlots slots (GetStartPatch (kind));
    return BuildPatchText ("STRING SEPARATION", slots, slots.graph, nullptr);
}

const std::string preferencesText = "strumvex 3 : Strumvex 3\r\n{\r\n"
                                    "instrument : bass\r\n"
                                    "input gain : 12\r\n"
                                    "gate : 0.200000\r\n"
                                    "dynamics : 0.500000\r\n"
                                    "threading : 2\r\n"
                                    "show experimental : enabled\r\n"
                                    "deep amp : enabled\r\n"
                                    "networking : disabled\r\n"
                                    "string tuning : 28,33,38,43,47,52\r\n"
                                    "string channels : 1,2,3,4,5,6\r\n"
                                    "window : 1280, 800\r\n"
                                    "}\r\n";

void parse (benchmark::State& state, const std::string& text)
{
    for (auto _ : state)
    {
        TextTreeParser parser (text.data(), (int) text.size());
        auto root = parser.ParseNode();
        benchmark::DoNotOptimize (root);
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.size());
}

void BM_ParseStartPatchText (benchmark::State& state)
{
    // The text is built once, before the timed loop, and the temporary lives until parse returns.
    parse (state, startPatchText (StartPatchKind::stringSeparation));
}
BENCHMARK (BM_ParseStartPatchText);

void BM_ParsePreferencesFile (benchmark::State& state)
{
    parse (state, preferencesText);
}
BENCHMARK (BM_ParsePreferencesFile);
} // namespace
