// The hosted plug-in module's state text: written and read back through a real patch file, the
// plug-in state inline or as its resource file, the reader's limits and defaults, and texts from
// outside that must not reach the patch folder or stop the reader.
#include "modules/midi/ExternalVSTModule.h"
#include "modules/midi/FakePlugin.h"
#include "modules/midi/FxBlocks.h"

#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "settings/ArchiveFileTree.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace strumvex
{
namespace
{
using test::FakePlugin;

// Builds a hosted plug-in module from state text, saves it again and compares the results, with a
// fake plug-in that keeps the state bytes it was handed. StateRig joins the parts: Make parses a
// slot text and constructs the module from the tree, which is when the plug-in state is restored,
// and Save returns the written text without padding. Tests then look at the module's knobs and
// processor flags, at the host's render modulations and at the fake plug-in. A module points into
// its rig, so the rig has to be declared first and outlive it.
constexpr PluginHostID kExternalVstStateHost = 6;

// An archive folder that remembers which names were read from it.
class WatchedFolder : public ArchiveFileTree
{
public:
    // The name is noted before the lookup, so a request for a file that does not exist is counted
    // as well; the "plugin 12.bin" case depends on that.
    std::string ReadFile (const std::string& name, ByteBuffer& buffer) override
    {
        reads.push_back (name);
        return ArchiveFileTree::ReadFile (name, buffer);
    }
    std::vector<std::string> reads;
};

struct StateRig
{
    // An empty slotText gives the constructor a null LoadData, so the module starts from its
    // defaults as a new one does. Any other text is wrapped in braces and parsed first. The tree
    // and the LoadData are locals, so they last only until the module is constructed.
    std::unique_ptr<ExternalVSTModule> Make (const std::string& slotText = {}, FileTree* resources = nullptr,
                                             bool acceptsMidi = true)
    {
        LoadData load;
        TextTreeNode root;
        const std::string block = "{\n" + slotText + "}\n";
        TextTreeParser parser (block.data(), (int) block.size());
        EXPECT_TRUE (parser.ParseBlock (root));
        load.settings = &root;
        load.resources = resources;
        return std::make_unique<ExternalVSTModule> (api, kExternalVstStateHost, nullptr, description, &plugin, 2, 2,
                                                    acceptsMidi, true, true, slotText.empty() ? nullptr : &load);
    }
    // With resources null the module has no folder for the plug-in state and must put it inline or
    // leave it out. With a folder, the call also writes the state file there as a side effect.
    static std::string Save (ExternalVSTModule& module, FileTree* resources = nullptr)
    {
        ByteBuffer text;
        EXPECT_TRUE (module.Save (text, resources));
        // Without the blanks the writer leaves at the ends of nested lines.
        std::string out;
        for (const char c : text.ToText())
        {
            // Trimming happens only when a line feed arrives, so indentation in front of text
            // stays: "}   \n   x" becomes "}\n   x". The loop stops at the previous line feed and
            // cannot join lines.
            if (c == '\n')
                while (! out.empty() && out.back() == ' ')
                    out.pop_back();
            out += c;
        }
        return out;
    }
    // Returns a reference into the host's own table, so a test can set a value through it as well
    // as read one. Entry 0 follows "enable", 1 the MIDI channel, 2 the strike amount and 10 the
    // value of the first knob.
    ModulationDesc& Render (int p) { return api.GetRenderModulations (kExternalVstStateHost)[p]; }

    // Declaration order matters: api is initialised with the address of testHost.api, so testHost
    // must come before it.
    test::TestHost testHost;
    SecretModuleAPI api { &testHost.api, kExternalVstStateHost };
    FakePlugin plugin;
    juce::PluginDescription description;
};

// Gives a pattern in which neighbours differ: 1, 8, 15 and so on, wrapping at 256, so index 37
// gives 260 - 256 = 4. A shifted, cut or swapped block therefore compares unequal. A count of 0
// gives an empty state.
std::vector<uint8_t> Bytes (size_t count)
{
    std::vector<uint8_t> b (count);
    for (size_t i = 0; i < count; ++i)
        b[i] = (uint8_t) (i * 7 + 1);
    return b;
}

// Takes the long way round: module to text and folder, archive to disk, disk to a second rig whose
// fake plug-in has seen none of the data. The 3000 bytes are far above the 100 that fit inline, so
// they must travel as a file.
TEST (ExternalVSTModuleState, ThePluginStateFileRoundTripsThroughAPatchFile)
{
    StateRig saving;
    saving.plugin.state = Bytes (3000);
    auto module = saving.Make();
    // Only mpe is switched off and multiChannel is left alone, so the text has to carry the middle
    // mode and not fall through to legacy, where both are off.
    module->GetProcessor()->mpe.exchange (false);
    module->GetProcessor()->bendRange.exchange (12);
    module->AssignParameter (0, 0, "Cutoff", 0.3f);
    module->AssignController (3, 11);

    auto archive = CreateArchive();
    FileTree* folder = archive->OpenFolder ("Lead", true);
    // Saving fills the folder with the state file and returns the text that refers to it, so both
    // must go into the same archive before it is written to disk.
    const std::string text = StateRig::Save (*module, folder);
    EXPECT_NE (text.find ("state : \"plugin 6.bin\""), std::string::npos) << text;
    ASSERT_TRUE (archive->WriteFile ("Lead.txt", text.data(), text.size()));
    test::TempFolder temp;
    const juce::File file = temp.child ("Lead.patch");
    ASSERT_EQ (archive->SaveToFile (file.getFullPathName().toStdString()), "");

    // Opens the file anew instead of using the archive in memory, so that what is checked has
    // really passed through the disk format.
    auto reopened = OpenArchiveFile (file);
    ASSERT_NE (reopened, nullptr);
    ByteBuffer readBack;
    reopened->ReadFile ("Lead.txt", readBack);
    StateRig loading;
    auto restored = loading.Make (readBack.ToStdString(), reopened->GetFolder ("Lead"));
    EXPECT_EQ (loading.plugin.state, saving.plugin.state);
    EXPECT_FALSE (restored->GetProcessor()->mpe.load());
    EXPECT_TRUE (restored->GetProcessor()->multiChannel.load());
    EXPECT_EQ (restored->GetProcessor()->bendRange.load(), 12);
    EXPECT_EQ (restored->GetMapping (0), 0);
    ASSERT_NE (restored->GetKnob (0), nullptr);
    EXPECT_EQ (restored->GetKnob (0)->caption, "CUTOFF");
    EXPECT_FLOAT_EQ (loading.Render (10).scale, 0.3f);
    // One number holds both kinds of mapping: a parameter keeps its index and a controller is
    // stored negated. Parameter 0 therefore reads 0 and controller 11 reads -11.
    EXPECT_EQ (restored->GetMapping (3), -11);
    EXPECT_EQ (restored->GetKnob (3)->caption, "CC 11");
    EXPECT_EQ (restored->GetKnob (1), nullptr);
    // The text written again is the text read.
    EXPECT_EQ (StateRig::Save (*restored).substr (0, text.find ("state")), text.substr (0, text.find ("state")));
}

// The limit of 100 bytes is inclusive: 100 go inline, 101 leave out the state line and show the
// message instead. An empty state writes no line either, but is no reason for a message.
TEST (ExternalVSTModuleState, WithoutAPatchFolderOnlyASmallStateGoesInline)
{
    struct Case
    {
        size_t bytes;
        bool inline_;
        const char* message;
    };
    const Case cases[] = {
        { 0, false, "" },
        { 100, true, "" },
        { 101, false, "Cannot share patch which contains external plugins" },
    };
    for (const auto& c : cases)
    {
        StateRig rig;
        rig.plugin.state = Bytes (c.bytes);
        auto module = rig.Make();
        rig.api.GetPatchName();
        const std::string text = StateRig::Save (*module);
        EXPECT_EQ (text.find ("state") != std::string::npos, c.inline_) << c.bytes << "\n"
                                                                        << text;
        EXPECT_EQ (rig.api.GetPatchName(), c.message) << c.bytes;
        if (! c.inline_)
            continue;
        StateRig loading;
        // The module is dropped at once. That is enough, since the state is restored during
        // construction and the plug-in that received it belongs to the rig.
        loading.Make (text);
        EXPECT_EQ (loading.plugin.state, rig.plugin.state);
    }
}

// Each expected piece is searched for on its own, so the test fixes the spelling, the number
// format and the nesting of a line but not the order of the settings.
TEST (ExternalVSTModuleState, TheWriterSpellsTheSettingsAndKnobs)
{
    StateRig rig;
    auto module = rig.Make();
    // Legacy is the mode with both flags off; leaving multiChannel on would spell the multichannel
    // mode.
    module->GetProcessor()->mpe.exchange (false);
    module->GetProcessor()->multiChannel.exchange (false);
    // The channel is kept as a position from 0 to 1 across channels 1 to 16. The middle, 0.5,
    // falls at 8.5 and is written as channel 9.
    rig.Render (AbstractMIDIOutputModule::kChannel).SetValue (0.5f);
    module->AssignParameter (1, 0, "Gain", 0.5f);
    // An assignment with an empty label is expected to be written as an empty block, just like
    // knob 0, which was never assigned. The block is still needed, because the reader counts
    // positions.
    module->AssignParameter (2, 3, "", 0.5f);
    const std::string text = StateRig::Save (*module);
    for (const char* line : { "enable : 1.00\n", "mode : legacy\n", "bendrange : 48\n", "channelpressure : 1\n",
                              "midi channel : 9\n", "glide : 0.50\n", "widgets :\n{\n", "knob0 : Knob\n   {\n   }\n",
                              "knob1 : Knob\n   {\n      parameter : 0\n      label : \"GAIN\"\n      value : 0.50\n   }\n",
                              "knob2 : Knob\n   {\n   }\n" })
        EXPECT_NE (text.find (line), std::string::npos) << line << "\n---\n"
                                                        << text;

    // A plug-in that takes no MIDI keeps only the switch and the knobs.
    StateRig plain;
    // The temporary module lives until the end of the whole expression, so Save can use it safely
    // here.
    const std::string noMidi = StateRig::Save (*plain.Make ({}, nullptr, false));
    EXPECT_EQ (noMidi.find ("mode"), std::string::npos) << noMidi;
    EXPECT_NE (noMidi.find ("knob3 : Knob"), std::string::npos) << noMidi;
}

// Values the reader limits or replaces, one line of state text each.
TEST (ExternalVSTModuleState, TheReaderLimitsWhatItReads)
{
    // Pairs a piece of slot text with a check that receives both the module and its rig, because
    // some values show up in the module and others only in the host's render modulations.
    struct Case
    {
        const char* text;
        std::function<void (ExternalVSTModule&, StateRig&)> check;
    };
    using M = ExternalVSTModule;
    // The return type is spelled out to keep it a reference; a deduced one would drop the
    // reference and try to copy the processor.
    const auto processor = [] (M& m) -> AbstractMIDIOutputModule::AbstractProcessor& { return *m.GetProcessor(); };
    // Too large and unreadable are treated differently: a bend range of 60 is cut to 48, while a
    // word or a number too long to read becomes 0, not the default 48. Channels are limited first
    // and then turned into a position, so 40 ends at 1.0 just as 16 does.
    const Case cases[] = {
        { "bendrange : 60\n", [&] (M& m, StateRig&) { EXPECT_EQ (processor (m).bendRange.load(), 48); } },
        { "bendrange : 99999999999999\n", [&] (M& m, StateRig&) { EXPECT_EQ (processor (m).bendRange.load(), 0); } },
        { "bendrange : wide\n", [&] (M& m, StateRig&) { EXPECT_EQ (processor (m).bendRange.load(), 0); } },
        { "channelpressure : -1\n", [&] (M& m, StateRig&) { EXPECT_EQ (processor (m).pressureMode.load(), 0); } },
        { "channelpressure : 2\n", [&] (M& m, StateRig&) { EXPECT_EQ (processor (m).pressureMode.load(), 2); } },
        { "mode : multichannel\n", [&] (M& m, StateRig&) {
             EXPECT_FALSE (processor (m).mpe.load());
             EXPECT_TRUE (processor (m).multiChannel.load());
         } },
        { "mode : \"MPE\"\n", [&] (M& m, StateRig&) { EXPECT_TRUE (processor (m).mpe.load()); } },
        { "mode : Mpe\n", [&] (M& m, StateRig&) {
             // Mode names are compared with their case, so "Mpe" matches none of them and both
             // flags end up off, which is legacy.
             EXPECT_FALSE (processor (m).mpe.load());
             EXPECT_FALSE (processor (m).multiChannel.load());
         } },
        { "midi channel : 16\n", [] (M&, StateRig& r) { EXPECT_FLOAT_EQ (r.Render (1).scale, 1.0f); } },
        { "midi channel : 1\n", [] (M&, StateRig& r) { EXPECT_FLOAT_EQ (r.Render (1).scale, 0.0f); } },
        { "midi channel : 40\n", [] (M&, StateRig& r) { EXPECT_FLOAT_EQ (r.Render (1).scale, 1.0f); } },
        { "strike : 0.25\n", [] (M&, StateRig& r) {
             EXPECT_EQ (r.Render (2).kind, ModulationDesc::STRIKE);
             EXPECT_FLOAT_EQ (r.Render (2).scale, 0.25f);
         } },
        { "enable : 3\n", [] (M&, StateRig& r) { EXPECT_FLOAT_EQ (r.Render (0).scale, 1.0f); } },
        { "widgets :\n{\nWidth : 1\n}\n", [] (M& m, StateRig&) { EXPECT_EQ (m.GetModuleWidth(), 2); } },
        { "widgets :\n{\nWidth : 12\n}\n", [] (M& m, StateRig&) { EXPECT_EQ (m.GetModuleWidth(), 8); } },
        // The position decides the slot, not the key; a fifth knob and a knob without a mapping go.
        { "widgets :\n{\nknob3 : Knob\n{\ncc : 7\nlabel : \"A\"\n}\nknob0 : Knob\n{\nlabel : \"B\"\n}\n"
          "k : Knob\n{\nparameter : 2\n}\nk : Knob\n{\nparameter : 3\n}\nk : Knob\n{\nparameter : 4\n}\n}\n",
          [] (M& m, StateRig&) {
              // Traced by position: the block called knob3 comes first and fills slot 0 with
              // controller 7. The second has only a label, so slot 1 stays empty but is used up.
              // The third and fourth put parameters 2 and 3 into slots 2 and 3, and the fifth
              // finds no slot left.
              EXPECT_EQ (m.GetMapping (0), -7);
              EXPECT_EQ (m.GetKnob (0)->caption, "A");
              EXPECT_EQ (m.GetKnob (1), nullptr);
              EXPECT_EQ (m.GetMapping (2), 2);
              EXPECT_EQ (m.GetMapping (3), 3);
          } },
        // Out-of-range numbers leave the mapping, but the knob takes the slot.
        { "widgets :\n{\nknob0 : Knob\n{\ncc : 200\nlabel : \"X\"\nvalue : 0.4\n}\n"
          "knob1 : Knob\n{\nparameter : 1000\n}\n}\n",
          [] (M& m, StateRig& r) {
              // A mapping line is present here, though its number is refused, and that is enough
              // for the knob to be made and its value of 0.4 to be applied. The label-only block
              // in the case before makes no knob.
              EXPECT_EQ (m.GetMapping (0), AbstractMIDIOutputModule::kNoMapping);
              ASSERT_NE (m.GetKnob (0), nullptr);
              EXPECT_FLOAT_EQ (r.Render (10).scale, 0.4f);
              EXPECT_NE (m.GetKnob (1), nullptr);
              EXPECT_EQ (m.GetMapping (1), AbstractMIDIOutputModule::kNoMapping);
          } },
        // clang-format off
        { "widgets :\n{\nknob0 : Knob\n{\nparameter : 1\nlayout : Layout\n{\nx : 0.5\ny : 7\nw : nothing\n}\n}\n}\n",
          [] (M& m, StateRig&) {
              // Layout numbers are limited to 1, so 7 becomes 1.0. A word reads as 0, and h, which
              // has no line, stays at 0.
              const auto* knob = m.GetKnob (0);
              ASSERT_NE (knob, nullptr);
              EXPECT_FLOAT_EQ (knob->x, 0.5f);
              EXPECT_FLOAT_EQ (knob->y, 1.0f);
              EXPECT_FLOAT_EQ (knob->w, 0.0f);
              EXPECT_FLOAT_EQ (knob->h, 0.0f);
          } },
        // clang-format on
    };
    for (const auto& c : cases)
    {
        // Every case gets a new rig, so no value set by an earlier text can make a later check
        // pass.
        StateRig rig;
        auto module = rig.Make (c.text);
        SCOPED_TRACE (c.text);
        c.check (*module, rig);
    }
}

// Only "plugin <digits>.bin" is looked up in the patch folder; other texts are base-64 or nothing,
// and never a path.
TEST (ExternalVSTModuleState, OnlyTheSlotsOwnFileNamesReachThePatchFolder)
{
    // Ends like a file name but starts like the text form of a JUCE memory block, a byte count and
    // a dot. It is 4 + 92 + 4 = 100 characters long, and the ending alone must not turn it into a
    // file lookup.
    const std::string hundredBin = "100." + std::string (92, 'A') + ".bin";
    ASSERT_EQ (hundredBin.size(), 100u);
    // Both numbers are needed: reads shows what was asked of the folder, and restores shows
    // whether anything reached the plug-in. A missing file gives one read and no restore.
    struct Case
    {
        std::string state;
        std::vector<std::string> reads;
        int restores;
    };
    const Case cases[] = {
        { "\"plugin 6.bin\"", { "plugin 6.bin" }, 1 },
        { "\"plugin 12.bin\"", { "plugin 12.bin" }, 0 }, // no such file: nothing to restore
        { "\"../../x.bin\"", {}, 0 },
        { "\"plugin 6.bin/../../../x.bin\"", {}, 0 },
        { "\"Plugin 6.bin\"", {}, 0 },
        { "\"plugin x.bin\"", {}, 0 },
        { "\"plugin .bin\"", {}, 0 },
        { "\"" + hundredBin + "\"", {}, 1 }, // decoded as base-64
        { "plugin 6.bin", {}, 0 },           // not quoted
    };
    for (const auto& c : cases)
    {
        WatchedFolder folder;
        folder.WriteFile ("plugin 6.bin", "\x01\x02\x03", 3);
        // A decoy under the bare name, so a reader that stripped the directories from
        // "../../x.bin" would find something and be noticed.
        folder.WriteFile ("x.bin", "\x04", 1);
        StateRig rig;
        rig.Make ("state : " + c.state + "\n", &folder);
        EXPECT_EQ (folder.reads, c.reads) << c.state;
        EXPECT_EQ (rig.plugin.stateRestores, c.restores) << c.state;
    }

    // Without resource access a file name is ignored, not decoded.
    StateRig rig;
    rig.Make ("state : \"plugin 6.bin\"\n");
    EXPECT_EQ (rig.plugin.stateRestores, 0);
}

// A VST 2 plug-in's state, from its file or inline, reaches the plug-in only when the fxp/fxb block
// holds what its sizes and counts declare; a truncated one is refused with a message and the
// plug-in keeps the state it was created with.
TEST (ExternalVSTModuleState, AVst2StateReachesThePluginOnlyWhenItsBlockIsWhole)
{
    using test::FxBlock;
    struct Case
    {
        const char* what;
        FxBlock block;
        bool restored;
    };
    // The refused blocks are mostly headers that declare contents which do not follow. The last
    // one is complete except that the length at byte 156 is raised from 40 to 41, one byte more
    // than the block holds.
    const Case cases[] = {
        { "a program", test::FxProgram ({ 0.25f }), true },
        { "a bank chunk", test::FxChunk ("FBCh", 40), true },
        { "a program header", test::FxHeader ("FxCk", 3), false },
        { "a program chunk header", test::FxHeader ("FPCh", 1), false },
        { "a bank header", test::FxHeader ("FxBk", 2), false },
        { "a bank chunk header", test::FxHeader ("FBCh", 1), false },
        { "a bank chunk of a byte more than there", test::FxBlock (test::FxChunk ("FBCh", 40)).Set (156, 41), false },
    };
    // Each block goes both ways, through the file and inline, so the check cannot be tied to only
    // one of the two routes.
    for (const auto& c : cases)
        for (const bool inFile : { true, false })
        {
            SCOPED_TRACE (std::string (c.what) + (inFile ? " in its file" : " inline"));
            ArchiveFileTree folder;
            folder.WriteFile ("plugin 6.bin", c.block.bytes.data(), c.block.bytes.size());
            const std::string text = inFile ? std::string ("plugin 6.bin")
                                            : juce::MemoryBlock (c.block.bytes.data(), c.block.bytes.size()).toBase64Encoding().toStdString();
            StateRig rig;
            // The format name decides whether the block is checked, and the module gets the
            // description on construction, so it must be set before Make.
            rig.description.pluginFormatName = "VST";
            rig.description.name = "Fake";
            rig.Make ("state : \"" + text + "\"\n", &folder);
            const auto logged = test::readLogLines (rig.api);
            const std::string shown = rig.api.GetPatchName();
            EXPECT_EQ (rig.plugin.stateRestores, c.restored ? 1 : 0);
            if (c.restored)
            {
                EXPECT_EQ (rig.plugin.state, c.block.bytes);
                EXPECT_EQ (shown, "");
                continue;
            }
            // Searching backwards from position 0 can match only at the start, so this tests the
            // prefix and leaves the reason after it open. The same full message must also be found
            // in the log.
            EXPECT_EQ (shown.rfind ("Plug-in state not restored: ", 0), 0u) << shown;
            EXPECT_NE (std::find (logged.begin(), logged.end(), shown), logged.end()) << shown;
        }

    // The check belongs to VST 2 blocks: another format's state goes to its plug-in as it is.
    StateRig vst3;
    vst3.description.pluginFormatName = "VST3";
    // These are the bytes the table above expects to be refused for a VST plug-in; here they must
    // arrive unchanged.
    const auto header = test::FxHeader ("FxCk", 3).bytes;
    vst3.Make ("state : \"" + juce::MemoryBlock (header.data(), header.size()).toBase64Encoding().toStdString() + "\"\n");
    EXPECT_EQ (vst3.plugin.state, header);
}
} // namespace
} // namespace strumvex
