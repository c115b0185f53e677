// The graphics settings screen: the exact "style.txt" its choices give, the empty file of "Restore
// defaults", the restart notice, the font families it offers and the choices it starts from.
#include "screens/settings/GraphicsSettingsView.h"

#include "screens/ScreenTestHost.h"
#include "screens/settings/SettingsFakes.h"
#include "screens/settings/SettingsNotice.h"
#include "settings/AppDataFolder.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
// Checks how GraphicsSettingsView turns the current style and the user's wheel choices into the
// style text, and what its two buttons leave on disk. A view takes its starting choices from the
// api's Style when it is constructed, so tests change the style first and build the view
// afterwards. Tests of the text ask StyleText directly; tests of the buttons open the view on the
// stack, click, and run a frame before they read the file and look for the notice.
juce::File styleFile()
{
    return GetAppDataFolderFile ("Preferences").getChildFile ("style.txt");
}

// A fixed list keeps the results independent of the machine's fonts. Views receive its address, so
// it has to outlive them. Two names are filtered out, which leaves DejaVu Sans, NotoSans and
// Liberation Serif as wheel items 1 to 3, after the placeholder at 0.
const juce::StringArray installedFonts { "DejaVu Sans", "Noto Sans", "NotoSans", "Sanalike", "Liberation Serif" };

struct GraphicsFixture
{
    GraphicsFixture()
    {
        host.AcceptTerms();
        host.driver.Frames (2);
    }
    GraphicsSettingsView* Open()
    {
        auto* view = new GraphicsSettingsView (&host.api, &host.main, &installedFonts);
        host.main.OpenView (view);
        // Opened at the end of the first frame, drawn in the second.
        host.driver.Frames (2);
        return view;
    }
    // Searches the stack anew at each call, so null means that no notice is open at that moment.
    const SettingsNoticeView* Notice()
    {
        for (int i = 0; i < (int) host.main.GetViewCount(); ++i)
            if (auto* notice = dynamic_cast<SettingsNoticeView*> (host.main.GetView (i)))
                return notice;
        return nullptr;
    }
    test::ScreenHost host;
};

TEST (GraphicsSettingsView, LargeTextWritesTheExactFileAndShowsTheRestartNotice)
{
    GraphicsFixture f;
    GraphicsSettingsView* view = f.Open();
    // Item 2 is written as 1.7. Depth and brightness get their lines even though untouched, while
    // fonts, arrow keys and tooltips at their defaults get none.
    view->GetSelector (GraphicsSettingsView::lineHeight).DoAction (2);
    ASSERT_TRUE (f.host.driver.ClickText ("Apply selected"));
    f.host.driver.Frame();

    std::string expected = "style : Style\n{\n   depth : default\n   brightness : 0.200000\n   lineheight : 1.700000\n}\n";
    expected.push_back ('\0');
    EXPECT_EQ (test::fileBytes (styleFile()), expected);
    ASSERT_NE (f.Notice(), nullptr);
    EXPECT_EQ (f.Notice()->GetText(), "The settings will be changed after restarting the application.");
    // The settings view itself must be gone once the notice shows.
    for (int i = 0; i < (int) f.host.main.GetViewCount(); ++i)
        EXPECT_EQ (dynamic_cast<GraphicsSettingsView*> (f.host.main.GetView (i)), nullptr);
}

TEST (GraphicsSettingsView, EveryChoiceHasItsLine)
{
    GraphicsFixture f;
    Canvas2::Style& style = f.host.api.GetStyle();
    style.flat = true;
    // The file gets the value of the wheel's item, not the live one: 0.8 lies below 1.0, selects
    // item 0 and is written as 0.7.
    style.lineHeight = 0.8f;
    style.arrowKeys = "navigation";
    style.tooltips = false;
    style.moduleFont = "Liberation Serif";
    style.defaultFont = "Sanalike"; // not offered: the wheel shows its first entry, the file keeps no line
    // Brightness is likewise written as one of the wheel's steps: 0.3 becomes 0.35 and 0.22
    // becomes 0.20.
    const struct
    {
        float background;
        const char* brightness;
    } cases[] = { { 0.3f, "0.350000" }, { 0.25f, "0.250000" }, { 0.22f, "0.200000" } };
    for (const auto& c : cases)
    {
        style.backgroundColor = c.background;
        GraphicsSettingsView view (&f.host.api, &f.host.main, &installedFonts);
        EXPECT_EQ (view.GetSelector (GraphicsSettingsView::defaultFont).SelectedIndex(), 0);
        EXPECT_EQ (view.GetSelector (GraphicsSettingsView::moduleFont).SelectedIndex(), 3);
        EXPECT_EQ (view.ChosenFont (GraphicsSettingsView::defaultFont), "[Default Font]");
        EXPECT_EQ (view.StyleText(), std::string ("style : Style\n{\n   depth : flat\n   brightness : ") + c.brightness
                                         + "\n   lineheight : 0.700000\n   font module : \"Liberation Serif\"\n"
                                           "   keys arrows : navigation\n   tooltips : disabled\n}\n");
    }

    // The other way round: the user picks the default font, the first module entry, patch keys and tooltips.
    style = Canvas2::Style();
    // Starting from a named module font shows that choosing entry 0 afterwards removes its line.
    style.moduleFont = "DejaVu Sans";
    GraphicsSettingsView view (&f.host.api, &f.host.main, &installedFonts);
    view.GetSelector (GraphicsSettingsView::defaultFont).DoAction (1);
    view.GetSelector (GraphicsSettingsView::moduleFont).DoAction (0);
    view.GetSelector (GraphicsSettingsView::arrowKeys).DoAction (0);
    view.GetSelector (GraphicsSettingsView::tooltips).DoAction (1);
    EXPECT_EQ (view.StyleText(), "style : Style\n{\n   depth : default\n   brightness : 0.200000\n   lineheight : 1.200000\n"
                                 "   font default : \"DejaVu Sans\"\n}\n");
}

TEST (GraphicsSettingsView, RestoreDefaultsLeavesAnEmptyFile)
{
    GraphicsFixture f;
    // The file starts with content, so the size of 0 below proves that it was overwritten. Not
    // even the zero byte that Apply writes is left.
    ASSERT_TRUE (styleFile().replaceWithText ("style : Style\n{\n   lineheight : 2.0\n}\n"));
    f.Open();
    ASSERT_TRUE (f.host.driver.ClickText ("Restore defaults"));
    f.host.driver.Frame();
    EXPECT_TRUE (styleFile().existsAsFile());
    EXPECT_EQ (styleFile().getSize(), 0);
    ASSERT_NE (f.Notice(), nullptr);
    // The notice goes with a click.
    f.host.driver.ClickAt (500, 350);
    f.host.driver.Frame();
    EXPECT_EQ (f.Notice(), nullptr);
}

TEST (GraphicsSettingsView, FontFamiliesOffered)
{
    // Near twins pin down the match: "Noto Sans" is refused but "NotoSans" offered, "Tamil Sangam"
    // refused but "TamilFont" offered. A name with a quote is refused, as font names are written
    // between quotes.
    const struct
    {
        const char* name;
        bool offered;
    } cases[] = {
        { "Noto Sans", false },
        { "NotoSans", true },
        { "Sanalike", false },
        { "Hebrew Sans", false },
        { "Webdings", false },
        { "Tamil Sangam", false },
        { "TamilFont", true },
        { "naskh", true },
        { "Naskh Arabic", false },
        { "Bad\"Font", false },
        { "DejaVu Sans", true },
    };
    // Each list holds a single name, so a result of size 1 means offered and an empty one refused.
    for (const auto& c : cases)
        EXPECT_EQ (GraphicsSettingsView::OfferedFonts (juce::StringArray (c.name)).size() == 1, c.offered) << c.name;
    // The offered fonts keep the order of the installed list.
    EXPECT_EQ (GraphicsSettingsView::OfferedFonts (installedFonts), (std::vector<std::string> { "DejaVu Sans", "NotoSans", "Liberation Serif" }));
}

TEST (GraphicsSettingsView, WheelsStartFromTheStyle)
{
    GraphicsFixture f;
    Canvas2::Style& style = f.host.api.GetStyle();
    // The middle item covers 1.0 to 1.5 with both ends included: 0.99 still gives item 0, and 1.51
    // already gives item 2.
    const struct
    {
        float height;
        int item;
    } cases[] = { { 0.7f, 0 }, { 0.99f, 0 }, { 1.0f, 1 }, { 1.5f, 1 }, { 1.51f, 2 }, { 2.0f, 2 } };
    for (const auto& c : cases)
    {
        style.lineHeight = c.height;
        GraphicsSettingsView view (&f.host.api, &f.host.main, &installedFonts);
        EXPECT_EQ (view.GetSelector (GraphicsSettingsView::lineHeight).SelectedIndex(), c.item) << c.height;
    }
    // Clears the last height from the loop, so the checks below start from the default style.
    style = Canvas2::Style();
    style.arrowKeys = "";
    GraphicsSettingsView view (&f.host.api, &f.host.main, &installedFonts);
    EXPECT_EQ (view.GetSelector (GraphicsSettingsView::arrowKeys).SelectedIndex(), 0);
    EXPECT_EQ (view.GetSelector (GraphicsSettingsView::tooltips).SelectedIndex(), 1);
    EXPECT_EQ (view.ChosenFont (GraphicsSettingsView::moduleFont), "[Module]");
}
} // namespace
} // namespace strumvex
