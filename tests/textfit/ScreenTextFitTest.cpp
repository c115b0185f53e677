// The screens a new user meets, framed whole and rasteriser-checked: the terms with their tracker
// choice, the rack and its graph view, the preferences menu and every screen it opens, and the log
// console full of wide letters. No text leaves its box or its glyph cell, and none lies on another.
#include "screens/settings/ConsoleView.h"
#include "screens/settings/SettingsFakes.h"

#include "screens/ScreenTestHost.h"
#include "textfit/TextFit.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
std::string checkFrame (test::ScreenHost& host, const std::string& where)
{
    test::TextFit fit;
    std::vector<Sprite> sprites;
    for (const auto& r : host.driver.Frame())
        sprites.push_back (r.sprite);
    fit.CheckFrame (sprites, where);
    return fit.Report();
}

struct SettingsScreens
{
    SettingsScreens()
    {
        host.window.settings = &settings;
        host.AcceptTerms();
        host.driver.Frames (2);
    }
    test::ScreenHost host;
    test::FakeSettingsHost settings { host.services, host.engine };
};
} // namespace

TEST (ScreenTextFit, TheTermsAndTheirTrackerChoice)
{
    test::ScreenHost host;
    host.driver.Frames (3);
    std::string faults = checkFrame (host, "tracker choice");
    // The first tile chooses a tracker and brings the terms.
    const auto& records = host.driver.Records();
    for (const auto& r : records)
        if (r.sprite.texture != nullptr && r.sprite.ww == r.sprite.hh && r.sprite.ww < 200.0f && r.sprite.ww > 20.0f)
        {
            host.driver.ClickAt ((int) (r.sprite.x + r.sprite.ww / 2), (int) (r.sprite.y + r.sprite.hh / 2));
            break;
        }
    host.driver.Frames (2);
    faults += checkFrame (host, "terms");
    EXPECT_EQ (faults, "");
}

TEST (ScreenTextFit, TheLogConsoleWithWideLetters)
{
    SettingsScreens s;
    s.host.main.OpenView (new ConsoleView (&s.host.api, 40));
    s.host.driver.Frames (2);
    for (int i = 0; i < 45; ++i)
        s.host.api.Log ("MWMW DOWNLOAD Mixer WARNING gjpqy " + std::to_string (i), true);
    s.host.driver.Frame();
    EXPECT_EQ (checkFrame (s.host, "console"), "");
}

TEST (ScreenTextFit, ThePreferencesAndTheScreensTheyOpen)
{
    std::string faults;
    for (const char* button : { "", "SELECT TRACKER", "AUDIO DEVICES", "PLUGINS", "GRAPHICS & UI" })
    {
        SettingsScreens s;
        s.host.main.OpenViewOfKind (1, 0);
        s.host.driver.Frames (2);
        if (*button != 0)
        {
            ASSERT_TRUE (s.host.driver.ClickText (button)) << button;
            s.host.driver.Frames (2);
        }
        faults += checkFrame (s.host, *button != 0 ? button : "preferences");
    }
    EXPECT_EQ (faults, "");
}

TEST (ScreenTextFit, TheRack)
{
    test::ScreenHost host;
    host.AcceptTerms();
    host.ShowStartPatch (3);
    host.window.idleQueue = true; // the rack as the root view
    host.driver.Frames (3);
    ASSERT_NE (host.main.GetView (0), nullptr);
    EXPECT_EQ (checkFrame (host, "rack"), "");
}

// The patch as a diagram (Tab): every box names its module, long names included, at every rows choice.
TEST (ScreenTextFit, TheGraphView)
{
    std::string faults;
    for (const int rows : { 1, 3, 5 })
    {
        test::ScreenHost host;
        host.AcceptTerms();
        host.ShowStartPatch (rows);
        host.player->GetPluginSlot (31)->loadedName = "MIDI Troubleshooter";
        host.window.idleQueue = true;
        host.main.showGraph = true;
        host.driver.Frames (3);
        ASSERT_NE (host.main.GetView (0), nullptr) << rows;
        faults += checkFrame (host, "graph view, rows " + std::to_string (rows));
    }
    EXPECT_EQ (faults, "");
}
} // namespace strumvex
