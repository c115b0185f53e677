/*
 * Checks how a plug-in description becomes a processor. Built-in names are looked up in two tables
 * of rows, and CreateVST returns a processor, or null with any reason in its error argument. That
 * argument is also an input: a text left from an earlier failure stops a load unless the name is a
 * built-in one, so tests clear it before a call that must be judged alone. Descriptions that name
 * a resource file also pass a path check, whose answer depends on whether the path came from patch
 * text or from the user.
 */
#include "SlotTestSupport.h"

#include "engine/ProcessorFactory.h"
#include "modules/effects/BungeeModule.h"
#include "modules/effects/NAMModule.h"
#include "modules/framework/hosting/ThreadedModuleHostProcessor.h"
#include "modules/effects/OverdriveModule.h"
#include "modules/effects/WernerMoogModule.h"
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/framework/hosting/ChainModule.h"
#include "modules/framework/hosting/JUCEVSTHostProcessor.h"
#include "modules/framework/hosting/PluginCatalogue.h"
#include "settings/AppDataFolder.h"
#include "settings/TextTreeParser.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
// Uses the identifier as the name too, so an error text reads the same whichever of the two it
// quotes.
juce::PluginDescription describe (const juce::String& identifier, const juce::String& format)
{
    juce::PluginDescription d;
    d.fileOrIdentifier = identifier;
    d.name = identifier;
    d.pluginFormatName = format;
    return d;
}
} // namespace

TEST (ProcessorFactory, BuiltInNamesMatchAsTheirRowsSay)
{
    struct Case
    {
        const char* identifier;
        const char* rowName; // null: no row
    };
    // Case sensitivity belongs to the single name, not to the whole table or even the whole row:
    // "midi instrument" finds nothing, while "external TRACKER" reaches the same row through an
    // alias that ignores case. An alias gives back the row's own name, as "note filter" gives
    // "Pitch Filter".
    const Case cases[] = {
        { "Gain", "Gain" },
        { "gain", nullptr },               // exact row
        { "note filter", "Pitch Filter" }, // rows that ignore case
        { "PITCH FILTER", "Pitch Filter" },
        { "Tube Amp (HQ)", "Tube Amp" },
        { "Freeze", "Freeze" },
        { "sustainer", "Sustainer" },
        { "MIDI Instrument", "MIDI Instrument" },
        { "midi instrument", nullptr }, // exact, unlike its "External Tracker" alias
        { "external TRACKER", "MIDI Instrument" },
        { "Microtonal", "Retuning" },
        { "Temperament", "Temperament" },
    };
    for (const auto& c : cases)
    {
        const auto* row = FindBuiltInRow (GetBuiltInRows(), c.identifier);
        if (c.rowName == nullptr)
            EXPECT_EQ (row, nullptr) << c.identifier;
        else
        {
            // Stops the test on a missing row, because the next line reads through the pointer.
            ASSERT_NE (row, nullptr) << c.identifier;
            EXPECT_EQ (row->name, c.rowName);
        }
    }
    const auto* media = FindBuiltInRow (GetLateBuiltInRows(), "Media Player");
    ASSERT_NE (media, nullptr);
    // The same pointer shows that both names lead to one row, not to two rows that look alike.
    EXPECT_EQ (media, FindBuiltInRow (GetLateBuiltInRows(), "Backing Track"));
}

TEST (ProcessorFactory, EveryBuiltInOfTheCatalogueHasARow)
{
    SlotRig rig;
    juce::KnownPluginList instruments, effects, addOns, notes, trackers;
    // Set before the lists are filled, so that the catalogue is built with networking on.
    rig.host.services.preferences["networking"] = "on";
    AddBuiltInCatalogueEntries (rig.host.api, instruments, effects, addOns, notes, trackers);
    int checked = 0;
    for (auto* list : { &instruments, &effects, &addOns, &notes, &trackers })
        for (const auto& d : list->getTypes())
        {
            const auto id = d.fileOrIdentifier.toStdString();
            // Add-on instruments and the cabinet are built from resources, "..." is no module.
            if (d.fileOrIdentifier.endsWith (" MOD") || id == "Cabinet" || id == "...")
                continue;
            // A row in either table is enough, since the factory's names are split between them.
            EXPECT_TRUE (FindBuiltInRow (GetBuiltInRows(), id) != nullptr || FindBuiltInRow (GetLateBuiltInRows(), id) != nullptr)
                << id;
            ++checked;
        }
    // Guards the loop itself: with empty lists, or a skip rule that caught too much, no
    // expectation above would run and the test would pass without checking anything.
    EXPECT_GT (checked, 40);
}

TEST (ProcessorFactory, ABuiltInNameIsBuiltWhateverTheFormatAndAfterAFailure)
{
    SlotRig rig;
    // Filled in beforehand to show both effects of an earlier error: Gain is built in spite of it
    // and leaves it unchanged, while the VST3 description gets null and the same text back.
    juce::String error = "An earlier load failed";
    auto processor = CreateVST (rig.host.api, rig.engine, describe ("Gain", "VST"), LoadData(), 4, error);
    EXPECT_NE (dynamic_cast<GainProcessor*> (processor.get()), nullptr);
    EXPECT_EQ (error, "An earlier load failed");

    // Anything else stops at the earlier failure.
    processor = CreateVST (rig.host.api, rig.engine, describe ("Some Synth", "VST3"), LoadData(), 4, error);
    EXPECT_EQ (processor, nullptr);
    EXPECT_EQ (error, "An earlier load failed");
}

TEST (ProcessorFactory, ChainIsBuiltWithItsSettings)
{
    SlotRig rig;
    RegisterChainProcessor();
    const std::string text = "Chain : Chain\n{\nenable : 0.00\ncolor :\n{\nred : 1.00\ngreen : 0.00\nblue : 0.00\n}\n}\n";
    TextTreeParser parser (text.data(), (int) text.size());
    auto settings = parser.ParseNode();
    LoadData load;
    // A borrowed pointer: the tree stays owned by the local settings variable, which has to live
    // until CreateVST has read it.
    load.settings = settings.get();
    juce::String error;
    auto processor = CreateVST (rig.host.api, rig.engine, describe ("Chain", "Built-in"), load, 5, error);
    auto* chain = dynamic_cast<ChainProcessor*> (processor.get());
    ASSERT_NE (chain, nullptr) << error;
    auto* module = dynamic_cast<ChainModule*> (chain->GetModule());
    ASSERT_NE (module, nullptr);
    // Colour parts are scaled from 0..1 in the text to 0..255 in the module, so 1.00 arrives as
    // 255.
    EXPECT_EQ (module->GetColor().r, 255);
    EXPECT_EQ (module->GetColor().g, 0);
    // The text's "enable : 0.00" ends up as the first render modulation in the player for 5, the
    // number given to CreateVST.
    EXPECT_EQ (rig.host.services.player.GetRenderModulations (5)[0].Value(), 0.0);
}

TEST (ProcessorFactory, ResourcePathsFromPatchTextStayInTheDataAndResourceFolders)
{
    SlotRig rig;
    TempFolder banks;
    // Makes the temporary folder the resource folder for sample banks, which is a second permitted
    // place beside the data folder.
    rig.host.services.preferences["samplebanks"] = banks.path();
    const std::string data = GetAppDataFolderFile ({}).getFullPathName().toStdString();
    struct Case
    {
        std::string path;
        bool fromPatch;
    };
    // Paths are judged by where they lead, not by how they begin. The sixth one starts with the
    // data folder's own path, yet its ".." climbs out again, and "Instruments/../../piano.sfz"
    // goes down one folder and up two, so both are refused. A relative path counts from the data
    // folder.
    const Case cases[] = {
        { "Instruments/piano.sfz", true },
        { data + "/Instruments/piano.sfz", true },
        { banks.path() + "/strings/violin.sfz", true },
        { "../piano.sfz", false },
        { "Instruments/../../piano.sfz", false },
        { data + "/../elsewhere/piano.sfz", false },
        { "/etc/passwd.sfz", false },
        { "C:\\Samples\\piano.sfz", false },
        { "", false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (IsAllowedResourcePath (rig.host.api, c.path, "samplebanks", ResourceOrigin::patchText), c.fromPatch) << c.path;
        if (! c.path.empty())
            EXPECT_TRUE (IsAllowedResourcePath (rig.host.api, c.path, "samplebanks", ResourceOrigin::userChoice)) << c.path;
    }
    // Another kind's resource folder does not count.
    EXPECT_FALSE (IsAllowedResourcePath (rig.host.api, banks.path() + "/amp.nam", "neuralampmodels", ResourceOrigin::patchText));

    // Through the factory: a refused path says so, an accepted one reaches the (missing) module.
    juce::String error;
    // Given no origin, CreateVST treats the path as patch text: it is refused here, while the same
    // path with userChoice at the end of the test gets past the check.
    EXPECT_EQ (CreateVST (rig.host.api, rig.engine, describe ("/etc/piano.sfz", "SFZ"), LoadData(), 4, error), nullptr);
    EXPECT_EQ (error, "The resource /etc/piano.sfz lies outside the data folder and its resource folders.");
    // Without this the text of the refusal would still be there, and CreateVST would stop at it
    // instead of trying the new path.
    error.clear();
    const juce::String inside = juce::String (data) + "/Instruments/piano.sfz";
    EXPECT_EQ (CreateVST (rig.host.api, rig.engine, describe (inside, "SFZ"), LoadData(), 4, error), nullptr);
    // This text comes from a later step than the path check, which proves that the path was
    // accepted.
    EXPECT_EQ (error, "The " + inside + " module isn't available in this version.");
    error.clear();
    EXPECT_EQ (CreateVST (rig.host.api, rig.engine, describe ("/etc/piano.sfz", "SFZ"), LoadData(), 4, error,
                          ResourceOrigin::userChoice),
               nullptr);
    EXPECT_EQ (error, "The /etc/piano.sfz module isn't available in this version.");
}

TEST (ProcessorFactory, NeuralAmpModelsMustBeModelFiles)
{
    SlotRig rig;
    // Both files are written inside the data folder, so the path check lets them through and only
    // the kind of file decides.
    const auto text = rig.host.data.folder.write ("Models/amp.txt", "not a model");
    const auto model = rig.host.data.folder.write ("Models/amp.nam", "{}");
    juce::String error;
    EXPECT_EQ (CreateVST (rig.host.api, rig.engine, describe ("Nam:" + text.getFullPathName(), "Built-in"), LoadData(), 4, error),
               nullptr);
    // The factory refuses a file that is no model without giving a reason. The manager then
    // supplies its general sentence, which is why the load through the rig on the next line does
    // have a text.
    EXPECT_EQ (error, "");
    EXPECT_EQ (rig.load ("Nam:" + text.getFullPathName()), "Plugin Nam:" + text.getFullPathName() + " could not be loaded");
    // A model file makes a threaded "Neural Amp" host playing it (this one cannot be built and plays dry).
    auto made = CreateVST (rig.host.api, rig.engine, describe ("Nam:" + model.getFullPathName(), "Built-in"), LoadData(), 4, error);
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (error, "");
    EXPECT_EQ (made->GetName(), "Neural Amp");
    EXPECT_NE (dynamic_cast<ThreadedModuleHostProcessor*> (made.get()), nullptr);
    // The module is reached through the ModuleHostProcessor base. Its path no longer has the
    // "Nam:" prefix, which only tells the factory how to read the identifier.
    auto* nam = dynamic_cast<NAMModule*> (dynamic_cast<ModuleHostProcessor*> (made.get())->GetModule());
    ASSERT_NE (nam, nullptr);
    EXPECT_EQ (nam->GetModelPath(), model.getFullPathName().toStdString());

    // A model named relative to the data folder is found there; one outside it is refused.
    const auto clean = rig.host.data.folder.write ("NeuralAmps/clean.nam", "{}");
    error.clear();
    made = CreateVST (rig.host.api, rig.engine, describe ("Nam:NeuralAmps/clean.nam", "Built-in"), LoadData(), 4, error);
    ASSERT_NE (made, nullptr);
    // The relative name has become a full path by the time the module holds it.
    EXPECT_EQ (dynamic_cast<NAMModule*> (dynamic_cast<ModuleHostProcessor*> (made.get())->GetModule())->GetModelPath(),
               clean.getFullPathName().toStdString());
    // The built-in name: a threaded host without a model.
    error.clear();
    made = CreateVST (rig.host.api, rig.engine, describe ("Neural Amp", "Built-in"), LoadData(), 4, error);
    ASSERT_NE (made, nullptr);
    EXPECT_NE (dynamic_cast<ThreadedModuleHostProcessor*> (made.get()), nullptr);
    TempFolder elsewhere;
    const auto outside = elsewhere.write ("amp.nam", "{}").getFullPathName();
    error.clear();
    EXPECT_EQ (CreateVST (rig.host.api, rig.engine, describe ("Nam:" + outside, "Built-in"), LoadData(), 4, error), nullptr);
    // The refusal quotes the path without its "Nam:" prefix.
    EXPECT_EQ (error, "The resource " + outside + " lies outside the data folder and its resource folders.");
}
} // namespace strumvex::test

namespace strumvex
{
TEST (ProcessorFactory, DriveFilterAndPitchShifterAreBuiltByName)
{
    test::SlotRig rig;
    struct Case
    {
        const char* name;
        // The target of a dynamic_cast must be known at compile time, so a row can't store a type
        // as data. It stores functions instead; lambdas that capture nothing convert to these
        // pointers.
        bool (*isProcessor) (VSTHostProcessor*);
        bool (*isModule) (QuillmarModule*);
    };
    const Case cases[] = {
        { "Overdrive", [] (VSTHostProcessor* p) { return dynamic_cast<OverdriveProcessor*> (p) != nullptr; },
          [] (QuillmarModule* m) { return dynamic_cast<OverdriveModule*> (m) != nullptr; } },
        { "WOOG Filter", [] (VSTHostProcessor* p) { return dynamic_cast<SynthFilterProcessor*> (p) != nullptr; },
          [] (QuillmarModule* m) { return dynamic_cast<WernerMoogModule*> (m) != nullptr; } },
        { "Pitch Shifter", [] (VSTHostProcessor* p) { return dynamic_cast<BungeeProcessor*> (p) != nullptr; },
          [] (QuillmarModule* m) { return dynamic_cast<BungeeModule*> (m) != nullptr; } },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        juce::PluginDescription d;
        d.fileOrIdentifier = d.name = c.name;
        d.pluginFormatName = "Built-in";
        auto processor = CreateVST (rig.host.api, rig.engine, d, LoadData(), 5, error);
        ASSERT_NE (processor, nullptr) << c.name << ": " << error;
        EXPECT_TRUE (c.isProcessor (processor.get())) << c.name;
        // The processor reports the name it was asked for, even where its class is called
        // something else, as with "WOOG Filter" and SynthFilterProcessor.
        EXPECT_EQ (processor->GetName(), c.name);
        // The module is only reachable through the hosting base class, so the cast is asserted
        // before GetModule() is called on it.
        auto* host = dynamic_cast<ModuleHostProcessor*> (processor.get());
        ASSERT_NE (host, nullptr) << c.name;
        EXPECT_TRUE (c.isModule (host->GetModule())) << c.name;
    }
}
} // namespace strumvex
namespace strumvex::test
{
TEST (ProcessorFactory, CabinetsFromTheirNameAFileOrASeed)
{
    SlotRig rig;
    const juce::File file = GetAppDataFolderFile ({}).getChildFile ("Cabinets/open back.wav");
    // A file stream doesn't create missing folders, so the parent has to exist before the stream
    // is opened.
    file.getParentDirectory().createDirectory();
    {
        // The inner scope matters: the writer owns the stream and completes the WAV file when it
        // is destroyed, so it has to be gone before the factory reads the file below.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> b (1, 2000);
        // A decaying impulse response: it falls from 1 at the first sample to about 0.000000002 at
        // the last, over 2000 samples or roughly 42 ms at 48000 Hz.
        for (int i = 0; i < 2000; ++i)
            b.setSample (0, i, std::exp (-0.01f * (float) i));
        writer->writeFromAudioSampleBuffer (b, 0, 2000);
    }
    struct Case
    {
        juce::String identifier;
        juce::String description;
    };
    // All three ways of naming a cabinet give a plug-in called "Cabinet". Only the descriptive
    // name tells them apart, and only for a file, where it is the file name without its folder.
    const Case cases[] = { { "Cabinet", "Cabinet" }, { file.getFullPathName(), "open back.wav" }, { "1_12345", "Cabinet" } };
    for (const auto& c : cases)
    {
        juce::String error;
        auto processor = CreateVST (rig.host.api, rig.engine, describe (c.identifier, "Built-in"), LoadData(), 5, error);
        ASSERT_NE (processor, nullptr) << c.identifier << ": " << error;
        auto* hosted = dynamic_cast<JUCEVSTHostProcessor*> (processor.get());
        ASSERT_NE (hosted, nullptr);
        juce::PluginDescription made;
        // Fills the description passed in, which starts out empty, so both names checked below
        // come from the hosted plug-in.
        hosted->GetPluginDescription (made);
        EXPECT_EQ (made.name, "Cabinet");
        EXPECT_EQ (made.descriptiveName, c.description) << c.identifier;
    }

    // A file outside the data folder and the cabinets folder is refused before any module is made.
    TempFolder elsewhere;
    const auto outside = elsewhere.file().getChildFile ("cab.wav");
    // A copy of the WAV file that was accepted above, so its place is the only thing that can
    // cause the refusal.
    file.copyFileTo (outside);
    juce::String error;
    EXPECT_EQ (CreateVST (rig.host.api, rig.engine, describe (outside.getFullPathName(), "Built-in"), LoadData(), 5, error), nullptr);
    EXPECT_EQ (error, "The resource " + outside.getFullPathName() + " lies outside the data folder and its resource folders.");
}
} // namespace strumvex::test
