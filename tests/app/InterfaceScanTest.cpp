// The interface's plug-in scan: the tick waits for a running scan and then fills the engine's
// plug-in lists from the result files; the plug-ins never scan.
#include "AppTestSupport.h"
#include "app/ScanTestSupport.h"
#include "app/StrumvexInterface.h"
#include "engine/OstinelEngine.h"
#include "modules/framework/hosting/ScanResults.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using Wrapper = juce::AudioProcessor::WrapperType;

// The wrapper type is the only thing the tests vary: the standalone may scan, a plug-in build may
// not.
std::unique_ptr<StrumvexInterface> makeScanInterface (Wrapper wrapper)
{
    return std::make_unique<StrumvexInterface> ("Strumvex", "3.0.68", wrapper, "", 0, "");
}

// A command that leaves a mark when it runs, which shows whether a tick got as far as the command
// queue. It holds a reference, so the journal must live until the command has run.
class Journaled : public StrumvexCommand
{
public:
    explicit Journaled (std::vector<std::string>& j) : journal (j) {}
    juce::String Invoke() override
    {
        journal.push_back ("invoked");
        return {};
    }
    std::vector<std::string>& journal;
};

// The format name alone decides, so an entry of any other format counts as built in.
bool isExternal (const juce::PluginDescription& type)
{
    return type.pluginFormatName == "VST3" || type.pluginFormatName == "VST";
}

// "name format" of each external plug-in of a list (the built-in entries left out), in name order,
// joined by commas.
std::string namesIn (StrumvexInterface& iface, int category)
{
    juce::StringArray names;
    for (const auto& type : iface.GetPluginTypes (category))
        if (isExternal (type))
            names.add (type.name + " " + type.pluginFormatName);
    // Sorted, case-sensitively, so that the expected strings do not depend on the order in which
    // the lists were filled.
    names.sort (false);
    return names.joinIntoString (", ").toStdString();
}

// The instruments of list 1 that are not external plug-ins.
int builtInInstruments (StrumvexInterface& iface)
{
    int count = 0;
    for (const auto& type : iface.GetPluginTypes (1))
        count += isExternal (type) ? 0 : 1;
    return count;
}

// Compares whole texts, so a notification that merely contains the words does not count.
bool heard (StrumvexInterface& iface, const juce::String& text)
{
    for (const auto& note : iface.GetNotifications())
        if (note.text == text)
            return true;
    return false;
}

// A result file as the scanner writes it.
void writeResult (const juce::String& file, const juce::String& name, const juce::String& format, bool instrument,
                  const juce::String& identifier = {})
{
    juce::PluginDescription description;
    description.name = name;
    description.pluginFormatName = format;
    description.isInstrument = instrument;
    // Without an identifier the path is made from name and format, such as "/plugins/Beta
    // Synth.VST3".
    description.fileOrIdentifier = identifier.isEmpty() ? "/plugins/" + name + "." + format : identifier;
    // The ids come from the file name and not the plug-in's name, because two results may share a
    // name, as the two "Alpha Verb" files do. The limit keeps them below 2^30, so they fit a
    // positive int.
    description.uniqueId = description.deprecatedUid = (int) juce::DefaultHashFunctions::generateHash (file, 1 << 30);
    GetPluginsFolder().getChildFile (file).replaceWithText (description.createXml()->toString());
}

// Compared as a whole with the interface's information text after each refused request.
const juce::String pluginBuildText = "Please use the STRUMVEX standalone application to scan for plugins. "
                                     "The standalone settings will also apply in the plugin.";
} // namespace

TEST (InterfaceScan, TickWaitsForTheScanThenListsWhatItFound)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::PrivateHomeFolder home;
    test::TempFolder plugins;
    const auto folder = plugins.child ("probes");
    test::linkProbe (test::Probe::works, folder);

    auto iface = makeScanInterface (juce::AudioProcessor::wrapperType_Standalone);
    iface->SetScannerProgram (test::standaloneProgram());
    // These figures are what the engine step reports as "Number of audio channels: 1/2", so that
    // notification tells whether a tick reached the engine.
    iface->GetEngine().SetHostFigures (128, 1, 2);
    std::vector<std::string> journal;
    // Queued before the scan starts, so the command is already waiting when the first tick comes.
    iface->QueueCommand (new Journaled (journal));
    iface->ScanForPlugins (false, true, folder.getFullPathName().toStdString());
    ASSERT_TRUE (iface->IsScanningPlugins());

    // While the scan runs the whole tick waits: no command, no engine step; a second request is ignored.
    iface->timerCallback();
    // This asks for a clean without a scan, which on an idle interface deletes the results and
    // empties the lists, as the end of this test shows.
    iface->ScanForPlugins (true, false, {});
    EXPECT_TRUE (journal.empty());
    EXPECT_FALSE (heard (*iface, "Number of audio channels: 1/2"));

    // Waits up to 600 * 100 ms, one minute. Sleeping instead of running the message loop keeps
    // timer callbacks from being delivered here, so the scan is not collected before the explicit
    // tick below.
    for (int i = 0; i < 600 && iface->IsScanningPlugins(); ++i)
        juce::Thread::sleep (100);
    ASSERT_FALSE (iface->IsScanningPlugins());
    EXPECT_EQ (iface->PopScanLogLine(), "Scanning for plugins... Please wait...");
    EXPECT_TRUE (namesIn (*iface, 2).empty()) << "the lists change only when the tick collects the scan";

    // This one tick does everything that was held back: it runs the queued command, steps the
    // engine and fills the lists.
    iface->timerCallback();
    EXPECT_EQ (journal, std::vector<std::string> { "invoked" });
    EXPECT_TRUE (heard (*iface, "Number of audio channels: 1/2"));
    EXPECT_EQ (namesIn (*iface, 2), "Scan Probe Works VST3");
    // The count covers the instruments of list 1. The probe went to list 2, so only the built-in
    // ones are counted.
    EXPECT_EQ (iface->knownPluginCount, builtInInstruments (*iface));
    EXPECT_GT (builtInInstruments (*iface), 0) << "the catalogue's own instruments";
    EXPECT_TRUE (iface->AbortPluginScan()) << "nothing left to abort";
    EXPECT_EQ (iface->PopScanLogLine(), "");

    // Clean without a scan removes every result and empties the lists at once.
    iface->ScanForPlugins (true, false, {});
    // The result file goes as well as the list entry, so a later rebuild could not bring the probe
    // back.
    EXPECT_FALSE (home.result ("VST3_ScanProbeWorks").exists());
    EXPECT_TRUE (namesIn (*iface, 2).empty());
}

#if defined(STRUMVEX_GAIN_ECHO_VST2) && defined(STRUMVEX_VST2_BINARY)
// The console scan of a folder holding a VST 2 plug-in, the program's own VST 2 library and a VST3
// plug-in: the VST 2 plug-in gets its result and the catalogue lists it beside the VST3 one.
TEST (InterfaceScan, AVst2PluginIsScannedAndListedAndTheProgramsOwnIsSkipped)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::PrivateHomeFolder home;
    test::TempFolder plugins;
    const auto folder = plugins.child ("mixed");
    test::linkProbe (test::Probe::works, folder);
    // The link's name decides the result's name: "Gain Echo.so" becomes VST_GainEcho, without the
    // space.
    const auto gainEcho = folder.getChildFile ("Gain Echo.so");
    ASSERT_TRUE (juce::File (STRUMVEX_GAIN_ECHO_VST2).createSymbolicLink (gainEcho, true));
    const auto own = folder.getChildFile (juce::File (STRUMVEX_VST2_BINARY).getFileName());
    ASSERT_TRUE (juce::File (STRUMVEX_VST2_BINARY).createSymbolicLink (own, true));

    // The scan runs as a separate program, so what it found reaches the interface created below
    // only through the files in the private home folder.
    const auto run = test::runStandalone ({ "scan", folder.getFullPathName() });
    ASSERT_TRUE (run.ended);
    // Matched as one unbroken piece, which also fixes the order: the VST format comes first with
    // both libraries in it, then VST3.
    EXPECT_TRUE (run.output.contains ("Screening Format: VST\n  Screening: " + gainEcho.getFullPathName() + "\n  Skipping: "
                                      + own.getFullPathName() + "\n\nScreening Format: VST3\n"))
        << run.output;
    EXPECT_TRUE (run.output.contains ("\nValidating VST_GainEcho...\n")) << run.output;
    EXPECT_TRUE (run.output.endsWith ("Scan complete!\n\n")) << run.output;

    const auto description = ReadScanResultFile (home.result ("VST_GainEcho"));
    ASSERT_TRUE (description.has_value());
    EXPECT_EQ (description->name, "Gain Echo");
    EXPECT_EQ (description->pluginFormatName, "VST");
    EXPECT_EQ (description->fileOrIdentifier, gainEcho.getFullPathName());
    // The skipped library must not be left in the screening file either, where it would stand
    // beside the plug-ins to validate.
    EXPECT_FALSE (home.pluginsFolder().getChildFile ("screening.txt").loadFileAsString().contains (own.getFullPathName()));

    auto iface = makeScanInterface (juce::AudioProcessor::wrapperType_Standalone);
    // With neither clean nor scan asked for, the call just fills the lists from the existing
    // results.
    iface->ScanForPlugins (false, false, {});
    EXPECT_EQ (namesIn (*iface, 2), "Gain Echo VST, Scan Probe Works VST3");
}
#endif

TEST (InterfaceScan, ListsSortScanResultsIntoCategories)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::ScopedDataFolder data;
    auto iface = makeScanInterface (juce::AudioProcessor::wrapperType_Standalone);
    writeResult ("VST3_Zeta.txt", "Zeta Synth", "VST3", true);
    writeResult ("VST3_Beta.txt", "Beta Synth", "VST3", true);
    writeResult ("VST3_Verb.txt", "Alpha Verb", "VST3", false);
    writeResult ("VST_Verb.txt", "Alpha Verb", "VST", false);
    writeResult ("VST_Echo.txt", "Old Echo", "VST", false);
    // Like the effects, this is not marked as an instrument. Apart from its names and ids only the
    // path differs, and it is the path that carries "MidiEffect", so the entry belongs in list 0.
    writeResult ("VST3_Arp.txt", "Arp", "VST3", false, "/plugins/ArpMidiEffect.vst3");
    writeResult ("VST3_Failed.txt", "", "", false);
    // Empties the file just written. A result without content must add nothing to any of the three
    // lists.
    GetPluginsFolder().getChildFile ("VST3_Failed.txt").replaceWithText ("");

    iface->ScanForPlugins (false, false, {});
    EXPECT_EQ (namesIn (*iface, 0), "Arp VST3");
    EXPECT_EQ (namesIn (*iface, 1), "Beta Synth VST3, Zeta Synth VST3");
    EXPECT_EQ (namesIn (*iface, 2), "Alpha Verb VST3, Old Echo VST")
        << "a plug-in found as VST3 is not listed again from its older format";
    // Just the two instruments, Beta and Zeta, add to the count; the effects and the MIDI effect
    // do not.
    EXPECT_EQ (iface->knownPluginCount, builtInInstruments (*iface) + 2);

    // MIDI effects stay listed when their results go; the other categories follow the files.
    GetPluginsFolder().getChildFile ("VST3_Arp.txt").deleteFile();
    GetPluginsFolder().getChildFile ("VST3_Zeta.txt").deleteFile();
    iface->RebuildPluginLists();
    EXPECT_EQ (namesIn (*iface, 0), "Arp VST3");
    EXPECT_EQ (namesIn (*iface, 1), "Beta Synth VST3");
    // Down from two to one, because the Zeta result is gone. The count follows list 1 at each
    // rebuild.
    EXPECT_EQ (iface->knownPluginCount, builtInInstruments (*iface) + 1);
}

TEST (InterfaceScan, PluginBuildsReadTheStandaloneResultsButNeverScan)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::ScopedDataFolder data;
    auto iface = makeScanInterface (juce::AudioProcessor::wrapperType_VST3);
    writeResult ("VST3_Keys.txt", "Keys", "VST3", true);
    const struct
    {
        // The three requests that ask for a clean, a scan or both. All run on the same interface,
        // so a refused one must not spoil the next.
        bool clean, scan;
    } requests[] = { { false, true }, { true, true }, { true, false } };
    for (const auto& request : requests)
    {
        iface->ScanForPlugins (request.clean, request.scan, {});
        EXPECT_FALSE (iface->IsScanningPlugins());
        EXPECT_EQ (iface->GetInformation(), pluginBuildText);
        // Two of the requests ask for a clean, and even they must leave the file in place.
        EXPECT_TRUE (GetPluginsFolder().getChildFile ("VST3_Keys.txt").existsAsFile()) << "results are the standalone's";
        // The refusal concerns scanning and cleaning only: the lists are still filled from the
        // results on disk.
        EXPECT_EQ (namesIn (*iface, 1), "Keys VST3");
    }
    // A scan leaves its screening file in this folder, so its absence shows that none was started.
    EXPECT_FALSE (GetPluginsFolder().getChildFile ("screening.txt").exists());
}
} // namespace strumvex
