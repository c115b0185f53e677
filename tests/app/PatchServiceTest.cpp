// The interface's patch work over a real player: the current patch record, serial numbers, the log
// and the state-chunk round trip.
#include "AppTestSupport.h"
#include "common/TestSupport.h"
#include "HostedPluginSupport.h"

#include "app/PatchService.h"
#include "app/StrumvexInterface.h"
#include "app/Sv2AudioProcessor.h"
#include "engine/OstinelPlayer.h"
#include "settings/ByteBuffer.h"
#include "settings/ArchiveFileTree.h"
#include "settings/TextConversion.h"
#include "engine/OstinelEngine.h"
#include "engine/PlayerPatchHost.h"
#include "modules/effects/EffectProcessors.h"
#include "modules/machines/MachineProcessors.h"
#include "modules/midi/ExternalVSTModule.h"
#include "modules/framework/api/ModuleHostServices.h"
#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/framework/modulation/ModulationDesc.h"

#include <gtest/gtest.h>

#include <functional>

namespace strumvex
{
namespace
{
using test::ScopedDataFolder;

// Follows one interface through a built-in patch and then a state chunk, checking after each load
// that the shared currentPatch record was rewritten.
TEST (PatchService, LoadsWriteTheInterfacesRecordAndLog)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    auto iface = std::make_unique<StrumvexInterface> ("Strumvex", "3.0.68", juce::AudioProcessor::wrapperType_Standalone, "", 0, "");
    ASSERT_NE (iface->GetPlayer(), nullptr);
    auto& patches = iface->GetPatchService();
    // Empties the log of whatever start-up wrote, so that the lines found further down come from
    // the calls made here.
    test::drainRing (*iface);

    // Taken before the load, because the test relies on the number growing and not on a particular
    // value.
    const int serial = iface->currentPatch.serialNumber;
    patches.LoadSettingsAndMidiControl();
    juce::String error;
    ASSERT_TRUE (patches.LoadPatch ("INTRODUCTION", error));
    EXPECT_EQ (iface->currentPatch.name, "INTRODUCTION");
    EXPECT_EQ (iface->currentPatch.state, CurrentPatchRecord::builtInStartPatch);
    EXPECT_TRUE (iface->currentPatch.builtIn);
    EXPECT_GT (iface->currentPatch.serialNumber, serial);
    const auto log = test::drainRing (*iface);
    EXPECT_NE (log.find ("Loading Patch: INTRODUCTION\n"), std::string::npos) << log;
    EXPECT_NE (log.find ("Loading INTRODUCTION patch\n"), std::string::npos) << log;

    // The state chunk: saved, loaded into the same player, saved again alike.
    ByteBuffer chunk, again;
    // The name given here travels inside the chunk: LoadDAWPatch is passed no name, yet the record
    // reads "Set 1" afterwards. The second save must therefore use the same name, or the two
    // chunks could not be equal.
    ASSERT_TRUE (patches.SavePatchToBuffer ("Set 1", chunk));
    ASSERT_TRUE (patches.LoadDAWPatch (chunk, error)) << error;
    EXPECT_EQ (iface->currentPatch.name, "Set 1");
    // The state moves on from builtInStartPatch, so a patch restored from a chunk is no longer
    // treated as the built-in one it was saved from.
    EXPECT_EQ (iface->currentPatch.state, CurrentPatchRecord::newOrFilePatch);
    ASSERT_TRUE (patches.SavePatchToBuffer ("Set 1", again));
    EXPECT_EQ (again.ToStdString(), chunk.ToStdString());

    juce::String message;
    // There is no host with number 100. The call reports that through its message argument, which
    // the caller has to read, as no result is checked here.
    patches.LoadPluginIntoHost (message, 100, "Gain", LoadData(), false);
    EXPECT_EQ (message, "No host");
}
// A plain-text patch whose name and slot lines hold bytes that are no UTF-8, and NULs: it loads what
// it can, and its messages and the log carry U+FFFD in their place.
TEST (PatchService, BytesThatAreNoTextInAPatchFileBecomeReplacementCharacters)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    auto iface = std::make_unique<StrumvexInterface> ("Strumvex", "3.0.68", juce::AudioProcessor::wrapperType_Standalone, "", 0, "");
    auto& patches = iface->GetPatchService();
    patches.LoadSettingsAndMidiControl();
    // The pieces are joined at run time for two reasons. A hex escape takes in any hex digits that
    // follow it, and A is one, so "\x80" cannot be followed by the letters in the same literal.
    // The closing NUL is added as a counted string, because a plain literal would end at it.
    const std::string hostile = "\x80" + std::string (100, 'A') + std::string (1, '\0');
    // Several kinds of bad bytes are spread over the slots: a lone continuation byte, an overlong
    // form of NUL (c0 80) and an encoded surrogate (ed a0 80). Slot 44 comes last and is well
    // formed, so finding it loaded shows that the reader got past the others.
    const std::string text = "\"" + hostile + "\" : Patch\n{\n"
                                              // clang-format off
                             "   host 34 : Patch Settings\n   {\n   }\n"
                             "   host 42 : \"Backing:\xc0\x80" + hostile + "\"\n   {\n   }\n"
                             "   host 43 : \"Cabinet:Impulses/\xed\xa0\x80.wav\"\n   {\n   }\n"
                             "   host 41 : \"" + hostile + "\"\n   {\n   }\n"
                             "   host 44 : Gain\n   {\n   }\n"
                             "}";
    // clang-format on
    const auto file = juce::File (ToJuceString (GetPatchesFolder())).getChildFile ("Hostile.patch");
    // Written with an explicit length, since the text contains NULs and would be cut short if it
    // were treated as a C string.
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
    test::drainRing (*iface);

    juce::String error;
    // The load counts as successful although one slot failed: the error text is filled in as well,
    // so a true result does not mean that error is empty.
    EXPECT_TRUE (patches.LoadPatch ("Hostile.patch", error)) << error;
    const std::string fffd = "\xef\xbf\xbd";
    // This is the name from slot 41. Its first byte and its closing NUL each become one U+FFFD,
    // with the hundred letters between them untouched.
    EXPECT_EQ (ToUtf8 (error), "Could not load plugin: " + fffd + std::string (100, 'A') + fffd);
    EXPECT_EQ (iface->GetPlayerServices()->GetPluginSlot (44)->loadedName, "Gain") << "the rest of the patch loaded";
    const auto log = test::drainRing (*iface);
    EXPECT_NE (log.find ("Loading Patch: Hostile.patch"), std::string::npos) << log;
    // Converting to a juce::String and back alters bytes that are no UTF-8, so getting the same
    // text again shows that none are left in the log.
    EXPECT_EQ (ToUtf8 (ToJuceString (log)), log) << "the log holds only text";
    // The service now writes its own file over the hand-made text, and the load after it shows
    // that names repaired in this way can be saved and read again.
    EXPECT_TRUE (patches.SavePatchToFile (file));
    EXPECT_TRUE (patches.LoadPatch ("Hostile.patch", error)) << error;
}

// What the module API's host side asks of the interface: here only player 0 answers.
class PlayerOnlyServices : public ModuleHostServices
{
public:
    ModuleEngineServices* GetEngineServices() override { return nullptr; }
    ModulePlayerServices* GetPlayerServices() override { return player; }
    // Indexing the map adds an unknown key with an empty value, so a preference that was never set
    // reads as an empty string.
    std::string GetPreference (const std::string& key) override { return preferences[key]; }
    void SetPreference (const std::string& key, const std::string& value) override { preferences[key] = value; }
    void GetFocus (int32_t& host, int32_t& parameter) override { host = parameter = 0; }
    void SetFocus (int32_t, int32_t) override {}
    CanvasSize GetCanvasSize() override { return { 1000, 700 }; }
    float GetWindowPPI() override { return 200.0f; }
    int32_t GetWindowFPS() override { return 10; }
    CurrentPatchRecord& GetCurrentPatchRecord() override { return record; }
    void QueueCommand (const ModuleCommandRequest&) override {}
    void QueueDownload (const std::string&, const std::string&, int32_t) override {}
    void RefreshPluginLists() override {}
    bool GetPluginScanProgress (std::string&) override { return false; }
    int32_t GetKnownPluginCount() override { return 0; }
    bool AbortPluginScan() override { return true; }

    // Not owned. It stays null until a test sets it, because the player is built from an API that
    // already holds a pointer to this object. GetPlayerServices therefore answers null while the
    // player is being constructed.
    ModulePlayerServices* player = nullptr;
    std::map<std::string, std::string> preferences;
    // Given to PlayerPatchHost as well, so the host and the module API start from the same current
    // patch record.
    CurrentPatchRecord record;
};

// A loaded module's slot keeps the width of its face as the module gives it, fractions included: the
// rack makes the face that wide, and a width of 0 alone hides a module.
TEST (PatchService, ALoadedModulesSlotKeepsItsFaceWidth)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    // Modules are loaded by name further down, so their processors have to be registered before
    // the first load.
    RegisterEffectProcessors();
    RegisterMachineProcessors();
    test::QuietLogger logger;
    OstinelEngine engine (logger);
    PlayerOnlyServices services;
    MotherModuleAPI api (&services, "Strumvex", 1);
    auto player = std::make_shared<OstinelPlayer> (api, &engine);
    // Closes the circle: services came first, then the API that points to it, then the player that
    // takes the API. From here on the API can reach the player.
    services.player = player.get();
    PlayerPatchHost host (*player, services.record, nullptr);

    // clang-format off
    const std::pair<const char*, float> modules[] = { { "Overdrive", 1.5f }, { "Gain", 1.5f }, { "Mute Open Strings", 0.01f },
                                                      { "Reverb", 3.0f }, { "String Filter", 0.0f } };
    // clang-format on
    int slot = 6;
    // The modules go into slots 6 to 10 in turn. The last widths are the telling ones: Mute Open
    // Strings has 0.01 and must not be rounded to 0, which would hide it, while String Filter
    // really has 0.
    for (const auto& [name, width] : modules)
    {
        // An empty string means success; otherwise the returned text says what went wrong.
        ASSERT_EQ (host.LoadPluginIntoHost (slot, name, LoadData(), true), "") << name;
        EXPECT_FLOAT_EQ (player->GetSlotRecord (slot).appearance.width, width) << name;
        ++slot;
    }
}

// Real modules: two Gains with a cable between them come back from a patch file as they went.
TEST (PatchService, ModuleStatesAndCablesRoundTripThroughAPatchFile)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    RegisterEffectProcessors();
    RegisterExternalPluginModule();
    test::QuietLogger logger;
    OstinelEngine engine (logger);
    PlayerOnlyServices services;
    MotherModuleAPI api (&services, "Strumvex", 1);
    auto player = std::make_shared<OstinelPlayer> (api, &engine);
    services.player = player.get();
    PlayerPatchHost host (*player, services.record, nullptr);
    PatchLoader patches (host);

    patches.LoadSettingsAndMidiControl();
    juce::String error;
    // The empty name loads a new patch, which gives the two modules a known graph to be placed in.
    ASSERT_TRUE (patches.LoadPatch ("", error));
    ASSERT_EQ (host.LoadPluginIntoHost (6, "Gain", LoadData(), true), "");
    ASSERT_EQ (host.LoadPluginIntoHost (13, "Gain", LoadData(), true), "");
    {
        // The graph is changed under the player's lock, as the player works on it too. The block
        // ends before anything is saved, so the lock is not held during file work.
        const juce::ScopedLock lock (player->GetLock());
        auto& graph = player->GetPatchGraphRoot();
        // The graph refers to a module by the instance id of its slot, not by the slot number, so
        // both modules must be loaded before their ids can be read here.
        graph.children[1].AppendChild()->hostId = player->GetSlotRecord (6).instanceId.load();
        graph.children[2].SetChild (1, player->GetSlotRecord (13).instanceId.load());
    }
    player->GetRenderModulations (6)[1].SetValue (0.3f);
    // Joins modulation 1 of slot 6 to modulation 1 of slot 13. The checks after the reload confirm
    // the direction: the one in slot 13 is SOURCED and takes its value from slot 6.
    ASSERT_TRUE (player->GetCables().Connect (6, 1, 13, 1));

    const auto file = juce::File (juce::String::fromUTF8 (GetPatchesFolder().c_str())).getChildFile ("Gains.patch");
    ASSERT_TRUE (patches.SavePatchToFile (file));
    const auto first = test::bytesOf (file);
    ASSERT_TRUE (patches.LoadPatch ("Gains.patch", error)) << error;
    EXPECT_NEAR (player->GetRenderModulations (6)[1].Value(), 0.3, 1e-6);
    EXPECT_EQ (player->GetRenderModulations (13)[1].kind, ModulationDesc::SOURCED);
    // Compares addresses: after the load the cable must lead to the modulation that slot 6 has
    // now, not to one that belonged to the module before the reload.
    EXPECT_EQ (player->GetRenderModulations (13)[1].source, &player->GetRenderModulations (6)[1]);
    ASSERT_TRUE (patches.SavePatchToFile (file));
    // Saving what was just loaded must give the same bytes. A value, cable or graph entry that was
    // lost, added or reordered on the way in would show up here, even where no check above looks
    // for it.
    EXPECT_EQ (test::bytesOf (file), first);
    {
        auto archive = OpenArchiveFile (file);
        ASSERT_NE (archive, nullptr);
        // The saved file is an archive, and the patch text is the entry that bears the file's own
        // name.
        const auto text = archive->GetFolder ("Gains.patch")->GetData()->ToStdString();
        EXPECT_NE (text.find ("   host 13 : Gain\n   {\n"), std::string::npos) << text;
        EXPECT_NE (text.find ("Cable"), std::string::npos) << text;
    }
    // Lets go of the player while the engine, the API and the services it was built on still
    // exist. Left to the end of the scope, the locals would go in reverse order, with the loader
    // and the host before the player.
    player.reset();
}

#ifdef STRUMVEX_GAIN_ECHO_BUNDLE
// How a machine has the Gain Echo plug-in: in its effect list, not at all, or listed with a bundle
// that is no longer there.
enum class GainEcho
{
    installed,
    missing,
    bundleGone
};

// A player with its own engine and patch loader, as the program builds one; the Gain Echo plug-in
// is in its effect list unless told otherwise.
// The VST3 build is the bundle; the VST 2 build ("VST"), when built, a single library.
struct PluginPlayer
{
    // When the body starts, the members below are already built from their initialisers, so the
    // constructor only has to fill the engine's plug-in list, connect the services to the player
    // and load the settings.
    explicit PluginPlayer (GainEcho gainEcho = GainEcho::installed, const juce::String& formatName = "VST3")
    {
        juce::OwnedArray<juce::PluginDescription> found;
        juce::File plugin (STRUMVEX_GAIN_ECHO_BUNDLE);
        if (formatName == "VST3")
            juce::VST3PluginFormat().findAllTypesForFile (found, plugin.getFullPathName());
#ifdef STRUMVEX_GAIN_ECHO_VST2
        if (formatName == "VST")
        {
            plugin = juce::File (STRUMVEX_GAIN_ECHO_VST2);
            juce::VSTPluginFormat().findAllTypesForFile (found, plugin.getFullPathName());
        }
#endif
        // A scan that finds nothing leaves the list empty and raises no error here. The tests
        // notice it later, when the slot holds no plug-in.
        if (! found.isEmpty() && gainEcho != GainEcho::missing)
        {
            // Only the path is changed, to a neighbour called Gone with the same extension. The
            // plug-in can still be found in the list by its name, and the failure comes when its
            // file is to be opened.
            if (gainEcho == GainEcho::bundleGone)
                found[0]->fileOrIdentifier = plugin.getSiblingFile ("Gone" + plugin.getFileExtension()).getFullPathName();
            // The list keeps its own copy of the description, so it does not matter that found
            // goes away when the constructor ends.
            engine.GetPluginList (2).addType (*found[0]);
        }
        services.player = player.get();
        patches.LoadSettingsAndMidiControl();
    }
    ~PluginPlayer() { player.reset(); }

    // Gives null for a slot without a running plug-in, which the tests for a missing one rely on.
    juce::AudioPluginInstance* plugin (int slot) { return test::HostedPlugin (*player, slot); }

    // The order of these members is part of the design. C++ builds them from top to bottom, and
    // each initialiser uses members above it: the engine needs the logger, the player needs the
    // API and the engine, the host needs the player, and the loader needs the host.
    test::QuietLogger logger;
    OstinelEngine engine { logger };
    PlayerOnlyServices services;
    MotherModuleAPI api { &services, "Strumvex", 1 };
    std::shared_ptr<OstinelPlayer> player = std::make_shared<OstinelPlayer> (api, &engine);
    PlayerPatchHost host { *player, services.record, nullptr };
    PatchLoader patches { host };
};

// A hosted plug-in's own state goes into the patch as "plugin 6.bin" and comes back in a fresh
// player, for the VST 2 build as for the VST3 one; a state file that is missing or unreadable leaves
// the plug-in as created.
TEST (PatchService, AHostedPluginsStateTravelsInThePatchFolder)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    RegisterEffectProcessors();
    RegisterExternalPluginModule();
    const auto file = juce::File (juce::String::fromUTF8 (GetPatchesFolder().c_str())).getChildFile ("Echoes.patch");
    juce::String error;
    // The VST3 build's patch is the one left for the spoiled cases below.
    juce::StringArray formats { "VST3" };
#ifdef STRUMVEX_GAIN_ECHO_VST2
    formats.insert (0, "VST");
#endif
    for (const auto& formatName : formats)
    {
        SCOPED_TRACE (formatName);
        {
            // Lives in a block of its own, so that this player is gone before the loading one is
            // made and nothing but the file can carry the gain across.
            PluginPlayer saving (GainEcho::installed, formatName);
            ASSERT_TRUE (saving.patches.LoadPatch ("", error)) << error;
            ASSERT_EQ (saving.host.LoadPluginIntoHost (6, "Gain Echo", LoadData(), true), "");
            auto* plugin = saving.plugin (6);
            ASSERT_NE (plugin, nullptr);
            ASSERT_FLOAT_EQ (test::OutputForOnes (*plugin), 0.5f) << "as created";
            // 0.25 differs from the 0.5 the plug-in starts with, so the output after a reload
            // tells a restored state from a newly created plug-in.
            plugin->getParameters()[0]->setValueNotifyingHost (0.25f);
            ASSERT_FLOAT_EQ (test::OutputForOnes (*plugin), 0.25f);
            ASSERT_TRUE (saving.patches.SavePatchToFile (file));
        }
        juce::MemoryBlock savedState;
        {
            auto archive = OpenArchiveFile (file);
            ASSERT_NE (archive, nullptr);
            const auto text = archive->GetFolder ("Echoes.patch")->GetData()->ToStdString();
            const auto block = text.find ("host 6 : Gain Echo\n");
            ASSERT_NE (block, std::string::npos) << text;
            // The slot's text up to the next host (the module's state holds blocks of its own).
            const auto next = text.find ("host ", block + 1);
            // Cuts the text to this slot, so that a matching line in another slot cannot satisfy
            // the checks. When no further host follows, npos is passed on and the cut runs to the
            // end of the text.
            const auto slotText = text.substr (block, next == std::string::npos ? next : next - block);
            EXPECT_NE (slotText.find ("enable : 1.00"), std::string::npos) << slotText;
            EXPECT_NE (slotText.find ("state : \"plugin 6.bin\""), std::string::npos) << slotText;
            ByteBuffer bytes;
            // The state lies in a folder named after the patch file without its extension, beside
            // the text entry "Echoes.patch". ReadFile answers with an empty string on success.
            ASSERT_EQ (archive->GetFolder ("Echoes")->ReadFile ("plugin 6.bin", bytes), "");
            ASSERT_GT (bytes.size, 0);
            savedState.append (bytes.data, (size_t) bytes.size);
        }

        {
            PluginPlayer loading (GainEcho::installed, formatName);
            ASSERT_TRUE (loading.patches.LoadPatch ("Echoes.patch", error)) << error;
            auto* plugin = loading.plugin (6);
            ASSERT_NE (plugin, nullptr);
            EXPECT_EQ (plugin->getPluginDescription().pluginFormatName, formatName);
            EXPECT_FLOAT_EQ (test::OutputForOnes (*plugin), 0.25f) << "the saved gain came back";
            juce::MemoryBlock state;
            plugin->getStateInformation (state);
            // The entry in the archive must hold the very bytes the plug-in gives for its state,
            // with nothing wrapped around them.
            EXPECT_EQ (state, savedState);
        }
    }

    // The same patch with its state file gone, or holding bytes the plug-in cannot read.
    const auto original = test::bytesOf (file);
    const struct
    {
        const char* why;
        std::function<void (ArchiveFileTree&)> spoil;
    } cases[] = {
        { "missing", [] (ArchiveFileTree& archive) {
             auto* patchText = archive.GetFolder ("Echoes.patch")->GetData();
             auto text = patchText->ToStdString();
             // Twelve is the length of "plugin 6.bin". The text then names "plugin 7.bin", which
             // the archive does not hold, while the real state file stays where it was.
             text.replace (text.find ("plugin 6.bin"), 12, "plugin 7.bin");
             ByteBuffer replaced;
             replaced.WriteText (text);
             *patchText = replaced;
         } },
        { "unreadable", [] (ArchiveFileTree& archive) {
             ByteBuffer garbage;
             garbage.WriteText ("\x01\x02 not a state");
             *archive.GetFolder ("Echoes")->GetFolder ("plugin 6.bin")->GetData() = garbage;
         } },
    };
    for (const auto& c : cases)
    {
        // Puts the good patch back first, because the case before has written its spoiled version
        // to the same file.
        ASSERT_TRUE (file.replaceWithData (original.data(), original.size()));
        {
            auto archive = OpenArchiveFile (file);
            ASSERT_NE (archive, nullptr);
            c.spoil (*archive);
            ASSERT_EQ (archive->SaveToFile (file.getFullPathName().toStdString()), "");
        }
        // Uses the default VST3 format, which matches the patch left in the file by the last round
        // of the loop above.
        PluginPlayer loading;
        EXPECT_TRUE (loading.patches.LoadPatch ("Echoes.patch", error)) << c.why << ": " << error;
        auto* plugin = loading.plugin (6);
        ASSERT_NE (plugin, nullptr) << c.why;
        // 0.5 is the gain of a plug-in as created. A result of 0.25 would mean that the saved
        // state had been found after all.
        EXPECT_FLOAT_EQ (test::OutputForOnes (*plugin), 0.5f) << c.why;
    }
}

// A patch opened on a machine that lacks its plug-in, or cannot load it, says so, and saving it again
// keeps the slot's entry, its text and its state file as they were, so that a machine with the
// plug-in gets its state back.
TEST (PatchService, APluginMissingOnThisMachineKeepsItsSlotThroughASave)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    RegisterEffectProcessors();
    RegisterExternalPluginModule();
    const auto file = juce::File (juce::String::fromUTF8 (GetPatchesFolder().c_str())).getChildFile ("Travel.patch");
    juce::String error;
    {
        PluginPlayer saving;
        ASSERT_TRUE (saving.patches.LoadPatch ("", error)) << error;
        ASSERT_EQ (saving.host.LoadPluginIntoHost (6, "Gain Echo", LoadData(), true), "");
        ASSERT_NE (saving.plugin (6), nullptr);
        saving.plugin (6)->getParameters()[0]->setValueNotifyingHost (0.25f);
        ASSERT_TRUE (saving.patches.SavePatchToFile (file));
    }
    const auto original = test::bytesOf (file);
    // Hands its results back through references because the ASSERT macros return from the function
    // they stand in and need it to be void. A failed check leaves the lambda, not the test, so the
    // strings may then be unfilled.
    const auto contents = [&file] (std::string& text, std::string& state) {
        auto archive = OpenArchiveFile (file);
        ASSERT_NE (archive, nullptr);
        text = archive->GetFolder ("Travel.patch")->GetData()->ToStdString();
        ByteBuffer bytes;
        ASSERT_EQ (archive->GetFolder ("Travel")->ReadFile ("plugin 6.bin", bytes), "");
        state = bytes.ToStdString();
    };
    std::string originalText, originalState;
    contents (originalText, originalState);
    ASSERT_NE (originalText.find ("host 6 : Gain Echo\n"), std::string::npos) << originalText;
    // Guards the comparison further down: two empty states would be equal and would prove nothing.
    ASSERT_FALSE (originalState.empty());

    for (const auto gainEcho : { GainEcho::missing, GainEcho::bundleGone })
    {
        SCOPED_TRACE (gainEcho == GainEcho::missing ? "not installed" : "bundle gone");
        // Both cases start from the file as first saved, not from the one the previous case wrote.
        ASSERT_TRUE (file.replaceWithData (original.data(), original.size()));
        {
            PluginPlayer lacking (gainEcho);
            lacking.patches.LoadPatch ("Travel.patch", error);
            EXPECT_EQ (lacking.plugin (6), nullptr);
            // Overwrites the file from a player that could not run the plug-in, so whatever it
            // writes for slot 6 has to come from what it kept while loading.
            ASSERT_TRUE (lacking.patches.SavePatchToFile (file));

            // The slot's load still fails with its message, though the slot is kept.
            const std::string kept = "enable : 1.00\n";
            PatchHostData slotData;
            // Only the address is handed over, so the string has to outlive the call that reads
            // it.
            slotData.savedState = &kept;
            const auto message = lacking.host.LoadIntoHost (9, "Gain Echo", slotData, true, LoadOrigin::patch);
            // Searching backwards from position 0 can match only at the start, so this checks how
            // the message begins and leaves the rest of it open.
            EXPECT_EQ (message.rfind ("Could not load plugin: ", 0), 0u) << message;
            EXPECT_TRUE (lacking.host.HasProcessor (9));
        }
        std::string text, state;
        contents (text, state);
        // Text and state are compared as read from the archive, which leaves the archive's own
        // layout out of the question.
        EXPECT_EQ (text, originalText);
        EXPECT_EQ (state, originalState);

        // The last proof is in use: a player that has the plug-in opens the file written without
        // it and gets the gain of 0.25 back.
        PluginPlayer having;
        ASSERT_TRUE (having.patches.LoadPatch ("Travel.patch", error)) << error;
        ASSERT_NE (having.plugin (6), nullptr);
        EXPECT_FLOAT_EQ (test::OutputForOnes (*having.plugin (6)), 0.25f) << "the saved gain came back";
    }
}
#endif

TEST (PatchService, TheProcessorStartsWithMidiControlAndPatchSettings)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    // Building the processor is the whole action of this test. No patch or setting is loaded by
    // hand, so what the slots hold was put there during construction.
    Sv2AudioProcessor processor (1);
    auto* player = processor.GetInterface().GetPlayer();
    ASSERT_NE (player, nullptr);
    // The slots are fixed numbers: 34 is also where the plain-text patch further up places its
    // Patch Settings.
    EXPECT_EQ (player->GetSlotRecord (32).loadedName, "MIDI Control");
    EXPECT_EQ (player->GetSlotRecord (34).loadedName, "Patch Settings");
    // The log ring keeps what was written during construction until it is drained, so the line can
    // still be found at this point.
    EXPECT_NE (test::drainRing (processor.GetInterface()).find ("Loading Patch Settings and MIDI Control\n"), std::string::npos);
}
} // namespace
} // namespace strumvex
