/*
 * Checks how BuildPluginList fills seven plugin lists from built-in entries, saved scan results,
 * skins and SFZ files, and how FindFilesWithoutLinks walks a folder tree. The fixture writes a
 * data folder below its TestHost before each of its tests; Lists then passes its array to the
 * builder, and the tests look entries up by list index and name. The tests without the fixture set
 * up their own host or temporary folder. What survives from one build to the next lives in Lists,
 * so the rebuilding test keeps using the same instance. The file system must allow symbolic links,
 * or the set-up assertions fail.
 */
#include "modules/framework/hosting/PluginCatalogue.h"
#include "modules/common/ModuleHostFakes.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
using test::TestHost;

// The engine's seven lists, handed over in the catalogue's argument order.
struct Lists
{
    std::array<juce::KnownPluginList, 7> byCategory;

    void build (ModuleAPI& api)
    {
        auto& l = byCategory;
        // Index 4 is passed before index 3, so the fourth list argument fills byCategory[4] and
        // the fifth fills byCategory[3]. The list numbers used in the tests, such as 3 for
        // Dynamics and 4 for Swell, depend on this swap.
        BuildPluginList (api, l[0], l[1], l[2], l[4], l[3], l[5], l[6]);
    }
    // A multiset keeps duplicates and ignores list order: two results named Alpha Verb count as 2,
    // and two builds compare equal even if their entries were added in another order.
    std::multiset<std::string> names (int category) const
    {
        std::multiset<std::string> result;
        for (const auto& d : byCategory[(size_t) category].getTypes())
            result.insert (d.name.toStdString());
        return result;
    }
    // Returns copies of the entries whose name matches exactly, case included, so a search for
    // "strumvex 3" does not find the built-in "Strumvex 3".
    std::vector<juce::PluginDescription> find (int category, const juce::String& name) const
    {
        std::vector<juce::PluginDescription> found;
        for (const auto& d : byCategory[(size_t) category].getTypes())
            if (d.name == name)
                found.push_back (d);
        return found;
    }
};

// Writes one description as XML, the form in which the catalogue reads scan results. A failed
// assertion only leaves this helper; the calling test carries on.
void writeScanResult (const juce::File& file, const juce::String& name, const juce::String& identifier,
                      const juce::String& maker, bool instrument)
{
    juce::PluginDescription d;
    d.name = name;
    d.fileOrIdentifier = identifier;
    d.manufacturerName = maker;
    d.pluginFormatName = "VST3";
    d.isInstrument = instrument;
    // This category and the descriptive name below are fillers that the catalogue must replace: an
    // effect by Acme is expected to come out with "ACME/" plus its file name, and with "ACME".
    d.category = "Fx";
    d.descriptiveName = "scanned text";
    // The name may include a subfolder, as in deep/VST3_c.txt, which has to exist before the text
    // is written.
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (d.createXml()->toString()));
}

// A data folder with scan results, skins and sample instruments, each folder with a link back to
// itself and one to a folder outside.
class PluginCatalogueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto plugins = root().getChildFile ("Plugins");
        // The first two results share name and format but not identifier, and both must be listed.
        // VST_a.txt repeats the name in the older format and must give way to them, while Delta
        // Drive exists only as VST and must stay.
        writeScanResult (plugins.getChildFile ("VST3_a.txt"), "Alpha Verb", "/p/Alpha.vst3", "Acme", false);
        writeScanResult (plugins.getChildFile ("VST3_a2.txt"), "Alpha Verb", "/p/Alpha2.vst3", "Acme", false);
        writeScanResult (plugins.getChildFile ("VST3_b.txt"), "Bass Synth", "/p/Bass.vst3", "", true);
        // Expected in list 0, unlike the other Acme plugins. It lies in a subfolder so that the
        // relative path in its category can be checked.
        writeScanResult (plugins.getChildFile ("deep/VST3_c.txt"), "Arp Box", "/p/MidiEffect.vst3", "Acme", false);
        writeScanResult (plugins.getChildFile ("VST_a.txt"), "Alpha Verb", "/p/Alpha.so", "Acme", false);
        writeScanResult (plugins.getChildFile ("VST_d.txt"), "Delta Drive", "/p/Delta.so", "Other Maker", false);
        writeScanResult (plugins.getChildFile ("VST3_own.txt"), "strumvex 3", "/p/Own.vst3", "Velmora", true);
        // Broken XML, an empty file and a file with another extension: the build has to get past
        // all three without an entry for them.
        plugins.getChildFile ("VST3_cut.txt").replaceWithText ("<PLUGIN name=\"Cut\"");
        plugins.getChildFile ("VST3_failed.txt").replaceWithText ("");
        plugins.getChildFile ("VST3_other.xml").replaceWithText ("not a result");

        root().getChildFile ("Skins").createDirectory();
        root().getChildFile ("Skins/Lead.skin").replaceWithText ("skin");
        root().getChildFile ("Skins/Pack/Clean.skin").create();
        root().getChildFile ("Skins/Pack/readme.txt").create();

        const auto instruments = root().getChildFile ("Instruments");
        // i / 100 picks the folder, so piano0 to piano99 go to bank0 and piano1499 goes to bank14:
        // 1500 files, 500 more than may be listed.
        for (int i = 0; i < 1500; ++i)
            instruments.getChildFile ("bank" + juce::String (i / 100) + "/piano" + juce::String (i) + ".sfz").create();
        // Lies beside the searched folders, so its files can be met only through the links made
        // below. Far Plugin or hidden turning up in a list would show that a link was followed.
        const auto outside = host.data.folder.child ("Outside");
        outside.getChildFile ("hidden.sfz").create();
        outside.getChildFile ("VST3_outside.txt").create();
        writeScanResult (outside.getChildFile ("VST3_outside.txt"), "Far Plugin", "/p/Far.vst3", "Acme", false);
        for (const auto& folder : { plugins, root().getChildFile ("Skins"), instruments })
        {
            // JUCE calls this on the target and passes the place of the link, so loop points back
            // at the folder that contains it.
            ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("loop"), true));
            ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile ("outside"), true));
        }
    }

    juce::File root() const { return host.data.folder.file(); }

    TestHost host;
    Lists lists;
};

TEST_F (PluginCatalogueTest, FillsEveryCategoryFromBuiltInsAndTheDataFolder)
{
    lists.build (host.api);

    EXPECT_EQ (lists.names (0), (std::multiset<std::string> { "Arp Box" }));
    // The category is the path relative to Plugins. Here it has no maker in front, although the
    // result names one; the effects below carry theirs in capitals.
    EXPECT_EQ (lists.find (0, "Arp Box").at (0).category, "deep/VST3_c.txt");

    const auto effects = lists.names (2);
    EXPECT_EQ (effects.count ("Alpha Verb"), 2u); // two VST3 results of one name both count
    EXPECT_EQ (effects.count ("Delta Drive"), 1u);
    EXPECT_EQ (effects.count ("Far Plugin"), 0u);
    EXPECT_EQ (effects.count ("Cut"), 0u);
    for (const auto& d : lists.find (2, "Alpha Verb"))
    {
        EXPECT_EQ (d.pluginFormatName, "VST3"); // the VST result of the same name is not listed
        EXPECT_EQ (d.descriptiveName, "ACME");
        EXPECT_TRUE (d.category == "ACME/VST3_a.txt" || d.category == "ACME/VST3_a2.txt") << d.category;
    }
    EXPECT_EQ (lists.find (2, "Delta Drive").at (0).category, "OTHER MAKER/VST_d.txt");

    // A skin is named by its path below Skins without the extension, so Skins/Pack/Clean.skin
    // becomes Pack/Clean.
    const auto lead = lists.find (2, "Lead");
    ASSERT_EQ (lead.size(), 1u);
    EXPECT_EQ (lead[0].fileOrIdentifier, "Skins/Lead.skin");
    EXPECT_EQ (lead[0].descriptiveName, "Lead");
    EXPECT_EQ (lead[0].pluginFormatName, "Skin");
    ASSERT_EQ (lists.find (2, "Pack/Clean").size(), 1u);
    EXPECT_EQ (lists.find (2, "Pack/Clean")[0].fileOrIdentifier, "Skins/Pack/Clean.skin");
    // Exactly two: readme.txt is no skin, and following the loop link would list the same skins
    // again under longer names.
    int skins = 0;
    for (const auto& d : lists.byCategory[2].getTypes())
        skins += d.pluginFormatName == "Skin" ? 1 : 0;
    EXPECT_EQ (skins, 2);

    const auto bass = lists.find (1, "Bass Synth");
    ASSERT_EQ (bass.size(), 1u);
    EXPECT_EQ (bass[0].category, "VST3_b.txt");
    // This result has no maker, so the descriptive name is empty and the category is the bare file
    // name without a leading slash.
    EXPECT_EQ (bass[0].descriptiveName, "");
    for (int category = 0; category < 7; ++category)
        EXPECT_TRUE (lists.find (category, "strumvex 3").empty()) << category;

    // 1500 instruments: exactly the first 1000 met, none reached only through a link.
    int banks = 0;
    for (const auto& d : lists.byCategory[1].getTypes())
    {
        if (! d.fileOrIdentifier.endsWith (".sfz"))
            continue;
        ++banks;
        // The name leaves out the bank folder; hidden.sfz from the outside folder would fail this
        // check.
        EXPECT_TRUE (d.name.startsWith ("piano")) << d.name;
        EXPECT_EQ (d.descriptiveName, d.name);
        EXPECT_EQ (d.pluginFormatName, "");
    }
    EXPECT_EQ (banks, kMaxListedSampleBanks);
    // Five other entries, Bass Synth and the capped sample instruments: 5 + 1 + 1000 = 1006. An
    // entry made from a broken scan result would upset the sum.
    EXPECT_EQ (lists.byCategory[1].getNumTypes(), 5 + 1 + kMaxListedSampleBanks);

    EXPECT_EQ (lists.names (6), (std::multiset<std::string> { "Strumvex 3", "Strumvex 3 HEX", "Lowvane 3", "Arcvane 3" }));
    EXPECT_EQ (lists.byCategory[5].getNumTypes(), 0);

    const auto log = test::readLogLines (host.api);
    EXPECT_NE (std::find (log.begin(), log.end(), "Reading Skins"), log.end());
    const auto banksLine = "Loading SFZ samplebanks from: " + root().getChildFile ("Instruments").getFullPathName().toStdString();
    EXPECT_NE (std::find (log.begin(), log.end(), banksLine), log.end());
}

TEST_F (PluginCatalogueTest, RebuildingStartsOverExceptForMidiEffects)
{
    // Planted before the first build to show that list 5 is emptied even though nothing is put
    // into it.
    lists.byCategory[5].addType (MakeBuiltInDescription ("Stale", "left over"));
    lists.build (host.api);
    std::array<std::multiset<std::string>, 7> first;
    for (int c = 0; c < 7; ++c)
        first[(size_t) c] = lists.names (c);
    EXPECT_TRUE (first[5].empty());

    // With the same files on disk a second build must not pile up entries: Alpha Verb stays at 2
    // instead of growing to 4.
    lists.build (host.api);
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ (lists.names (c), first[(size_t) c]) << c;

    // Both files go, but only one entry does. List 0 is not cleared, so Arp Box remains, and
    // remains single after three builds; list 1 starts over and loses Bass Synth.
    root().getChildFile ("Plugins/deep/VST3_c.txt").deleteFile();
    root().getChildFile ("Plugins/VST3_b.txt").deleteFile();
    lists.build (host.api);
    EXPECT_EQ (lists.names (0).count ("Arp Box"), 1u);
    EXPECT_EQ (lists.names (1).count ("Bass Synth"), 0u);
}

TEST (PluginCatalogue, ProductAndPreferencesChooseTheEntries)
{
    struct Case
    {
        const char* product;
        const char* networking;
        // Whether each entry is expected, in the order of the checks below. The rows show that
        // Farvane needs both the first product and the networking preference, while scanned
        // effects and Gain appear in all three.
        bool scannedInstrument, scannedEffect, dynamics, farvane, gain;
    };
    const Case cases[] = {
        { "Strumvex", "", true, true, true, false, true },
        { "Strumvex", "on", true, true, true, true, true },
        { "Tessaline", "on", false, true, false, false, true },
    };
    for (const auto& c : cases)
    {
        // A new host and new lists for each row, so no files, preferences or entries carry over
        // from the row before.
        TestHost host (6, c.product);
        host.services.preferences["networking"] = c.networking;
        writeScanResult (host.data.folder.child ("Plugins/VST3_i.txt"), "Keys", "/p/Keys.vst3", "Acme", true);
        writeScanResult (host.data.folder.child ("Plugins/VST3_e.txt"), "Echo", "/p/Echo.vst3", "Acme", false);
        Lists lists;
        lists.build (host.api);

        EXPECT_EQ (lists.names (1).count ("Keys"), c.scannedInstrument ? 1u : 0u) << c.product;
        EXPECT_EQ (lists.names (2).count ("Echo"), c.scannedEffect ? 1u : 0u) << c.product;
        EXPECT_EQ (lists.names (3).count ("Dynamics"), c.dynamics ? 1u : 0u) << c.product;
        EXPECT_EQ (lists.names (3).count ("Farvane"), c.farvane ? 1u : 0u) << c.product << c.networking;
        EXPECT_EQ (lists.names (3).count ("Gain"), c.gain ? 1u : 0u) << c.product;
        EXPECT_EQ (lists.names (4).size(), 15u) << c.product;
    }
}

TEST (PluginCatalogue, BuiltInEntriesCarryTheirShape)
{
    TestHost host;
    Lists lists;
    lists.build (host.api);
    struct Case
    {
        int category;
        const char* name;
        const char* format;
        const char* maker;
        const char* category_;
        const char* description;
        // Zero skips the checks of date, version and channel counts, just as a null description
        // skips the check of the descriptive name.
        int year;
    };
    const Case cases[] = {
        { 1, "Test Synth", "Built-in", "VELMORA", "VELMORA/Test Synth", "", 2024 },
        { 1, "MDA Piano", "Built-in", "MDA", "VELMORA/MDA Piano", nullptr, 2024 },
        { 2, "Cabinet", "Built-in", "VELMORA", "VELMORA/Cabinet", "Cabinet", 2015 },
        { 2, "Delay", "Built-in", "VELMORA", "VELMORA/Delay", "Digital Delay", 2015 },
        { 2, "Reverb", "Reverb", "VELMORA", "VELMORA/Reverb", "Reverb", 2016 },
        { 4, "Swell", "Built-in", "Velmora", "VELMORA/Swell", "Attack", 2024 },
        { 6, "Lowvane 3", "Built-in", "VELMORA", "Lowvane", "", 0 },
        { 3, "Looper", "", "", "", "MIDI domain Looper", 0 },
        { 3, "Vibrato", "", "", "", "Vibrato", 0 },
        { 2, "...", "", "", "", "...", 0 },
    };
    for (const auto& c : cases)
    {
        const auto found = lists.find (c.category, c.name);
        ASSERT_EQ (found.size(), 1u) << c.name;
        const auto& d = found[0];
        EXPECT_EQ (d.fileOrIdentifier, c.name);
        EXPECT_EQ (d.pluginFormatName, c.format) << c.name;
        EXPECT_EQ (d.manufacturerName, c.maker) << c.name;
        EXPECT_EQ (d.category, c.category_) << c.name;
        if (c.description != nullptr)
            EXPECT_EQ (d.descriptiveName, c.description) << c.name;
        // Holds for the synths in list 1 as well: for built-in entries the list tells what is an
        // instrument, not this flag.
        EXPECT_FALSE (d.isInstrument) << c.name;
        if (c.year != 0)
        {
            // JUCE counts months from 0, so the 1 expected for the month is February: the stamp is
            // 1 February of the given year, 01:01.
            const auto t = d.lastFileModTime;
            EXPECT_EQ (std::vector<int> ({ t.getYear(), t.getMonth(), t.getDayOfMonth(), t.getHours(), t.getMinutes() }),
                       std::vector<int> ({ c.year, 1, 1, 1, 1 }))
                << c.name;
            EXPECT_EQ (d.version, "1.0");
            EXPECT_EQ (d.numInputChannels, 2);
            EXPECT_EQ (d.numOutputChannels, 2);
        }
    }
}

TEST (PluginCatalogue, SearchesEndInLinkLoopsAndStopAtTheirCaps)
{
    test::TempFolder temp;
    const auto folder = temp.child ("tree");
    // i % 3 spreads the files evenly: ten each in d0, d1 and d2.
    for (int i = 0; i < 30; ++i)
        folder.getChildFile ("d" + juce::String (i % 3) + "/f" + juce::String (i) + ".sfz").create();
    // The first link leads back to the top of the tree, the second from d2 to its sibling d1.
    // Following the second alone would find the ten files of d1 twice and give 40 instead of 30.
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("d0/up"), true));
    ASSERT_TRUE (folder.getChildFile ("d1").createSymbolicLink (folder.getChildFile ("d2/sideways"), true));

    EXPECT_EQ (FindFilesWithoutLinks (folder, "*.sfz", 1000).size(), 30);
    EXPECT_EQ (FindFilesWithoutLinks (folder, "*.sfz", 7).size(), 7);
    // All 30 files match and 1000 are allowed, yet the last argument of 10 lets fewer than 10
    // through. That limit counts more than matching files, or exactly 10 would come back.
    EXPECT_LT (FindFilesWithoutLinks (folder, "*.sfz", 1000, 10).size(), 10);
    // A folder that does not exist gives an empty result, not a failure.
    EXPECT_EQ (FindFilesWithoutLinks (folder.getChildFile ("missing"), "*.sfz", 1000).size(), 0);
}
} // namespace
} // namespace strumvex
