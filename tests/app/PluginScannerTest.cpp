/*
 * Exercises plug-in scanning from the search on disk to the validated result, mostly against real
 * files, links and child processes. Screening turns the plug-ins it finds into keys and writes key
 * and path pairs to screening.txt; the unscanned queries then compare those keys with the result
 * files, and validation writes one such file per key. The plugins folder in the private home is
 * therefore the state that all steps share. A result file named after a key means the plug-in has
 * been tried, and an empty one means it failed. Scanner runs are asynchronous, so tests wait for
 * isDone before they read logs or results.
 */
#include "app/PluginScanner.h"
#include "app/ScanTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

namespace strumvex::test
{
namespace
{
// googletest builds a new fixture for each test, so result files from one test cannot make a
// plug-in look already scanned in another. The private home holds the results and the temporary
// folder holds the plug-ins to be found.
class PluginScanning : public ::testing::Test
{
protected:
    PrivateHomeFolder home;
    TempFolder plugins;
};

// Popping removes the lines, so a second call returns only what was logged since the first. Tests
// that check several lines keep the returned array.
juce::StringArray logOf (PluginScanner& scanner)
{
    juce::StringArray lines;
    juce::String line;
    while (scanner.popLogLine (line))
        lines.add (line);
    return lines;
}

// Waits for the scanner's run to end; false when it did not within the limit.
bool waitUntilDone (PluginScanner& scanner, int limitMs)
{
    for (auto start = juce::Time::getMillisecondCounter(); ! scanner.isDone();)
    {
        // The unsigned difference stays right when the millisecond counter wraps: from 4294967290
        // to 10 it gives 16.
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) limitMs)
            return false;
        juce::Thread::sleep (20);
    }
    return true;
}
} // namespace

TEST (PluginKey, KeepsOnlySafeCharactersOfTheFileName)
{
    struct Case
    {
        const char* identifier;
        const char* key;
    };
    // Spaces, brackets and inner dots vanish, while hyphen, underscore and plus stay. A name made
    // only of other characters leaves the bare prefix. The tilde is removed too, so a file name
    // cannot imitate the ~2 endings that AddPluginKey gives to clashing keys.
    const Case cases[] = {
        { "/p/My Synth (x64).vst3", "VST3_MySynthx64" },
        { "/p/a-b_c+d.e.vst3", "VST3_a-b_c+de" },
        { "/p/\xc3\xbc\xc3\xa9%.vst3", "VST3_" },
        { "/p/Strange;Name~2.vst3", "VST3_StrangeName2" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MakePluginKey ("VST3", juce::String::fromUTF8 (c.identifier)), c.key) << c.identifier;
}

TEST (PluginKey, KeysDifferingOnlyInCaseGetTheirOwnResultFile)
{
    PluginKeySet keys (true);
    EXPECT_EQ (AddPluginKey (keys, "VST3_FooBar", "/a/Foo Bar.vst3"), "VST3_FooBar");
    // The number counts the keys that are equal apart from case: foobar is the second and gets ~2,
    // FOOBAR the third and gets ~3. Their result files thus stay apart even on a file system that
    // ignores case.
    EXPECT_EQ (AddPluginKey (keys, "VST3_foobar", "/b/foobar.vst3"), "VST3_foobar~2");
    EXPECT_EQ (AddPluginKey (keys, "VST3_FOOBAR", "/c/FOOBAR.vst3"), "VST3_FOOBAR~3");
    // The same file name in another folder is the same plug-in installed twice: the later wins.
    EXPECT_EQ (AddPluginKey (keys, "VST3_FooBar", "/d/Foo Bar.vst3"), "VST3_FooBar");
    // The fourth call found its exact key and replaced the path, so there are still three entries
    // and the suffixed ones are untouched.
    EXPECT_EQ (keys.size(), 3);
    EXPECT_EQ (keys["VST3_FooBar"], "/d/Foo Bar.vst3");
    EXPECT_EQ (keys["VST3_foobar~2"], "/b/foobar.vst3");
}

TEST_F (PluginScanning, ScreeningListsCandidatesSkipsOwnProductsAndWritesScreeningFile)
{
    auto a = plugins.child ("a"), b = plugins.child ("b");
    // The bundle sits two folders below the search folder, so finding it shows that the search
    // goes down into subfolders.
    auto fooBar = makeEmptyBundle (a.getChildFile ("deep/er"), "Foo Bar");
    auto foobar = makeEmptyBundle (b, "foobar");
    auto own = makeEmptyBundle (b, "Strumvex 3");
    // The content is plain text, yet the file is listed as a candidate: screening goes by name and
    // kind of file and leaves opening to validation.
    auto verb = plugins.write ("b/Plain Verb.so", "no library");
    auto ownVst = plugins.write ("b/libStrumvex 3.so", "no library");
    plugins.write ("b/readme.txt", "not a plug-in");

    PluginKeySet keys (true);
    juce::String report;
    // Several search folders travel in one File, joined by semicolons. The null pointer means that
    // there is no abort flag to watch.
    ScreenPlugins (report, keys, false, juce::File (a.getFullPathName() + ";" + b.getFullPathName()), nullptr);

    // VST before VST3; the libraries inside the VST3 bundles are no VST candidates.
    EXPECT_TRUE (report.startsWith ("Scanning Folder: " + a.getFullPathName() + "\nScanning Folder: " + b.getFullPathName()
                                    + "\n\nScreening Format: VST\n  Screening: " + verb.getFullPathName()
                                    + "\n  Skipping: " + ownVst.getFullPathName() + "\n\nScreening Format: VST3\n"))
        << report;
    EXPECT_TRUE (report.contains ("  Skipping: " + own.getFullPathName() + "\n"));
    EXPECT_TRUE (report.contains ("  Screening: " + fooBar.getFullPathName() + "\n"));
    auto screeningFile = home.pluginsFolder().getChildFile ("screening.txt");
    EXPECT_TRUE (report.endsWith ("\n\n" + screeningFile.getFullPathName() + "\n")) << report;

    // Keys are handed out in the order of the report: the VST library first, then the VST3 bundles
    // of folder a before those of b. That is why Foo Bar keeps the plain key and foobar gets ~2.
    EXPECT_EQ (keys.getAllKeys(), juce::StringArray ({ "VST_PlainVerb", "VST3_FooBar", "VST3_foobar~2" }));
    EXPECT_EQ (keys["VST_PlainVerb"], verb.getFullPathName());
    EXPECT_EQ (keys["VST3_FooBar"], fooBar.getFullPathName());
    EXPECT_EQ (keys.getAllValues().indexOf (foobar.getFullPathName()), 2);
    juce::String expected;
    // The screening file holds two lines for each plug-in, the key and then its path, in the order
    // of the key set.
    for (int i = 0; i < keys.size(); ++i)
        expected << keys.getAllKeys()[i] << "\n"
                 << keys.getAllValues()[i] << "\n";
    EXPECT_EQ (screeningFile.loadFileAsString(), expected);
}

TEST_F (PluginScanning, VstPluginsAreRegularLibrariesOutsideVst3BundlesAndLinkLoopsEnd)
{
    auto root = plugins.child ("vst");
    auto outside = plugins.child ("outside");
    plugins.write ("vst/Alpha.so", "no library");
    plugins.write ("vst/sub/Beta.so", "no library");
    plugins.write ("vst/readme.txt", "no plug-in");
    plugins.write ("vst/Folder.so/Inner.so", "no library"); // a folder named like a library is only a folder
    plugins.write ("outside/Far.so", "no library");
    makeEmptyBundle (root, "Bundle");
    // A named pipe has a fitting name but is no regular file, and opening it for reading could
    // block until someone writes to it. The search must pass over it.
    ASSERT_EQ (::mkfifo (root.getChildFile ("Pipe.so").getFullPathName().toRawUTF8(), 0600), 0);
    const struct
    {
        juce::File target;
        const char* at;
    } links[] = {
        { root, "sub/up" },   // back up
        { outside, "out a" }, // a folder outside, twice
        { outside, "out b" },
        { root.getChildFile ("Alpha.so"), "Copy.so" }, // the same library under a second name
        { outside.getChildFile ("Far.so"), "Linked.so" },
        { plugins.file().getChildFile ("gone.so"), "Gone.so" },
    };
    for (const auto& link : links)
        ASSERT_TRUE (link.target.createSymbolicLink (root.getChildFile (link.at), true)) << link.at;

    juce::StringArray expected;
    // Far.so can be reached through Linked.so, "out a" and "out b" but is listed once, as
    // Linked.so. Copy.so is dropped as a second name for Alpha.so, and Gone.so points at nothing.
    // The link back up adds no repeated paths.
    for (auto* path : { "Alpha.so", "Folder.so/Inner.so", "Linked.so", "sub/Beta.so" })
        expected.add (root.getChildFile (path).getFullPathName());
    EXPECT_EQ (FindVstPlugins (juce::FileSearchPath (root.getFullPathName())).joinIntoString ("\n"),
               expected.joinIntoString ("\n"));
}

TEST_F (PluginScanning, OnlyRealPluginsAreFoundAndLinkLoopsEnd)
{
    // Below "scan": what is found, in name order; links lead back up, sideways and outside.
    auto root = plugins.child ("scan");
    auto outside = plugins.child ("outside");
    auto store = plugins.child ("store");
    makeEmptyBundle (root, "Real");
    // A plug-in may be a single file or a bundle folder. A bundle counts only with a library for
    // this machine inside, so the next two folders, one without a library and one with a library
    // for another system, must not be found.
    root.getChildFile ("Plain.vst3").replaceWithText ("a plug-in in one file");
    root.getChildFile ("No Library.vst3/Contents").createDirectory();
    root.getChildFile ("Other Machine.vst3/Contents/elsewhere-linux/Other Machine.so").create();
    ASSERT_EQ (::mkfifo (root.getChildFile ("Pipe.vst3").getFullPathName().toRawUTF8(), 0600), 0);
    plugins.write ("fake/readme.txt", "no plug-in here");
    // The store lies outside the searched folder, so this bundle can be found only through the
    // links to it below.
    const auto linkedBundle = makeEmptyBundle (store, "Stored");
    makeEmptyBundle (outside, "Far");
    makeEmptyBundle (root.getChildFile ("sub"), "Inner");

    struct Link
    {
        juce::File target;
        const char* at;
    };
    const Link links[] = {
        { root, "loop" },                      // the folder itself
        { root, "sub/up" },                    // its parent, from below
        { root.getChildFile ("sub"), "side" }, // a folder met twice: first by this name
        { outside, "out a" },                  // a folder outside, twice
        { outside, "out b" },
        { linkedBundle, "Stored.vst3" },      // a real bundle
        { linkedBundle, "Renamed.vst3" },     // a real bundle under a name its library does not have
        { plugins.child ("fake"), "x.vst3" }, // a folder named like a plug-in
        { plugins.file().getChildFile ("gone"), "gone.vst3" },
    };
    for (const auto& link : links)
        ASSERT_TRUE (link.target.createSymbolicLink (root.getChildFile (link.at), true)) << link.at;

    juce::StringArray expected;
    // Folders with several names appear under the first in name order: "out a" before "out b", and
    // "side" before "sub". Renamed.vst3 is missing because the library inside is still called
    // Stored, and x.vst3 because its target holds no plug-in.
    for (auto* path : { "Plain.vst3", "Real.vst3", "Stored.vst3", "out a/Far.vst3", "side/Inner.vst3" })
        expected.add (root.getChildFile (path).getFullPathName());
    EXPECT_EQ (FindVst3Plugins (juce::FileSearchPath (root.getFullPathName())).joinIntoString ("\n"),
               expected.joinIntoString ("\n"));

    // A folder given twice, or met again through a link from another one, is walked once.
    const auto twice = FindVst3Plugins (juce::FileSearchPath (outside.getFullPathName() + ";" + root.getFullPathName()
                                                              + ";" + outside.getFullPathName()));
    // The outside folder comes first in this search path, so Far is found there under its direct
    // path and not again below "out a". The total therefore stays the same as before.
    EXPECT_EQ (twice.indexOf (outside.getChildFile ("Far.vst3").getFullPathName()), 0);
    EXPECT_EQ (twice.size(), expected.size());
}

TEST_F (PluginScanning, AbortedScreeningWritesAnEmptyList)
{
    makeEmptyBundle (plugins.file(), "Something");
    PluginKeySet keys (true);
    juce::String report;
    // The flag is set before screening starts, so the folders are still reported but no format is
    // screened.
    const bool abort = true;
    ScreenPlugins (report, keys, false, plugins.file(), &abort);
    EXPECT_EQ (keys.size(), 0);
    EXPECT_TRUE (report.startsWith ("Scanning Folder: " + plugins.file().getFullPathName() + "\n\n"));
    EXPECT_FALSE (report.contains ("Screening"));
    EXPECT_TRUE (home.pluginsFolder().getChildFile ("screening.txt").existsAsFile());
    // The list is written even after an abort, as an empty file.
    EXPECT_EQ (home.pluginsFolder().getChildFile ("screening.txt").getSize(), 0);
}

TEST_F (PluginScanning, NextUnscannedKeyIgnoresOtherFilesAndNeedsTheFolder)
{
    PluginKeySet keys (true);
    keys.set ("VST3_One", "/p/One.vst3");
    keys.set ("VST3_Two", "/p/Two.vst3");
    // Nothing has created the plugins folder yet. An empty key with a text in the second place is
    // how the error is reported.
    auto missing = GetNextUnscannedPlugin (keys);
    EXPECT_TRUE (missing.first.isEmpty());
    EXPECT_EQ (missing.second, "Error: plugin directory doesnt exist");

    auto folder = GetPluginsFolder();
    folder.getChildFile ("screening.txt").replaceWithText ("VST3_One\n/p/One.vst3\n");
    // This result belongs to no key in the set, and neither does screening.txt, so VST3_One is
    // still the next one to scan.
    folder.getChildFile ("VST3_Gone.txt").create();
    EXPECT_EQ (GetNextUnscannedPlugin (keys), std::make_pair (juce::String ("VST3_One"), juce::String ("/p/One.vst3")));
    // A result counts in a real subfolder as well, so VST3_One is now done.
    folder.getChildFile ("old/VST3_One.txt").create();
    EXPECT_EQ (GetNextUnscannedPlugin (keys).first, "VST3_Two");
    folder.getChildFile ("VST3_two.txt").create(); // the key's letter case matters
    EXPECT_EQ (GetNextUnscannedPlugin (keys).first, "VST3_Two");
    folder.getChildFile ("VST3_Two.txt").create();
    // Two empty strings mean that every key has its result; the error case differs by its message.
    EXPECT_EQ (GetNextUnscannedPlugin (keys), std::make_pair (juce::String(), juce::String()));
}

TEST_F (PluginScanning, ResultsBehindLinkedFoldersDoNotCount)
{
    PluginKeySet keys (true);
    for (auto* key : { "VST3_Here", "VST3_Far", "VST3_New" })
        keys.set (key, juce::String ("/p/") + key + ".vst3");
    auto folder = GetPluginsFolder();
    folder.getChildFile ("VST3_Here.txt").create();
    auto outside = plugins.child ("outside");
    outside.getChildFile ("VST3_Far.txt").create();
    // The result for VST3_Far exists, but only behind this link, so the key must still be reported
    // as unscanned.
    ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile ("outside"), true));
    // Two links back to the folder: a walk that followed them would branch without end.
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("again"), true));
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("once more"), true));

    EXPECT_EQ (GetUnscannedPlugins (keys).getAllKeys(), juce::StringArray ({ "VST3_Far", "VST3_New" }));
    EXPECT_EQ (GetNextUnscannedPlugin (keys).first, "VST3_Far");
}

TEST_F (PluginScanning, ValidationRecordsFailuresAndRefusesAnUnwritableResult)
{
    PluginScanner scanner;
    auto bundle = makeEmptyBundle (plugins.file(), "Empty");
    // The return value tells whether a result could be recorded, not whether the plug-in works: a
    // bundle that fails to open still gives true and leaves an empty file.
    EXPECT_TRUE (scanner.ScanNextFileImmedaite ("VST3_Empty", bundle.getFullPathName()));
    EXPECT_EQ (home.result ("VST3_Empty").getSize(), 0);
    // The empty file from the first call makes this one stop at "Already failed" without trying
    // the plug-in again.
    EXPECT_TRUE (scanner.ScanNextFileImmedaite ("VST3_Empty", bundle.getFullPathName()));
    auto lines = logOf (scanner);
    EXPECT_TRUE (lines.contains ("... Error: " + bundle.getFullPathName()
                                 + " could not be opened. Are you sure it's correctly installed?"));
    EXPECT_TRUE (lines.contains ("Already failed: VST3_Empty"));

    // A folder takes the place of the result file, so nothing can be recorded and the call has to
    // return false.
    home.result ("VST3_Blocked").createDirectory();
    EXPECT_FALSE (scanner.ScanNextFileImmedaite ("VST3_Blocked", bundle.getFullPathName()));
}

TEST_F (PluginScanning, ScannerThreadValidatesInAChildThatMayCrash)
{
    // The folder goes to the child as one argument, spaces and quotes included.
    auto folder = plugins.child ("mixed \"quoted\" folder");
    linkProbe (Probe::works, folder);
    linkProbe (Probe::aborts, folder);
    makeEmptyBundle (folder, "No Library");

    // A crash ends a run early; the next one carries on. Three plug-ins need at most two runs.
    for (int run = 0; run < 2; ++run)
    {
        // Each run uses a new scanner, so what the first run achieved reaches the second only
        // through the result files on disk.
        PluginScanner scanner;
        scanner.setChildProgram (standaloneProgram());
        juce::String result;
        EXPECT_EQ (scanner.Start (result, false, true, folder.getFullPathName().toStdString()), "");
        ASSERT_TRUE (waitUntilDone (scanner, 60000));
        EXPECT_EQ (logOf (scanner)[0], "Scanning for plugins... Please wait...");
    }
    // The crashed plug-in and the one without a library end alike, with an empty result, and
    // ReadScanResults then returns only the working probe.
    EXPECT_EQ (home.result ("VST3_ScanProbeAborts").getSize(), 0);
    EXPECT_EQ (home.result ("VST3_NoLibrary").getSize(), 0);
    auto found = ReadScanResults (GetPluginsFolder());
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].name, "Scan Probe Works");
    EXPECT_EQ (found[0].fileOrIdentifier, folder.getChildFile ("Scan Probe Works.vst3").getFullPathName());
}

TEST_F (PluginScanning, ChildThatStopsMakingProgressIsEndedAndThePluginFails)
{
    auto folder = plugins.child ("stuck");
    linkProbe (Probe::hangs, folder);
    PluginScanner scanner;
    scanner.setChildProgram (standaloneProgram());
    // The limit is 2500 ms, and the log gives it in whole seconds, hence "within 2 seconds" below.
    // The wait of 30 seconds is far longer, so a run that ends in time was ended by the stall
    // limit.
    scanner.setStallTimeLimitMs (2500);
    juce::String result;
    scanner.Start (result, false, true, folder.getFullPathName().toStdString());
    ASSERT_TRUE (waitUntilDone (scanner, 30000));
    EXPECT_TRUE (home.result ("VST3_ScanProbeHangs").existsAsFile());
    // The empty file stays behind, so later scans treat the plug-in as failed.
    EXPECT_EQ (home.result ("VST3_ScanProbeHangs").getSize(), 0);
    EXPECT_TRUE (logOf (scanner).joinIntoString ("\n").contains ("did not open within 2 seconds"));
}

TEST_F (PluginScanning, AbortEndsTheChildAtOnceAndLeavesThePluginForTheNextScan)
{
    auto folder = plugins.child ("stuck");
    linkProbe (Probe::hangs, folder);
    PluginScanner scanner;
    scanner.setChildProgram (standaloneProgram());
    juce::String result;
    scanner.Start (result, false, true, folder.getFullPathName().toStdString());
    // The result file appears before the plug-in has finished opening, so its presence shows that
    // the child is now inside the hanging probe. The loop gives it up to 500 times 20 ms, which is
    // 10 seconds plus overhead.
    for (int i = 0; i < 500 && ! home.result ("VST3_ScanProbeHangs").existsAsFile(); ++i)
        juce::Thread::sleep (20);
    ASSERT_TRUE (home.result ("VST3_ScanProbeHangs").existsAsFile());
    EXPECT_FALSE (scanner.isDone());
    const auto asked = juce::Time::getMillisecondCounter();
    scanner.requestAbort();
    ASSERT_TRUE (waitUntilDone (scanner, 5000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - asked, 2000u);
    // An abort says nothing about the plug-in, so its unfinished result is removed and the next
    // scan tries it again. After a stall the file is kept.
    EXPECT_FALSE (home.result ("VST3_ScanProbeHangs").exists());
    EXPECT_TRUE (home.pluginsFolder().getChildFile ("screening.txt").existsAsFile());
}

TEST_F (PluginScanning, ProgramThatCannotStartEndsTheRun)
{
    PluginScanner scanner;
    scanner.setChildProgram (plugins.child ("no such program"));
    juce::String result;
    scanner.Start (result, false, true, {});
    // The run must end by itself when the child cannot be started, instead of waiting for progress
    // that will not come.
    ASSERT_TRUE (waitUntilDone (scanner, 5000));
    EXPECT_EQ (ReadScanResults (GetPluginsFolder()).size(), 0u);
}
} // namespace strumvex::test
