// Every patch and every built-in module, from the very first block the host plays: the audio thread
// allocates nothing, takes no lock that can wait, starts no thread and makes no blocking call. The
// audio processor is prepared as a host prepares it and plays rendered guitar; on the way a knob of
// the module and the tracking model change.
#include "app/PatchService.h"
#include "app/Sv2AudioProcessor.h"
#include "common/AudioThreadGuard.h"
#include "common/TestSupport.h"
#include "common/material/PhraseBuilder.h"
#include "common/material/PluckedStringRenderer.h"
#include "engine/OstinelPlayer.h"
#include "modules/framework/hosting/PluginCatalogue.h"
#include "screens/FactoryPatches.h"
#include "settings/AppDataFolder.h"
#include "settings/PatchText.h"
#include "settings/StartPatches.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>

namespace strumvex
{
namespace
{
struct HostSetup
{
    double rate;
    int block;
};
constexpr HostSetup hostSetups[] = { { 44100.0, 128 }, { 48000.0, 128 }, { 44100.0, 512 }, { 48000.0, 512 } };

void PrintTo (const HostSetup& setup, std::ostream* out) { *out << setup.rate << " Hz, " << setup.block << "-sample blocks"; }

// One patch to play: a name the loader takes (a start patch or a file), and the host whose knob turns.
struct GuardCase
{
    std::string label;
    std::string patch;
    int knobHost;
};

std::string moduleText (const std::string& tracker, int host, const std::string& module)
{
    std::string text = "\"Guard\" : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n   host 1 : " + FormatPatchName (tracker)
                       + "\n   {\n   }\n";
    if (host != 1)
        text += "   host 5 : Chain\n   {\n   }\n   host " + std::to_string (host) + " : " + FormatPatchName (module) + "\n   {\n   }\n";
    return text + "}";
}

struct Stage
{
    explicit Stage (const HostSetup& setup) : setup (setup)
    {
        UnpackFactoryPatches (juce::File (juce::String (GetPatchesFolder())));
        test::PhraseBuilder builder (7);
        input = test::PluckedStringRenderer (11).render (builder.chords (3), setup.rate);
    }

    StrumvexInterface& iface() { return processor.GetInterface(); }

    // Loads the case's patch, prepares as a host does and plays; answers the guard's report (empty:
    // nothing counted).
    std::string play (const GuardCase& c)
    {
        juce::String error;
        if (! iface().GetPatchService().LoadPatch (c.patch, error))
            return "not loaded: " + error.toStdString();
        settle();
        processor.releaseResources();
        processor.prepareToPlay (setup.rate, setup.block);
        // The host's MIDI buffer has room reserved, as the plug-in wrappers reserve theirs: the MIDI output
        // sends into it from the first block.
        midi.ensureSize (2048);
        test::AudioThreadGuard::Reset();
        // Twelve blocks with the message thread's share between them, then on without it for four
        // convolution tail blocks (8192 samples), where the reverbs hand their tails over.
        for (int b = 0; b < 12 || b * setup.block < 4 * 8192; ++b)
        {
            if (b == 6)
                turnKnobs (c.knobHost);
            juce::AudioBuffer<float> buffer (2, setup.block);
            for (int s = 0; s < setup.block; ++s)
            {
                buffer.setSample (0, s, input[(size_t) (position++ % (long long) input.size())]);
                buffer.setSample (1, s, 0.0f);
            }
            {
                test::AudioThreadGuard audioThread;
                processor.processBlock (buffer, midi);
            }
            midi.clear();
            if (b < 12)
                settle();
        }
        return test::AudioThreadGuard::Count() == 0 ? std::string() : test::AudioThreadGuard::Report();
    }

    // The module's first parameter and the tracker's model, from the message thread.
    void turnKnobs (int host)
    {
        auto* player = iface().GetPlayer();
        ModulationDesc desc;
        desc.SetValue (0.7f);
        player->SetModulation (host, 1, desc);
        desc.SetValue (1.0f);
        player->SetModulation (1, 1, desc);
    }

    // The message thread's share between blocks: the interface's tick and posted messages.
    void settle()
    {
        iface().timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    HostSetup setup;
    juce::ScopedJuceInitialiser_GUI gui;
    test::TempFolder data;
    bool rooted = (SetAppDataFolderRoot (data.file()), true);
    Sv2AudioProcessor processor { 1 };
    std::vector<float> input;
    juce::MidiBuffer midi;
    long long position = 0;
};

std::vector<GuardCase> guardCases()
{
    std::vector<GuardCase> cases;
    for (const char* start : { "", "INTRODUCTION", "STRUMVEX MINI", "STRING SEPARATION" })
        cases.push_back ({ std::string ("start patch \"") + start + "\"", start, 5 });
    return cases;
}
} // namespace

// Each host setup is a test of its own, so that a parallel run plays them side by side.
class FirstBlockGuard : public ::testing::TestWithParam<HostSetup>
{
};

TEST_P (FirstBlockGuard, EveryPatchAndModulePlaysFromTheFirstBlockWithoutWaitingOrAllocating)
{
    if (! test::AudioThreadGuard::Counts())
        GTEST_SKIP() << "the sanitizer's runtime owns the allocator";
    const auto& setup = GetParam();
    Stage stage (setup);
    auto cases = guardCases();
    // The factory patches, unpacked into the data folder.
    // clang-format off
    for (const auto& file : juce::File (juce::String (GetPatchesFolder())).getChildFile ("Factory")
                                .findChildFiles (juce::File::findFiles, true, "*.patch"))
        // clang-format on
        cases.push_back ({ "factory patch " + file.getFileNameWithoutExtension().toStdString(),
                           file.getFullPathName().toStdString(), 5 });
    // Every built-in module in a slot of its own, behind the default tracker; trackers in slot 1.
    juce::KnownPluginList instruments, effects, addOn, notes, trackers;
    AddBuiltInCatalogueEntries (stage.iface().GetModuleAPI(), instruments, effects, addOn, notes, trackers);
    // (Patch files are read only from the patches folder.)
    const juce::File patches { juce::String (GetPatchesFolder()) };
    std::set<std::string> named;
    auto add = [&] (const juce::KnownPluginList& list, bool tracker) {
        for (const auto& d : list.getTypes())
        {
            const auto name = d.name.toStdString();
            if (! named.insert (name).second)
                continue;
            const auto file = patches.getChildFile ("Guard" + juce::String ((int) named.size()) + ".patch");
            file.replaceWithText (moduleText (tracker ? name : DefaultTrackerName (0), tracker ? 1 : 6, name));
            cases.push_back ({ "module " + name, file.getFullPathName().toStdString(), tracker ? 1 : 6 });
        }
    };
    add (trackers, true);
    add (instruments, false);
    add (effects, false);
    add (notes, false);
    add (addOn, false);

    for (const auto& c : cases)
    {
        const auto report = stage.play (c);
        EXPECT_EQ (report, "") << c.label << " at " << setup.rate << " Hz, " << setup.block << "-sample host blocks";
    }
}

INSTANTIATE_TEST_SUITE_P (HostSetups, FirstBlockGuard, ::testing::ValuesIn (hostSetups),
                          [] (const ::testing::TestParamInfo<HostSetup>& info) {
                              return std::to_string ((int) info.param.rate) + "Hz" + std::to_string (info.param.block);
                          });
} // namespace strumvex
