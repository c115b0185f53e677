// The plug-in selector's rows: the categories, what each category lists, the typed search, and what
// choosing a row does (loads, browses, opens, refuses).
#include "screens/selector/PluginSelectorView.h"

#include "screens/FrameDriver.h"
#include "screens/ScreenTestHost.h"
#include "settings/PatchGraphNode.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using Lists = DiscoveredResourceLists;
using Row = PluginSelectorView::Row;

// Reduces rows to their texts for the tests where the spec, the font and the last value do not
// matter.
std::vector<std::string> texts (const std::vector<Row>& rows)
{
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back (r.text);
    return out;
}

// Each test gets its own host, chain and idle worker, but the discovered resource lists are shared
// by the whole process. Tests fill those lists or the engine's plug-in lists first, then open a
// selector, act on its rows and read the result from the queued commands.
class PluginSelectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The automatic run is taken: these selectors read the lists as the tests leave them.
        idle.TakeFirstRun();
        // Kind 10 is the plain case, without the "Hexaphonic" category; tests that need the other
        // kind set 17 themselves.
        host.api.SetInstrumentKind (10);
    }
    void TearDown() override
    {
        // The lists outlive the fixture, so files left in them would turn up in the rows of the
        // next test.
        for (int l = 0; l < Lists::listCount; ++l)
            Lists::Shared().Replace ((Lists::List) l, {});
    }

    std::unique_ptr<HeaderPluginSelectorView> Open (int position = 1)
    {
        // The position picks the slot that a chosen row loads into: position 1 targets
        // chain.children[1], position 3 targets chain.children[3].
        return std::make_unique<HeaderPluginSelectorView> (&host.api, &chain, position, idle);
    }
    void Add (int list, const char* name, const char* identifier, const char* category = "")
    {
        // Every entry gets the format "Built-in", even one with a plug-in path. Entries stay in
        // the order they are added, which the row order in several tests relies on.
        juce::PluginDescription d;
        d.pluginFormatName = "Built-in";
        d.name = name;
        d.fileOrIdentifier = identifier;
        d.category = category;
        host.services.engine.lists[(size_t) list].add (d);
    }
    // Opens the category row of column 0 with that text.
    static bool OpenCategory (PluginSelectorView& view, const std::string& text)
    {
        const auto& rows = view.GetRows (0);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].text == text)
                return view.OnItemClicked ((int) i, 0, 0.0f);
        // ADD_FAILURE does not stop the test, so the helper still needs a result; false also fails
        // the EXPECT_TRUE around the call.
        ADD_FAILURE() << "no category " << text;
        return false;
    }
    static int RowOf (const PluginSelectorView& view, int column, const std::string& text)
    {
        // Looking a row up by its text spares the tests from fixed indexes, which would shift with
        // sorting, browse rows and preferences. A missing row reports a failure and gives -1, and
        // the calling test goes on with that value.
        const auto& rows = view.GetRows (column);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].text == text)
                return (int) i;
        ADD_FAILURE() << "no row " << text << " in column " << column;
        return -1;
    }
    // Returns the queue itself and not a copy, so a test can also clear it between two rounds.
    std::vector<ModuleCommandRequest>& Commands() { return host.services.commands; }

    // The pass returns at once and writes no list, so nothing changes the rows behind a test's
    // back. Being declared first, the worker is destroyed after the host and the chain.
    DiscoverResourcesThread idle { [] (const Lists::Folders&, const std::function<double()>&, const std::function<bool()>&) {} };
    test::ScreenHost host;
    PatchGraphNode chain;
};

TEST_F (PluginSelectorTest, CategoryRowsFollowTheBuildAndThePreferences)
{
    // The full set without experimental categories, shared by the cases that must not differ from
    // it. The empty text is the blank row below "Remove module".
    const std::vector<std::string> standalone = { "Remove module", "", "Essentials", "Instruments", "MIDI FX", "Pitch", "Audio FX",
                                                  "Neural Amp Models", "Cabinet IR", "Reverb IR", "Backing Tracks" };
    struct Case
    {
        const char* name;
        int wrapper; // 6 standalone, 2 VST3
        int instrument;
        const char* audio; // "show audio effects"
        const char* experimental;
        std::vector<std::string> expected;
    };
    // Disabling audio effects matters only for wrapper 2, where it also takes away the
    // instruments, the impulse responses, the amp models and the backing tracks. "Enabled" with a
    // capital must behave as if the preference were not set, while "enabled" adds the experimental
    // categories.
    const Case cases[] = {
        { "standalone", 6, 10, "", "", standalone },
        { "standalone ignores disabled audio", 6, 10, "disabled", "", standalone },
        { "plug-in without audio effects", 2, 10, "disabled", "", { "Remove module", "", "Essentials", "MIDI FX", "Pitch" } },
        { "plug-in with audio effects", 2, 10, "", "", standalone },
        { "experimental needs the exact word", 6, 10, "", "Enabled", standalone },
        // clang-format off
        { "hexaphonic and experimental", 6, 17, "", "enabled",
          { "Remove module", "", "Essentials", "Hexaphonic", "Instruments", "MIDI FX", "Sampler", "Pitch", "Sequencers", "Note Filters",
            "Audio FX", "Neural Amp Models", "Cabinet IR", "Reverb IR", "Backing Tracks", "Tunings", "Tools", "Lua Scripts" } },
        // clang-format on
    };
    for (const auto& c : cases)
    {
        // The wrapper is given when a host is built, so each case needs a host of its own instead
        // of the fixture's.
        test::ScreenHost h (c.wrapper);
        h.api.SetInstrumentKind (c.instrument);
        h.services.preferences["show audio effects"] = c.audio;
        h.services.preferences["show experimental"] = c.experimental;
        HeaderPluginSelectorView view (&h.api, &chain, 1, idle);
        EXPECT_EQ (texts (view.GetRows (0)), c.expected) << c.name;
        // A category row has no spec: there is nothing to load behind it.
        for (const auto& row : view.GetRows (0))
            EXPECT_TRUE (row.spec.empty() && row.font == 1) << c.name;
    }
}

TEST_F (PluginSelectorTest, BuiltInCategoriesListTheirModulesInCatalogueOrder)
{
    Add (3, "Poly Tuner", "Poly Tuner");
    Add (3, "Whammy", "Whammy");
    Add (3, "Gain", "Gain");
    Add (3, "Vibrato", "Vibrato");
    Add (3, "String Retuning", "String Retuning");
    auto view = Open();
    EXPECT_TRUE (OpenCategory (*view, "Essentials"));
    // A row is text, spec, font and a last value that is 0 on rows that load and 1 on headings and
    // browse rows. The other three modules belong elsewhere, so "Gain" follows "Poly Tuner"
    // directly.
    EXPECT_EQ (view->GetRows (1), (std::vector<Row> { Row { "Poly Tuner", "Poly Tuner", 1, 0 }, Row { "Gain", "Gain", 1, 0 } }));
    EXPECT_TRUE (OpenCategory (*view, "Pitch"));
    EXPECT_EQ (texts (view->GetRows (1)), std::vector<std::string> { "Whammy" });

    // The instrument code is read when the category opens.
    host.services.preferences["show experimental"] = "enabled";
    host.api.SetInstrumentKind (17);
    auto hex = Open();
    EXPECT_TRUE (OpenCategory (*hex, "Pitch"));
    // With kind 17 the same catalogue gives two more pitch modules, again in the order they were
    // added.
    EXPECT_EQ (texts (hex->GetRows (1)), (std::vector<std::string> { "Whammy", "Vibrato", "String Retuning" }));
}

TEST_F (PluginSelectorTest, CatalogueCategoriesGroupTheirSubFoldersUnderHeadings)
{
    // The part before the first slash makes the heading: "Delay/Tape" and "Delay/Digital/Clean"
    // share one "Delay" row. "Reverb" has no sub-folder, so "Hall" is listed directly with its
    // path as the spec.
    Add (2, "Tape Echo", "/p/TapeEcho.vst3", "Delay/Tape");
    Add (2, "Digital Echo", "/p/DigitalEcho.vst3", "Delay/Digital/Clean");
    Add (2, "Hall", "/p/Hall.vst3", "Reverb");
    Add (2, "Tessaline", "Tessaline", "Delay/Add-on");
    auto view = Open();
    EXPECT_TRUE (OpenCategory (*view, "Audio FX"));
    EXPECT_EQ (view->GetRows (1), (std::vector<Row> { Row { "Delay", "Delay", 1, 1 }, Row { "Hall", "/p/Hall.vst3", 1, 0 } }));

    // The heading lists every entry below it at any depth, but not the add-on itself.
    EXPECT_TRUE (view->OnItemClicked (0, 1, 0.0f));
    EXPECT_EQ (texts (view->GetRows (2)), (std::vector<std::string> { "Tape Echo", "Digital Echo" }));
    // Choosing one of them loads it into the slot and closes the selector.
    EXPECT_FALSE (view->OnItemClicked (1, 2, 0.0f));
    // Row 1 of column 2 is "Digital Echo", and the command carries its spec and not the shown
    // text. The node is the slot of position 1, which Open uses by default.
    ASSERT_EQ (Commands().size(), 1u);
    EXPECT_EQ (Commands()[0].argument, "/p/DigitalEcho.vst3");
    EXPECT_EQ (Commands()[0].node, &chain.children[1]);
}

TEST_F (PluginSelectorTest, ResourceFilesAreSortedBehindTheBrowseRowWithoutHiddenFiles)
{
    // Out of order on purpose, with one hidden file whose name starts with a dot.
    Lists::Shared().Replace (Lists::NeuralAmpModelFiles, { "/m/b.nam", "/m/.h.nam", "/m/!a.nam" });
    auto view = Open();
    EXPECT_TRUE (OpenCategory (*view, "Neural Amp Models"));
    // The folder and the ending are cut from the text, while the spec keeps the full path behind
    // "Nam:". The leading "!" sorts the browse row and the separator before the files: "!!" comes
    // before "!-", that before "!a", and that before "b".
    EXPECT_EQ (view->GetRows (1), (std::vector<Row> { Row { "!![ Browse ]", "Browse Nam", 1, 1 }, Row { "!-", "", 1, 1 },
                                                      Row { "!a", "Nam:/m/!a.nam", 1, 0 }, Row { "b", "Nam:/m/b.nam", 1, 0 } }));

    // Leading "!" are not drawn.
    Texture* texture = view->GetAPI()->CreateTexture (1);
    view->DrawItem (texture, 2, 1, CanvasColor {});
    EXPECT_EQ (test::textsOf (texture), std::vector<std::string> { "a" });
    // Without clearing, the texts of the row drawn before would still be on the texture.
    texture->Clear();
    // An index past the end draws one empty text instead of reading outside the rows.
    view->DrawItem (texture, 99, 1, CanvasColor {});
    EXPECT_EQ (test::textsOf (texture), std::vector<std::string> { "" });

    // The browse row asks for a file of its kind and closes.
    EXPECT_FALSE (view->OnItemClicked (0, 1, 0.0f));
    ASSERT_EQ (Commands().size(), 1u);
    EXPECT_EQ (Commands()[0].argument, "Nam:");
    // The prefix alone names no file, so this flag is what makes the command ask for one.
    EXPECT_TRUE (Commands()[0].askForFile);
}

TEST_F (PluginSelectorTest, TheSamplerNoteTellsAScanFromAnEmptyFolder)
{
    // The "Sampler" category is there only while experimental modules are shown.
    host.services.preferences["show experimental"] = "enabled";
    struct Gate
    {
        std::mutex lock;
        std::condition_variable changed;
        bool open = false;
    } gate;
    // This pass ignores the stop request, so only opening the gate ends it. The gate is declared
    // before the worker and therefore still exists while the worker is destroyed.
    DiscoverResourcesThread worker ([&] (const Lists::Folders&, const std::function<double()>&, const std::function<bool()>&) {
        std::unique_lock<std::mutex> guard (gate.lock);
        gate.changed.wait (guard, [&] { return gate.open; });
    });
    Lists::Shared().Replace (Lists::SfzInstrumentFiles, {});
    // The first selector starts the run and the second finds it taken, so the order of these two
    // lines decides which note each one shows.
    HeaderPluginSelectorView first (&host.api, &chain, 1, worker);
    HeaderPluginSelectorView second (&host.api, &chain, 1, worker);
    EXPECT_TRUE (OpenCategory (first, "Sampler"));
    EXPECT_EQ (texts (first.GetRows (1)), std::vector<std::string> { PluginSelectorView::stillScanningNote });
    EXPECT_TRUE (OpenCategory (second, "Sampler"));
    // The run is still held here, yet the second selector did not start it and reports the empty
    // list as an empty folder.
    EXPECT_EQ (texts (second.GetRows (1)), std::vector<std::string> { PluginSelectorView::noSampleBanksNote });
    // A note loads nothing.
    EXPECT_FALSE (second.OnItemClicked (0, 1, 0.0f));
    EXPECT_TRUE (Commands().empty());
    {
        // The flag changes under the lock, so the waiting pass cannot check it, miss the
        // notification and then sleep on.
        const std::lock_guard<std::mutex> guard (gate.lock);
        gate.open = true;
    }
    gate.changed.notify_all();
}

TEST_F (PluginSelectorTest, TypedSearchPutsPrefixMatchesFirstAndListsANameOnce)
{
    // "Gainer" is in list 1 and in list 3 with different specs to show which one is kept; "Looper"
    // and "clean.nam" must not match.
    Add (3, "String Gain", "String Gain");
    Add (3, "Gain", "Gain");
    Add (3, "Looper", "Looper");
    Add (1, "Gainer", "/p/Gainer.vst3");
    Add (3, "Gainer", "Gainer");
    Lists::Shared().Replace (Lists::NeuralAmpModelFiles, { "/m/Big Gain.nam", "/m/clean.nam" });
    Lists::Shared().Replace (Lists::SfzInstrumentFiles, { "/s/gain.sfz" });
    auto view = Open();
    // The result is -1 although there are matches: the search does not point at a row of column 0
    // but fills column 1 and moves the selection to its first row.
    EXPECT_EQ (view->FindItemByText (0, 0, "GAIN"), -1);
    // "Gainer" and "Gain" start with the typed text and come before "String Gain", which only
    // contains it. The kept "Gainer" is the one from list 1. A file row keeps its ending here,
    // unlike in its category, and "gain.sfz" is left out while experimental modules are hidden.
    EXPECT_EQ (view->GetRows (1), (std::vector<Row> { Row { "Gainer", "/p/Gainer.vst3", 1, 0 }, Row { "Gain", "Gain", 1, 0 },
                                                      Row { "String Gain", "String Gain", 1, 0 },
                                                      Row { "Big Gain.nam", "Nam:/m/Big Gain.nam", 1, 0 } }));
    EXPECT_EQ (view->GetSelectedColumn(), 1);
    EXPECT_EQ (view->GetSelectedItem(), 0);

    // Experimental modules and sample banks join when experimental modules are shown.
    host.services.preferences["show experimental"] = "enabled";
    auto experimental = Open();
    // "OOP" stands inside "Looper", so a match need not be at the start of a name.
    experimental->FindItemByText (0, 0, "OOP");
    EXPECT_EQ (texts (experimental->GetRows (1)), std::vector<std::string> { "Looper" });
    // The ending is part of the searched name, so "GAIN.S" finds "gain.sfz" and no longer any
    // "Gain" module. The new matches replace those of the search before.
    experimental->FindItemByText (0, 0, "GAIN.S");
    EXPECT_EQ (experimental->GetRows (1), (std::vector<Row> { Row { "gain.sfz", "/s/gain.sfz", 1, 0 } }));
}

TEST_F (PluginSelectorTest, RemoveModuleQueuesAnEmptyLoadAndARowPastTheEndDoesNothing)
{
    auto view = Open (3);
    // Removing a module is a load with an empty argument, aimed at the slot of this selector, and
    // it closes the selector like any other load.
    EXPECT_FALSE (view->OnItemClicked (0, 0, 0.0f));
    ASSERT_EQ (Commands().size(), 1u);
    EXPECT_EQ (Commands()[0].type, 6);
    EXPECT_EQ (Commands()[0].argument, "");
    EXPECT_EQ (Commands()[0].node, &chain.children[3]);

    // Enter on row 0 of an empty column 1 (a search that found nothing): the slot keeps its module.
    view->FindItemByText (0, 0, "NOTHING");
    // True keeps the selector open, and the command count stays at the one from the removal above.
    EXPECT_TRUE (view->OnItemClicked (0, 1, 0.0f));
    EXPECT_EQ (Commands().size(), 1u);

    // A selector without a chain has no slot to empty: nothing may land elsewhere.
    HeaderPluginSelectorView orphan (&host.api, nullptr, 1, idle);
    EXPECT_EQ (orphan.GetTargetNode(), nullptr);
    // The click still closes the selector; it just queues nothing, as there is no node to aim at.
    EXPECT_FALSE (orphan.OnItemClicked (0, 0, 0.0f));
    EXPECT_EQ (Commands().size(), 1u);
}

TEST_F (PluginSelectorTest, FirstSlotModulesAreRefusedElsewhereWithAMessage)
{
    Add (2, "Duru Varozadov", "Duru Varozadov");
    const std::string message = "Duru Varozadov can only be loaded in the first slot of a chain";
    // Both positions close the selector, so the message and the queue are what tell a refusal from
    // a load. Position 2 runs first and its message is taken there, so position 1 has to find
    // none.
    for (const int position : { 2, 1 })
    {
        auto view = Open (position);
        view->FindItemByText (0, 0, "DURU");
        EXPECT_FALSE (view->OnItemClicked (0, 1, 0.0f));
        EXPECT_EQ (view->GetAPI()->TakePostedMessage(), position == 2 ? message : "");
    }
    const auto log = test::readLogLines (host.api);
    // The refusal is written to the log as well as posted, with the same text.
    EXPECT_NE (std::find (log.begin(), log.end(), message), log.end());
    ASSERT_EQ (Commands().size(), 1u); // only the one for position 1
    EXPECT_EQ (Commands()[0].argument, "Duru Varozadov");
    EXPECT_EQ (Commands()[0].node, &chain.children[1]);
}

TEST_F (PluginSelectorTest, AnInstrumentListsItsGroupsAndAGroupLoadsAsPathAndName)
{
    test::DataFolderScope data;
    // A real file is needed because the group names come from its contents and not from the
    // discovered list.
    const juce::File sfz = data.folder.write ("banks/strings.sfz",
                                              "<group> group_label=Long\n<region> sample=a.wav\n"
                                              "<group> group_label=Short\n<region> sample=b.wav\n"
                                              "<group> group_label=Pizz\n<region> sample=c.wav\n");
    const std::string path = sfz.getFullPathName().toStdString();
    Lists::Shared().Replace (Lists::SfzInstrumentFiles, { path });
    host.services.preferences["show experimental"] = "enabled";
    auto view = Open();
    EXPECT_TRUE (OpenCategory (*view, "Sampler"));
    EXPECT_EQ (view->GetRows (1), (std::vector<Row> { Row { "strings", path, 1, 0 } }));
    // An instrument with several groups opens them in column 2 instead of loading. They keep the
    // order of the file: sorted, "Pizz" would stand before "Short".
    EXPECT_TRUE (view->OnItemClicked (0, 1, 0.0f));
    EXPECT_EQ (texts (view->GetRows (2)), (std::vector<std::string> { "Long", "Short", "Pizz" }));
    EXPECT_FALSE (view->OnItemClicked (1, 2, 0.0f));
    ASSERT_EQ (Commands().size(), 1u);
    // Row 1 is "Short", and its name is added to the path of the instrument behind a slash.
    EXPECT_EQ (Commands()[0].argument, path + "/Short");
}

TEST_F (PluginSelectorTest, FolderRowsOpenOneLevelFromColumnOneAndTheWholeTreeFromColumnTwo)
{
    test::DataFolderScope data;
    // Each entry tests one rule: a loadable file, a file of another kind, a hidden file, a file
    // one level down and a bundle that is itself a folder.
    data.folder.write ("lib/top.sfz", "x");
    data.folder.write ("lib/notes.txt", "x");
    data.folder.write ("lib/.hidden.sfz", "x");
    data.folder.write ("lib/sub/deep.sfz", "x");
    data.folder.write ("lib/Synth.vst3/Contents/x.so", "x");
    const std::string lib = data.folder.child ("lib").getFullPathName().toStdString();
    // A script row that names a folder stands in for any column-1 row whose spec is a folder.
    host.services.preferences["show experimental"] = "enabled";
    Lists::Shared().Replace (Lists::LuaScriptFiles, { lib });
    auto scripts = Open();
    EXPECT_TRUE (OpenCategory (*scripts, "Lua Scripts"));
    EXPECT_TRUE (scripts->OnItemClicked (RowOf (*scripts, 1, "lib"), 1, 0.0f));
    auto names = texts (scripts->GetRows (2));
    // The order in which a folder is read is not fixed, so the names are sorted before comparing.
    // "deep.sfz" is missing at this level, and "Synth.vst3" is one row without its contents.
    std::sort (names.begin(), names.end());
    EXPECT_EQ (names, (std::vector<std::string> { "Synth.vst3", "sub", "top.sfz" }));

    // A folder opened from column 2 replaces the rows of that same column, so "lib" has to be
    // opened again before the bundle can be chosen.
    EXPECT_TRUE (scripts->OnItemClicked (RowOf (*scripts, 2, "sub"), 2, 0.0f));
    EXPECT_EQ (texts (scripts->GetRows (2)), std::vector<std::string> { "deep.sfz" });

    // A ".vst3" bundle loads as a plug-in.
    scripts->OnItemClicked (RowOf (*scripts, 1, "lib"), 1, 0.0f);
    EXPECT_FALSE (scripts->OnItemClicked (RowOf (*scripts, 2, "Synth.vst3"), 2, 0.0f));
    ASSERT_EQ (Commands().size(), 1u);
    EXPECT_EQ (Commands()[0].argument, lib + "/Synth.vst3");
}

TEST_F (PluginSelectorTest, AFileNamedLikeACategoryLoadsInsteadOfOpeningIt)
{
    // Without its ending the file reads "Pitch", exactly like a category of column 0. The click
    // has to go by the column and the spec, since the text alone would open the category.
    Lists::Shared().Replace (Lists::BackingTrackFiles, { "/t/Pitch.mp3" });
    auto view = Open();
    EXPECT_TRUE (OpenCategory (*view, "Backing Tracks"));
    EXPECT_FALSE (view->OnItemClicked (RowOf (*view, 1, "Pitch"), 1, 0.0f));
    ASSERT_EQ (Commands().size(), 1u);
    EXPECT_EQ (Commands()[0].argument, "Backing:/t/Pitch.mp3");
}

TEST_F (PluginSelectorTest, KeysOpenCategoriesAndHeadingsButNeverClose)
{
    Add (3, "Gain", "Gain");
    auto view = Open();
    EXPECT_TRUE (view->OnSelectionChanged (RowOf (*view, 0, "Essentials"), 0));
    EXPECT_EQ (texts (view->GetRows (1)), std::vector<std::string> { "Gain" });
    // Passing over "Remove module" with the keys empties column 1 but queues nothing; only a click
    // on that row removes the module.
    EXPECT_TRUE (view->OnSelectionChanged (RowOf (*view, 0, "Remove module"), 0));
    EXPECT_TRUE (view->GetRows (1).empty());
    EXPECT_TRUE (Commands().empty());

    Lists::Shared().Replace (Lists::CabinetImpulseFiles, { "/c/room.wav" });
    view->OnSelectionChanged (RowOf (*view, 0, "Cabinet IR"), 0);
    // An item row reached with the keys loads nothing; the browse heading queues its browse.
    EXPECT_TRUE (view->OnSelectionChanged (RowOf (*view, 1, "room"), 1));
    EXPECT_TRUE (Commands().empty());
    // Unlike an item row, the browse row acts as soon as it is reached, and true means that the
    // selector stays open even then.
    EXPECT_TRUE (view->OnSelectionChanged (0, 1));
    ASSERT_EQ (Commands().size(), 1u);
    EXPECT_EQ (Commands()[0].argument, "Cabinet:");
}

TEST_F (PluginSelectorTest, AnEmptySlotFilledThroughTheScreenStack)
{
    Add (3, "Gain", "Gain");
    // The terms are accepted first and two frames run, so that the view count taken next is the
    // steady one to which the stack must return.
    host.AcceptTerms();
    host.driver.Frames (2);
    const size_t below = host.main.GetViewCount();
    // Opened through the main screen and not built directly, so that the view's false result has
    // to take it off the stack.
    host.main.OpenPluginSelector (host.api, &chain, 1);
    host.driver.Frames (2);
    ASSERT_EQ (host.main.GetViewCount(), below + 1);
    ASSERT_TRUE (host.driver.ClickText ("Essentials"));
    host.driver.Frame(); // column 1 is drawn before column 0 takes the click
    ASSERT_TRUE (host.driver.ClickText ("Gain"));
    host.driver.Frame();
    EXPECT_EQ (host.main.GetViewCount(), below);
    ASSERT_EQ (Commands().size(), 1u);
    EXPECT_EQ (Commands()[0].argument, "Gain");
    EXPECT_EQ (Commands()[0].node, &chain.children[1]);
}

// Letters as the window system hands them over: the key code is the typed character, small or
// capital as the Shift key makes it.
TEST_F (PluginSelectorTest, TypedLettersOfEitherCaseListTheMatchesWhereTheyCanBeChosen)
{
    Add (3, "Gain", "Gain");
    Add (3, "Looper", "Looper");
    host.AcceptTerms();
    host.driver.Frames (2);
    const size_t below = host.main.GetViewCount();
    for (const char* typed : { "gai", "GAI" })
    {
        SCOPED_TRACE (typed);
        // Both rounds use the same host, and the command of the first would break the count of the
        // second.
        Commands().clear();
        host.main.OpenPluginSelector (host.api, &chain, 1);
        host.driver.Frames (2);
        ASSERT_EQ (host.main.GetViewCount(), below + 1);
        // Shift is set only for capitals: "gai" goes out without modifiers, "GAI" with Shift on
        // each letter.
        for (const char* c = typed; *c != 0; ++c)
            host.main.KeyPressed (juce::KeyPress (*c, *c >= 'A' && *c <= 'Z' ? juce::ModifierKeys::shiftModifier : 0, *c));
        host.driver.Frames (3);
        // Both rounds look for capitals, so small letters must be shown as capitals too.
        EXPECT_NE (host.driver.FindText ("GAI"), nullptr) << "the typed text is shown";
        EXPECT_EQ (host.driver.FindText ("Looper"), nullptr);
        ASSERT_TRUE (host.driver.ClickText ("Gain")) << "the match is drawn";
        host.driver.Frame();
        EXPECT_EQ (host.main.GetViewCount(), below);
        ASSERT_EQ (Commands().size(), 1u);
        EXPECT_EQ (Commands()[0].argument, "Gain");
    }
}

TEST (PluginSelectorOrder, CompareRowTextIsByteWiseWithTheShorterFirst)
{
    // Each pair is decided by its first differing byte: "!" (0x21) is below "-" (0x2d), and "A"
    // (0x41) below "a" (0x61). "ab" comes first as the start of "abc". The last pair needs
    // unsigned bytes: as a signed char, 0xc3 would be negative and sort before "Z".
    const std::pair<const char*, const char*> before[] = {
        { "!![ Browse ]", "!-" },
        { "!-", "!a" },
        { "!a", "0" },
        { "A", "a" },
        { "ab", "abc" },
        { "Z", "\xc3\xa9" },
    };
    for (const auto& [a, b] : before)
    {
        EXPECT_TRUE (PluginSelectorView::CompareRowText (PluginSelectorView::Item (a, ""), PluginSelectorView::Item (b, ""))) << a << " " << b;
        // The swapped pair must give false, because std::sort requires a strict order.
        EXPECT_FALSE (PluginSelectorView::CompareRowText (PluginSelectorView::Item (b, ""), PluginSelectorView::Item (a, ""))) << a << " " << b;
    }
}
} // namespace
} // namespace strumvex
