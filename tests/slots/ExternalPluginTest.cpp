#include "SlotTestSupport.h"

#include "modules/midi/ExternalVSTModule.h"
#include "modules/framework/hosting/ExternalVSTProcessor.h"
#include "modules/midi/FxBlocks.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeParser.h"

#include <gtest/gtest.h>

#include <limits>

#ifdef STRUMVEX_GAIN_ECHO_BUNDLE
namespace strumvex::test
{
namespace
{
juce::PluginDescription gainEchoDescription()
{
    return DescriptionOfBundle (STRUMVEX_GAIN_ECHO_BUNDLE);
}

// The Gain Echo plug-in of the given format (VST3 or VST 2), loaded into a slot by its path, plays
// the slot's audio and MIDI.
void playsInItsSlot (const juce::PluginDescription& description)
{
    SlotRig rig;
    ASSERT_EQ (description.name, "Gain Echo");

    // Loaded the way the interface's loader does it: on a thread of its own.
    ASSERT_EQ (rig.loadOnLoaderThread (description), "");
    auto processor = rig.manager.GetProcessor();
    auto* external = dynamic_cast<ExternalVSTProcessor*> (processor.get());
    ASSERT_NE (external, nullptr);
    EXPECT_EQ (external->GetName(), "Gain Echo");
    EXPECT_TRUE (external->HasEditor());
    juce::PluginDescription stored;
    external->GetPluginDescription (stored);
    EXPECT_EQ (stored.fileOrIdentifier, description.fileOrIdentifier);

    // The module's parameters as the player hands them to the audio thread: strike follows the
    // voice's onset level, the main switch is fully on the plug-in's output.
    rig.publishParameters (3);
    rig.setProcessingValue (3, 0, 1.0f);
    OstinelFrame in;
    ASSERT_TRUE (in.AddVoice (501, -1, 52, 40.0f, false));
    in.voices[0].age = 1; // its first frame: the note starts
    MonoBus block (0.8f);
    OstinelFrame* out = rig.manager.Process (block.bus, 0, 48000, &in, nullptr);
    ASSERT_NE (out, nullptr);
    ASSERT_EQ (block.bus.layout, AudioBus::kStereo);
    EXPECT_FLOAT_EQ (block.bus.stereo->left[0], 0.4f);
    EXPECT_FLOAT_EQ (block.bus.stereo->right[127], 0.4f);
    // The voice's note went in, its echo came back out a fifth higher as a new voice.
    ASSERT_EQ (out->numVoices, 1);
    EXPECT_EQ (out->voices[0].note, 59);
    EXPECT_EQ (out->voices[0].Age(), 1);
    EXPECT_FLOAT_EQ (out->voices[0].GetNewestLevel(), 40.0f);

    // Three quarters on the switch: a quarter of the dry signal, three of the plug-in's.
    rig.setProcessingValue (3, 0, 0.75f);
    block.fill (0.8f);
    ++in.voices[0].age;
    out = rig.manager.Process (block.bus, 1, 48000, &in, nullptr);
    EXPECT_FLOAT_EQ (block.bus.stereo->left[5], 0.5f);
    ASSERT_EQ (out->numVoices, 1);
    EXPECT_EQ (out->voices[0].Age(), 2);

    // Off: the slot's audio passes unchanged although the plug-in ran, and the voice is ended (its
    // echoed note-off ends the returned voice too).
    rig.setProcessingValue (3, 0, 0.0f);
    block.fill (0.8f);
    out = rig.manager.Process (block.bus, 2, 48000, &in, nullptr);
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (out->numVoices, 0);
    EXPECT_FLOAT_EQ (block.bus.stereo->left[5], 0.8f);
    EXPECT_FLOAT_EQ (block.bus.stereo->right[127], 0.8f);

    // Replaced by a built-in: the plug-in is retired and destroyed on the message thread's update.
    processor.reset();
    ASSERT_EQ (rig.load ("Gain"), "");
    EXPECT_EQ (rig.engine.GetNumRetiredProcessors(), 1);
    rig.engine.Update();
    EXPECT_EQ (rig.engine.GetNumRetiredProcessors(), 0);
}
} // namespace

TEST (ExternalPlugin, AVst3LoadedByPathProcessesAudioAndMidiInItsSlot)
{
    playsInItsSlot (gainEchoDescription());
}

#ifdef STRUMVEX_GAIN_ECHO_VST2
TEST (ExternalPlugin, AVst2LoadedByPathProcessesAudioAndMidiInItsSlot)
{
    const auto description = DescriptionOfVst2Library (STRUMVEX_GAIN_ECHO_VST2);
    ASSERT_EQ (description.pluginFormatName, "VST");
    ASSERT_EQ (description.fileOrIdentifier, STRUMVEX_GAIN_ECHO_VST2);
    playsInItsSlot (description);
}

// "VST" descriptions of what is no VST 2 plug-in: a VST3 bundle, the library inside it (it has no
// VST 2 entry) and a library that is gone. Each fails with its text; the slot stays empty.
TEST (ExternalPlugin, AVst2DescriptionOfSomethingElseFailsToLoad)
{
    SlotRig rig;
    const auto vst2 = DescriptionOfVst2Library (STRUMVEX_GAIN_ECHO_VST2);
    const auto bundle = juce::File (STRUMVEX_GAIN_ECHO_BUNDLE);
    struct Case
    {
        juce::String path;
        juce::String text;
    };
    const auto libraries = bundle.findChildFiles (juce::File::findFiles, true, "*.so");
    ASSERT_EQ (libraries.size(), 1);
    const auto inner = libraries[0].getFullPathName();
    const Case cases[] = {
        { bundle.getFullPathName(), "Could not load plugin: " + bundle.getFullPathName() },
        { inner, "Unable to load VST-2 plug-in file" },
        { juce::File (vst2.fileOrIdentifier).getSiblingFile ("Gone.so").getFullPathName(),
          "Could not load plugin: " + juce::File (vst2.fileOrIdentifier).getSiblingFile ("Gone.so").getFullPathName() },
    };
    for (const auto& c : cases)
    {
        auto description = vst2;
        description.fileOrIdentifier = c.path;
        EXPECT_EQ (rig.manager.LoadPlugin (rig.host.api, rig.engine, description, LoadData(), 3), c.text) << c.path;
        EXPECT_EQ (rig.manager.GetProcessor(), nullptr);
    }
}

// The VST 2 plug-in loaded into a slot from a patch's settings holding state (base-64).
juce::AudioPluginInstance* loadVst2WithState (SlotRig& rig, const juce::PluginDescription& description, const juce::MemoryBlock& state)
{
    const std::string text = "{\nstate : \"" + state.toBase64Encoding().toStdString() + "\"\n}\n";
    TextTreeNode root;
    TextTreeParser parser (text.data(), (int) text.size());
    EXPECT_TRUE (parser.ParseBlock (root));
    LoadData load;
    load.settings = &root;
    EXPECT_EQ (rig.manager.LoadPlugin (rig.host.api, rig.engine, description, load, 3), "");
    auto* external = dynamic_cast<ExternalVSTProcessor*> (rig.manager.GetProcessor().get());
    return external != nullptr ? external->GetInstance() : nullptr;
}

// A VST 2 state from a patch: the plug-in's own saved state comes back; a bare 28-byte program
// header, whose parameter values JUCE would take from past its end, is refused with a message and
// the plug-in keeps its gain as created.
TEST (ExternalPlugin, AVst2StateIsRestoredOnlyFromAWholeBlock)
{
    const auto description = DescriptionOfVst2Library (STRUMVEX_GAIN_ECHO_VST2);
    ASSERT_EQ (description.pluginFormatName, "VST");
    const auto loadWithState = [&description] (SlotRig& rig, const juce::MemoryBlock& state) {
        return loadVst2WithState (rig, description, state);
    };

    juce::MemoryBlock saved;
    float createdGain = 0.0f;
    {
        SlotRig rig;
        auto* plugin = loadWithState (rig, {});
        ASSERT_NE (plugin, nullptr);
        createdGain = plugin->getParameters()[0]->getValue();
        plugin->getParameters()[0]->setValue (0.25f);
        plugin->getStateInformation (saved);
    }
    ASSERT_NE (createdGain, 0.25f);
    {
        SlotRig rig;
        auto* plugin = loadWithState (rig, saved);
        ASSERT_NE (plugin, nullptr);
        EXPECT_FLOAT_EQ (plugin->getParameters()[0]->getValue(), 0.25f);
        EXPECT_EQ (rig.host.api.GetPatchName(), "");
    }
    {
        SlotRig rig;
        const auto header = FxHeader ("FxCk", 1).bytes;
        auto* plugin = loadWithState (rig, juce::MemoryBlock (header.data(), header.size()));
        ASSERT_NE (plugin, nullptr);
        EXPECT_FLOAT_EQ (plugin->getParameters()[0]->getValue(), createdGain);
        EXPECT_EQ (rig.host.api.GetPatchName().rfind ("Plug-in state not restored: ", 0), 0u);
    }
}

// A program block from a patch, as the hosted plug-in receives it. JUCE's host passes the name on in
// UTF-8, where each byte above 127 takes two: 27 such bytes would reach the plug-in as 48 bytes where
// the interface allows 23 and a terminator. A value above 1 arrives as 1; a value that is no number
// refuses the block, and the plug-in keeps the gain it was created with.
TEST (ExternalPlugin, AVst2ProgramReachesThePluginWithinTheInterfacesLimits)
{
    const auto description = DescriptionOfVst2Library (STRUMVEX_GAIN_ECHO_VST2);
    ASSERT_EQ (description.pluginFormatName, "VST");
    // The gain echo's state (in its bank chunk): its gain, then the program name it was given, which
    // the plug-in's side of the interface reads a character per byte.
    const auto received = [] (juce::AudioPluginInstance& plugin, float& gain) {
        juce::MemoryBlock bank;
        plugin.getStateInformation (bank);
        constexpr size_t kChunkAt = 160;
        EXPECT_GT (bank.getSize(), kChunkAt + 4);
        juce::MemoryInputStream chunk (static_cast<const char*> (bank.getData()) + kChunkAt, bank.getSize() - kChunkAt, false);
        gain = chunk.readFloat();
        return chunk.readString();
    };
    float createdGain = 0.0f;
    {
        SlotRig rig;
        auto* plugin = loadVst2WithState (rig, description, {});
        ASSERT_NE (plugin, nullptr);
        (void) received (*plugin, createdGain);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* what;
        std::string name;
        float value;
        bool restored;
        int receivedBytes; // of the name the plug-in was given, its terminator left out
        float gain;
    } cases[] = {
        { "a 27-byte name", std::string (27, 'N'), 0.25f, true, 23, 0.25f },
        { "27 bytes above 127", std::string (27, '\xe9'), 0.25f, true, 22, 0.25f },
        { "a value above 1", "Init", 7.0f, true, 4, 1.0f },
        { "a value not a number", "Init", nan, false, 0, createdGain },
        { "an infinite value", "Init", std::numeric_limits<float>::infinity(), false, 0, createdGain },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto block = FxProgram ({ c.value }, c.name).bytes;
        SlotRig rig;
        auto* plugin = loadVst2WithState (rig, description, juce::MemoryBlock (block.data(), block.size()));
        ASSERT_NE (plugin, nullptr);
        float gain = -1.0f;
        const juce::String name = received (*plugin, gain);
        EXPECT_FLOAT_EQ (gain, c.gain);
        EXPECT_EQ (name.length(), c.receivedBytes) << name;
        if (c.restored)
        {
            EXPECT_EQ (rig.host.api.GetPatchName(), "");
        }
        else
        {
            EXPECT_EQ (rig.host.api.GetPatchName().rfind ("Plug-in state not restored: ", 0), 0u);
        }
    }
}
#endif
TEST (ExternalPlugin, ASkinHostsThePluginItNames)
{
    SlotRig rig;
    rig.engine.GetPluginList (2).addType (gainEchoDescription());
    rig.host.data.folder.write ("Skins/Lead.skin", "plugin : \"Gain Echo\"\n");
    rig.host.data.folder.write ("Skins/Missing.skin", "plugin : \"Nope Verb\"\n");
    rig.host.data.folder.write ("Skins/Odd.skin", "plugin = \"Gain Echo\"\n");
    const auto skin = [] (const juce::String& path, const juce::String& name) {
        juce::PluginDescription d;
        d.fileOrIdentifier = path;
        d.name = name;
        d.pluginFormatName = "Skin";
        return d;
    };

    ASSERT_EQ (rig.manager.LoadPlugin (rig.host.api, rig.engine, skin ("Skins/Lead.skin", "Lead"), LoadData(), 3), "");
    auto* external = dynamic_cast<ExternalVSTProcessor*> (rig.manager.GetProcessor().get());
    ASSERT_NE (external, nullptr);
    EXPECT_EQ (external->GetName(), "Lead");
    ASSERT_NE (external->GetInstance(), nullptr);
    EXPECT_EQ (external->GetInstance()->getName(), "Gain Echo");

    struct Case
    {
        const char* path;
        const char* text;
    };
    const Case failures[] = {
        { "Skins/Missing.skin", "This patch could not be loaded, since NOPE VERB has not been installed." },
        { "Skins/Absent.skin", "Error loading skin file" },
        { "../outside.skin", "Error loading skin file" },
        // Not a skin's shape: treated as an external plug-in, which no format takes.
        { "Skins/Odd.skin", "Could not load plugin: Skins/Odd.skin" },
    };
    for (const auto& c : failures)
    {
        EXPECT_EQ (rig.manager.LoadPlugin (rig.host.api, rig.engine, skin (c.path, "Skin"), LoadData(), 3), c.text) << c.path;
        EXPECT_NE (dynamic_cast<ExternalVSTProcessor*> (rig.manager.GetProcessor().get()), nullptr);
    }
}
// The plug-in's state without a patch folder: too large to go inline, so the slot's text leaves it
// out and says why; read back inline it is restored, and texts that give no state leave the plug-in
// as created.
TEST (ExternalPlugin, TheHostedStateWithoutAPatchFolder)
{
    SlotRig rig;
    const auto description = gainEchoDescription();
    ASSERT_EQ (rig.manager.LoadPlugin (rig.host.api, rig.engine, description, LoadData(), 3), "");
    auto processor = rig.manager.GetProcessor();
    auto* external = dynamic_cast<ExternalVSTProcessor*> (processor.get());
    ASSERT_NE (external, nullptr);
    external->GetInstance()->getParameters()[0]->setValueNotifyingHost (0.25f);
    juce::MemoryBlock state;
    external->GetInstance()->getStateInformation (state);
    ASSERT_GT (state.getSize(), ExternalVSTModule::kMaxInlineState);

    ByteBuffer text;
    rig.host.api.GetPatchName(); // nothing pending
    ASSERT_TRUE (external->Save (text, nullptr));
    EXPECT_EQ (text.ToStdString().find ("state"), std::string::npos) << text.ToStdString();
    EXPECT_EQ (rig.host.api.GetPatchName(), "Cannot share patch which contains external plugins");
    processor.reset();

    const struct
    {
        std::string state;
        float gain;
    } cases[] = {
        { "\"" + state.toBase64Encoding().toStdString() + "\"", 0.25f },
        { state.toBase64Encoding().toStdString(), 0.5f }, // unquoted
        { "\"plugin 3.bin\"", 0.5f },                     // a file, but no folder to read it from
        { "\"12.!!not base 64\"", 0.5f },
    };
    int blockNumber = 0;
    for (const auto& c : cases)
    {
        const std::string slotText = "{\nstate : " + c.state + "\n}\n";
        TextTreeParser parser (slotText.data(), (int) slotText.size());
        TextTreeNode settings;
        ASSERT_TRUE (parser.ParseBlock (settings));
        LoadData load;
        load.settings = &settings;
        ASSERT_EQ (rig.manager.LoadPlugin (rig.host.api, rig.engine, description, load, 3), "") << c.state;
        rig.setProcessingValue (3, 0, 1.0f);
        OstinelFrame in;
        MonoBus block (0.8f);
        ASSERT_NE (rig.manager.Process (block.bus, blockNumber++, 48000, &in, nullptr), nullptr);
        EXPECT_FLOAT_EQ (block.bus.stereo->left[0], 0.8f * c.gain) << c.state;
    }
}
} // namespace strumvex::test
#endif
