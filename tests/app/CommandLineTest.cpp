// Runs the built standalone program in its console mode on folders of test plug-ins.
#include "app/CommandLine.h"
#include "app/PluginScanner.h"
#include "app/ScanTestSupport.h"
#include "modules/framework/hosting/ScanResults.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
// Compared with the whole output, so each space and line break counts.
const juce::String usage = "Strumvex 3, command line usage:\n   clean\n   scan [\"custom folder\"]\n\n";

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
int countOf (const juce::String& text, const juce::String& part)
{
    int count = 0;
    for (int at = text.indexOf (part); at >= 0; at = text.indexOf (at + 1, part))
        ++count;
    return count;
}

// Each test gets a new home and plug-in folder, but all runs within one test share them. That is
// how a second scan finds the results of the first.
class CommandLine : public ::testing::Test
{
protected:
    PrivateHomeFolder home;
    TempFolder plugins;
};
} // namespace

TEST_F (CommandLine, ScanValidatesEveryPluginOnceAndWritesItsResult)
{
    // "%s" and "%n" in the path would misbehave if a path were ever used as a printf format.
    auto folder = plugins.child ("probes %s %n");
    linkProbe (Probe::works, folder);
    // A bundle without a library cannot be opened, so it stands for a plug-in that fails
    // validation without crashing.
    makeEmptyBundle (folder, "No Library");

    auto first = runStandalone ({ "scan", folder.getFullPathName() });
    ASSERT_TRUE (first.ended);
    EXPECT_TRUE (first.output.startsWith ("\n\n\nScanning Folder: " + folder.getFullPathName() + "\n")) << first.output;
    EXPECT_TRUE (first.output.contains ("Screening Format: VST3\n")) << first.output;
    EXPECT_TRUE (first.output.contains ("  Screening: " + folder.getChildFile ("No Library.vst3").getFullPathName()));
    EXPECT_TRUE (first.output.contains ("Attempting to open and validate these plugins...\n"));
    EXPECT_TRUE (first.output.contains ("\nValidating VST3_ScanProbeWorks...\n"));
    EXPECT_TRUE (first.output.contains ("\nValidating VST3_NoLibrary...\n"));
    EXPECT_TRUE (first.output.endsWith ("Scan complete!\n\n")) << first.output;

    // The result is looked up by a key of format and name with the spaces left out: "No
    // Library.vst3" becomes VST3_NoLibrary.
    auto description = ReadScanResultFile (home.result ("VST3_ScanProbeWorks"));
    ASSERT_TRUE (description.has_value());
    EXPECT_EQ (description->name, "Scan Probe Works");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_EQ (description->manufacturerName, "Probe Works");
    EXPECT_TRUE (home.result ("VST3_ScanProbeWorks").loadFileAsString().startsWith ("<?xml"));
    EXPECT_TRUE (home.result ("VST3_NoLibrary").existsAsFile());
    // An empty result file is the mark of a failed plug-in; a working one has its description
    // there as XML.
    EXPECT_EQ (home.result ("VST3_NoLibrary").getSize(), 0);
    EXPECT_EQ (home.pluginsFolder().getChildFile ("screening.txt").loadFileAsString().length() > 0, true);

    auto second = runStandalone ({ "scan", folder.getFullPathName() });
    ASSERT_TRUE (second.ended);
    EXPECT_TRUE (second.output.contains ("Attempting to open and validate these plugins...\n"));
    // Both plug-ins have a result file by now, and the empty one counts as well, so neither is
    // opened again.
    EXPECT_EQ (countOf (second.output, "Validating"), 0) << second.output;
    EXPECT_TRUE (second.output.endsWith ("Scan complete!\n\n"));
}

TEST_F (CommandLine, PluginsThatCrashOrHangAreMarkedFailedAndTheScanGoesOn)
{
    // A stall limit of seconds, not the minute a user gets.
    ScopedEnvironmentVariable stallLimit ("STRUMVEX_SCAN_STALL_LIMIT_MS", "5000");
    auto folder = plugins.child ("mixed");
    // The returned files are kept because the error lines name the full path of the plug-in that
    // failed.
    const auto aborts = linkProbe (Probe::aborts, folder);
    const auto hangs = linkProbe (Probe::hangs, folder);
    linkProbe (Probe::works, folder);
    // A link back to the folder itself, and a link named like a plug-in to a folder that is none.
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("loop"), true));
    // The link's name ends in .vst3 but its target holds just a text file, so the name alone must
    // not make it a plug-in.
    plugins.write ("fake/readme.txt", "no plug-in here");
    ASSERT_TRUE (plugins.child ("fake").createSymbolicLink (folder.getChildFile ("x.vst3"), true));

    const auto started = juce::Time::getMillisecondCounter();
    auto run = runStandalone ({ "scan", folder.getFullPathName() }, 60000);
    ASSERT_TRUE (run.ended) << run.output;
    // Three children at most: one ends in the crash, one is ended at the stall, one finds the rest.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 30000u);
    // The line breaks and dots around the key match the whole line. Exactly one match for each key
    // shows that carrying on after a crash or a stall does not validate a plug-in twice.
    for (auto* key : { "VST3_ScanProbeAborts", "VST3_ScanProbeHangs", "VST3_ScanProbeWorks" })
        EXPECT_EQ (countOf (run.output, "\nValidating " + juce::String (key) + "...\n"), 1) << key << run.output;
    EXPECT_TRUE (run.output.contains ("... Error: " + aborts.getFullPathName()
                                      + " ended the validating process and is marked as failed.\n"))
        << run.output;
    // The limit of 5000 ms set above is printed in whole seconds.
    EXPECT_TRUE (run.output.contains ("... Error: " + hangs.getFullPathName()
                                      + " did not open within 5 seconds and is marked as failed.\n"))
        << run.output;
    // Neither link may appear in the output: the false plug-in is not screened, and the loop is
    // not followed back into the folder.
    EXPECT_FALSE (run.output.contains ("x.vst3")) << run.output;
    EXPECT_FALSE (run.output.contains ("/loop/")) << run.output;
    EXPECT_TRUE (run.output.endsWith ("Scan complete!\n\n")) << run.output;

    for (auto* key : { "VST3_ScanProbeAborts", "VST3_ScanProbeHangs" })
    {
        EXPECT_TRUE (home.result (key).existsAsFile()) << key;
        EXPECT_EQ (home.result (key).getSize(), 0) << key;
    }
    EXPECT_FALSE (home.result ("VST3_x").exists());
    auto found = ReadScanResults (home.pluginsFolder());
    // Three result files exist, but the two empty ones give no description, so only the working
    // probe is returned.
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].name, "Scan Probe Works");

    // The next scan leaves the failed ones alone.
    auto next = runStandalone ({ "scan", folder.getFullPathName() }, 60000);
    EXPECT_EQ (countOf (next.output, "Validating"), 0) << next.output;
    EXPECT_TRUE (next.output.endsWith ("Scan complete!\n\n")) << next.output;
}

TEST (CommandLineStallLimit, ComesFromTheEnvironmentOnlyAsAPositiveNumber)
{
    struct Case
    {
        const char* value;
        int limitMs;
    };
    // The value has to be a positive number as a whole. "12x" is not read as 12, and zero, a
    // negative number, an empty text or a number too large for an int all give the default of
    // 60000.
    const Case cases[] = {
        { "2500", 2500 },
        { "1", 1 },
        { "0", 60000 },
        { "-5", 60000 },
        { "12x", 60000 },
        { "", 60000 },
        { "99999999999999", 60000 },
    };
    for (const auto& c : cases)
    {
        ScopedEnvironmentVariable limit ("STRUMVEX_SCAN_STALL_LIMIT_MS", c.value);
        EXPECT_EQ (CommandLineStallTimeLimitMs(), c.limitMs) << c.value;
    }
    EXPECT_EQ (CommandLineStallTimeLimitMs(), PluginScanner::defaultStallTimeLimitMs);
}

TEST_F (CommandLine, ScanWithoutFolderUsesTheUsersPluginFolder)
{
    // The probe lies in the private home's own .vst3 folder, which a scan without a folder
    // argument has to find by itself. The capital in "Scan" also shows that the command's case
    // does not matter.
    linkProbe (Probe::works, home.home().getChildFile (".vst3"));
    auto run = runStandalone ({ "Scan" });
    // The VST folders come first: "~/.vst" is the last of them.
    EXPECT_TRUE (run.output.contains ("Scanning Folders: " + home.home().getChildFile (".vst").getFullPathName()
                                      + "\nScanning Folders: " + home.home().getChildFile (".vst3").getFullPathName() + "\n"))
        << run.output;
    EXPECT_TRUE (run.output.contains ("Scanning Folders: /usr/lib/vst3\n"));

    // VST_PATH, when set, replaces the VST folders.
    const auto own = home.home().getChildFile ("my vst");
    // Two folders separated by a colon. The expected output lists both in this order and then goes
    // straight on to .vst3, so the default "~/.vst" is gone.
    ScopedEnvironmentVariable vstPath ("VST_PATH", own.getFullPathName().toStdString() + ":/opt/vst");
    const auto withPath = runStandalone ({ "scan" });
    EXPECT_TRUE (withPath.output.startsWith ("\n\n\nScanning Folders: " + own.getFullPathName()
                                             + "\nScanning Folders: /opt/vst\nScanning Folders: "
                                             + home.home().getChildFile (".vst3").getFullPathName() + "\n"))
        << withPath.output;
    // These last two checks are about the first run, which started without any results and so had
    // to validate the probe.
    EXPECT_TRUE (run.output.contains ("Validating VST3_ScanProbeWorks..."));
    EXPECT_TRUE (ReadScanResultFile (home.result ("VST3_ScanProbeWorks")).has_value());
}

TEST_F (CommandLine, ScanStopsWhenAResultFileCannotBeWritten)
{
    auto folder = plugins.child ("blocked");
    // The content of the bundle does not matter here, as the scan must stop at the result file.
    makeEmptyBundle (folder, "Blocked");
    // A folder where the result file belongs: the file can never be created.
    home.result ("VST3_Blocked").createDirectory();

    auto run = runStandalone ({ "scan", folder.getFullPathName() }, 20000);
    ASSERT_TRUE (run.ended);
    // Exactly one attempt: with no result on disk the plug-in would still look unvalidated, and a
    // scan that simply carried on could try it again without end.
    EXPECT_EQ (countOf (run.output, "Validating VST3_Blocked..."), 1) << run.output;
    EXPECT_TRUE (run.output.contains ("Error: could not create the result file for VST3_Blocked")) << run.output;
    EXPECT_FALSE (run.output.contains ("Scan complete!"));
}

TEST_F (CommandLine, CleanRemovesAllResults)
{
    auto folder = plugins.child ("some");
    // An empty bundle is enough, since a failed plug-in leaves a result file too.
    makeEmptyBundle (folder, "Anything");
    runStandalone ({ "scan", folder.getFullPathName() });
    ASSERT_TRUE (home.result ("VST3_Anything").existsAsFile());

    auto run = runStandalone ({ "CLEAN" });
    EXPECT_EQ (run.output, "\n\n\nCleaned all plugins. Please scan now.\n");
    // The whole folder goes, not just the result files in it.
    EXPECT_FALSE (home.pluginsFolder().exists());
}

TEST_F (CommandLine, OtherArgumentsPrintTheUsageOrTheMissingFolder)
{
    auto file = plugins.write ("not a folder.txt", "x");
    struct Case
    {
        juce::StringArray arguments;
        juce::String expected;
    };
    // An unknown first word gives the usage, and "--scan" is unknown. The word scan is taken in
    // any case, a plain file does not count as a folder, and an argument after the folder changes
    // nothing.
    const Case cases[] = {
        { { "help" }, "\n\n\n" + usage },
        { { "--scan", "x" }, "\n\n\n" + usage },
        { { "sCaN", file.getFullPathName() }, "\n\n\nFolder not found: " + file.getFullPathName() + "\n" },
        { { "scan", plugins.child ("missing").getFullPathName(), "ignored" },
          "\n\n\nFolder not found: " + plugins.child ("missing").getFullPathName() + "\n" },
    };
    for (const auto& c : cases)
    {
        auto run = runStandalone (c.arguments);
        EXPECT_TRUE (run.ended);
        EXPECT_EQ (run.output, c.expected) << c.arguments.joinIntoString (" ");
    }
    // None of these runs gets as far as scanning, so none may create the results folder.
    EXPECT_FALSE (home.pluginsFolder().exists());
    // The console mode never touches the window's settings.
    EXPECT_FALSE (home.pluginsFolder().getSiblingFile ("Strumvex 3.settings").exists());
}
} // namespace strumvex::test
