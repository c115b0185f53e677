// What the settings screens write, read back by a fresh interface as at the next start, and the
// command that asks for a resource folder.
#include "CommandTestSupport.h"
#include "app/InterfaceSettingsHost.h"
#include "app/PluginCommands.h"
#include "app/StrumvexInterface.h"
#include "screens/settings/DirectoriesView.h"
#include "screens/settings/GraphicsSettingsView.h"
#include "screens/settings/PreferencesFile.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using test::ChooserAnswers;
using test::CommandRig;

// Takes the place of the next program start: a new interface that is handed nothing from the rig's
// one, so saved settings have to reach it through the files.
std::unique_ptr<StrumvexInterface> restart()
{
    return std::make_unique<StrumvexInterface> ("Strumvex", "3.0.68", juce::AudioProcessor::wrapperType_Standalone, "", 0, "");
}

TEST (SettingsScreens, TheStyleFileIsWhatTheNextStartReads)
{
    CommandRig rig;
    const juce::StringArray fonts { "DejaVu Sans", "Liberation Serif" };
    {
        GraphicsSettingsView view (&rig.iface->GetModuleAPI(), nullptr, &fonts);
        // Choice 2 of the line height is the 1.7 expected below. The other values checked there
        // belong to selectors this view leaves alone.
        view.GetSelector (GraphicsSettingsView::lineHeight).DoAction (2);
        const std::string text = view.StyleText();
        ASSERT_TRUE (GraphicsSettingsView::WriteStyleFile (&text));
    }
    {
        auto next = restart();
        const Canvas2::Style& style = next->GetModuleAPI().GetStyle();
        EXPECT_FLOAT_EQ (style.lineHeight, 1.7f);
        EXPECT_FALSE (style.flat);
        EXPECT_TRUE (style.tooltips);
        EXPECT_EQ (style.moduleFont, "[Module]");
        EXPECT_EQ (style.arrowKeys, "patchchange");
    }
    {
        // Built from the rig's interface and not from the restarted one, and its text replaces the
        // earlier style file. The 1.7 written before is therefore gone, and 1.2 comes back for the
        // untouched line height, which also differs from the built-in 1.0 checked at the end.
        GraphicsSettingsView view (&rig.iface->GetModuleAPI(), nullptr, &fonts);
        // The fonts given to the view start at choice 1, so choice n is fonts[n - 1]: 2 is
        // Liberation Serif and 1 is DejaVu Sans.
        view.GetSelector (GraphicsSettingsView::moduleFont).DoAction (2);
        view.GetSelector (GraphicsSettingsView::defaultFont).DoAction (1);
        view.GetSelector (GraphicsSettingsView::arrowKeys).DoAction (1);
        view.GetSelector (GraphicsSettingsView::tooltips).DoAction (0);
        const std::string text = view.StyleText();
        ASSERT_TRUE (GraphicsSettingsView::WriteStyleFile (&text));
    }
    {
        auto next = restart();
        const Canvas2::Style& style = next->GetModuleAPI().GetStyle();
        EXPECT_FLOAT_EQ (style.lineHeight, 1.2f);
        EXPECT_EQ (style.moduleFont, "Liberation Serif");
        EXPECT_EQ (style.defaultFont, "DejaVu Sans");
        EXPECT_EQ (style.arrowKeys, "navigation");
        EXPECT_FALSE (style.tooltips);
    }
    // Restore defaults: an empty file, the built-in style.
    ASSERT_TRUE (GraphicsSettingsView::WriteStyleFile (nullptr));
    auto next = restart();
    EXPECT_FLOAT_EQ (next->GetModuleAPI().GetStyle().lineHeight, 1.0f);
    EXPECT_EQ (next->GetModuleAPI().GetStyle().moduleFont, "[Module]");
}

TEST (SettingsScreens, TheFoldersAreRestoredAfterARestart)
{
    CommandRig rig;
    InterfaceSettingsHost host (*rig.iface);
    host.SetPreference ("samplebanks", "/x/sb");
    host.SetPreference ("cabinets", "/x/cab");
    {
        DirectoriesView view (&rig.iface->GetModuleAPI(), nullptr, &host);
        const std::string text = view.DirectoriesText();
        ASSERT_TRUE (WritePreferencesFile (DirectoriesView::directoriesFile, &text));
    }
    // The view is gone by now, and the host, which was built on this interface, must not be used
    // after this line.
    rig.iface.reset();
    auto next = restart();
    EXPECT_EQ (next->GetPreference ("samplebanks"), "/x/sb");
    EXPECT_EQ (next->GetPreference ("cabinets"), "/x/cab");
    // A folder that was never set reads back as an empty text.
    EXPECT_EQ (next->GetPreference ("reverbs"), "");
}

// Plays three answers to the same request in turn: cancelled, accepted and refused. Only the
// accepted one may change the stored folder and raise the changed flag.
TEST (SettingsScreens, AFolderChoiceIsStoredInTheChoosersAnswer)
{
    CommandRig rig;
    const juce::File cabinets = rig.data.file ("irs");
    ASSERT_TRUE (cabinets.createDirectory());
    const juce::File quoted = rig.data.file ("say \"hi\"");
    // The folder really exists, so its absence cannot be the reason for the refusal further down.
    ASSERT_TRUE (quoted.createDirectory());
    InterfaceSettingsHost host (*rig.iface);
    {
        // Without a folder to answer with, the chooser acts as cancelled, yet it still records the
        // request, which shows that the command did ask.
        ChooserAnswers cancelled;
        host.QueueFolderChoice ("cabinets");
        ASSERT_TRUE (rig.runCommands());
        ASSERT_EQ (cancelled.requests.size(), 1u);
        EXPECT_EQ (cancelled.requests[0].title, "Select a folder");
        EXPECT_EQ (host.GetPreference ("cabinets"), "");
        EXPECT_FALSE (host.TakeResourceLocationsChanged());
    }
    {
        ChooserAnswers chosen (cabinets);
        host.QueueFolderChoice ("cabinets");
        ASSERT_TRUE (rig.runCommands());
        EXPECT_EQ (host.GetPreference ("cabinets"), cabinets.getFullPathName().toStdString());
        EXPECT_TRUE (host.TakeResourceLocationsChanged());
        // Taking the flag also clears it, so one change is reported once.
        EXPECT_FALSE (host.TakeResourceLocationsChanged());
    }
    ChooserAnswers refused (quoted);
    host.QueueFolderChoice ("cabinets");
    ASSERT_TRUE (rig.runCommands());
    // The refused path leaves the folder from the previous step in place instead of clearing it.
    EXPECT_EQ (host.GetPreference ("cabinets"), cabinets.getFullPathName().toStdString());
    EXPECT_FALSE (host.TakeResourceLocationsChanged());
    EXPECT_NE (rig.logged().find ("double quote"), std::string::npos);
}
} // namespace
} // namespace strumvex
