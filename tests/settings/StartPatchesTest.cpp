// The built-in start patches build their hosts and graphs; stepping through the patches folder.
#include "PatchTestHost.h"
#include "common/TestSupport.h"
#include "settings/AppDataFolder.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
// Every test gets its own temporary data folder, host and loader, already past the loader's first
// step. SetUp points the shared data folder root at the test's folder before that step, since
// GetPatchesFolder and the loader's file work depend on the root.
class StartPatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetAppDataFolderRoot (temp.child ("data"));
        loader.LoadSettingsAndMidiControl();
    }
    // The root is set through a free function and outlives the fixture, so it is moved off this
    // test's data before the next test starts.
    void TearDown() override { SetAppDataFolderRoot (temp.child ("unused")); }

    std::string names (std::initializer_list<int> slots)
    {
        std::string out;
        for (const int s : slots)
            out += std::to_string (s) + "=" + (host.slots[s].filled ? host.slots[s].name : "-") + ";";
        return out;
    }

    test::TempFolder temp;
    test::PatchTestHost host;
    // Built from the host, so it must stay declared after it; members are then destroyed in
    // reverse, the loader first.
    PatchLoader loader { host };
};

TEST_F (StartPatchTest, EachStartPatchBuildsItsHostsGraphAndRecord)
{
    // One start patch and what must be in the host after loading it: kind goes in as the
    // instrument kind, hosts lists the filled slots in rising order as slot=name, and record is
    // the name the host keeps for the patch.
    struct Case
    {
        std::string name;
        int kind;
        std::string graph, hosts, record;
        int state;
        bool builtIn;
    };
    // The rows share one host and run in order, so each patch loads over the one before. A slot
    // left filled would show up in hosts: INTRODUCTION fills 7, 8 and 10, and STRUMVEX MINI after
    // it must have them empty again.
    for (const auto& c : std::vector<Case> {
             { "", 0, "1, [5], [12, -, -, -, -, -], [19], [26, 27, -, -, -, -]",
               "1=Strumvex 3;5=Chain;12=Chain;19=Chain;26=Mixer;27=Chain;33=Keyboard;34=Patch Settings;", "", 2, false },
             { "", 20, "1, [5], [12, -, -, -, -, -], [19], [26, 27, -, -, -, -]",
               "1=Lowvane 3;5=Chain;12=Chain;19=Chain;26=Mixer;27=Chain;33=Keyboard;34=Patch Settings;", "", 2, false },
             { "INTRODUCTION", 0, "1, [5, -, 7, 8, -, 10, 11]",
               "1=Strumvex 3;5=Chain;7=Transpose;8=Sustain;10=Test Synth;11=Poly Tuner;33=Keyboard;34=Patch Settings;",
               "INTRODUCTION", 1, true },
             { "STRUMVEX MINI", 17, "1, [5, 6, -, -, -, -, 11]",
               "1=Strumvex 3 HEX;5=Chain;6=Dynamics;11=MIDI Output;33=Keyboard;34=Patch Settings;", "LOWVANE MINI", 1, true },
             { "STRING SEPARATION", 0, "1, [5, 6], [12, 13], [19, 20], [26, 27, -, -, -, 31]",
               "1=Strumvex 3 HEX;5=Chain;6=String Filter;12=Chain;13=String Filter;19=Chain;20=String Filter;26=Mixer;27=Chain;31=Reverb;33=Keyboard;34=Patch Settings;",
               "STRING SEPARATION", 3, false },
         })
    {
        host.instrumentKind = c.kind;
        // Only the STRUMVEX MINI row expects this name as its record, in place of the name it was
        // loaded by. It has to be set before the load.
        host.defaultPatchName = "LOWVANE MINI";
        juce::String error;
        EXPECT_TRUE (loader.LoadPatch (c.name, error)) << c.name;
        EXPECT_EQ (host.GraphBySlot(), c.graph) << c.name;
        std::string filled;
        // The MIDI control slot is left out here because it survives each load; its name is
        // checked on its own below.
        for (int s = 0; s < PatchSlot::count; ++s)
            if (host.slots[s].filled && s != PatchSlot::midiControl)
                filled += std::to_string (s) + "=" + host.slots[s].name + ";";
        EXPECT_EQ (filled, c.hosts) << c.name;
        EXPECT_EQ (host.currentName, c.record) << c.name;
        EXPECT_EQ (host.currentState, c.state) << c.name;
        EXPECT_EQ (host.currentBuiltIn, c.builtIn) << c.name;
        EXPECT_EQ (host.slots[PatchSlot::midiControl].name, "MIDI Control") << "kept through " << c.name;
        // The loading flag must have gone up at some point and be down again once the load has
        // returned.
        EXPECT_EQ (host.loadingFlagRaised > 0 && ! host.loadingFlag, true);
    }
    // This reads the patch left by the loop, so STRING SEPARATION has to stay the last row. Slot
    // 26 is its Mixer.
    EXPECT_FLOAT_EQ (host.modulation (26, 0), 0.7f) << "string separation's chain A gain";
}

TEST_F (StartPatchTest, MidiControlKeepsItsProcessorThroughNewPatches)
{
    // SetUp has already filled this slot. Equal ids before and after show that the processor
    // itself stayed, which equal names would not.
    const auto id = host.GetInstanceId (PatchSlot::midiControl);
    loader.NewPatch ({});
    loader.NewPatch ("x");
    EXPECT_EQ (host.GetInstanceId (PatchSlot::midiControl), id);
}

// Saving a start patch, loading the file and saving again gives the same bytes.
TEST_F (StartPatchTest, StartPatchesSaveLoadSaveByteForByte)
{
    const auto folder = juce::File (juce::String::fromUTF8 (GetPatchesFolder().c_str()));
    for (const char* name : { "", "INTRODUCTION", "STRUMVEX MINI", "STRING SEPARATION" })
    {
        juce::String error;
        ASSERT_TRUE (loader.LoadPatch (name, error));
        // The file lies in the patches folder because the load below finds it by its bare name.
        // Each start patch overwrites the one before.
        const auto file = folder.getChildFile ("Start.patch");
        ASSERT_TRUE (loader.SavePatchToFile (file));
        // Taken now, because the second save goes to the same file.
        const auto first = test::bytesOf (file);
        ASSERT_TRUE (loader.LoadPatch ("Start.patch", error)) << name << ": " << error;
        ASSERT_TRUE (loader.SavePatchToFile (file));
        EXPECT_EQ (test::bytesOf (file), first) << name;
    }
}

// Adds real patch files below the patches folder, so that names, steps and positions can be
// resolved against a known list.
class SteppingTest : public StartPatchTest
{
protected:
    void SetUp() override
    {
        StartPatchTest::SetUp();
        folder = juce::File (juce::String::fromUTF8 (GetPatchesFolder().c_str()));
    }

    // Writes a small patch that LoadPatch accepts, with slot 34 as its only host. Missing parent
    // folders are created first, which lets a test ask for "sub/c.patch" directly.
    juce::File make (const juce::String& relative)
    {
        auto file = folder.getChildFile (relative);
        file.getParentDirectory().createDirectory();
        const std::string text = "S : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n}";
        file.replaceWithData (text.data(), text.size());
        return file;
    }
    juce::File folder; // set once the data folder is the test's
};

TEST_F (SteppingTest, StepsWrapAndPositionsStayInsideTheList)
{
    const auto a = make ("a.patch"), b = make ("B.patch"), c = make ("sub/c.patch");
    // An empty juce::File has an empty path, which stands for having no current patch.
    const auto choose = [this] (const std::string& name, const juce::File& current) {
        return PatchLoader::ChoosePatchFile (name, folder, current.getFullPathName().toStdString());
    };
    const auto sub = folder.getChildFile ("sub");
    // Sorted by full path ignoring case: a.patch, B.patch, sub/c.patch.
    EXPECT_EQ (choose ("+1", c), a);
    // Signed steps wrap around the three entries, counted from 0. From a, +4 gives 4, which wraps
    // to 1, B.patch; from B, -7 gives -6, which wraps to 0, a.patch. With no current patch, +1
    // gives the first entry.
    EXPECT_EQ (choose ("-1", a), c);
    EXPECT_EQ (choose ("+1", juce::File()), a);
    EXPECT_EQ (choose ("+4", a), b);
    EXPECT_EQ (choose ("-7", b), a);
    // A number without a sign is a position counted from 0 and does not wrap: 2 is the last entry
    // and 3 gives no file.
    EXPECT_EQ (choose ("2", a), c);
    EXPECT_EQ (choose ("3", a), juce::File());
    EXPECT_EQ (choose ("+1", juce::File (b.getFullPathName().toLowerCase())), c) << "the current path compares ignoring case";
    // This step is too large for a 64-bit integer and must give no file, not some wrapped
    // position.
    EXPECT_EQ (choose ("+99999999999999999999", a), juce::File());
    // A bare name is neither completed with ".patch" nor searched for in subfolders, while the
    // name of a folder gives that folder.
    EXPECT_EQ (choose ("c", a), juce::File());
    EXPECT_EQ (choose ("sub", a), sub);
}

TEST_F (SteppingTest, StepsAndRecentEndInLinkLoops)
{
    const auto a = make ("a.patch"), b = make ("sub/b.patch");
    // Both links point back to the patches folder, so a walk that simply followed them would never
    // end.
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("sub/up"), true));
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("self"), true));
    const auto entries = PatchLoader::ListPatchEntries (folder);
    // Six leaves room for the two files seen directly and once more through each of the two links.
    EXPECT_LE (entries.size(), 6) << "each loop is entered at most once";
    EXPECT_TRUE (entries.contains (a));
    EXPECT_TRUE (entries.contains (b));
    EXPECT_NE (PatchLoader::ChoosePatchFile ("Recent", folder, ""), juce::File());
}

TEST_F (SteppingTest, RecentIsTheLastUsedAndPositionsOutsideTheListFallBack)
{
    const auto a = make ("a.patch"), b = make ("b.patch");
    // Explicit times a year apart make the answer independent of how fast or in which order the
    // files were made.
    a.setLastAccessTime (juce::Time (2020, 1, 1, 0, 0));
    b.setLastAccessTime (juce::Time (2021, 1, 1, 0, 0));
    EXPECT_EQ (PatchLoader::ChoosePatchFile ("Recent", folder, ""), b);

    juce::String error;
    ASSERT_TRUE (loader.LoadPatch ("a.patch", error));
    EXPECT_EQ (PatchLoader::ChoosePatchFile ("Recent", folder, ""), a) << "loading marks the file as used";
    EXPECT_EQ (host.currentName, a.getFullPathName().toStdString());
    // The step starts from the patch the previous load recorded in the host, a.patch, and so
    // reaches b.patch.
    ASSERT_TRUE (loader.LoadPatch ("+1", error));
    EXPECT_EQ (host.currentName, b.getFullPathName().toStdString());

    // With two files the positions are 0 and 1. The load reports failure, yet it still replaces
    // b.patch: the host ends up with a new patch and no name.
    EXPECT_FALSE (loader.LoadPatch ("3", error));
    EXPECT_EQ (host.currentName, "");
    EXPECT_EQ (host.slots[1].name, "Strumvex 3") << "the fallback is the default new patch";
}
} // namespace
} // namespace strumvex
