// Patches on the real player: the slot loader's forms, start patches, save and load round trips with
// stand-ins for modules this build lacks, and an audio thread that keeps running through a load.
#include "common/TestSupport.h"
#include "engine/PatchLoaderFixture.h"
#include "engine/DeepAmpWiring.h"
#include "engine/OstinelEngine.h"
#include "engine/OstinelPlayer.h"
#include "engine/PlayerPatchHost.h"
#include "engine/PluginManager.h"
#include "modules/effects/EffectProcessors.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/framework/hosting/ChainModule.h"
#include "modules/framework/hosting/UnavailableModuleProcessor.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/machines/KeyboardModule.h"
#include "modules/machines/MachineProcessors.h"
#include "settings/AppDataFolder.h"
#include "settings/ArchiveFileTree.h"
#include "settings/ResourceSpec.h"
#include "settings/TextTreeNode.h"
#include "settings/TextTreeParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace strumvex
{
namespace
{
using namespace std::string_literals;

// Binds slot numbers to what the player holds there, so that tests can write expectations by slot
// although instance ids change from load to load.
struct PlayerPatchTest : test::PatchLoaderFixture
{
    PluginSlotRecord& record (int slot) { return player->GetSlotRecord (slot); }
    // Hands out a shared pointer, so a processor being looked at outlives the call even if its
    // slot is cleared. An empty slot gives null.
    std::shared_ptr<VSTHostProcessor> processor (int slot) { return player->GetPluginManager (slot)->GetProcessor(); }

    // The graph with slot numbers for instance ids ("-" for 0).
    std::string graphBySlot (const PatchGraphNode& node)
    {
        std::string out;
        for (size_t i = 0; i < node.children.size(); ++i)
        {
            // The separator goes in before the child is looked up, so an id that no slot carries
            // still leaves a visible gap between two commas instead of vanishing from the text.
            const auto& child = node.children[i];
            out += i > 0 ? ", " : "";
            // A child with children of its own becomes a bracketed group by recursion. A leaf is
            // either the empty place or an id searched for among the 100 slot records, so a group
            // holding an empty place and then slot 44 reads "[-, 44]".
            if (! child.children.empty())
                out += "[" + graphBySlot (child) + "]";
            else if (child.hostId == 0)
                out += "-";
            else
                for (int s = 0; s < 100; ++s)
                    if (record (s).instanceId.load() == child.hostId)
                        out += std::to_string (s);
        }
        return out;
    }
};

TEST_F (PlayerPatchTest, SlotLoaderFormsAndRefusals)
{
    // One load and the state it must leave: filled decides both whether a processor exists and
    // whether the instance id is nonzero.
    struct Case
    {
        int slot;
        std::string text;
        ResourceOrigin origin;
        std::string message; // "*": whatever the factory says, but not refused
        bool filled;
        std::string recordName;
    };
    const auto notAvailable = [] (const std::string& id) { return "The " + id + " module isn't available in this version."; };
    for (const auto& c : std::vector<Case> {
             { 100, "Gain", ResourceOrigin::userChoice, "No host", false, "" },
             { -1, "Gain", ResourceOrigin::userChoice, "No host", false, "" },
             { 99, "Delay (12_34)", ResourceOrigin::patchText, notAvailable ("12_34"), true, "Delay" },
             { 7, "Backing:song.wav", ResourceOrigin::userChoice, "Backing track loading with no file!", false, "" },
             { 8, "/banks/Piano.SFZ/Soft", ResourceOrigin::patchText, RefusedPathMessage ("/banks/Piano.sfz"), false, "" },
             { 9, "Cabinet:/etc/ir.wav", ResourceOrigin::patchText, RefusedPathMessage ("/etc/ir.wav"), false, "" },
             { 10, "/usr/lib/vst3/Evil.vst3", ResourceOrigin::patchText, RefusedPathMessage ("/usr/lib/vst3/Evil.vst3"), false, "" },
             { 11, "/usr/lib/vst3/Evil.vst3", ResourceOrigin::userChoice, "*", false, "" },
             { 12, "Patch Settings", ResourceOrigin::patchText, "*", true, "Patch Settings" },
         })
    {
        const auto message = host.LoadPluginIntoHost (c.slot, c.text, LoadData(), false, c.origin);
        // For "*" only the refusal wording is ruled out, since the rest of the message is not
        // fixed by this test.
        if (c.message == "*")
            EXPECT_EQ (message.find ("A patch may only"), std::string::npos) << c.text;
        else
            EXPECT_EQ (message, c.message) << c.slot << " " << c.text;
        // The records of slots 100 and -1 must not be asked for, so those two rows check the
        // message alone.
        if (c.slot >= 0 && c.slot < 100)
        {
            EXPECT_EQ (processor (c.slot) != nullptr, c.filled) << c.text;
            EXPECT_EQ (record (c.slot).loadedName, c.recordName) << c.text;
            EXPECT_EQ (record (c.slot).instanceId.load() != 0, c.filled) << c.text;
            // The loading mark has to be back at 0 after refused and failed loads too, not just
            // after successful ones.
            EXPECT_EQ (record (c.slot).loading.load(), 0) << c.text;
        }
    }
    EXPECT_EQ (processor (99)->GetName(), "Delay (12_34)") << "the stand-in answers to the name the patch gave";

    // Taken before the next load, because an equal id afterwards shows that the slot was not
    // filled anew.
    const auto id = record (99).instanceId.load();
    EXPECT_EQ (host.LoadPluginIntoHost (99, "MPE Guitar", LoadData(), true), "");
    EXPECT_EQ (record (99).instanceId.load(), id) << "MPE Guitar leaves the slot alone";

    host.LoadPluginIntoHost (20, "Mixer", LoadData(), false);
    host.LoadPluginIntoHost (21, "Keyboard", LoadData(), false);
    // Two loads in a row get neighbouring ids, so no other load may come between them here. Ids
    // from 3333 up also cannot be mistaken for slot numbers.
    EXPECT_GE (record (20).instanceId.load(), 3333);
    EXPECT_EQ (record (21).instanceId.load(), record (20).instanceId.load() + 1);

    EXPECT_EQ (host.LoadPluginIntoHost (21, "", LoadData(), false), "");
    EXPECT_EQ (processor (21), nullptr);
    EXPECT_EQ (record (21).instanceId.load(), 0);
}

// A built-in row with a maker of its own, so that a catalogue load succeeds in this test program.
std::unique_ptr<VSTHostProcessor> makeGain (const BuiltInRequest&)
{
    return std::make_unique<UnavailableModuleProcessor> ("Gain", "");
}

TEST_F (PlayerPatchTest, CatalogueEntriesAndSampleBanksReachTheFactoryAsDescribed)
{
    // Both the maker and the catalogue entry must be in place before the load below, which finds
    // the module by its plain name.
    RegisterBuiltInProcessor ("GainProcessor", makeGain);
    juce::PluginDescription gain;
    gain.name = "Gain";
    gain.pluginFormatName = "Built-in";
    gain.fileOrIdentifier = "Gain";
    engine.GetPluginList (2).addType (gain);

    EXPECT_EQ (host.LoadPluginIntoHost (6, "Gain", LoadData(), false), "");
    // The record must describe a built-in audio effect: marked as audio, not as external, and with
    // the slot itself as its host number.
    EXPECT_EQ (record (6).kind, PluginSlotRecord::audioEffect);
    EXPECT_EQ (record (6).audio, 1);
    EXPECT_EQ (record (6).external, 0);
    EXPECT_EQ (record (6).loadedName, "Gain");
    EXPECT_EQ (record (6).hostNumber.load(), 6);

    // The group is cut off and the extension takes the case of ".sfz"; what the factory says of the
    // bank names the file it was given.
    const auto bank = temp.child ("data").getChildFile ("Banks/Piano").getFullPathName().toStdString();
    const auto message = host.LoadPluginIntoHost (7, bank + ".SFZ/Soft", LoadData(), false, ResourceOrigin::patchText);
    EXPECT_NE (message.find (bank + ".sfz"), std::string::npos) << message;
    // This works only as long as the path of the temporary folder does not itself contain "Soft",
    // because the message quotes that path.
    EXPECT_EQ (message.find ("Soft"), std::string::npos) << message;
}

TEST_F (PlayerPatchTest, EmptyTextClearsTheSlot)
{
    // Fills the slot first, so that the clearing has something to remove.
    host.LoadPluginIntoHost (21, "Keyboard", LoadData(), false);
    EXPECT_EQ (host.LoadPluginIntoHost (21, "", LoadData(), false), "");
    EXPECT_EQ (processor (21), nullptr);
    EXPECT_EQ (record (21).instanceId.load(), 0);
}

// Loads each start patch, checks its graph, then saves, reloads and saves again. Equal bytes in
// both saves show that nothing was lost or added on the way.
TEST_F (PlayerPatchTest, StartPatchesBuildTheirGraphsAndSaveLoadSaveAlike)
{
    // Has to run before the first patch load: slot 32 is checked after each one and must still
    // hold its processor.
    loader.LoadSettingsAndMidiControl();
    const auto file = patches().getChildFile ("Start.patch");
    for (const char* name : { "", "INTRODUCTION", "STRUMVEX MINI", "STRING SEPARATION" })
    {
        juce::String error;
        ASSERT_TRUE (loader.LoadPatch (name, error)) << name;
        if (std::string (name).empty())
            EXPECT_EQ (graphBySlot (player->GetPatchGraphRoot()), "1, [5], [12, -, -, -, -, -], [19], [26, 27, -, -, -, -]");
        // Compared with the new patch, this one has a second slot in each of the three chains (6,
        // 13 and 20) and one more in the last group, 31.
        if (std::string (name) == "STRING SEPARATION")
        {
            EXPECT_EQ (graphBySlot (player->GetPatchGraphRoot()), "1, [5, 6], [12, 13], [19, 20], [26, 27, -, -, -, 31]");
            EXPECT_EQ (current.state, 3);
        }
        EXPECT_EQ (record (34).loadedName, "Patch Settings");
        EXPECT_NE (processor (32), nullptr) << "MIDI Control stays";
        ASSERT_TRUE (loader.SavePatchToFile (file));
        // Read into memory now, because the second save overwrites the same file.
        const auto first = test::bytesOf (file);
        ASSERT_TRUE (loader.LoadPatch (file.getFullPathName().toStdString(), error)) << name << error;
        ASSERT_TRUE (loader.SavePatchToFile (file));
        EXPECT_EQ (test::bytesOf (file), first) << name;
    }
}

TEST_F (PlayerPatchTest, StandInsKeepTheStateOfModulesThisBuildLacks)
{
    // The spacing matters, trailing blanks included: the saved text is compared with this one
    // character for character, so it must be laid out just as the writer does it.
    const std::string text = "\"Keep\" : Patch\n{\n"
                             "   host 34 : Patch Settings\n   {\n      tempo : 96.00   \n   }\n"
                             "   host 1 : Strumvex 3\n   {\n   }\n"
                             "   host 5 : Chain\n   {\n   }\n"
                             "   host 6 : Transpose\n   {\n      drive : 0.80   \n      tone : Knob\n      {\n         v : 1\n      }\n   }\n"
                             "   host 44 : Sustain\n   {\n      mix : 0.30   \n   }\n"
                             "}";
    const auto file = patches().getChildFile ("Keep.patch");
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
    juce::String error;
    ASSERT_TRUE (loader.LoadPatch ("Keep.patch", error));
    // Slot 44 stands second in its group, so the first place shows as empty rather than moving 44
    // forward.
    EXPECT_EQ (graphBySlot (player->GetPatchGraphRoot()), "1, [5, 6], [-, 44]");
    ASSERT_TRUE (loader.SavePatchToFile (file));
    // The file went in as plain text, but the save has replaced it with an archive whose entry
    // bears the file's name, hence the different way of reading it.
    auto archive = OpenArchiveFile (file);
    ASSERT_NE (archive, nullptr);
    EXPECT_EQ (archive->GetFolder ("Keep.patch")->GetData()->ToStdString(), text);
}

// Save, load, save, load, save: every save writes the same bytes, and every reload gives back the
// same occupied slots with the same modules and the same graph. Each case starts from a start patch
// or a plain-text patch (malformed ones among them), then may fill slots that the graph does not
// list; those must stay outside the graph, not join a chain or the mixer.
TEST_F (PlayerPatchTest, SaveLoadSaveIsStableAndKeepsEverySlotInItsPlace)
{
    RegisterChainProcessor();
    RegisterEffectProcessors();
    loader.LoadSettingsAndMidiControl();
    // The outer brace stays open here. Each source adds its blocks and then closes it with "}".
    const std::string head = "\"Source\" : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n   host 1 : Strumvex 3\n   {\n   }\n";
    // The state is pasted in as it is, so it must bring its own indentation and end with a line
    // break.
    const auto block = [] (const std::string& key, const std::string& name, const std::string& state = {}) {
        return "   " + key + " : " + name + "\n   {\n" + state + "   }\n";
    };
    // A cable names its target by slot number and parameter. That lets the cycle case point 6 at
    // 7, 7 at 6, and 8 at itself.
    const auto cable = [] (const std::string& key, int host, int parameter) {
        return "      " + key + " : Cable\n      {\n         host : " + std::to_string (host) + "\n         parameter : "
               + std::to_string (parameter) + "\n      }\n";
    };
    // Built from the inside out: each turn wraps the text so far in another Knob block, ending 10
    // levels beyond the parser's nesting limit.
    std::string nested = "      deep : 1\n";
    for (int level = 0; level < TextTreeParser::maxNesting + 10; ++level)
        nested = "      n : Knob\n      {\n" + nested + "      }\n";

    struct Case
    {
        const char* name;
        std::string source;                               // a start patch's name, or a plain patch text
        std::vector<std::pair<int, std::string>> outside; // filled afterwards, outside the graph
    };
    // Among the host numbers 0 and 99 are the valid edges, while -1, 100 and 99999 lie outside.
    // The hostile texts carry the s suffix because they contain zero bytes: as plain literals they
    // would end at the first one and the rest would never be tested.
    const std::vector<Case> cases {
        { "new patch", "", {} },
        { "introduction", "INTRODUCTION", {} },
        { "mini", "STRUMVEX MINI", {} },
        { "string separation", "STRING SEPARATION", {} },
        { "slots outside the graph", "", { { 2, "Gain" }, { 8, "Gain" }, { 30, "Transpose" }, { 36, "Gain" }, { 45, "Gain" } } },
        { "outside slots beside extra hosts",
          head + block ("host 5", "Chain") + block ("host 6", "Gain") + block ("host 41", "Gain") + "}",
          { { 3, "Gain" }, { 26, "Mixer" }, { 60, "Chain" } } },
        { "cable cycle",
          head + block ("host 5", "Chain") + block ("host 6", "Gain", cable ("gain", 7, 1)) + block ("host 7", "Gain", cable ("gain", 6, 1))
              + block ("host 8", "Gain", cable ("gain", 8, 1) + cable ("enable", 8, 0)) + "}",
          {} },
        { "deep nesting", head + block ("host 5", "Chain") + block ("host 6", "Future Fuzz", nested) + block ("host 7", "Gain", nested) + "}", {} },
        { "host numbers out of range",
          head + block ("host 0", "Gain") + block ("host 5", "Chain") + block ("host 100", "Gain") + block ("host -1", "Gain")
              + block ("host 99999", "Gain") + block ("host 99", "Gain") + block ("host 6", "Gain") + "}",
          { { 12, "Gain" } } },
        { "duplicates",
          head + block ("host 5", "Chain") + block ("host 6", "Gain") + block ("host 6", "Far Echo") + block ("host 9", "Mixer")
              + block ("host 27", "Chain") + block ("host 26", "Mixer") + block ("host 2", "Strumvex 3") + block ("host 34", "Patch Settings")
              + "}",
          {} },
        { "odd order",
          head + block ("host 45", "Gain") + block ("host 3", "Gain") + block ("host 5", "Chain") + block ("host 26", "Mixer")
              + block ("host 12", "Chain") + block ("host 13", "Gain") + block ("host 33", "Keyboard") + block ("host 40", "Gain") + "}",
          { { 20, "Gain" } } },
        { "hostile bytes",
          head + block ("host 5", "Chain")
              + block ("host 6", "Future Fuzz", "      a : \"x\0y\"\n      b : \"\0}\0}\0}\0}\0}\0}\0\"\n      c : 2\n"s)
              + "   host 7 : Far Echo\r\n   {\r\n      a : 1\r\n   }\r\n" + "   host 8 : Far Verb { a : 1 }\n"
              + block ("host 9", "\"Fu{zz}\"", "\ta : 1\n  b : 2\n") + block ("host 10", "\"N\0ul\""s)
              + block ("host 11", "\"Line\nbreak\"") + "}",
          {} },
    };

    const auto file = patches().getChildFile ("Cycle.patch");
    // Gives an empty text when the archive or its entry cannot be had, instead of following a null
    // pointer. The text is copied out before the archive that owns the entry goes away.
    const auto patchText = [&file] {
        auto archive = OpenArchiveFile (file);
        auto* entry = archive != nullptr ? archive->GetFolder ("Cycle.patch") : nullptr;
        return entry != nullptr && entry->GetData() != nullptr ? entry->GetData()->ToStdString() : std::string();
    };
    const auto occupied = [this] {
        std::map<int, std::string> names;
        for (int slot = 0; slot < 100; ++slot)
            if (auto p = processor (slot))
                names[slot] = p->GetName();
        return names;
    };
    // A failed ASSERT leaves only this lambda, so the remaining cases still run.
    const auto run = [&] (const Case& c) {
        juce::String error;
        // Only the plain texts contain " : Patch". A start patch's name goes straight to the
        // loader.
        if (c.source.find (" : Patch") != std::string::npos)
        {
            const auto source = patches().getChildFile ("Source.patch");
            // Written by length, so that zero bytes in the source reach the file.
            ASSERT_TRUE (source.replaceWithData (c.source.data(), c.source.size()));
            ASSERT_TRUE (loader.LoadPatch ("Source.patch", error)) << error;
        }
        else
        {
            ASSERT_TRUE (loader.LoadPatch (c.source, error)) << error;
        }
        // Done after the load, so that these modules are not part of the graph the patch has just
        // built.
        for (const auto& [slot, name] : c.outside)
            host.LoadPluginIntoHost (slot, name, LoadData(), false);
        const auto slots = occupied();
        // Without this, a slot that failed to fill would have id 0, and the graph check at the end
        // would prove nothing about it.
        for (const auto& filled : c.outside)
            ASSERT_EQ (slots.count (filled.first), 1u) << filled.first;

        std::vector<std::string> texts, bytes, graphs;
        // The first round saves what is loaded now; the other two first reload the file of the
        // round before. This gives three texts but only two graphs, so graphs[0] belongs to the
        // first reload and not to the source patch.
        for (int save = 0; save < 3; ++save)
        {
            if (save > 0)
            {
                ASSERT_TRUE (loader.LoadPatch (file.getFullPathName().toStdString(), error)) << error;
                EXPECT_EQ (occupied(), slots) << "reload " << save;
                graphs.push_back (graphBySlot (player->GetPatchGraphRoot()));
            }
            ASSERT_TRUE (loader.SavePatchToFile (file));
            texts.push_back (patchText());
            bytes.push_back (test::bytesOf (file));
        }
        for (int save = 1; save < 3; ++save)
        {
            EXPECT_EQ (texts[(size_t) save], texts[0]) << "save " << save;
            // Compared inside EXPECT_TRUE, so a failure does not print whole archives. The texts
            // above show the difference in readable form.
            EXPECT_TRUE (bytes[(size_t) save] == bytes[0]) << "save " << save;
        }
        EXPECT_EQ (graphs[1], graphs[0]);
        // The ids are read from the records as they stand after the last reload, to match the
        // graph being searched. Null means the slot is not in it.
        for (const auto& filled : c.outside)
            EXPECT_EQ (PatchGraphNode::Find (&player->GetPatchGraphRoot(), record (filled.first).instanceId.load()), nullptr)
                << "slot " << filled.first << " is in the graph " << graphs[1];
    };
    // All cases share one player and one file, so each load also has to clear away what the case
    // before left behind.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        run (c);
    }
}

// The audio thread runs blocks all through a patch load: it is never held up by the load's lock.
// A stand-in for a missing plug-in writes the state file it kept under its own slot's number (the
// state's reference follows), inline as base-64 without a folder, and the state as it was when the
// file was not there to keep.
TEST (UnavailablePluginStandIn, WritesTheKeptStateFileUnderItsOwnSlot)
{
    const std::string kept = "enable : 1.00\nstate : \"plugin 6.bin\"\n";
    const struct
    {
        const char* why;
        bool fileThere;
        bool folder;
        std::string expectedState; // "@" stands for the inline base-64 of the file
    } cases[] = {
        { "into a folder", true, true, "enable : 1.00\nstate : \"plugin 9.bin\"\n" },
        { "without a folder", true, false, "enable : 1.00\nstate : \"@\"\n" },
        { "no file to keep", false, true, kept },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        ArchiveFileTree source;
        // The length of 7 is given outright: one byte of value 1, the five letters and a closing
        // zero byte, which a string length would miss.
        if (c.fileThere)
            source.WriteFile ("plugin 6.bin", "\x01state\x00", 7);
        const std::string block = "{\n" + kept + "}";
        TextTreeParser parser (block.data(), (int) block.size());
        TextTreeNode settings;
        ASSERT_TRUE (parser.ParseBlock (settings));

        UnavailableModuleProcessor standIn ("Gain Echo", kept);
        // The file's content must be taken over before Save, which is given only the target and
        // never sees the source.
        standIn.KeepStateFile (9, &settings, &source);
        ArchiveFileTree target;
        ByteBuffer text;
        // A null target means there is no folder to write to, and the state has to go inline.
        ASSERT_TRUE (standIn.Save (text, c.folder ? &target : nullptr));

        auto expected = c.expectedState;
        // The expected text is made with JUCE's own encoder, because its format differs from
        // ordinary base-64: it puts the byte count and a dot in front.
        if (const auto at = expected.find ('@'); at != std::string::npos)
            expected.replace (at, 1, juce::MemoryBlock ("\x01state\x00", 7).toBase64Encoding().toStdString());
        EXPECT_EQ (text.ToStdString(), expected);
        ByteBuffer written;
        // Reading gives no error text in any of the three cases, even where no file was written,
        // so only the content compared next tells them apart.
        EXPECT_EQ (target.ReadFile ("plugin 9.bin", written), "");
        EXPECT_EQ (written.ToStdString(), c.fileThere && c.folder ? std::string ("\x01state\x00", 7) : std::string());
    }
}

TEST_F (PlayerPatchTest, TheNewPatchHoldsARealKeyboardWhosePointerNoteReachesTheChains)
{
    // Must come before the patch load, so that slot 33 gets the real keyboard processor that the
    // casts below ask for.
    RegisterMachineProcessors();
    loader.LoadSettingsAndMidiControl();
    juce::String error;
    ASSERT_TRUE (loader.LoadPatch ("", error)) << error;
    // The raw pointer stays valid because the slot goes on holding the processor. No patch may be
    // loaded after this line while it is in use.
    auto* keyboardHost = dynamic_cast<KeyboardProcessor*> (processor (33).get());
    ASSERT_NE (keyboardHost, nullptr);
    auto* keyboard = dynamic_cast<KeyboardModule*> (keyboardHost->GetModule());
    ASSERT_NE (keyboard, nullptr);

    // A face of 680 x 100 pixels: 4 octaves from C2 over the left 600; C4 is white key 14 of 28,
    // pressed near the bottom of the key.
    MouseState mouse;
    mouse.pressed = 1;
    // A white key is 600 / 28, about 21.4 pixels wide, so key 14 spans 300 to 321 and x = 310
    // falls in its middle. Fourteen white keys are two octaves: C2 is note 36, and 36 + 24 gives
    // the 60 expected below.
    mouse.mx = (int) (14.5f / 28.0f * 600.0f);
    mouse.my = 86;
    // Drawing is also what takes in the mouse, so this one call presses the key.
    keyboard->Draw (Sprite (680, 100), mouse, nullptr);

    DeepAmpWiring wiring { api };
    OstinelFrame tracked;
    // 128 samples at 48 kHz last about 2.67 ms, in step with the block size and rate passed below.
    tracked.durationInMs = 128.0f / 48.0f;
    const OstinelFrame* chainInput = wiring.RunHostRange (32, 35, *player, &tracked, 128, 0, 48000);
    ASSERT_NE (chainInput, nullptr);
    // The tracked frame was given no voices, so the single one here must come from the keyboard.
    ASSERT_EQ (chainInput->numVoices, 1);
    EXPECT_EQ (chainInput->voices[0].note, 60);
}

TEST_F (PlayerPatchTest, BlocksKeepComingWhileAPatchLoads)
{
    std::atomic<bool> running { true };
    std::atomic<int> blocksWhileLoading { 0 }, blocks { 0 };
    // Plays the audio thread: it processes blocks without pause for the whole test and counts
    // those after which the player is still loading.
    std::thread audio ([&] {
        AudioBus input;
        auto& mono = input.MakeMono();
        input.sampleCount = 128;
        mono.count = 128;
        StereoBlock output;
        output.count = 128;
        ControllerChanges controllers;
        while (running.load())
        {
            player->ProcessBlock (input, output, -1, controllers, nullptr, 0, 48000, -1, -1, -1);
            ++blocks;
            if (player->IsLoading())
                ++blocksWhileLoading;
            // Paces the loop, so the count reflects time spent loading: more than 10 such blocks
            // need roughly 2 ms of it.
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });
    // Waits for the first block, so that the loads cannot be over before the audio thread has
    // started.
    while (blocks.load() == 0)
        std::this_thread::yield();
    juce::String error;
    // EXPECT and not ASSERT: returning early would destroy a thread that has not been joined,
    // which ends the whole program.
    EXPECT_TRUE (loader.LoadPatch ("INTRODUCTION", error));
    EXPECT_TRUE (loader.LoadPatch ("", error));
    // The flag must fall before the join, or the loop would never end. The join in turn must come
    // before the test ends, because the thread uses the player and these locals.
    running = false;
    audio.join();
    EXPECT_GT (blocksWhileLoading.load(), 10);
    EXPECT_FALSE (player->IsLoading());
}
} // namespace
} // namespace strumvex
