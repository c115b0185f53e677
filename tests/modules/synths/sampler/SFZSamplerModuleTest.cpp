/*
 * Drives the sampler module through SamplerRig and checks it from the outside: a state text goes
 * in, and the layers, the parameters, the posted message and the text saved again are compared
 * with what is expected. Other tests turn the selectors as the face does, or create the module
 * through the factory. The playing tests call Prepare and Sync before the first Process and then
 * read the bus block by block. One of them changes groups on a second thread during playback, so
 * the layers are shared between the two threads there.
 */
#include "modules/synths/sampler/SFZSamplerModule.h"

#include "modules/common/FactoryCreation.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/synths/SynthProcessors.h"
#include "modules/synths/sampler/SamplerModuleSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace strumvex
{
namespace
{
using test::SamplerRig;

// The saved lines without their indentation.
std::vector<std::string> savedLines (SamplerRig& rig)
{
    auto lines = test::Lines (rig.Saved());
    // On a line of blanks only, find_first_not_of returns npos, and erase then empties the whole
    // line.
    for (auto& line : lines)
        line.erase (0, line.find_first_not_of (" \t"));
    return lines;
}

TEST (SFZSamplerModule, NewModulePutsTheFirstGroupInLayerZeroAndSavesOneBlockThatReloads)
{
    SamplerRig rig;
    EXPECT_EQ (rig.Posted(), "");
    ASSERT_EQ (rig.module->GetGroups().size(), 3u);
    EXPECT_EQ (rig.LayerName (0), "Sustain");
    EXPECT_EQ (rig.LayerName (1), "-");
    EXPECT_EQ (rig.LayerName (2), "-");
    // Item 0 of a group selector is "-", the empty layer, so the first group is item 1.
    EXPECT_EQ (rig.module->GetLayer (0).groupSelector.SelectedIndex(), 1);
    EXPECT_EQ (rig.module->GetLayer (1).groupSelector.GetItemName (rig.module->GetLayer (1).groupSelector.SelectedIndex()), "-");

    // Enable, gain and glide are written even when untouched. Layers 1 and 2 are empty and get no
    // block, the threshold of 1 gets no strike line, and knobs still on their voice source are
    // left out.
    const std::vector<std::string> expected { "enable : 1.00", "gain : 0.50", "glide : 0.50", "layer0 :", "{",
                                              "group : \"Sustain\"", "}" };
    const auto lines = savedLines (rig);
    EXPECT_EQ (lines, expected);

    // The saved text makes the same module again (and only the groups its blocks name are loaded).
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    SamplerRig again (text);
    EXPECT_EQ (again.LayerName (0), "Sustain");
    EXPECT_EQ (again.LayerName (1), "-");
    EXPECT_EQ (savedLines (again), expected);
}

TEST (SFZSamplerModule, LayerBlocksOfTheStateText)
{
    struct Case
    {
        const char* block;  // the lines inside "layer2 : { ... }"
        const char* layer2; // the group loaded into layer 2
        int threshold;
        const char* strikeLine; // what Save writes, or "" for no line
    };
    // Thresholds from 1 to 128 are accepted. 200, 0, a number too long for an integer and plain
    // letters all leave the threshold at 1, and a threshold of 1 is saved without a strike line. A
    // group is found only by its quoted name in the same letter case, so "legato" and an unquoted
    // Legato leave the layer empty.
    const Case cases[] = {
        { "group : \"Legato\"\nstrike : 30 .. 128\n", "Legato", 30, "strike : 30 .. 128" },
        { "group : \"Legato\"\nstrike : 128 .. 128\n", "Legato", 128, "strike : 128 .. 128" },
        { "group : \"Legato\"\nstrike : 200 .. 128\n", "Legato", 1, "" },
        { "group : \"Legato\"\nstrike : 0 .. 128\n", "Legato", 1, "" },
        { "group : \"Legato\"\nstrike : 99999999999999999999 .. 128\n", "Legato", 1, "" },
        { "group : \"Legato\"\nstrike : abc\n", "Legato", 1, "" },
        { "group : \"Missing\"\n", "-", 1, "" },
        { "group : \"legato\"\n", "-", 1, "" },
        { "group : Legato\n", "-", 1, "" },
        { "group : \"\"\n", "-", 1, "" },
    };
    for (const auto& c : cases)
    {
        // For the first row this makes a text whose only entry is layer2, holding the group Legato
        // and the line strike : 30 .. 128.
        SamplerRig rig (std::string ("layer2 :\n{\n") + c.block + "}\n");
        EXPECT_EQ (rig.Posted(), "") << c.block;
        // A state text names every layer's group: layer 0 stays empty here.
        EXPECT_EQ (rig.LayerName (0), "-") << c.block;
        EXPECT_EQ (rig.LayerName (2), c.layer2) << c.block;
        EXPECT_EQ (rig.module->GetLayer (2).strikeThreshold.load(), c.threshold) << c.block;
        const auto lines = savedLines (rig);
        const bool hasStrike = std::find (lines.begin(), lines.end(), std::string (c.strikeLine)) != lines.end();
        // Rows with an empty strikeLine skip the search result here; the count below checks that
        // they save no strike line.
        EXPECT_TRUE (*c.strikeLine == 0 || hasStrike) << c.block;
        // rfind with position 0 tests whether a line starts with the word, so a strike line
        // written for another layer would be counted as well.
        EXPECT_EQ (std::count_if (lines.begin(), lines.end(), [] (const std::string& l) { return l.rfind ("strike", 0) == 0; }),
                   *c.strikeLine != 0 ? 1 : 0)
            << c.block;
    }
}

TEST (SFZSamplerModule, ParametersOfTheStateText)
{
    SamplerRig rig ("gain : 0.75\nglide : 0.25\nenable : 0.00\npressure : 0.40\n");
    EXPECT_FLOAT_EQ ((float) rig.Render()[SFZSamplerModule::kGain].Value(), 0.75f);
    EXPECT_FLOAT_EQ ((float) rig.Render()[SFZSamplerModule::kGlide].Value(), 0.25f);
    // The text does not name strike, so it keeps following the voice, while the number given for
    // pressure replaces its voice source with a fixed value of kind ZERO.
    EXPECT_EQ (rig.Render()[SFZSamplerModule::kStrike].kind, ModulationDesc::STRIKE);
    EXPECT_EQ (rig.Render()[SFZSamplerModule::kPressure].kind, ModulationDesc::ZERO);
    // Only the knob moved off its voice source is written.
    const std::vector<std::string> expected { "enable : 0.00", "gain : 0.75", "pressure : 0.40", "glide : 0.25" };
    // The lines come out in the module's own order, not in that of the text, where glide came
    // before enable and pressure.
    EXPECT_EQ (savedLines (rig), expected);
}

TEST (SFZSamplerModule, FailuresAreShownToTheUser)
{
    struct Case
    {
        const char* instrument;
        bool withWav;
        const char* message;
    };
    // An unknown or absent extension is told apart from a known one whose loading fails, whether
    // the instrument file is absent or, for three.sfz, its wav is.
    const Case cases[] = {
        { "", true, "No parser for sample format" },
        { "song.caf", true, "No parser for sample format" },
        { "three.sfz", false, "Error loading sampler" },
        { "absent.sfz", true, "Error loading sampler" },
        { "absent.exs", true, "Error loading sampler" },
    };
    for (const auto& c : cases)
    {
        SamplerRig rig ("", c.instrument, c.withWav);
        EXPECT_EQ (rig.Posted(), c.message) << c.instrument;
        EXPECT_EQ (rig.LayerName (0), "-") << c.instrument;
        // The "-" item is there even when nothing could be loaded, hence one item more than there
        // are groups.
        EXPECT_EQ (rig.module->GetLayer (0).groupSelector.GetNumItems(), (int) rig.module->GetGroups().size() + 1);
    }
}

TEST (SFZSamplerModule, ReaderIsChosenByTheExtensionInAnyLetterCase)
{
    // clang-format off
    const std::pair<const char*, bool> cases[] = { { "a.SFZ", true },  { "a.Exs", true },  { "a.OpenSampler", true },
                                                   { "a.sfz.txt", false }, { "sfz", false }, { "", false } };
    // clang-format on
    for (const auto& [path, known] : cases)
    {
        SampleGroupList groups;
        std::vector<std::string> errors;
        SFZSamplerModule::LoadSampleInstrument (std::string ("/nowhere/") + path, groups, errors);
        // No file exists under /nowhere, so the groups stay empty for every path; only the
        // presence of this one message shows whether a reader was found. The last extension
        // decides, so a.sfz.txt has no reader, and neither has a bare sfz without a dot.
        EXPECT_EQ (std::find (errors.begin(), errors.end(), "No parser for sample format") == errors.end(), known) << path;
        EXPECT_TRUE (groups.empty());
    }
}

TEST (SFZSamplerModule, GainIsShownInDecibels)
{
    // The rows fit 20 * value - 10, shown in whole decibels: 0.75 gives 5, and 0.524 gives 0.48,
    // which reads 0dB.
    const std::pair<double, const char*> cases[] = { { 0.75, "5dB" }, { 0.5, "0dB" }, { 0.0, "-10dB" }, { 1.0, "10dB" }, { 0.524, "0dB" } };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (SFZSamplerModule::GainText (value), text) << value;

    SamplerRig rig ("gain : 0.75\nlayer0 :\n{\ngroup : \"Sustain\"\n}\n");
    Texture* texture = rig.module->GetParameterTexture (SFZSamplerModule::kGain);
    ASSERT_NE (texture, nullptr);
    // The value text shows on the focused knob.
    rig.module->RenderParameterTexture (SFZSamplerModule::kGain, texture, true);
    EXPECT_TRUE (texture->ContainsText ("GAIN"));
    EXPECT_TRUE (texture->ContainsText ("5dB"));
}

TEST (SFZSamplerModule, SelectorsChangeTheLayers)
{
    SamplerRig rig;
    auto& layer0 = rig.module->GetLayer (0);
    auto& layer1 = rig.module->GetLayer (1);
    // Three groups and the "-" item.
    EXPECT_EQ (layer1.groupSelector.GetNumItems(), 4);
    EXPECT_EQ (layer1.groupSelector.GetItemName (2), "Staccato");
    // Item 2 is the second group, because item 0 is "-".
    layer1.groupSelector.DoAction (2);
    EXPECT_EQ (rig.LayerName (1), "Staccato");
    EXPECT_EQ (layer1.groupSelector.SelectedIndex(), 2);
    layer0.groupSelector.DoAction (0);
    EXPECT_EQ (rig.LayerName (0), "-");
    // An item beyond the list leaves the layer as it was.
    layer1.groupSelector.DoAction (9);
    EXPECT_EQ (rig.LayerName (1), "Staccato");

    // Item 3 stands for 3 * 10 = 30, which is also the lower bound in the saved strike line.
    layer1.strikeTrigger.DoAction (3);
    EXPECT_EQ (layer1.strikeThreshold.load(), 30);
    EXPECT_EQ (layer1.strikeTrigger.SelectedIndex(), 3);
    // Layer 0 was emptied above, so its block is gone and layer 1 is the only one written.
    const std::vector<std::string> expected { "enable : 1.00", "gain : 0.50", "glide : 0.50", "layer1 :", "{",
                                              "group : \"Staccato\"", "strike : 30 .. 128", "}" };
    EXPECT_EQ (savedLines (rig), expected);

    // A click on a group wheel asks the face for the list view of that layer.
    EXPECT_TRUE (layer1.groupSelector.OnClicked());
    // The click is remembered in the module as a layer number, not as a selector.
    EXPECT_EQ (rig.module->ClickedLayer(), 1);

    struct Item
    {
        // A reference, so that the table reads the selectors of the live module rather than
        // copies.
        OstinelModule::SlotMachineSelector& selector;
        int index;
        const char* text;
    };
    // Each label shows ten times its index. Index 0 reads ANY on the triggers, but is a plain 0 MS
    // on the fades.
    const Item items[] = {
        { layer0.pitchTrigger, 0, "ANY PITCH" },
        { layer0.pitchTrigger, 1, "PITCH > 10" },
        { layer0.strikeTrigger, 9, "STRIKE > 90" },
        { layer0.brightnessTrigger, 0, "ANY BRIGHT" },
        { layer0.fadeIn, 0, "FADE-IN AT 0 MS" },
        { layer0.fadeOut, 5, "FADE-OUT AT 50 MS" },
    };
    for (const auto& item : items)
    {
        EXPECT_EQ (item.selector.GetNumItems(), 10);
        EXPECT_EQ (item.selector.GetItemName (item.index), item.text);
    }
}

TEST (SFZSamplerModule, PlaysTheVoicesOfItsFrame)
{
    SamplerRig rig;
    rig.module->Prepare (true, 44100, 128);
    rig.Sync();
    OstinelFrame frame;
    // A new module has Sustain in layer 0 alone, so this one voice sounds through that layer, and
    // its lamp is the one checked at the end.
    ASSERT_TRUE (frame.AddVoice (1, -1, 57, 60.0f, false));
    AudioBus bus;
    float peak = 0.0f;
    for (int b = 0; b < 20; ++b)
    {
        bus.sampleCount = 128;
        EXPECT_EQ (rig.module->Process (bus, &frame, nullptr), &frame);
        const auto& out = bus.MakeStereo();
        // The peak is gathered over 20 * 128 = 2560 samples, about 58 ms at 44100 Hz, so a sound
        // that starts softly still has time to pass the threshold.
        for (int i = 0; i < 128; ++i)
            peak = std::max (peak, std::abs (out.left[i]));
        // The voice keeps its id and only its age moves on, as for a note held through all the
        // blocks.
        frame.voices[0].age++;
    }
    EXPECT_GT (peak, 0.01f);
    EXPECT_TRUE (rig.module->Playback().IsLampLit (0));
}

TEST (SFZSamplerModule, FaceChangesGroupsWhileTheAudioThreadPlays)
{
    SamplerRig rig;
    rig.module->Prepare (true, 44100, 128);
    rig.Sync();
    OstinelFrame frame;
    for (int v = 0; v < 8; ++v)
        ASSERT_TRUE (frame.AddVoice (v + 1, -1, 50 + v, 60.0f, false));
    std::atomic<bool> done { false };
    std::thread face ([&] {
        // 3 and 4 share no divisor, so twelve steps pair each layer with each item, "-" included;
        // forty steps go through all the pairs more than three times.
        for (int k = 0; k < 40; ++k)
            rig.module->GetLayer (k % 3).groupSelector.DoAction (k % 4);
        done = true;
    });
    AudioBus bus;
    int blocks = 0;
    // Runs until the face has finished and at least 20 blocks have been played, so there is
    // playback to check even if the face thread ends at once.
    while (! done.load() || blocks < 20)
    {
        bus.sampleCount = 128;
        rig.module->Process (bus, &frame, nullptr);
        const auto& out = bus.MakeStereo();
        // Which group sounds in a block depends on timing, so only finite and bounded samples can
        // be asked for.
        for (int i = 0; i < 128; ++i)
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::abs (out.left[i]) <= 10.0f);
        ++blocks;
    }
    face.join();
}

TEST (SFZSamplerModule, HostileStateTextsLeaveAWorkingModule)
{
    // The rows mix numbers beyond their type (-2147483649 is one below the smallest 32-bit
    // integer, 1e39 is above the largest float), nan, blocks where a value belongs and values
    // where a block belongs, repeated keys, layer numbers outside 0 to 2, and cables with
    // impossible hosts and parameters.
    const char* texts[] = {
        "layer0 :\n{\nstrike : -2147483649 .. 128\ngroup : \"Sustain\"\n}\n",
        "layer0 :\n{\nstrike : ..\n}\nlayer1 : Cable\n{\nhost : 999\nparameter : -1\n}\n",
        "layer0 :\n{\ngroup :\n{\n}\nstrike :\n{\n}\n}\n",
        "layer0 :\n{\ngroup : \"Sustain\"\ngroup : \"Legato\"\n}\nlayer3 :\n{\ngroup : \"Legato\"\n}\n",
        "strike : Cable\n{\nhost : 2147483647\nparameter : 99\n}\ngain : nan\nglide : 1e39\nenable : -5\n",
        "layer2 :\n{\ngroup : \"\\\"\"\nstrike : 1.5e308 .. 128\n}\nlayer-1 :\n{\n}\nlayer0\n",
        "layer1 : \"Sustain\"\nlayer0 : [ 1, 2 ]\n",
    };
    for (const char* text : texts)
    {
        SamplerRig rig (text);
        for (int p = 0; p < 11; ++p)
        {
            const double v = rig.Render()[p].Value();
            EXPECT_TRUE (std::isfinite (v)) << text << " " << p;
        }
        for (int layer = 0; layer < 3; ++layer)
        {
            // Whatever the text says, the threshold has to stay within 1 to 128, the range that a
            // state text can set.
            const int threshold = rig.module->GetLayer (layer).strikeThreshold.load();
            EXPECT_TRUE (threshold >= 1 && threshold <= 128) << text;
        }
        EXPECT_FALSE (rig.Saved().empty());
    }
}

TEST (SFZSamplerModule, FactoryMakesTheSamplerForKeltplerAndSampleBanks)
{
    // Comes before the first creation, since the factory looks the sampler up among the registered
    // processors.
    RegisterSynthProcessors();
    test::MachineHost host (5);
    test::FactoryRig factory;
    auto keltpler = factory.create (host, "Keltpler");
    ASSERT_NE (keltpler, nullptr) << factory.error;
    EXPECT_EQ (keltpler->GetName(), "Keltpler");
    auto* empty = test::FactoryRig::moduleOf<SFZSamplerModule> (keltpler.get());
    ASSERT_NE (empty, nullptr);
    EXPECT_EQ (empty->GetInstrumentPath(), "");
    EXPECT_TRUE (empty->GetGroups().empty());
    // Keltpler starts without an instrument, and its empty path has no extension that a reader
    // could be chosen by.
    EXPECT_EQ (empty->API().TakePostedMessage(), "No parser for sample format");

    // A sample-bank entry below the data folder: the sampler named after the file, playing it.
    const juce::File bank = host.host.data.folder.file().getChildFile ("Banks").getChildFile ("three.sfz");
    test::WriteThreeGroupInstrument (bank.getParentDirectory());
    // The full path and the path relative to the data folder must lead to the same file, and
    // GetInstrumentPath returns the full one for both.
    for (const juce::String& id : { bank.getFullPathName(), juce::String ("Banks/three.sfz") })
    {
        juce::PluginDescription d;
        d.fileOrIdentifier = id;
        d.name = "three";
        d.pluginFormatName = "SFZ";
        // Cleared so that a failure message below belongs to this round.
        factory.error.clear();
        auto made = CreateVST (host.host.api, factory.engine, d, LoadData(), host.hostId, factory.error);
        ASSERT_NE (made, nullptr) << factory.error;
        // The name comes from the file, extension included, not from d.name.
        EXPECT_EQ (made->GetName(), "three.sfz");
        auto* sampler = test::FactoryRig::moduleOf<SFZSamplerModule> (made.get());
        ASSERT_NE (sampler, nullptr);
        EXPECT_EQ (sampler->GetInstrumentPath(), bank.getFullPathName().toStdString());
        EXPECT_EQ (sampler->GetGroups().size(), 3u);
        EXPECT_EQ (sampler->API().TakePostedMessage(), "");
    }
}
} // namespace
} // namespace strumvex
