// The preferences menu and what it opens, the tracker choice, and the log console.
#include "screens/settings/PreferencesView.h"

#include "screens/TrackerChoice.h"
#include "screens/ScreenTestHost.h"
#include "screens/settings/AudioDevicesView.h"
#include "screens/settings/ConsoleView.h"
#include "screens/settings/DirectoriesView.h"
#include "screens/settings/GraphicsSettingsView.h"
#include "screens/settings/ProductSelectorView.h"
#include "screens/settings/SettingsFakes.h"
#include "settings/AppDataFolder.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
// A running host with the fake settings attached and the terms accepted, ready to open screens and
// click in them.
struct MenuFixture
{
    explicit MenuFixture (int wrapperType = 6) : host (wrapperType)
    {
        // Has to be set before a settings screen is opened: without a settings host, CreateView
        // returns null for kinds 1 and 4, as a test below shows.
        host.window.settings = &settings;
        host.AcceptTerms();
        host.driver.Frames (2);
    }
    // The view opened last, or null on an empty stack. A dynamic_cast of null is null, so checks
    // that a screen has closed also hold when no view is left.
    View* Top() { return host.main.GetViewCount() > 0 ? host.main.GetView ((int) host.main.GetViewCount() - 1) : nullptr; }
    // Runs two frames after opening, so the view has been drawn by the time a test looks for its
    // texts.
    void OpenKind (int kind)
    {
        host.main.OpenViewOfKind (kind, 0);
        host.driver.Frames (2);
    }
    void ClickCentreOf (const Sprite& s) { host.driver.ClickAt ((int) (s.x + s.ww / 2), (int) (s.y + s.hh / 2)); }

    test::ScreenHost host;
    // Declared after host on purpose: it is built from the host's services and engine, and its
    // destructor still unmounts the dedicated input on that engine, so it must be destroyed first.
    test::FakeSettingsHost settings { host.services, host.engine };
};

// The menu's click points are computed from this size, so it must match the one the host lays its
// screens out in.
const Sprite window (1000, 700);

TEST (PreferencesView, EveryButtonOpensItsScreen)
{
    const struct
    {
        const char* button;
        std::function<bool (View*)> opened;
    } cases[] = {
        { "SELECT TRACKER", [] (View* v) { return dynamic_cast<ProductSelectorView*> (v) != nullptr; } },
        { "AUDIO DEVICES", [] (View* v) { return dynamic_cast<AudioDevicesView*> (v) != nullptr; } },
        { "PLUGINS", [] (View* v) { return dynamic_cast<DirectoriesView*> (v) != nullptr; } },
        { "GRAPHICS & UI", [] (View* v) { return dynamic_cast<GraphicsSettingsView*> (v) != nullptr; } },
        { "LOG / TROUBLESHOOT", [] (View* v) { return dynamic_cast<ConsoleView*> (v) != nullptr; } },
    };
    for (const auto& c : cases)
    {
        // A fresh host for each button, because the screen opened by the last one would cover the
        // menu.
        MenuFixture f;
        f.OpenKind (1);
        ASSERT_NE (dynamic_cast<PreferencesView*> (f.Top()), nullptr);
        ASSERT_TRUE (f.host.driver.ClickText (c.button)) << c.button;
        EXPECT_TRUE (c.opened (f.Top())) << c.button;
    }
}

TEST (PreferencesView, DataFolderShowsThePatchesAndKeepsTheMenu)
{
    MenuFixture f;
    f.OpenKind (1);
    ASSERT_TRUE (f.host.driver.ClickText ("DATA FOLDER"));
    f.host.driver.Frame();
    // The fake only notes the folder instead of opening a file browser; exactly one entry also
    // means that one click asked once.
    ASSERT_EQ (f.settings.shownFolders.size(), 1u);
    EXPECT_EQ (f.settings.shownFolders[0], GetAppDataFolderFile ({}).getChildFile ("Patches"));
    EXPECT_NE (dynamic_cast<PreferencesView*> (f.Top()), nullptr);
}

TEST (PreferencesView, AClickOutsideTheMenuClosesItAndOneBetweenButtonsDoesNot)
{
    MenuFixture f;
    f.OpenKind (1);
    // The menu has six rows, the five screens above and DATA FOLDER, so the border between the
    // first two lies at a sixth of its height.
    const Sprite menu = PreferencesView::MenuBox (window);
    // The gap between the first two buttons (each is its row scaled by 0.98).
    f.host.driver.ClickAt ((int) (menu.x + menu.ww / 2), (int) (menu.y + menu.hh / 6.0f));
    f.host.driver.Frame();
    EXPECT_NE (dynamic_cast<PreferencesView*> (f.Top()), nullptr);
    EXPECT_TRUE (f.settings.shownFolders.empty());
    f.host.driver.ClickAt ((int) (menu.x - 20), (int) (menu.y + menu.hh / 2));
    f.host.driver.Frame();
    EXPECT_EQ (dynamic_cast<PreferencesView*> (f.Top()), nullptr);
}

TEST (PreferencesView, TheKeyPOpensTheMenuOverThePatch)
{
    MenuFixture f;
    // Counted before the keys, so the check below can tell one new view from two.
    const size_t views = f.host.main.GetViewCount();
    // Twice in one frame: the rack takes the first only.
    f.host.driver.Key (juce::KeyPress ('p', 0, 'p'));
    f.host.driver.Key (juce::KeyPress ('p', 0, 'p'));
    // The rack opens the menu after the frame that took the key; it draws in the one after.
    f.host.driver.Frames (3);
    EXPECT_NE (dynamic_cast<PreferencesView*> (f.Top()), nullptr);
    EXPECT_EQ (f.host.main.GetViewCount(), views + 1) << "one menu";
    EXPECT_NE (f.host.driver.FindText ("GRAPHICS & UI"), nullptr);
}

TEST (PreferencesView, KindsNeedTheSettingsHost)
{
    MenuFixture f;
    // CreateView only builds the view and leaves the stack alone; the caller owns the result.
    std::unique_ptr<View> menu (f.host.main.CreateView (1, 0));
    EXPECT_NE (dynamic_cast<PreferencesView*> (menu.get()), nullptr);
    // The audio dialog comes in the mode of the mounted dedicated input.
    f.settings.UseDevices ({ test::fakeDevice ("Box") });
    // Works only after UseDevices, which gives the engine the fake device types among which "Box"
    // is found.
    ASSERT_TRUE (f.host.engine.MountDedicatedInputDevice ("Box", 1));
    std::unique_ptr<View> devices (f.host.main.CreateView (4, 0));
    ASSERT_NE (dynamic_cast<AudioDevicesView*> (devices.get()), nullptr);
    EXPECT_TRUE (static_cast<AudioDevicesView*> (devices.get())->IsDedicated());

    f.host.window.settings = nullptr;
    // Wrapped in a unique_ptr so that a view returned by mistake is freed when the check fails.
    EXPECT_EQ (std::unique_ptr<View> (f.host.main.CreateView (1, 0)), nullptr);
    EXPECT_EQ (std::unique_ptr<View> (f.host.main.CreateView (4, 0)), nullptr);
}

TEST (ProductSelectorView, TilesLoadTheirTrackerAndClose)
{
    for (const bool networking : { false, true })
    {
        MenuFixture f;
        // Set before the selector is opened, since the preference decides whether it shows four
        // tiles or five.
        if (networking)
            f.host.services.preferences["networking"] = "enabled";
        f.host.main.OpenView (new ProductSelectorView (&f.host.api, &f.host.main));
        f.host.driver.Frames (2);
        std::vector<const test::DrawnRecord*> tiles;
        // Going row by row keeps the tiles in the order of the choices. Other records may share a
        // row's colour, so only textured, square ones under 300 pixels wide count as tiles.
        for (int row = 0; row < TrackerChoice::count; ++row)
            for (const auto* r : f.host.driver.FindColour (TrackerChoice::Rows()[(size_t) row].colour))
                if (r->sprite.texture != nullptr && r->sprite.ww < 300.0f && r->sprite.ww == r->sprite.hh)
                    tiles.push_back (r);
        ASSERT_EQ (tiles.size(), networking ? 5u : 4u);

        // Copied before the click, because the pointers refer to records of a frame already drawn
        // and the click leads to new ones.
        const Sprite last = tiles.back()->sprite;
        f.ClickCentreOf (last);
        ASSERT_EQ (f.host.services.commands.size(), 1u);
        EXPECT_EQ (f.host.services.commands[0].type, commandLoadPluginOrResource);
        EXPECT_EQ (f.host.services.commands[0].argument, networking ? "Strumvex Network" : "Arcvane 3");
        // The command is addressed to the first child of the patch graph.
        EXPECT_EQ (f.host.services.commands[0].node, &f.host.player->GetPatchGraph()->children[0]);
        EXPECT_EQ (dynamic_cast<ProductSelectorView*> (f.Top()), nullptr);
    }
}

TEST (ConsoleView, ShowsTheNewestLinesAndKeepsOnlyThose)
{
    MenuFixture f;
    auto* console = new ConsoleView (&f.host.api, 40);
    f.host.main.OpenView (console);
    f.host.driver.Frames (2);
    std::string expected;
    for (int i = 1; i <= 50; ++i)
    {
        f.host.api.Log ("line " + std::to_string (i), true);
        if (i > 10)
            expected += "line " + std::to_string (i) + "\n";
    }
    f.host.driver.Frame();
    EXPECT_EQ (console->GetText(), expected);

    // One glyph per character (blanks too), drawn from the newest line in the bottom row up to the
    // oldest kept one in the top row.
    std::vector<const test::DrawnRecord*> glyphs;
    for (const auto& r : f.host.driver.Records())
        if (r.texts.size() == 1 && r.texts[0].size() == 1 && r.sprite.ww < 20.0f)
            glyphs.push_back (&r);
    size_t characters = 0;
    for (int i = 11; i <= 50; ++i)
        characters += ("line " + std::to_string (i)).size();
    EXPECT_EQ (glyphs.size(), characters);
    ASSERT_FALSE (glyphs.empty());
    EXPECT_EQ (glyphs.front()->texts[0], "l");
    EXPECT_NEAR (glyphs.front()->sprite.y, 700.0f * 39.0f / 40.0f, 1.0f);
    EXPECT_EQ (glyphs.back()->texts[0], "1");
    EXPECT_NEAR (glyphs.back()->sprite.y, 0.0f, 1.0f);

    f.host.driver.ClickAt (10, 10);
    EXPECT_EQ (dynamic_cast<ConsoleView*> (f.Top()), nullptr);
}

TEST (ConsoleView, ALineLongerThanTheBufferDoesNotStopTheConsole)
{
    MenuFixture f;
    // Not on the main component's stack, so the loop below frames it by hand.
    ConsoleView console (&f.host.api, 40);
    f.host.api.Log (std::string (12000, 'x'), true);
    f.host.api.Log ("after", true);
    for (int i = 0; i < 10; ++i)
        console.Frame (window, window, MouseState(), KeyState());
    const std::string text = console.GetText();
    EXPECT_LT (text.size(), 10000u);
    // The last six characters are "after" and its line break: the line logged after the oversized
    // one still arrived.
    EXPECT_EQ (text.substr (text.size() - 6), "after\n");
}

TEST (ConsoleView, VerboseLoggingWhileOpenThenOff)
{
    MenuFixture f;
    // The console turns verbose logging on while it exists and leaves it off when destroyed, even
    // if it was on before. The inner block ends its life ahead of the second check.
    for (const bool before : { false, true })
    {
        f.host.api.SetVerbose (before);
        {
            ConsoleView console (&f.host.api, 40);
            EXPECT_TRUE (f.host.api.IsVerbose()) << before;
        }
        EXPECT_FALSE (f.host.api.IsVerbose()) << "verbose before: " << before;
    }
}
} // namespace
} // namespace strumvex
