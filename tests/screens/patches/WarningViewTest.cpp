// The dialogs: an alert closes on its "OK" button only, a download warning on any click (its button
// hands the page to the browser), and the save question saves and stays or clears and closes.
#include "screens/patches/DownloadPluginWarningView.h"
#include "screens/patches/WarningView.h"

#include "screens/patches/PatchScreens.h"

#include "modules/framework/api/MotherModuleAPI.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace strumvex
{
namespace
{
using Commands = std::vector<std::pair<int, std::string>>;

// Clicks on the text, near the corner and beside the button must all leave the dialog open, so
// that the closing at the end can only come from the button.
TEST (WarningView, ShowsItsTextAndClosesOnlyOnOK)
{
    test::PatchScreens screens;
    auto& driver = screens.host.driver;
    screens.Open (new WarningView (&screens.host.api, &screens.host.main, "Plug-in failed to load"));
    driver.Frame();
    ASSERT_NE (driver.FindText ("Plug-in failed to load"), nullptr);
    // Must end the test on failure, because the button's sprite is read through this pointer
    // below.
    ASSERT_NE (driver.FindText ("OK"), nullptr);

    // On the text, in the panel's corner, beside the button: the dialog stays.
    EXPECT_TRUE (driver.ClickText ("Plug-in failed to load"));
    driver.ClickAt (5, 5);
    const Sprite ok = driver.FindText ("OK")->sprite;
    // A point 10 to the left of the button's edge and half way down its height, so a click area
    // reaching that far past the button would be noticed.
    driver.ClickAt ((int) (ok.x - 10), (int) (ok.y + ok.hh / 2));
    EXPECT_TRUE (screens.IsOpen());

    EXPECT_TRUE (driver.ClickText ("OK"));
    driver.Frame();
    EXPECT_FALSE (screens.IsOpen());
}

// Both clicks close the dialog, so the list of opened addresses is what tells them apart: one
// entry for the button, none for a click elsewhere.
TEST (DownloadPluginWarningView, ClosesOnAnyClickAndOnlyItsButtonOpensThePage)
{
    struct Case
    {
        const char* name;
        bool onButton;
        std::vector<std::string> opened;
    };
    const Case cases[] = { { "button", true, { "https://example.org/synth" } }, { "elsewhere", false, {} } };
    for (const auto& c : cases)
    {
        test::PatchScreens screens;
        auto& driver = screens.host.driver;
        std::vector<std::string> opened;
        // The last argument stands in for the browser call: it only notes the address, and no
        // browser starts when the test runs.
        screens.Open (new DownloadPluginWarningView (&screens.host.api, &screens.host.main, "This patch needs a synth",
                                                     DownloadPages::surgeDescription, DownloadPages::surgeButton,
                                                     "https://example.org/synth",
                                                     [&opened] (const std::string& a) { opened.push_back (a); }));
        // Several frames without a click, to show that the dialog waits for one and does not close
        // by itself.
        driver.Frames (3);
        ASSERT_TRUE (screens.IsOpen()) << c.name;
        ASSERT_NE (driver.FindText (DownloadPages::surgeDescription), nullptr) << c.name;
        if (c.onButton)
            EXPECT_TRUE (driver.ClickText (DownloadPages::surgeButton));
        else
            driver.ClickAt (5, 5);
        driver.Frame();
        EXPECT_FALSE (screens.IsOpen()) << c.name;
        EXPECT_EQ (opened, c.opened) << c.name;
    }
}

// Without an address in the preferences the button opens the built-in one. An address stored under
// ruvoAddressKey takes its place for a dialog opened afterwards.
TEST (RUVOWarningView, OffersThePackagePage)
{
    test::PatchScreens screens;
    auto& driver = screens.host.driver;
    std::vector<std::string> opened;
    screens.Open (new RUVOWarningView (&screens.host.api, &screens.host.main, "This patch uses RUVO",
                                       [&opened] (const std::string& a) { opened.push_back (a); }));
    driver.Frame();
    EXPECT_NE (driver.FindText ("RUVO is an awesome open-source guitar effects package by "
                                + std::string (DownloadPages::ruvoMaker) + "."),
               nullptr);
    EXPECT_TRUE (driver.ClickText ("DOWNLOAD RUVO"));
    EXPECT_EQ (opened, std::vector<std::string> { DownloadPages::ruvoAddress });

    // Another page set in the preferences.
    screens.host.services.preferences[DownloadPages::ruvoAddressKey] = "https://example.org/ruvo";
    // A second dialog made after the preference is set. It notes its address in the same list as
    // the first.
    screens.Open (new RUVOWarningView (&screens.host.api, &screens.host.main, "This patch uses RUVO",
                                       [&opened] (const std::string& a) { opened.push_back (a); }));
    driver.Frame();
    EXPECT_TRUE (driver.ClickText ("DOWNLOAD RUVO"));
    // Only the last entry is compared, because the built-in address from the first dialog is still
    // at the front of the list.
    EXPECT_EQ (opened.back(), "https://example.org/ruvo");
}

// The page's address from the preferences reaches the browser only as a plain web address: the
// browser call runs a shell, so an address that would start a command, or open something other
// than a web page, is refused and logged.
TEST (RUVOWarningView, OnlyAPlainWebAddressFromThePreferencesIsOpened)
{
    struct Case
    {
        const char* address;
        bool opened;
    };
    const Case cases[] = {
        { "https://example.org/ruvo", true },
        { "https://example.org/get?package=ruvo&os=linux#top", true },
        { "http://example.org/%E2%82%AC/a_b-c~d.e,f+g@h", true },
        { "https://example.org/$(touch /tmp/owned)", false },
        { "https://example.org/$(touch${IFS}/tmp/owned)", false },
        { "https://example.org/`id`", false },
        { "https://example.org/$HOME", false },
        { "https://example.org/\"; id; \"", false },
        { "https://example.org/\\", false },
        { "https://example.org/'x'", false },
        { "https://example.org/a|b", false },
        { "https://example.org/a;b", false },
        { "https://example.org/a>b", false },
        { "https://example.org/a b", false },
        { "https://example.org/a\nb", false },
        { "https://example.org/\xe2\x82\xac", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://example.org/ruvo", false },
        { "/usr/bin/xterm", false },
        { "https://", false },
    };
    for (const auto& c : cases)
    {
        test::PatchScreens screens;
        auto& driver = screens.host.driver;
        screens.host.services.preferences[DownloadPages::ruvoAddressKey] = c.address;
        std::vector<std::string> opened;
        screens.Open (new RUVOWarningView (&screens.host.api, &screens.host.main, "This patch uses RUVO",
                                           [&opened] (const std::string& a) { opened.push_back (a); }));
        driver.Frame();
        // Reads off what was logged while the dialog was opened and drops it, so that the count
        // below covers only the click.
        test::readLogLines (screens.host.api);
        EXPECT_TRUE (driver.ClickText ("DOWNLOAD RUVO")) << c.address;
        driver.Frame();
        // The dialog closes whether or not the address is accepted, so the outcome has to be read
        // from the opened list and the log.
        EXPECT_FALSE (screens.IsOpen()) << c.address;
        // An accepted address must arrive unchanged, character for character; a refused one must
        // not reach the browser function at all.
        EXPECT_EQ (opened, c.opened ? std::vector<std::string> { c.address } : std::vector<std::string>()) << c.address;
        const auto logged = test::readLogLines (screens.host.api);
        // A refusal leaves exactly one such line in the log, and an accepted address leaves none.
        EXPECT_EQ (std::count (logged.begin(), logged.end(), MotherModuleAPI::kNotOpenedText), c.opened ? 0 : 1) << c.address;
    }
}

// Saving leaves the question open so that clearing can still follow it. Commands pile up in the
// list in the order of the clicks: 4 after "Save", then 4 and 2 after "Clear".
TEST (SaveWarningView, SaveQueuesTheSaveAndStaysClearQueuesTheClearingAndCloses)
{
    test::PatchScreens screens;
    auto& driver = screens.host.driver;
    screens.Open (new SaveWarningView (&screens.host.api, &screens.host.main));
    driver.Frame();
    EXPECT_NE (driver.FindText ("Save patch before clearing?"), nullptr);
    // The alert's button must be absent, as this dialog is answered with buttons of its own.
    EXPECT_EQ (driver.FindText ("OK"), nullptr);
    EXPECT_FALSE (driver.FindColour (0xff205d20).empty());

    EXPECT_TRUE (driver.ClickText ("Save"));
    driver.Frame();
    EXPECT_TRUE (screens.IsOpen());
    EXPECT_EQ (screens.Commands(), (Commands { { 4, "" } }));

    EXPECT_TRUE (driver.ClickText ("Clear"));
    driver.Frame();
    EXPECT_FALSE (screens.IsOpen());
    EXPECT_EQ (screens.Commands(), (Commands { { 4, "" }, { 2, "" } }));
}

// Loading another patch and quitting ask the same question as New, in their own words. Before a
// quit "Save" keeps the dialog open and "Quit" goes on; before a load "Save" asks for the save with
// the load to follow it and closes, "Load" loads without saving.
TEST (SaveWarningView, LoadingAndQuittingAskBeforeTheRunningPatchGoes)
{
    // A null proceed marks the case in which "Save" itself ends the dialog. An empty afterSave
    // means that "Save" is not clicked at all.
    struct Case
    {
        const char* question;
        const char* proceed;
        Commands afterSave; // with the dialog still open when the proceed button is to be clicked
        // Compared with the whole list, so what "Save" queued is still in it. For quitting it
        // stays at the one save command, because the quit goes through a function and queues
        // nothing.
        Commands afterProceed;
        int quits;
    };
    // Saving before a load queues a single command that carries the load's argument "+1" with it,
    // in place of a save and a load queued one after the other.
    const Case cases[] = {
        { "Save patch before loading?", nullptr, { { commandSaveThenLoadPatch, "+1" } }, {}, 0 },
        { "Save patch before loading?", "Load", {}, { { 3, "+1" } }, 0 },
        { "Save patch before quitting?", "Quit", { { 4, "" } }, { { 4, "" } }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.question) + (c.proceed != nullptr ? c.proceed : " Save"));
        test::PatchScreens screens;
        auto& driver = screens.host.driver;
        int quits = 0;
        // Made a std::string so that the texts are compared and not two pointers. The result picks
        // which of the two dialogs is opened.
        const bool loading = std::string (c.question) == SaveWarningView::loadingQuestionText;
        screens.Open (loading ? SaveWarningView::BeforeLoading (&screens.host.api, &screens.host.main, "+1")
                              : SaveWarningView::BeforeQuitting (&screens.host.api, &screens.host.main, [&quits] { ++quits; }));
        driver.Frame();
        EXPECT_NE (driver.FindText (c.question), nullptr);

        if (! c.afterSave.empty())
        {
            EXPECT_TRUE (driver.ClickText ("Save"));
            driver.Frame();
            EXPECT_EQ (screens.Commands(), c.afterSave);
            // Saving must not quit by itself; the quit count may rise only with the proceed
            // button.
            EXPECT_EQ (quits, 0);
        }
        // The dialog has gone in this case, so there is no button left to click and the rest is
        // passed over.
        if (c.proceed == nullptr)
        {
            EXPECT_FALSE (screens.IsOpen()) << "Save then load closes the question";
            continue;
        }
        EXPECT_TRUE (screens.IsOpen());
        EXPECT_TRUE (driver.ClickText (c.proceed));
        driver.Frame();
        EXPECT_FALSE (screens.IsOpen());
        EXPECT_EQ (screens.Commands(), c.afterProceed);
        EXPECT_EQ (quits, c.quits);
    }
}

// Every save question has "Cancel": it closes the question and nothing is saved, cleared, loaded or quit.
TEST (SaveWarningView, CancelClosesEveryQuestionAndDoesNothing)
{
    // The three questions are those before clearing, loading and quitting. Each is opened in its
    // own way below, because loading needs the patch's name and quitting a function to call.
    for (const char* question : { SaveWarningView::questionText, SaveWarningView::loadingQuestionText,
                                  SaveWarningView::quittingQuestionText })
    {
        SCOPED_TRACE (question);
        test::PatchScreens screens;
        auto& driver = screens.host.driver;
        int quits = 0;
        const std::string asked (question);
        if (asked == SaveWarningView::questionText)
            screens.Open (new SaveWarningView (&screens.host.api, &screens.host.main));
        else if (asked == SaveWarningView::loadingQuestionText)
            screens.Open (SaveWarningView::BeforeLoading (&screens.host.api, &screens.host.main, "Blues"));
        else
            screens.Open (SaveWarningView::BeforeQuitting (&screens.host.api, &screens.host.main, [&quits] { ++quits; }));
        driver.Frame();
        EXPECT_TRUE (driver.ClickText ("Cancel"));
        driver.Frame();
        EXPECT_FALSE (screens.IsOpen());
        // Saving, clearing and loading would each show up as a queued command. Quitting queues
        // none, so it needs the counter checked next.
        EXPECT_TRUE (screens.Commands().empty());
        EXPECT_EQ (quits, 0);
    }
}
} // namespace
} // namespace strumvex
