// The plug-in browser: the catalogue under its four section titles, and the detail columns.
#include "screens/selector/PluginBrowserView.h"

#include "screens/FrameDriver.h"
#include "screens/ScreenTestHost.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
// Only the format, the identifier and the id differ freely here; the descriptive name is made from
// the name, as "Echo described", so a test can tell the two detail rows apart.
juce::PluginDescription entry (const char* format, const char* name, const char* identifier, int uid = 0)
{
    juce::PluginDescription d;
    d.pluginFormatName = format;
    d.name = name;
    d.descriptiveName = juce::String (name) + " described";
    d.fileOrIdentifier = identifier;
    d.uniqueId = uid;
    return d;
}

// The texts column draws, row by row (one row's texts joined).
std::vector<std::string> drawn (PluginBrowserView& view, int column)
{
    // One texture serves every row, so it is cleared before each draw; otherwise a row would also
    // return the texts of the rows before it. A row that draws nothing still adds an empty string,
    // which keeps index r equal to row r.
    std::vector<std::string> rows;
    Texture* texture = view.GetAPI()->CreateTexture (1);
    for (int r = 0; r < view.GetNumItems (column); ++r)
    {
        texture->Clear();
        view.DrawItem (texture, r, column, CanvasColor {});
        std::string joined;
        for (const auto& t : test::textsOf (texture))
            joined += t;
        rows.push_back (joined);
    }
    return rows;
}

// Clicking a title is accepted and keeps the browser open, but a title is no entry and so fills no
// detail column.
TEST (PluginBrowserView, AnEmptyCatalogueShowsTheFourTitlesAndNoDetails)
{
    test::ScreenHost host;
    PluginBrowserView view (&host.api, host.engine);
    EXPECT_EQ (drawn (view, 0), (std::vector<std::string> { "TRACKERS:", "MIDI MACHINES:", "SYNTHS:", "AUDIO FX:" }));
    for (int r = 0; r < 4; ++r)
    {
        EXPECT_TRUE (view.OnItemClicked (r, 0, 0.0f));
        EXPECT_EQ (view.GetNumItems (1), 0);
    }
}

TEST (PluginBrowserView, SectionsFollowTheirListsAndADuplicateTakesItsPlace)
{
    test::ScreenHost host;
    // List 6 feeds the trackers, list 1 the synths and list 2 the audio effects. "Shared" and
    // "Shared 2" have the same identifier and id 7, so they count as one plug-in.
    host.engine.GetPluginList (6).addType (entry ("Built-in", "Strumvex 3", "Strumvex 3"));
    host.engine.GetPluginList (1).addType (entry ("SFZ", "Cello", "/i/cello.sfz"));
    host.engine.GetPluginList (1).addType (entry ("VST3", "Shared", "/p/shared.vst3", 7));
    // The same plug-in again among the audio effects, under a newer name.
    host.engine.GetPluginList (2).addType (entry ("VST3", "Shared 2", "/p/shared.vst3", 7));
    host.engine.GetPluginList (2).addType (entry ("VST3", "Echo", "/p/echo.vst3", 8));
    PluginBrowserView view (&host.api, host.engine);
    const auto shown = drawn (view, 0);
    // Four titles and four entries: the duplicate takes the synth row under its newer name and
    // gets no second row below "AUDIO FX:". Only the SFZ entry shows its format behind its name.
    ASSERT_EQ (shown.size(), 8u);
    EXPECT_EQ (shown[0], "TRACKERS:");
    EXPECT_EQ (shown[1], "Strumvex 3");
    EXPECT_EQ (shown[2], "MIDI MACHINES:");
    EXPECT_EQ (shown[3], "SYNTHS:");
    // The catalogue list adds at its front, so the later entry comes first.
    EXPECT_EQ (shown[4], "Shared 2");
    EXPECT_EQ (shown[5], "Cello (SFZ)");
    EXPECT_EQ (shown[6], "AUDIO FX:");
    EXPECT_EQ (shown[7], "Echo");
}

TEST (PluginBrowserView, DetailColumnsFollowThePickedEntryAndDetailRow)
{
    test::ScreenHost host;
    host.engine.GetPluginList (2).addType (entry ("VST3", "Echo", "/p/echo.vst3", 8));
    PluginBrowserView view (&host.api, host.engine);
    // With the other sections empty the titles fill rows 0 to 3, so "Echo" is row 4.
    view.OnItemClicked (4, 0, 0.0f);
    EXPECT_EQ (drawn (view, 1), (std::vector<std::string> { "Echo", "Echo described", "_", "ENABLED", "ASPECT 3:1", "_", "_" }));

    // Row 4 of the details is the aspect row, and picking it lists the eleven ratios in column 2.
    view.OnItemClicked (4, 1, 0.0f);
    EXPECT_EQ (drawn (view, 2), (std::vector<std::string> { "1:1", "4:3", "3:2", "5:3", "2:1", "7:3", "5:2", "8:3 (default)", "17:6",
                                                            "3:1", "19:6" }));
    view.OnItemClicked (2, 2, 0.0f); // a choice changes nothing
    EXPECT_EQ (view.GetNumItems (2), 11);
    EXPECT_EQ (view.GetSelected().name, "Echo");

    // A title empties the details; column 2 depends only on the detail row.
    view.OnItemClicked (3, 0, 0.0f);
    EXPECT_EQ (view.GetNumItems (1), 0);
    EXPECT_EQ (view.GetNumItems (2), 11);
    view.OnItemClicked (3, 1, 0.0f);
    // The "ENABLED" row gives two choices that draw empty texts, which differs from the rows below
    // that give no choices at all.
    EXPECT_EQ (drawn (view, 2), (std::vector<std::string> { "", "" }));
    for (const int row : { 0, 1, 2, 5, 6 })
    {
        view.OnItemClicked (row, 1, 0.0f);
        EXPECT_EQ (view.GetNumItems (2), 0) << row;
    }
}
} // namespace
} // namespace strumvex
