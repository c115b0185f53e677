/*
 * Exercises the host's implementation of the module interface against fake services. Most tests
 * build a fresh TestHost, call its api, and then check either the answer or what arrived in the
 * fake engine, player, preferences or command queue. Several answers are used up by reading them,
 * among them the log, the patch name and the alert, so the order of calls within a test matters.
 * The SecretModuleAPI test wraps the same host api in a module's own view and checks which host
 * number reaches the services.
 */
#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/PluginDisplayName.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "settings/ByteBuffer.h"
#include "settings/FileTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace strumvex
{
namespace
{
using test::readLogLines;
using test::TestHost;

// Drains the log ring one character at a time until ReadLog reports that it is empty. Each call
// therefore returns just what was logged since the previous read.
std::string readAll (ModuleAPI& api)
{
    std::string text;
    char c = 0;
    while (api.ReadLog (&c))
        text += c;
    return text;
}

// Maps the plug-in wrapper's numbering to the kind that modules see. Standalone is wrapper type 6
// and becomes kind 1; types without a kind of their own, such as 5, 7 and 8, and numbers outside
// the list become 0.
TEST (MotherModuleAPI, BuildKindFollowsTheWrapperType)
{
    struct Case
    {
        int32_t wrapperType;
        int32_t kind;
    };
    // 0 undefined, 1 VST, 2 VST3, 3 AudioUnit, 4 AUv3, 5 AAX, 6 standalone, 7 Unity, 8 LV2.
    const Case cases[] = { { 0, 0 }, { 1, 2 }, { 2, 3 }, { 3, 4 }, { 4, 5 }, { 5, 0 }, { 6, 1 }, { 7, 0 }, { 8, 0 }, { -1, 0 }, { 9, 0 } };
    for (const auto& c : cases)
    {
        // The wrapper type is given at construction, so each case needs a host of its own.
        TestHost host (c.wrapperType);
        EXPECT_EQ (host.api.GetHostInfo()->pluginKind, c.kind) << c.wrapperType;
        EXPECT_EQ (host.api.IsStandalone(), c.kind == 1) << c.wrapperType;
    }
    TestHost host (2);
    EXPECT_EQ (host.api.GetHostInfo()->productName, "Strumvex");
    // The version is pinned as text, so raising it means changing this line too.
    EXPECT_EQ (host.api.GetHostInfo()->version, "3.0.68");
    EXPECT_EQ (host.api.GetProductName(), "Strumvex");
}

// The readme exists as soon as the host is built, without any call to the api.
TEST (MotherModuleAPI, DataFolderGetsAReadmeOnce)
{
    TestHost host;
    const juce::File readme = host.data.folder.child ("readme.txt");
    ASSERT_TRUE (readme.existsAsFile());
    // Compared byte for byte, so the wording and the final carriage return and line feed are both
    // part of the check.
    const std::string text = test::bytesOf (readme);
    EXPECT_EQ (text, "This folder contains user data for Velmora software. If you delete this folder, you will loose "
                     "your Patches and settings.\r\n");
    // A second instance starts on the same data folder; if it appended its text, the file would be
    // longer than before.
    MotherModuleAPI again (nullptr, "Strumvex", 6);
    EXPECT_EQ (test::bytesOf (readme), text) << "an existing readme is left alone";
}

// The command types are divided among three operations: LoadPluginResource accepts only 6,
// MovePlugin only 7, and QueuePatchCommand takes the general ones. A type given to the wrong
// operation is dropped without an error.
TEST (MotherModuleAPI, CommandTypesAreCheckedPerOperation)
{
    TestHost host;
    auto& queued = host.services.commands;
    PatchGraphNode node;
    for (int32_t type = -1; type <= 10; ++type)
    {
        // Emptied before each call, so that the size afterwards shows the effect of that call
        // alone.
        queued.clear();
        host.api.QueuePatchCommand (3, type, "argument");
        const bool general = (type >= 0 && type <= 5) || type == 8 || type == commandSaveThenLoadPatch;
        // Must be an ASSERT, because the lines below read the first element and an empty queue has
        // none.
        ASSERT_EQ (queued.size(), general ? 1u : 0u) << "QueuePatchCommand type " << type;
        if (general)
        {
            EXPECT_EQ (queued[0].type, type);
            EXPECT_EQ (queued[0].host, 3);
            EXPECT_EQ (queued[0].argument, "argument");
        }

        queued.clear();
        host.api.LoadPluginResource (&node, type, "Nam:");
        EXPECT_EQ (queued.size(), type == 6 ? 1u : 0u) << "LoadPluginResource type " << type;

        queued.clear();
        host.api.MovePlugin (12, &node, type);
        EXPECT_EQ (queued.size(), type == 7 ? 1u : 0u) << "MovePlugin type " << type;
    }

    // A move names the module by its instance id, which lies far above the host numbers; 0 is none.
    for (const int32_t id : { 3333, 0 })
    {
        queued.clear();
        // The node may be null here: the command is queued all the same, and the instance id
        // travels in targetHost.
        host.api.MovePlugin (id, nullptr, 7);
        ASSERT_EQ (queued.size(), id != 0 ? 1u : 0u) << id;
        if (id != 0)
            EXPECT_EQ (queued[0].targetHost, id);
    }

    // A bare resource kind asks the user for a file; anything else is a plug-in name.
    struct Spec
    {
        const char* spec;
        bool askForFile;
    };
    // clang-format off
    for (const Spec s : { Spec { "Backing:", true }, { "Cabinet:", true }, { "Nam:", true }, { "Reverb:", true },
                          { "Tuning:", true }, { "Lua:", true }, { "Nam:amp.nam", false }, { "nam:", false }, { "", false } })
    // clang-format on
    {
        queued.clear();
        // The kind must match exactly and end with its colon. "Nam:" asks for a file, while
        // "Nam:amp.nam" already names one and "nam:" differs in case. Even an empty text is
        // queued, as a name.
        host.api.LoadPluginResource (&node, 6, s.spec);
        ASSERT_EQ (queued.size(), 1u);
        EXPECT_EQ (queued[0].askForFile, s.askForFile) << s.spec;
        EXPECT_EQ (queued[0].argument, s.spec);
        EXPECT_EQ (queued[0].node, &node);
    }

    // The fake keeps each request as one text made of the address, an arrow and the file name.
    host.api.DownloadFile ("https://example.org/a.zip", "a.zip", 0);
    EXPECT_EQ (host.services.downloads, (std::vector<std::string> { "https://example.org/a.zip -> a.zip" }));
}

// A line enters the ring if it is forced or if verbose logging is on, and a newline is added to
// it. When the ring is full, the oldest characters give way.
TEST (MotherModuleAPI, LogRingKeepsForcedAndVerboseLines)
{
    TestHost host;
    auto& api = host.api;
    char out = 'x';
    EXPECT_FALSE (api.ReadLog (&out));
    EXPECT_EQ (out, 'x') << "an empty ring writes nothing";

    // Neither forced nor verbose, so the line is dropped at once and does not turn up when verbose
    // is switched on later.
    api.Log ("abc", false);
    EXPECT_EQ (readAll (api), "");
    api.Log ("abc", true);
    EXPECT_EQ (readAll (api), "abc\n");
    api.SetVerbose (true);
    api.Log (std::string ("verbose"), false);
    // A null text adds nothing, not even an empty line, although it is forced.
    api.Log (static_cast<const char*> (nullptr), true);
    EXPECT_EQ (readAll (api), "verbose\n");

    // 100,000 characters without reading: the ring holds the last 99,999.
    std::string many (99999, 'a');
    // A repeating alphabet makes the position visible; with equal letters, losing the first
    // character would look the same as losing the last.
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = (char) ('a' + i % 26);
    api.Log (many, true); // 100,000 with the newline
    const std::string kept = readAll (api);
    ASSERT_EQ (kept.size(), 99999u);
    // Only the first 'a' is gone: 99,998 letters starting at 'b' remain, and the newline makes
    // 99,999.
    EXPECT_EQ (kept, many.substr (1) + "\n");
}

// Four writers log while one reader drains the ring, and afterwards each line must be found
// exactly once.
TEST (MotherModuleAPI, LogRingTakesLinesFromManyThreadsAtOnce)
{
    TestHost host;
    auto& api = host.api;
    constexpr int writers = 4, linesEach = 1000; // fewer characters than the ring holds
    std::atomic<bool> done { false };
    std::string received;
    // Until it is joined, only this thread touches the received text, which is why that string
    // needs no lock.
    std::thread reader ([&] {
        char c = 0;
        while (! done.load())
            while (api.ReadLog (&c))
                received += c;
    });
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&api, w] {
            for (int i = 0; i < linesEach; ++i)
                api.Log ("writer " + std::to_string (w) + " line " + std::to_string (i), true);
        });
    // The order matters: the writers finish first, then the reader is told to stop and joined, and
    // only then does this thread use the text. The reader may leave between two lines, so the last
    // readAll collects what is still in the ring.
    for (auto& t : threads)
        t.join();
    done.store (true);
    reader.join();
    received += readAll (api);

    // Every line arrives whole and once: characters of two lines never mix.
    std::set<std::string> lines;
    size_t start = 0;
    // Insertion reports false for a line already in the set, which exposes duplicates. After the
    // loop, start stands behind the last newline, so it equals the text's size only if no
    // unfinished line is left over.
    for (size_t end; (end = received.find ('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_TRUE (lines.insert (received.substr (start, end - start)).second);
    EXPECT_EQ (start, received.size());
    EXPECT_EQ (lines.size(), (size_t) writers * linesEach);
    EXPECT_TRUE (lines.count ("writer 3 line 999"));
}

// Setting a name has three effects: a forced log line, an info text and a name waiting to be
// fetched. Reading the label does not use up the name, but the first GetPatchName does.
TEST (MotherModuleAPI, PatchNameIsHandedOutOnce)
{
    TestHost host;
    host.api.SetPatchName ("Jazz Trio");
    EXPECT_EQ (readLogLines (host.api), (std::vector<std::string> { "Jazz Trio" })) << "logged even when not verbose";
    EXPECT_EQ (host.api.GetModuleLabel(), "Jazz Trio") << "shown as the info text";
    EXPECT_EQ (host.api.GetPatchName(), "Jazz Trio");
    EXPECT_EQ (host.api.GetPatchName(), "");
}

// The file name ending decides what can be imported: "sfz" is built in, and scripts named
// Import.<kind>.lua directly in the Lua folder add further kinds.
TEST (MotherModuleAPI, ImportKindsComeFromSfzAndImportScripts)
{
    test::DataFolderScope data;
    data.folder.write ("Lua/Import.Tabs.lua", "-- tabs");
    data.folder.write ("Lua/import.X.lua", "-- x");
    data.folder.write ("Lua/Export.Y.lua", "-- not an import");
    data.folder.write ("Lua/sub/Import.Deep.lua", "-- below a folder");
    MotherModuleAPI api (nullptr, "Strumvex", 6);
    // The script prefix matches in either case and the kind is stored in lower case, so
    // "Import.Tabs.lua" gives "tabs". The script in the subfolder adds nothing.
    EXPECT_EQ (api.GetImportKinds(), (std::vector<std::string> { "sfz", "tabs", "x" }));

    // Only the text behind the last dot counts, in either case. A name without a dot is taken
    // whole, so "sfz" passes, while "sfz." has an empty ending and fails.
    struct Case
    {
        const char* name;
        bool importable;
    };
    // clang-format off
    const Case cases[] = { { "song.SFZ", true }, { "sfz", true }, { "song.sfz.txt", false }, { "riff.tabs", true },
                           { "a.X", true }, { "song.", false }, { "sfz.", false }, { "song.y", false }, { "deep.deep", false } };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ (api.IsImportableFile (c.name), c.importable) << c.name;
}

TEST (MotherModuleAPI, UnusableDataFolderLeavesNothingImportable)
{
    test::TempFolder temp;
    // A plain file occupies the place of the data folder, so the folder can be neither opened nor
    // created.
    const juce::File blocker = temp.write ("blocker", "a file where the data folder should be");
    SetAppDataFolderRoot (blocker);
    MotherModuleAPI api (nullptr, "Strumvex", 6);
    // The root is set outside the api object and would outlive this test, so the blocker is taken
    // out again before the checks. What the api found while it was being built still holds.
    SetAppDataFolderRoot (juce::File());
    EXPECT_EQ (readLogLines (api), (std::vector<std::string> { "Error: cannot access shared data folder!" }));
    // Even the built-in "sfz" is refused in this state.
    EXPECT_FALSE (api.IsImportableFile ("song.sfz"));
}

// Strings are numbered 0 to 5 and notes are limited to 23 to 88. A note out of range is moved to
// the nearest limit, whereas a string out of range is ignored on writing and reads as 0.
TEST (MotherModuleAPI, StringTuningIsClampedAndStringsAreChecked)
{
    TestHost host;
    auto& api = host.api;
    auto& notes = host.services.player.notes;
    api.SetStringTuning (0, 10);
    EXPECT_EQ (notes[0].load(), 23);
    api.SetStringTuning (5, 100);
    EXPECT_EQ (notes[5].load(), 88);
    api.SetStringTuning (2, 52);
    EXPECT_EQ (api.GetStringTuning (2), 52);
    // Stored past the api on purpose: reading limits the value as well, so 95 comes back as 88.
    notes[1].store (95);
    EXPECT_EQ (api.GetStringTuning (1), 88);

    api.SetStringTuning (6, 50);
    api.SetStringTuning (-1, 50);
    EXPECT_EQ (api.GetStringTuning (6), 0);
    EXPECT_EQ (notes[4].load(), 59) << "no neighbour overwritten";

    EXPECT_EQ (api.GetStringChannel (0), 7);
    EXPECT_EQ (api.GetStringChannel (5), 2);
    api.SetStringChannel (6, 1);
    api.SetStringChannel (3, 1);
    EXPECT_EQ (api.GetStringChannel (3), 1);
    EXPECT_EQ (api.GetStringChannel (6), 0);
}

// Host and parameter numbers both run from 0 to 99. The values just outside, -1 and 100, must be
// refused before they are used as an index.
TEST (MotherModuleAPI, OutOfRangeIndicesAreRefused)
{
    TestHost host;
    auto& api = host.api;
    auto& player = host.services.player;
    ByteBuffer text;
    for (int32_t host_ : { -1, 100, 1000 })
    {
        EXPECT_EQ (api.GetPluginSlot (host_), nullptr);
        EXPECT_EQ (api.GetCpuCounter (host_), nullptr);
        EXPECT_EQ (api.GetRenderModulations (host_), nullptr);
        EXPECT_EQ (api.GetProcessModulations (host_), nullptr);
        EXPECT_EQ (api.GetParameterType (host_, 0), 0);
        EXPECT_FALSE (api.SaveHostSettings (host_, text, nullptr));
        // Source and target hosts are checked separately, so each gets the bad number once while
        // the other end is valid.
        EXPECT_FALSE (api.Connect (host_, 0, 5, 0));
        EXPECT_FALSE (api.Connect (5, 0, host_, 0));
        api.SetSlotColor (host_, 0x11223344);
        // Types 0 and 8 are accepted with a valid host, so here it is the host number that gets
        // the command refused.
        api.QueuePatchCommand (host_, 0, "");
        api.QueuePatchCommand (host_, 8, "");
    }
    EXPECT_TRUE (player.savedHosts.empty());
    EXPECT_TRUE (host.services.commands.empty());
    for (int32_t parameter : { -1, 100 })
    {
        EXPECT_EQ (api.GetParameterType (3, parameter), 0);
        api.SetParameterType (3, parameter, 77);
        EXPECT_FALSE (api.Connect (5, parameter, 6, 0));
    }
    // Shows that writing to parameter 100 did not spill into the next host's row, whose first
    // value is still 400.
    EXPECT_EQ (player.parameterTypes[4][0], 400) << "host 3 parameter 100 would be host 4 parameter 0";

    // In range they reach the player.
    EXPECT_EQ (api.GetPluginSlot (99), &player.slots[99]);
    EXPECT_EQ (api.GetRenderModulations (7), player.tables.GetRow (7));
    api.SetParameterType (3, 99, 77);
    EXPECT_EQ (api.GetParameterType (3, 99), 77);
    // The lowest byte of the number comes first in the colour: 0x80402010 gives the bytes 0x10,
    // 0x20, 0x40, 0x80. The cast is there because the literal does not fit a positive int32_t.
    api.SetSlotColor (4, (int32_t) 0x80402010);
    EXPECT_EQ (player.slots[4].appearance.colour, CanvasColor::FromBytes (0x10, 0x20, 0x40, 0x80));
    EXPECT_TRUE (api.SaveHostSettings (4, text, nullptr));
}

TEST (MotherModuleAPI, OpenURLOpensOnlyWebAddresses)
{
    // Overrides the last step, so an accepted address is recorded and no browser starts.
    struct Recording : MotherModuleAPI
    {
        Recording() : MotherModuleAPI (nullptr, "Strumvex", 6) {}
        void launchURL (const std::string& url) override { opened.push_back (url); }
        std::vector<std::string> opened;
    };
    // Declared before the api, so that the api is built on the temporary data folder and destroyed
    // before that folder goes.
    test::DataFolderScope data;
    Recording api;
    struct Case
    {
        const char* url;
        bool opened;
    };
    // clang-format off
    const Case cases[] = { { "https://example.org/help", true }, { "http://example.org", true }, { "HTTPS://EXAMPLE.ORG", true },
                           { "file:///etc/passwd", false }, { "javascript:alert(1)", false }, { "ftp://example.org", false },
                           { "/usr/bin/xterm", false }, { "http://", false }, { "https://", false }, { "", false },
                           { "http://example.org/a b", false }, { " http://example.org", false }, { "httpx://a", false },
                           { "https://example.org/$(id)", false }, { "https://example.org/`id`", false },
                           { "https://example.org/a?b=1&c=2#d", true } };
    // clang-format on
    for (const auto& c : cases)
    {
        api.opened.clear();
        api.OpenURL (c.url);
        EXPECT_EQ (api.opened.size(), c.opened ? 1u : 0u) << c.url;
    }
}

// The shown name is also the search key, so the naming rules come first and the search through the
// plug-in lists after them.
TEST (MotherModuleAPI, DisplayNamesAndSearchOrder)
{
    struct Case
    {
        const char* format;
        const char* name;
        const char* identifier;
        const char* shown;
    };
    // For "Built-in", an identifier such as "12_3" is appended in brackets and an empty one leaves
    // empty brackets, but "abc" is left off. "SFZ" appends the format itself. Format names are
    // compared exactly, so "built-in" gets no suffix.
    const Case cases[] = {
        { "Built-in", "Bass", "12_3", "Bass (12_3)" },
        { "Built-in", "Bass", "abc", "Bass" },
        { "Built-in", "Bass", "", "Bass ()" },
        { "SFZ", "Strings", "/banks/strings.sfz", "Strings (SFZ)" },
        { "VST3", "Synth", "/x/Synth.vst3", "Synth" },
        { "VST", "Synth", "1234", "Synth" },
        { "AudioUnit", "Synth", "12", "Synth" },
        { "Mod", "Pad", "12_3", "Pad" },
        { "built-in", "Bass", "12", "Bass" },
    };
    for (const auto& c : cases)
    {
        juce::PluginDescription d;
        d.pluginFormatName = c.format;
        d.name = c.name;
        d.fileOrIdentifier = c.identifier;
        EXPECT_EQ (GetPluginDisplayName (d), c.shown) << c.format << " " << c.identifier;
    }

    TestHost host;
    auto& engine = host.services.engine;
    // The first argument is the list number. Names are repeated across lists so that the search
    // order shows: "Piano" must come from list 3 before list 1, and "Echo (4_2)" from list 2
    // before list 0.
    engine.addPlugin (1, "VST3", "Piano", "list1");
    engine.addPlugin (1, "VST3", "", "unnamed");
    engine.addPlugin (3, "VST3", "Piano", "list3");
    engine.addPlugin (2, "Built-in", "Echo", "4_2");
    engine.addPlugin (0, "VST3", "Echo (4_2)", "list0");
    engine.addPlugin (4, "Mod", "Only Four", "list4");

    struct Search
    {
        const char* name;
        const char* found; // identifier, or null for none
    };
    // clang-format off
    const Search searches[] = { { "Piano", "list3" }, { "Echo (4_2)", "4_2" }, { "Only Four", "list4" },
                                { "piano", nullptr }, { "", nullptr }, { "Echo", nullptr } };
    // clang-format on
    for (const auto& s : searches)
    {
        // Filled beforehand to prove that a failed search leaves the caller's entry untouched.
        PluginListEntry out { "kept", "kept", "kept", "kept" };
        EXPECT_EQ (host.api.FindPlugin (s.name, out), s.found != nullptr) << s.name;
        EXPECT_EQ (out.fileOrIdentifier, s.found != nullptr ? s.found : "kept") << s.name;
    }

    const auto list = host.api.GetPluginList (1);
    // List 1 was given two descriptions, one of them without a name. The ASSERT protects the reads
    // of the first entry below.
    ASSERT_EQ (list.size(), 1u) << "descriptions without a name are left out";
    EXPECT_EQ (list[0].displayName, "Piano");
    EXPECT_EQ (list[0].manufacturer, "Maker");
    EXPECT_EQ (list[0].category, "Cat1");
    EXPECT_TRUE (host.api.GetPluginList (7).empty());
    EXPECT_TRUE (host.api.GetPluginList (-1).empty());
}

// The product named Tessaline has it regardless of lists and preference. Strumvex needs it in a
// list and a preference other than exactly "disabled"; "Disabled" with a capital does not switch
// it off. "Strumvex Hex" does not get it even when it is listed.
TEST (MotherModuleAPI, TessalineIsOfferedWhenProductAndPreferencesAllowIt)
{
    struct Case
    {
        const char* product;
        const char* preference;
        bool inLists;
        bool available;
    };
    // clang-format off
    const Case cases[] = { { "Strumvex", "", true, true },          { "Strumvex", "", false, false },
                           { "Strumvex", "disabled", true, false }, { "Strumvex", "Disabled", true, true },
                           { "Tessaline", "disabled", false, true }, { "Strumvex Hex", "", true, false } };
    // clang-format on
    for (const auto& c : cases)
    {
        TestHost host (6, c.product);
        // Set after the host was built, so the preference has to be read when the question is
        // asked.
        host.services.preferences["show tessaline"] = c.preference;
        if (c.inLists)
            host.services.engine.addPlugin (4, "Mod", "Tessaline", "Tessaline");
        EXPECT_EQ (host.api.IsTessalineAvailable(), c.available) << c.product << " / " << c.preference;
    }
}

// GetModuleLabel chooses between the info text and the tooltip of the focused parameter. A shown
// info text wins, then comes the tooltip, and an info text not shown serves as the fallback.
TEST (MotherModuleAPI, TooltipsAndInfoText)
{
    TestHost host;
    auto& api = host.api;
    auto& focus = host.services;
    EXPECT_EQ (api.GetModuleLabel(), "Switch on/off the module") << "focus (0, 0)";
    // A label for parameter 12 is not kept, as the empty answer below shows, while the one for
    // parameter 2 is.
    api.SetModuleLabel (3, 12, "never");
    api.SetModuleLabel (3, 2, "Drive");
    focus.SetFocus (3, 12);
    EXPECT_EQ (api.GetModuleLabel(), "");
    focus.SetFocus (3, 2);
    EXPECT_EQ (api.GetModuleLabel(), "Drive");

    api.SetInfoText ("Hint", false);
    EXPECT_EQ (api.GetModuleLabel(), "Drive") << "an info text not shown gives way to the tooltip";
    api.SetInfoText ("Hint", true);
    // Held as a reference on purpose: a later SetInfoText may change what the next GetModuleLabel
    // returns, but not the text behind a reference already handed out.
    const std::string& held = api.GetModuleLabel();
    EXPECT_EQ (held, "Hint");
    api.SetInfoText ("Replaced by another thread", true);
    EXPECT_EQ (held, "Hint") << "a label being read is not changed under its reader";
    api.SetInfoText ("Hint", true);
    api.SetInfoText ("Hint", false);
    // Host 40 has no label for this parameter, so the info text that is not shown comes through.
    focus.SetFocus (40, 2);
    EXPECT_EQ (api.GetModuleLabel(), "Hint");
    focus.SetFocus (3, 2);
    // The style is changed through the returned reference. With tooltips off, "Drive" is passed
    // over although its parameter has the focus.
    api.GetStyle().tooltips = false;
    EXPECT_EQ (api.GetModuleLabel(), "Hint");

    api.SetFocusParameter (0, -1);
    EXPECT_EQ (api.GetModuleLabel(), "") << "(0, -1) clears the info text";
    api.SetFocusParameter (7);
    // Odd starting values show that both outputs are really written. The call with one argument
    // stands for host 0.
    int32_t h = -5, p = -5;
    EXPECT_TRUE (api.GetFocusParameter (h, p));
    EXPECT_EQ (h, 0);
    EXPECT_EQ (p, 7);
    // One bad number refuses the pair as a whole, so the focus stays at (0, 7).
    api.SetFocusParameter (100, 1);
    api.SetFocusParameter (1, 100);
    EXPECT_TRUE (api.GetFocusParameter (h, p));
    EXPECT_EQ (p, 7) << "out-of-range focus refused";
}

// Values pass through to the engine in both directions, first with an engine present and then
// without one.
TEST (MotherModuleAPI, EngineValuesAndTransport)
{
    TestHost host;
    auto& api = host.api;
    auto& engine = host.services.engine;
    int32_t rate = 0, block = 0;
    EXPECT_TRUE (api.GetAudioSettings (rate, block));
    EXPECT_EQ (rate, 48000);
    EXPECT_EQ (block, 128);
    engine.prepared = false;
    EXPECT_FALSE (api.GetAudioSettings (rate, block));
    // The outputs are in the other order here, so the variable named rate only receives the second
    // value. The answer comes even though the engine is not prepared.
    api.GetHostBlockInfo (block, rate);
    EXPECT_EQ (block, 512);
    EXPECT_EQ (rate, 384);

    // With false as second argument the tempo does not reach the engine.
    api.SetTempo (90.0, false);
    EXPECT_EQ (engine.tempo, 0.0);
    api.SetTempo (90.0, true);
    EXPECT_EQ (engine.tempo, 90.0);
    api.PostTransportCommand (1);
    EXPECT_EQ (engine.transportCommand, 1);
    api.SetBlockCounter (42);
    EXPECT_EQ (api.GetBlockCounter(), 42);
    EXPECT_EQ (api.GetTransport().blockCounter, 42);
    // The calls above leave exactly one line, the counter's value, although verbose logging was
    // never switched on.
    EXPECT_EQ (readLogLines (api), (std::vector<std::string> { "42" }));

    // Before the interface has made its engine and player everything answers empty.
    host.services.withEngine = false;
    EXPECT_FALSE (api.GetAudioSettings (rate, block));
    // The failed call also clears its output, which still held 384 from above.
    EXPECT_EQ (rate, 0);
    EXPECT_EQ (api.GetStringTuning (0), 0);
    EXPECT_EQ (api.GetPluginSlot (1), nullptr);
    EXPECT_FALSE (api.Connect (5, 0, 6, 0));
    // With nothing to examine, the modulation counts as free of cycles.
    EXPECT_TRUE (api.IsModulationAcyclic());
}

// The load is the time summed over hosts 0 to 35 divided by the time that has passed, and reading
// it resets those sums. Host 36 is neither counted nor cleared.
TEST (MotherModuleAPI, CpuLoadSumsAndClearsTheFirst36Hosts)
{
    TestHost host;
    auto& cpu = host.services.player.cpu;
    cpu[0] = 1.0f;
    cpu[35] = 2.0f;
    cpu[36] = 50.0f;
    // Sleeping at least 5 ms bounds the result: (1 + 2) / 5 = 0.6 at most, and less if the sleep
    // takes longer. Counting host 36 would give up to 53 / 5 = 10.6.
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const float load = host.api.GetCpuLoad();
    EXPECT_GT (load, 0.0f);
    EXPECT_LE (load, 3.0f / 5.0f);
    EXPECT_EQ (cpu[0], 0.0f);
    EXPECT_EQ (cpu[35], 0.0f);
    EXPECT_EQ (cpu[36], 50.0f);

    SecretModuleAPI module (&host.api, 9);
    module.StartCpuTimer();
    std::this_thread::sleep_for (std::chrono::milliseconds (2));
    module.StopCpuTimer();
    // The timer adds to its own host's entry in milliseconds. The limit lies below the 2 ms slept
    // to leave room for timer precision.
    EXPECT_GE (cpu[9], 1.5f);
}

// Lookups that find nothing return null, false or an empty text and leave the caller's outputs as
// they were.
TEST (MotherModuleAPI, SlotsShadersAndDraggedModule)
{
    TestHost host;
    auto& api = host.api;
    auto& slots = host.services.player.slots;
    slots[3].instanceId = 3333;
    slots[20].instanceId = 3334;
    slots[36].instanceId = 3335;
    EXPECT_EQ (api.FindPluginSlot (3334), &slots[20]);
    EXPECT_EQ (api.FindPluginSlot (3335), nullptr) << "hosts from 36 on are not searched";
    // 0 means no instance, so it must not match a slot.
    EXPECT_EQ (api.FindPluginSlot (0), nullptr);
    std::map<int32_t, PluginSlotRecord*> ids;
    api.GetPluginSlotIds (ids);
    EXPECT_EQ (ids, (std::map<int32_t, PluginSlotRecord*> { { 3333, &slots[3] }, { 3334, &slots[20] } }));

    void* data = nullptr;
    EXPECT_EQ (api.GetShader (0, data), "");
    EXPECT_NE (data, nullptr) << "entry 0 points at a host object";
    int mine = 0;
    // Entry 0 is already taken by the host, so the first shader registered here gets index 1, and
    // its data pointer is handed back unchanged.
    EXPECT_EQ (api.RegisterShader ({ "gl_FragColor = vec4(1);", &mine }), 1);
    EXPECT_EQ (api.GetShader (1, data), "gl_FragColor = vec4(1);");
    EXPECT_EQ (data, &mine);
    for (int32_t index : { 2, -1 })
    {
        EXPECT_EQ (api.GetShader (index, data), "");
        EXPECT_EQ (data, &mine);
    }

    int32_t id = -1;
    Sprite sprite;
    EXPECT_FALSE (api.GetDraggedModule (id, sprite));
    EXPECT_EQ (id, -1);
    Sprite dragged (10, 20);
    // Merely a non-null address and not a real texture, so nothing in this test may draw with it.
    dragged.texture = reinterpret_cast<Texture*> (&mine);
    api.SetDraggedModule (3333, dragged);
    EXPECT_TRUE (api.GetDraggedModule (id, sprite));
    EXPECT_EQ (id, 3333);
    EXPECT_EQ (sprite.hh, 20.0f);
}

TEST (MotherModuleAPI, FoldersScansAndQueues)
{
    TestHost host;
    auto& api = host.api;
    // The caller owns the returned tree, hence the unique_ptr. The call also leaves the product's
    // own folder below Patches in place.
    std::unique_ptr<FileTree> patches (api.GetPatchFolder());
    ASSERT_NE (patches, nullptr);
    EXPECT_TRUE (host.data.folder.child ("Patches/Strumvex").isDirectory());

    // Needed for the log check below, as the line about a saved location is expected with verbose
    // logging on.
    api.SetVerbose (true);
    const juce::File amps = host.data.folder.child ("amps");
    EXPECT_TRUE (api.SaveResourceLocation ("amp models", juce::URL (amps)));
    EXPECT_EQ (host.services.preferences["amp models"], amps.getFullPathName().toStdString());
    EXPECT_EQ (readLogLines (api), (std::vector<std::string> { "Resource location saved: amp models => " + amps.getFullPathName().toStdString() }));
    EXPECT_TRUE (api.TakeResourceLocationsChanged());
    // Reading the change flag resets it, so one saved location is reported once.
    EXPECT_FALSE (api.TakeResourceLocationsChanged());

    // Without a scan the name is emptied, so an old one cannot linger, but the number of known
    // plug-ins is filled in either way.
    std::string name = "stale";
    int32_t known = 0;
    EXPECT_FALSE (api.GetPluginScanProgress (name, known));
    EXPECT_EQ (name, "");
    EXPECT_EQ (known, 17);
    host.services.scanning = "Reverb.vst3";
    EXPECT_TRUE (api.GetPluginScanProgress (name, known));
    EXPECT_EQ (name, "Reverb.vst3");
    api.RefreshPluginLists();
    EXPECT_EQ (host.services.refreshes, 1);

    // A request for 0 channels is raised to 1, while 2 is passed on as it is.
    api.CreateQueue (0);
    api.CreateQueue (2);
    EXPECT_EQ (host.services.engine.queueChannels, (std::vector<int32_t> { 1, 2 }));
    api.SignalOutputStage (1, 2, 3);
    EXPECT_EQ (host.services.player.signals.size(), 1u);
    api.SetPatchState (3);
    EXPECT_EQ (api.GetCurrentPatchRecord()->state, 3);
}

// Drawing calls on the host's own api are accepted and have no effect: textures come back null and
// the record lists stay empty. Colour, window sprite and sprite geometry still give usable
// answers.
TEST (MotherModuleAPI, HostSideDrawsNothing)
{
    TestHost host;
    auto& api = host.api;
    EXPECT_EQ (api.CreateTexture (1), nullptr);
    EXPECT_EQ (api.CreateButtonTexture ("x"), nullptr);
    api.AddDrawRecord (Sprite (5, 5));
    api.AddShapeRecord (1, 2, 3, 4);
    api.RegisterWidget (1, 2, Sprite (5, 5));
    EXPECT_TRUE (api.GetDrawRecords().empty());
    EXPECT_TRUE (api.GetWidgetRecords().empty());
    EXPECT_EQ (api.GetColor(), ColorGrey (1.0f));
    EXPECT_EQ (api.GetWindowSprite().ww, 1000.0f);
    // The negative height must survive MakeSprite, so the result is compared with Sprite::Sub on
    // the same bounds.
    const Bounds flipped { 0.1f, 0.9f, 0.5f, -0.4f };
    const Sprite made = api.MakeSprite (Sprite (100, 100), flipped, 0.0f);
    EXPECT_EQ (made.hh, Sprite::Sub (Sprite (100, 100), flipped).hh) << "a negative height is passed on";
    EXPECT_EQ (made.y, Sprite::Sub (Sprite (100, 100), flipped).y);
}

// A module's view puts its own host number, here 12, in place of the 0 a module uses for itself,
// and then forwards to the host api.
TEST (SecretModuleAPI, OwnHostStandsInForHostZero)
{
    TestHost host;
    auto& player = host.services.player;
    SecretModuleAPI module (&host.api, 12);

    // For the focus even an explicit 5 is replaced: the service sees host 12.
    module.SetFocusParameter (5, 3);
    EXPECT_EQ (host.services.focusHost, 12);
    EXPECT_EQ (host.services.focusParameter, 3);
    module.SetParameterType (0, 4, 8);
    EXPECT_EQ (player.parameterTypes[12][4], 8);

    ASSERT_TRUE (module.Connect (5, 0, 12, 1));
    // Host 0 becomes 12, so this releases the cable just connected to parameter 1 of host 12.
    module.Disconnect (0, 1, 0);
    EXPECT_EQ (player.tables.GetRow (12)[1].kind, 0) << "the cable of its own host is released";

    // The new view belongs to the caller and reports host 0, yet it shares its preferences with
    // the module.
    std::unique_ptr<ModuleAPI> view (module.CreateModuleAPI());
    EXPECT_EQ (view->GetHost(), 0);
    view->SetPreference ("k", "v");
    EXPECT_EQ (module.GetPreference ("k"), "v");

    // Without a node the module's own node in the patch graph is used.
    player.slots[12].instanceId = 3400;
    // Both lists get their size before the node is filled in, because resizing later could move
    // the nodes and the address compared below would no longer be valid.
    player.graph.children.resize (2);
    player.graph.children[1].children.resize (3);
    // The node is found through the instance id: slot 12 carries 3400, and so does this node.
    player.graph.children[1].children[2].hostId = 3400;
    module.LoadPluginResource (nullptr, 6, "Nam:");
    ASSERT_EQ (host.services.commands.size(), 1u);
    EXPECT_EQ (host.services.commands[0].node, &player.graph.children[1].children[2]);
    player.slots[12].instanceId = 3401;
    module.LoadPluginResource (nullptr, 6, "Nam:");
    EXPECT_EQ (host.services.commands.size(), 1u) << "no node of its own: nothing";
}
// The instrument kind decides first: 20 and 30 each have a patch of their own, whatever the
// product is. Only kind 0 falls back to the product, so Arcvane with kind 20 still gets "LOWVANE
// MINI".
TEST (MotherModuleAPI, DefaultPatchFollowsTheInstrumentAndTheProduct)
{
    const struct
    {
        const char* product;
        int32_t kind;
        const char* patch;
    } cases[] = {
        { "Strumvex", 20, "LOWVANE MINI" },
        { "Strumvex", 30, "ARCVANE MINI" },
        { "Strumvex", 17, "STRUMVEX MINI" },
        { "Strumvex", 0, "STRUMVEX MINI" },
        { "Arcvane", 0, "ARCVANE MINI" },
        { "Lowvane", 0, "LOWVANE MINI" },
        { "Arcvane", 20, "LOWVANE MINI" },
        { "Lowvane", 10, "STRUMVEX MINI" },
    };
    for (const auto& c : cases)
    {
        test::TestHost host (6, c.product);
        host.api.SetInstrumentKind (c.kind);
        EXPECT_EQ (host.api.GetDefaultPatchName(), c.patch) << c.product << " " << c.kind;
    }
}
} // namespace
} // namespace strumvex

namespace strumvex
{
// Alerts use a single place: a new one replaces the one waiting, and taking it empties the place.
TEST (MotherModuleAPI, RowsAlertsAndTheShuttleSpeed)
{
    TestHost host;
    host.api.SetRows (1000);
    EXPECT_EQ (host.services.patch.rows, 1000) << "stored unchanged";
    EXPECT_EQ (host.api.TakeAlert(), "");
    host.api.PostAlert ("first");
    host.api.PostAlert ("Error: Not enough graphics memory allocated!");
    EXPECT_EQ (host.api.TakeAlert(), "Error: Not enough graphics memory allocated!") << "the latest one waits";
    EXPECT_EQ (host.api.TakeAlert(), "") << "taken once";
    // With false as second argument the speed is not taken over and stays at 0.
    host.api.SetShuttleSpeed (0.5f, false);
    EXPECT_EQ (host.api.GetShuttleSpeed(), 0.0f);
    host.api.SetShuttleSpeed (0.5f, true);
    EXPECT_EQ (host.api.GetShuttleSpeed(), 0.5f);
}
} // namespace strumvex

namespace strumvex
{
// Requests are only noted when they are made, and QueueRequestedPatchSteps later turns them into
// load commands in the same order.
TEST (MotherModuleAPI, RequestedPatchStepsBecomeOneLoadEachOnTheTimer)
{
    TestHost host;
    host.api.RequestPatchStep (1);
    host.api.RequestPatchStep (-1);
    host.api.RequestPatchStep (1);
    // Only -1 and 1 are steps; 0 and 7 are ignored, so five requests give three loads.
    host.api.RequestPatchStep (0);
    host.api.RequestPatchStep (7);
    EXPECT_TRUE (host.services.commands.empty()) << "nothing is queued by the request itself";
    host.api.QueueRequestedPatchSteps();
    std::vector<std::string> loads;
    // Picks out the load commands, so the check does not depend on other commands in the queue.
    for (const auto& c : host.services.commands)
        if (c.type == commandLoadPatch)
            loads.push_back (c.argument);
    EXPECT_EQ (loads, (std::vector<std::string> { "-1", "+1", "+1" }));
    host.services.commands.clear();
    host.api.QueueRequestedPatchSteps();
    EXPECT_TRUE (host.services.commands.empty()) << "each request is queued once";
}
} // namespace strumvex
