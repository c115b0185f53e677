// The patch browser over a real patches folder: the built-in rows by instrument, folders listed only
// when they hold a patch at some depth, opening on the current patch, what a click on each kind of row
// queues, the previous generation's patches under the import row, and the type-ahead search.
#include "screens/patches/PatchSelectorView.h"

#include "screens/patches/PatchScreens.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using Names = std::vector<std::string>;
using Commands = std::vector<std::pair<int, std::string>>;

// The instrument kind is set on construction, so it is in place before Open() makes the view.
// Patches and the current patch are likewise set up between the two. Column() and Row() use the
// view and need Open() first.
struct Browser
{
    explicit Browser (int code = 10) { screens.host.api.SetInstrumentKind (code); }

    PatchSelectorView* Open()
    {
        view = screens.Open (new PatchSelectorView (&screens.host.api, nullptr));
        return view;
    }

    // Names as the view keeps them, with file endings and empty separator rows. What is drawn
    // lacks the ending, so tests of the drawn text go through the frame driver instead.
    Names Column (int column) const
    {
        Names names;
        for (const auto& e : view->GetEntries (column))
            names.push_back (e.name);
        return names;
    }

    // Index of the first row with this name, or -1. The first match matters: the empty name occurs
    // twice in the left column, and user folders stand above the import row that ends it.
    int Row (int column, const std::string& name) const
    {
        const auto& entries = view->GetEntries (column);
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name)
                return (int) i;
        return -1;
    }

    test::PatchScreens screens;
    // Null until the view is opened. After a click that closes the browser the tests no longer use
    // this pointer; they look only at the queued commands and the view count.
    PatchSelectorView* view = nullptr;
};

// The instruments differ in the rows between INTRODUCTION and the first separator: code 17 has two
// there, code 100 none. The separators are neighbours because no user rows lie between them in an
// empty folder.
TEST (PatchSelectorView, AnEmptyPatchesFolderGivesTheBuiltInRowsOfTheInstrument)
{
    struct Case
    {
        int code;
        Names left;
    };
    const Case cases[] = {
        { 10, { "NEW PATCH", "INTRODUCTION", "STRUMVEX MINI", "", "", "STRUMVEX 2 IMPORT" } },
        { 17, { "NEW PATCH", "INTRODUCTION", "STRUMVEX MINI", "STRING SEPARATION", "", "", "STRUMVEX 2 IMPORT" } },
        { 20, { "NEW PATCH", "INTRODUCTION", "LOWVANE MINI", "", "", "STRUMVEX 2 IMPORT" } },
        { 30, { "NEW PATCH", "INTRODUCTION", "ARCVANE MINI", "", "", "STRUMVEX 2 IMPORT" } },
        { 100, { "NEW PATCH", "INTRODUCTION", "", "", "STRUMVEX 2 IMPORT" } },
    };
    for (const auto& c : cases)
    {
        Browser b (c.code);
        b.Open();
        EXPECT_EQ (b.Column (0), c.left) << c.code;
        EXPECT_TRUE (b.Column (1).empty()) << c.code;
    }
}

TEST (PatchSelectorView, ListsFoldersThatHoldAPatchAtAnyDepthAndShowsPatchesWithoutTheirEnding)
{
    Browser b;
    // The only patch is three folders down, so Deep must be listed although it holds no patch
    // itself.
    b.screens.WritePatch ("Deep/Inner/Innermost/Only.patch");
    b.screens.WritePatch ("Song.PATCH");
    // This folder holds a file but no patch, so it must not be listed.
    b.screens.WritePatch ("Notes/readme.txt");
    // Writing the file makes both folders, and deleting it at once leaves them behind without any
    // file.
    juce::File (ToJuceString (b.screens.WritePatch ("Empty/Sub/x.txt"))).deleteFile();
    b.Open();
    EXPECT_EQ (b.Column (0), (Names { "NEW PATCH", "INTRODUCTION", "STRUMVEX MINI", "", "Deep", "Song.PATCH", "", "STRUMVEX 2 IMPORT" }));
    // Row 4 comes after three built-in rows and a separator, and row 5 is the patch. The clicks
    // and key moves below use these numbers.
    EXPECT_TRUE (b.view->GetEntries (0)[4].isFolder);

    auto& driver = b.screens.host.driver;
    driver.Frame();
    EXPECT_NE (driver.FindText ("Song"), nullptr);
    EXPECT_EQ (driver.FindText ("Song.PATCH"), nullptr);

    // The first two arguments are row and column. The answer is true when the browser stays open,
    // as it does for a folder.
    EXPECT_TRUE (b.view->OnItemClicked (4, 0, 0.5f));
    EXPECT_EQ (b.Column (1), (Names { "Inner" }));
    // The keys move the same way: choosing the patch row on the left empties the middle.
    EXPECT_TRUE (b.view->OnSelectionChanged (5, 0));
    EXPECT_TRUE (b.Column (1).empty());
    EXPECT_TRUE (b.view->OnSelectionChanged (4, 0));
    EXPECT_EQ (b.Column (1), (Names { "Inner" }));
    // Neither opening the folder nor moving the selection onto the patch row has queued a load;
    // that takes a click on the patch.
    EXPECT_TRUE (b.screens.Commands().empty());
}

TEST (PatchSelectorView, OpensOnTheCurrentPatchAndAClickLoadsAndCloses)
{
    Browser b;
    b.screens.WritePatch ("Alpha.patch");
    b.screens.WritePatch ("Live/Opener.patch");
    b.screens.WritePatch ("Live/Set 1/Ballad.patch");
    b.screens.WritePatch ("Live/Set 2/Encore.patch");
    // The current patch is given by its full path, whereas the command queued by the click carries
    // the path relative to the patches folder.
    b.screens.host.services.patch.name = b.screens.WritePatch ("Live/Set 1/Solo.patch");
    b.Open();

    // The path Live/Set 1/Solo.patch is split over the columns: Live is the category, Set 1 the
    // subfolder, and Solo the second row of column 2, hence item 1.
    EXPECT_EQ (b.view->GetCategory(), "Live");
    EXPECT_EQ (b.view->GetSubFolder(), "Set 1");
    EXPECT_EQ (b.Column (1), (Names { "Opener.patch", "Set 1", "Set 2" }));
    EXPECT_EQ (b.Column (2), (Names { "Ballad.patch", "Solo.patch" }));
    EXPECT_EQ (b.view->GetSelectedColumn(), 2);
    EXPECT_EQ (b.view->GetSelectedItem(), 1);

    auto& driver = b.screens.host.driver;
    driver.Frame();
    EXPECT_TRUE (driver.ClickText ("Solo"));
    EXPECT_EQ (b.screens.Commands(), (Commands { { 3, "Live/Set 1/Solo.patch" } }));
    EXPECT_FALSE (b.screens.IsOpen());
}

// Command 2 asks for a new patch and 3 loads the name or relative path beside it. Folders keep the
// browser open and queue nothing, while STRING SEPARATION queues its load and still stays open.
TEST (PatchSelectorView, ClicksActOnTheKindOfRow)
{
    struct Case
    {
        const char* row;
        int column;
        bool staysOpen;
        Commands queued;
    };
    const Case cases[] = {
        { "NEW PATCH", 0, false, { { 2, "" } } },
        { "INTRODUCTION", 0, false, { { 3, "INTRODUCTION" } } },
        { "STRUMVEX MINI", 0, false, { { 3, "STRUMVEX MINI" } } },
        { "STRING SEPARATION", 0, true, { { 3, "STRING SEPARATION" } } },
        { "", 0, false, { { 3, "" } } },
        { "Top.patch", 0, false, { { 3, "Top.patch" } } },
        { "Set.patch", 1, false, { { 3, "Band/Set.patch" } } },
        { "Songs", 1, true, {} },
        // User folders named like built-in rows open as folders.
        { "DEEP AMP", 0, true, {} },
        { "STRUMVEX 2 IMPORT", 0, true, {} },
    };
    for (const auto& c : cases)
    {
        // Instrument 17 is used because its left column has the STRING SEPARATION row.
        Browser b (17);
        b.screens.WritePatch ("Top.patch");
        b.screens.WritePatch ("Band/Set.patch");
        b.screens.WritePatch ("Band/Songs/One.patch");
        b.screens.WritePatch ("DEEP AMP/Crunch.patch");
        b.screens.WritePatch ("STRUMVEX 2 IMPORT/Mine.patch");
        b.Open();
        // The middle column is empty until a folder on the left is chosen, so Band is opened
        // before its rows can be looked up. That click queues nothing, and the commands compared
        // below come from the case's own click.
        if (c.column == 1)
            b.view->OnItemClicked (b.Row (0, "Band"), 0, 0.5f);
        const int row = b.Row (c.column, c.row);
        ASSERT_GE (row, 0) << c.row;
        EXPECT_EQ (b.view->OnItemClicked (row, c.column, 0.5f), c.staysOpen) << c.row;
        EXPECT_EQ (b.screens.Commands(), c.queued) << c.row;
        if (std::string (c.row) == "DEEP AMP")
            EXPECT_EQ (b.Column (1), (Names { "Crunch.patch" }));
        // The user's own file in the middle column shows that the folder was opened and not the
        // list of old patches.
        if (std::string (c.row) == "STRUMVEX 2 IMPORT")
            EXPECT_EQ (b.Column (1), (Names { "Mine.patch" }));
        if (std::string (c.row) == "Songs")
            EXPECT_EQ (b.Column (2), (Names { "One.patch" }));
    }
}

// Old patches end in ".opatch" and are listed flat: Lead lies in the folder Older, yet there is no
// row for that folder. The queued load names the file by its full path.
TEST (PatchSelectorView, TheImportRowListsOldPatchesBelowThePatchesFolder)
{
    Browser b;
    const juce::File old (ToJuceString (GetAppDataPath ("Patches")));
    old.getChildFile ("Older/Lead.opatch").create();
    old.getChildFile ("Clean.opatch").create();
    // Has the name of a patch in it but ends in ".txt", so it must be missing from the list.
    old.getChildFile ("Clean.patch.txt").create();
    b.Open();
    EXPECT_TRUE (b.view->OnItemClicked (b.Row (0, "STRUMVEX 2 IMPORT"), 0, 0.5f));
    EXPECT_EQ (b.Column (1), (Names { "Clean.opatch", "Lead.opatch" }));
    EXPECT_FALSE (b.view->OnItemClicked (b.Row (1, "Lead.opatch"), 1, 0.5f));
    EXPECT_EQ (b.screens.Commands(), (Commands { { 3, old.getChildFile ("Older/Lead.opatch").getFullPathName().toStdString() } }));
}

// The search begins with the start row itself and wraps round at the end. "SO" from row 5 stays on
// Sonata, while from row 6 it runs past the end and comes round to solo at 4. With no match it
// answers -1.
TEST (PatchSelectorView, TypedTextFindsTheNextRowStartingWithItInAnyCase)
{
    Browser b;
    b.screens.WritePatch ("solo.patch");
    b.screens.WritePatch ("Sonata.patch");
    b.screens.WritePatch ("Strings.patch");
    b.Open();
    // Left: NEW PATCH, INTRODUCTION, STRUMVEX MINI, "", solo, Sonata, Strings, "", STRUMVEX 2 IMPORT.
    struct Case
    {
        int start;
        const char* typed;
        int found;
    };
    // clang-format off
    const Case cases[] = { { 0, "SO", 4 }, { 5, "SO", 5 }, { 6, "SO", 4 }, { 0, "ST", 2 }, { 3, "STR", 6 },
                           { 0, "Q", -1 }, { 3, "", 4 }, { 0, "SOLOIST", -1 } };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ (b.view->FindItemByText (0, c.start, c.typed), c.found) << c.start << " " << c.typed;
    EXPECT_EQ (b.view->FindItemByText (1, 0, "S"), -1);

    // Typed through the window: S, O from the top.
    auto& driver = b.screens.host.driver;
    driver.Frame();
    // "S" alone would match STRUMVEX MINI at row 2 first. Only when both keys are joined to "SO"
    // does the selection reach solo at row 4.
    driver.Key (juce::KeyPress ('S'));
    driver.Key (juce::KeyPress ('O'));
    driver.Frame();
    EXPECT_EQ (b.view->GetSelectedColumn(), 0);
    EXPECT_EQ (b.view->GetSelectedItem(), 4);
}
// Opened over the screens' render loop, a chosen patch or a new one replaces the running patch only
// after the save question.
TEST (PatchSelectorView, OverTheRenderLoopAChoiceAsksBeforeReplacingThePatch)
{
    struct Case
    {
        const char* clicked;
        const char* question;
        const char* proceed;
        Commands queued;
    };
    const Case cases[] = {
        { "Solo", "Save patch before loading?", "Load", { { 3, "Live/Solo.patch" } } },
        { "NEW PATCH", "Save patch before clearing?", "Clear", { { 2, "" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.clicked);
        Browser b;
        b.screens.WritePatch ("Live/Solo.patch");
        // With a patch of Live as the current one the browser opens on that folder, so Solo is
        // already drawn and can be clicked.
        b.screens.host.services.patch.name = b.screens.WritePatch ("Live/Opener.patch");
        auto& main = b.screens.host.main;
        // Opened directly, since Browser::Open() passes no render loop. The loop as third argument
        // is what brings the question; without it a click queues its command at once.
        b.view = b.screens.Open (new PatchSelectorView (&b.screens.host.api, nullptr, &main));
        auto& driver = b.screens.host.driver;
        driver.Frame();
        ASSERT_TRUE (driver.ClickText (c.clicked));
        driver.Frame();
        EXPECT_TRUE (b.screens.Commands().empty()) << "nothing replaced before the answer";
        driver.Frame();
        ASSERT_NE (driver.FindText (c.question), nullptr);
        EXPECT_TRUE (driver.ClickText (c.proceed));
        driver.Frame();
        EXPECT_EQ (b.screens.Commands(), c.queued);
        // No view is left, so the answer has closed the browser along with the question.
        EXPECT_FALSE (b.screens.IsOpen());
    }
}

} // namespace
} // namespace strumvex
