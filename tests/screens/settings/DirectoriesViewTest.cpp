// The plug-ins and folders screen: the exact "directories.txt" APPLY writes once the discovery run
// has ended, the plug-in count, CLEAR, the feature switches, the folder rows and the layouts of the
// standalone program and the plug-ins.
#include "screens/settings/DirectoriesView.h"

#include "modules/framework/hosting/ScanResults.h"
#include "screens/ScreenTestHost.h"
#include "screens/settings/SettingsFakes.h"
#include "settings/AppDataFolder.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
// Runs DirectoriesView against a simulated screen host and a fake settings host, then checks
// stored preferences, recorded requests, drawn text and bytes on disk. Some tests construct the
// view directly and only query it; others open it on the view stack, where clicks and frames reach
// it. Control passes through the fake settings host: a click leaves a request there, the test sets
// a flag or counter as if the work had moved on, and the view reacts in the next frame. The terms
// have to be accepted and frames run before a view is opened, which the fixture's constructor
// does.
juce::File directoriesFile()
{
    return GetAppDataFolderFile ("Preferences").getChildFile ("directories.txt");
}

struct DirectoriesFixture
{
    // The default 6 gives the standalone layout and 2 the plug-in layout;
    // StandaloneAndPluginLayouts compares the two.
    explicit DirectoriesFixture (int wrapperType = 6) : host (wrapperType)
    {
        host.AcceptTerms();
        host.driver.Frames (2);
    }
    // The view goes to the stack and the tests never delete it. Once it may have closed, the
    // pointer serves only for the comparison in IsOpen.
    DirectoriesView* Open()
    {
        auto* view = new DirectoriesView (&host.api, &host.main, &settings);
        host.main.OpenView (view);
        // Opened at the end of the first frame, drawn in the second.
        host.driver.Frames (2);
        return view;
    }
    bool IsOpen (const View* view) { return test::isOnStack (host.main, view); }
    // Where the record that writes the text stands, as a fraction of the screen's box.
    float RowOf (const std::string& text)
    {
        const test::DrawnRecord* r = host.driver.FindText (text);
        // The negative value means the text is not drawn, so callers check absence with a value
        // below 0 and presence with one above 0.
        if (r == nullptr)
            return -1.0f;
        // Size and aspect have to match those the screen is drawn with, otherwise every row
        // expected below shifts.
        const Sprite box = Sprite (1000, 700).FitAspect (1.3f);
        return (r->sprite.y - box.y) / box.hh;
    }
    test::ScreenHost host;
    // Members are built in the order they are declared and this initializer reads host, so host
    // has to stay above it.
    test::FakeSettingsHost settings { host.services, host.engine };
};

// The click on APPLY only asks for a discovery run. Writing the file and closing the view both
// wait until the count of ended runs rises.
TEST (DirectoriesView, ApplyWritesTheFoldersOnceTheDiscoveryRunHasEnded)
{
    DirectoriesFixture f;
    f.settings.SetPreference ("samplebanks", "/x/sb");
    f.settings.SetPreference ("cabinets", "/x/cab");
    DirectoriesView* view = f.Open();
    ASSERT_TRUE (f.host.driver.ClickText ("APPLY"));
    EXPECT_EQ (f.settings.discoveryRequests, 1);
    // Frames alone must not trigger the write: after three of them the view is still open and no
    // file exists.
    f.host.driver.Frames (3);
    EXPECT_TRUE (f.IsOpen (view));
    EXPECT_FALSE (directoriesFile().exists());

    f.settings.discoveryRunsEnded = 1;
    f.host.driver.Frame();
    EXPECT_FALSE (f.IsOpen (view));
    std::string expected = "directories : Directories\n{\n   samplebanks : \"/x/sb\"\n   cabinets : \"/x/cab\"\n}\n";
    // The saved file ends with a zero byte. It is appended separately because a zero inside the
    // literal would end the string built from it.
    expected.push_back ('\0');
    EXPECT_EQ (test::fileBytes (directoriesFile()), expected);
}

TEST (DirectoriesView, EveryFolderKeyInOrderAndNoneWithAQuote)
{
    DirectoriesFixture f;
    DirectoriesView view (&f.host.api, &f.host.main, &f.settings);
    // A key without a preference gets no line, so with nothing set only the empty block remains.
    EXPECT_EQ (view.DirectoriesText(), "directories : Directories\n{\n}\n");
    for (const char* key : DirectoriesView::directoryKeys)
        f.settings.SetPreference (key, std::string ("/d/") + key);
    // Values are written between quotes, so one that holds a quote loses its whole line while the
    // other six folders keep theirs.
    f.settings.SetPreference ("reverbs", "/d/say \"hi\"");
    EXPECT_EQ (view.DirectoriesText(), "directories : Directories\n{\n   vsts : \"/d/vsts\"\n   samplebanks : \"/d/samplebanks\"\n"
                                       "   neuralampmodels : \"/d/neuralampmodels\"\n   cabinets : \"/d/cabinets\"\n"
                                       "   backingtracks : \"/d/backingtracks\"\n   tunings : \"/d/tunings\"\n}\n");
}

TEST (DirectoriesView, PluginCountAndClear)
{
    DirectoriesFixture f;
    const juce::File plugins = GetPluginsFolder();
    {
        DirectoriesView view (&f.host.api, &f.host.main, &f.settings);
        EXPECT_EQ (view.GetPluginCountText(), "Found 0 VSTs");
    }
    // Of these four names only a.txt and b.txt count: screening.txt is passed over by name and
    // c.xml by its extension.
    for (const char* name : { "screening.txt", "a.txt", "b.txt", "c.xml" })
        ASSERT_TRUE (plugins.getChildFile (name).replaceWithText ("x"));
    // A folder named like a text file is not counted, nor is the file inside it, so the total
    // stays at 2.
    ASSERT_TRUE (plugins.getChildFile ("inner.txt").createDirectory());
    ASSERT_TRUE (plugins.getChildFile ("inner.txt/d.txt").replaceWithText ("x"));

    f.settings.SetPreference ("vsts", "/x/vst");
    DirectoriesView* view = f.Open();
    EXPECT_EQ (view->GetPluginCountText(), "Found 2 VSTs");
    EXPECT_NE (f.host.driver.FindText ("Found 2 VSTs"), nullptr);

    ASSERT_TRUE (f.host.driver.ClickText ("CLEAR"));
    // The text changes at once, before any clean-up has run; the fake host only records the
    // request.
    EXPECT_EQ (view->GetPluginCountText(), "Found no plugins");
    EXPECT_EQ (f.settings.GetPreference ("vsts"), "");
    EXPECT_EQ (f.settings.scans, std::vector<std::string> { "clean " });

    // The count is read again when the command queue falls idle.
    f.settings.idle = false;
    f.host.driver.Frame();
    EXPECT_EQ (view->GetPluginCountText(), "Found no plugins");
    // The re-read needs the change from busy to idle, hence the busy frame before it. The fake
    // deleted nothing, so a.txt and b.txt are still found and the count returns to 2.
    f.settings.idle = true;
    f.host.driver.Frame();
    EXPECT_EQ (view->GetPluginCountText(), "Found 2 VSTs");

    ASSERT_TRUE (f.host.driver.ClickText ("SCAN DEFAULT LOCATIONS"));
    ASSERT_TRUE (f.host.driver.ClickText ("SCAN CUSTOM FOLDER"));
    // Each entry is a command, a space and its argument. The default scan has an empty argument,
    // the custom one passes the preference key "vsts" rather than a path.
    EXPECT_EQ (f.settings.scans, (std::vector<std::string> { "clean ", "scan ", "scan vsts" }));
}

TEST (DirectoriesView, FeatureSwitchesKeepTheirPreferences)
{
    DirectoriesFixture f;
    DirectoriesView view (&f.host.api, &f.host.main, &f.settings);
    // A switch in its default position stores an empty string. Networking and experimental are off
    // by default and store "enabled" when turned on; the other two are on by default and store
    // "disabled" when turned off.
    const struct
    {
        DirectoriesView::FeatureId id;
        const char* key;
        int item;
        const char* stored;
    } cases[] = {
        { DirectoriesView::networking, "networking", 1, "enabled" },
        { DirectoriesView::networking, "networking", 0, "" },
        { DirectoriesView::tessaline, "show tessaline", 0, "disabled" },
        { DirectoriesView::tessaline, "show tessaline", 1, "" },
        { DirectoriesView::audioEffects, "show audio effects", 0, "disabled" },
        { DirectoriesView::audioEffects, "show audio effects", 1, "" },
        { DirectoriesView::experimental, "show experimental", 1, "enabled" },
        { DirectoriesView::experimental, "show experimental", 0, "" },
    };
    for (const auto& c : cases)
    {
        auto& selector = view.GetFeature (c.id);
        selector.DoAction (c.item);
        EXPECT_EQ (f.settings.GetPreference (c.key), c.stored) << c.key << " " << c.item;
        EXPECT_EQ (selector.SelectedIndex(), c.item) << c.key << " " << c.item;
    }
    // Values from elsewhere: a networking value other than "disabled" counts as on.
    f.settings.SetPreference ("networking", "yes");
    EXPECT_EQ (view.GetFeature (DirectoriesView::networking).SelectedIndex(), 1);
    f.settings.SetPreference ("networking", "disabled");
    EXPECT_EQ (view.GetFeature (DirectoriesView::networking).SelectedIndex(), 0);
    // The wheel has items 0 and 1 only; an index past them gives "?" as its name.
    EXPECT_EQ (view.GetFeature (DirectoriesView::networking).GetItemName (2), "?");
}

TEST (DirectoriesView, StandaloneAndPluginLayouts)
{
    {
        DirectoriesFixture f;
        f.Open();
        EXPECT_NEAR (f.RowOf ("EXPERIMENTAL MODULES DISABLED"), 0.27f, 1e-3);
        EXPECT_NEAR (f.RowOf ("TESSALINE ENABLED"), 0.32f, 1e-3);
        EXPECT_NEAR (f.RowOf ("NETWORKING DISABLED"), 0.37f, 1e-3);
        EXPECT_NEAR (f.RowOf ("SAMPLEBANKS (SFZ FILES)"), 0.42f, 1e-3);
        EXPECT_NEAR (f.RowOf ("TUNINGS (SCL/KBM FILES)"), 0.67f, 1e-3);
        EXPECT_NEAR (f.RowOf ("APPLY"), 0.82f, 1e-3);
        EXPECT_LT (f.RowOf ("INSTRUMENTS AND AUDIO FX ENABLED"), 0.0f);
        EXPECT_GT (f.RowOf ("CLEAR"), 0.0f);
        // No APPLY while a scan runs.
        f.settings.scanning = true;
        f.host.driver.Frame();
        EXPECT_LT (f.RowOf ("APPLY"), 0.0f);
    }
    {
        // The plug-in layout adds the instruments row at 0.27, which moves the rows below it down
        // by 0.05: samplebanks from 0.42 to 0.47, APPLY from 0.82 to 0.87.
        DirectoriesFixture f (2);
        f.Open();
        EXPECT_NE (f.host.driver.FindText ("Please use the STRUMVEX standalone application to scan for plugins. The standalone settings "
                                           "will also apply in the plugin."),
                   nullptr);
        EXPECT_NEAR (f.RowOf ("INSTRUMENTS AND AUDIO FX ENABLED"), 0.27f, 1e-3);
        EXPECT_NEAR (f.RowOf ("EXPERIMENTAL MODULES DISABLED"), 0.32f, 1e-3);
        EXPECT_NEAR (f.RowOf ("SAMPLEBANKS (SFZ FILES)"), 0.47f, 1e-3);
        EXPECT_NEAR (f.RowOf ("APPLY"), 0.87f, 1e-3);
        for (const char* absent : { "SCAN DEFAULT LOCATIONS", "SCAN CUSTOM FOLDER", "CLEAR" })
            EXPECT_LT (f.RowOf (absent), 0.0f) << absent;
        EXPECT_GT (f.RowOf ("SHOW DETAILS"), 0.0f);
    }
}

TEST (DirectoriesView, FolderRowAsksForAFolderAndShowsTheChoice)
{
    DirectoriesFixture f;
    f.Open();
    ASSERT_TRUE (f.host.driver.ClickText ("CABINET IRs (WAV FILES)"));
    EXPECT_EQ (f.settings.folderChoices, std::vector<std::string> { "cabinets" });
    // The click only records which key was asked for, so no path shows until the chooser has
    // answered.
    EXPECT_EQ (f.host.driver.FindText ("/x/cab"), nullptr);
    // The chooser stored the folder and raised the flag.
    f.settings.SetPreference ("cabinets", "/x/cab");
    f.settings.locationsChanged = true;
    f.host.driver.Frame();
    EXPECT_NE (f.host.driver.FindText ("/x/cab"), nullptr);
    // The view lowers the flag itself after reading the folders again.
    EXPECT_FALSE (f.settings.locationsChanged);
}

TEST (DirectoriesView, ShowDetailsOpensThePluginBrowser)
{
    DirectoriesFixture f;
    struct Browser : View
    {
        using View::View;
        bool _Draw (const Sprite&, const MouseState&, const KeyState&) override { return true; }
    };
    // The maker is static and outlives this test, so it is emptied again at the end.
    DirectoriesView::SetPluginBrowserMaker ([] (ModuleAPI* api, RenderComponentInterface*) -> View* { return new Browser (api, 1); });
    f.Open();
    const size_t count = f.host.main.GetViewCount();
    ASSERT_TRUE (f.host.driver.ClickText ("SHOW DETAILS"));
    // The browser takes the place of the directories view, so the stack keeps its size and the
    // browser is its last entry.
    ASSERT_EQ (f.host.main.GetViewCount(), count);
    EXPECT_NE (dynamic_cast<Browser*> (f.host.main.GetView ((int) count - 1)), nullptr);
    DirectoriesView::SetPluginBrowserMaker ({});
}
} // namespace
} // namespace strumvex
