#include "app/PluginScanner.h"

#include "settings/AppDataFolder.h"
#include "settings/TextConversion.h"

#include <sys/utsname.h>

#include <filesystem>
#include <future>
#include <optional>
#include <set>

namespace strumvex
{
namespace
{
const juce::String screeningFileName ("screening.txt");

// The Plugins folder without creating it: clean mode and the unscanned-key lookup must see
// whether it is there.
juce::File pluginsFolderAsItIs() { return GetAppDataFolderFile ({}).getChildFile ("Plugins"); }

namespace fs = std::filesystem;

fs::path pathOf (const juce::File& file) { return fs::path (file.getFullPathName().toStdString()); }

// Changes whenever a file of the folder appears, disappears or is rewritten: the child writes an
// empty result file before it opens each plug-in, so this moves once per plug-in. (The standard
// library's file times are used for their sub-second resolution.)
std::pair<int, fs::file_time_type> progressSignature (const juce::File& folder)
{
    std::pair<int, fs::file_time_type> signature {};
    std::error_code error;
    for (fs::directory_iterator it (pathOf (folder), error), end; ! error && it != end; it.increment (error))
    {
        std::error_code ignored;
        ++signature.first;
        signature.second = std::max (signature.second, it->last_write_time (ignored));
    }
    return signature;
}

std::set<std::string> resultNames (const juce::File& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it (pathOf (folder), error), end; ! error && it != end; it.increment (error))
        names.insert (it->path().filename().string());
    return names;
}

// After a stop on request: the plug-in that was being opened did nothing wrong, so its empty result
// (the newest file the child wrote) is removed and the next scan opens it again.
void forgetInterruptedResult (const juce::File& folder, const std::set<std::string>& namesBefore)
{
    std::optional<fs::directory_entry> newest;
    std::error_code error;
    for (fs::directory_iterator it (pathOf (folder), error), end; ! error && it != end; it.increment (error))
    {
        std::error_code ignored;
        const auto name = it->path().filename().string();
        if (namesBefore.count (name) != 0 || name == screeningFileName.toStdString() || it->path().extension() != ".txt"
            || ! it->is_regular_file (ignored) || it->file_size (ignored) != 0)
            continue;
        if (! newest || it->last_write_time (ignored) > newest->last_write_time (ignored))
            newest = *it;
    }
    if (newest)
        fs::remove (newest->path(), error);
}

// Writes the text as UTF-8 straight into the file, which does not exist. No temporary file: a
// process ended half-way must not leave a stray ".txt" beside the results (readers count them).
bool writeNewFile (const juce::File& file, const juce::String& text)
{
    juce::FileOutputStream out (file);
    if (out.failedToOpen())
        return false;
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.flush();
    return out.getStatus().wasOk();
}

std::vector<juce::PluginDescription> findDescriptions (const juce::String& key, const juce::String& identifier)
{
    // Describing a plug-in creates an instance of it, and plug-ins expect to be created on the
    // message thread.
    std::vector<juce::PluginDescription> found;
    if (key.startsWithIgnoreCase ("VST3_"))
    {
        juce::PluginDescription first;
        waitForExecutionOnMainThread ([&] {
            juce::VST3PluginFormat format;
            juce::OwnedArray<juce::PluginDescription> list;
            format.findAllTypesForFile (list, identifier);
            if (! list.isEmpty())
                first = *list.getFirst();
        });
        if (first.fileOrIdentifier.isNotEmpty())
            found.push_back (first);
    }
    else if (key.startsWithIgnoreCase ("VST_"))
    {
        // A VST 2 shell library holds several plug-ins: each one found is logged, and the result file
        // keeps the last one (a key has one result file).
        waitForExecutionOnMainThread ([&] {
            juce::VSTPluginFormat format;
            juce::OwnedArray<juce::PluginDescription> list;
            format.findAllTypesForFile (list, identifier);
            for (const auto* description : list)
                found.push_back (*description);
        });
    }
    return found;
}

// The folder of a VST3 bundle that holds the library for this machine, as the loader names it.
juce::String machineFolderName()
{
    // clang-format off
    struct utsname names {};
    // clang-format on
    if (uname (&names) != 0)
        return {};
    return juce::String (names.machine) + "-linux";
}

// Regular files only (links followed): a pipe or a device under a plug-in's name would block or
// worse when the loader opens it.
bool isRegularFile (const juce::File& file)
{
    std::error_code error;
    return fs::is_regular_file (pathOf (file), error);
}

bool isVst3Plugin (const juce::File& candidate, const juce::String& machineFolder)
{
    if (isRegularFile (candidate))
        return true;
    return candidate.isDirectory() && machineFolder.isNotEmpty()
           // clang-format off
           && isRegularFile (candidate.getChildFile ("Contents").getChildFile (machineFolder)
                                 .getChildFile (candidate.getFileNameWithoutExtension() + ".so"));
    // clang-format on
}

// True the first time the real path (links resolved) of the file is met.
bool firstVisit (const juce::File& file, std::set<std::string>& visited)
{
    std::error_code error;
    const auto real = fs::canonical (pathOf (file), error);
    return ! error && visited.insert (real.string()).second;
}

void collectVst3Plugins (const juce::File& folder, const juce::String& machineFolder, std::set<std::string>& visited,
                         juce::StringArray& found)
{
    auto entries = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
    entries.sort();
    for (const auto& entry : entries)
    {
        // A *.vst3 folder is a bundle, or broken, or no plug-in at all: it is never entered.
        if (entry.hasFileExtension ("vst3"))
        {
            if (isVst3Plugin (entry, machineFolder) && firstVisit (entry, visited))
                found.add (entry.getFullPathName());
        }
        else if (entry.isDirectory() && firstVisit (entry, visited))
        {
            collectVst3Plugins (entry, machineFolder, visited, found);
        }
    }
}

void collectVstPlugins (const juce::File& folder, std::set<std::string>& visited, juce::StringArray& found)
{
    auto entries = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
    entries.sort();
    for (const auto& entry : entries)
    {
        // A VST3 bundle holds a library too, but it is the VST3 format's.
        if (entry.hasFileExtension ("vst3"))
            continue;
        if (entry.hasFileExtension ("so") && isRegularFile (entry))
        {
            if (firstVisit (entry, visited))
                found.add (entry.getFullPathName());
        }
        else if (entry.isDirectory() && firstVisit (entry, visited))
        {
            collectVstPlugins (entry, visited, found);
        }
    }
}

// Walks each folder once, in order, with the format's collector.
template <typename Collect>
juce::StringArray walkFolders (const juce::FileSearchPath& folders, Collect&& collect)
{
    std::set<std::string> visited;
    juce::StringArray found;
    for (int i = 0; i < folders.getNumPaths(); ++i)
        if (folders[i].isDirectory() && firstVisit (folders[i], visited))
            collect (folders[i], visited, found);
    return found;
}

// The candidates of one format: VST3 and VST by the walks above, which never loop; any other
// format by its own search.
juce::StringArray findCandidates (juce::AudioPluginFormat& format, const juce::FileSearchPath& folders)
{
    if (dynamic_cast<juce::VST3PluginFormat*> (&format) != nullptr)
        return FindVst3Plugins (folders);
    if (dynamic_cast<juce::VSTPluginFormat*> (&format) != nullptr)
        return FindVstPlugins (folders);
    return format.searchPathsForPlugins (folders, true, true);
}
} // namespace

const char* const validateHereCommand = "validate";

juce::StringArray FindVst3Plugins (const juce::FileSearchPath& folders)
{
    const auto machineFolder = machineFolderName();
    return walkFolders (folders, [&] (const juce::File& folder, std::set<std::string>& visited, juce::StringArray& found) {
        collectVst3Plugins (folder, machineFolder, visited, found);
    });
}

juce::StringArray FindVstPlugins (const juce::FileSearchPath& folders)
{
    return walkFolders (folders, collectVstPlugins);
}

ValidationChildEnd RunValidationChild (const juce::File& program, const std::string& folder, int stallTimeLimitMs,
                                       const std::function<bool()>& poll)
{
    // Started directly, never through a shell, so no path is ever interpreted. The child's output
    // is the console report of the command line; nobody reads it here, so it goes nowhere rather
    // than into a pipe that a stuck reader could block on.
    juce::StringArray arguments { program.getFullPathName(), validateHereCommand };
    if (! folder.empty())
        arguments.add (ToJuceString (folder));

    juce::ChildProcess child;
    if (! child.start (arguments, 0))
        return ValidationChildEnd::notStarted;

    const auto results = pluginsFolderAsItIs();
    auto signature = progressSignature (results);
    auto lastProgress = juce::Time::getMillisecondCounter();
    auto end = ValidationChildEnd::ended;
    for (;;)
    {
        if (poll())
        {
            end = ValidationChildEnd::stopped;
            break;
        }
        if (! child.isRunning())
            break;
        auto now = progressSignature (results);
        if (now != signature)
        {
            signature = now;
            lastProgress = juce::Time::getMillisecondCounter();
        }
        else if (juce::Time::getMillisecondCounter() - lastProgress > (juce::uint32) stallTimeLimitMs)
        {
            end = ValidationChildEnd::stalled;
            break;
        }
        // The scanner thread wakes at once when it is asked to stop.
        if (auto* thread = juce::Thread::getCurrentThread())
            thread->wait (100);
        else
            juce::Thread::sleep (100);
    }
    if (end != ValidationChildEnd::ended)
        child.kill();
    child.waitForProcessToFinish (10000); // collects the ended child
    return end;
}

juce::String MakePluginKey (const juce::String& formatName, const juce::String& identifier)
{
    static const juce::String allowed ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-+");
    auto name = juce::File::createFileWithoutCheckingPath (identifier).getFileNameWithoutExtension();
    return formatName + "_" + name.retainCharacters (allowed);
}

juce::String AddPluginKey (PluginKeySet& keys, const juce::String& key, const juce::String& identifier)
{
    const auto& present = keys.getAllKeys();
    if (present.contains (key, false) || ! present.contains (key, true))
    {
        keys.set (key, identifier);
        return key;
    }
    // "~" never occurs in a key made from a file name, so a numbered key cannot meet a real one.
    for (int n = 2;; ++n)
    {
        auto numbered = key + "~" + juce::String (n);
        if (! present.contains (numbered, true))
        {
            keys.set (numbered, identifier);
            return numbered;
        }
    }
}

juce::String ScreenPlugins (juce::String& report, PluginKeySet& keys, bool clean, const juce::File& customFolder,
                            const bool* abort)
{
    auto aborted = [abort] { return abort != nullptr && *abort; };
    keys.clear();
    report.clear();

    if (clean)
    {
        auto folder = pluginsFolderAsItIs();
        const bool deleted = ! folder.exists() || folder.deleteRecursively (false);
        report = deleted ? "Cleaned all plugins. Please scan now." : "Error: could not delete plugins directory";
        return report;
    }

    auto folder = GetPluginsFolder();
    if (! folder.isDirectory())
    {
        report = "Error creating plugins directory!";
        return report;
    }
    auto screeningFile = folder.getChildFile (screeningFileName);
    if (! screeningFile.deleteFile())
    {
        report = "Could not create screening file";
        return report;
    }

    juce::String screening;
    juce::FileSearchPath folders;
    if (customFolder.getFullPathName().isEmpty())
    {
        folders = juce::FileSearchPath (juce::VSTPluginFormat().getDefaultLocationsToSearch().toString() + ";"
                                        + juce::VST3PluginFormat().getDefaultLocationsToSearch().toString() + ";");
        for (int i = 0; i < folders.getNumPaths(); ++i)
            report << "Scanning Folders: " << folders[i].getFullPathName() << "\n";
    }
    else
    {
        folders = juce::FileSearchPath (customFolder.getFullPathName());
        for (int i = 0; i < folders.getNumPaths(); ++i)
            report << "Scanning Folder: " << folders[i].getFullPathName() << "\n";
    }
    report << "\n";

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    for (auto* format : formats.getFormats())
    {
        if (aborted())
            break;
        report << "Screening Format: " << format->getName() << "\n";
        for (const auto& identifier : findCandidates (*format, folders))
        {
            if (aborted())
                break;
            if (IsOwnProductPlugin (format->getNameOfPluginFromIdentifier (identifier)))
            {
                report << "  Skipping: " << identifier << "\n";
                continue;
            }
            report << "  Screening: " << identifier << "\n";
            auto key = AddPluginKey (keys, MakePluginKey (format->getName(), identifier), identifier);
            screening << key << "\n"
                      << identifier << "\n";
        }
        report << "\n";
    }

    if (writeNewFile (screeningFile, screening))
        report << screeningFile.getFullPathName() << "\n";
    else
        report << "Error screening for plugins\n";
    return report;
}

PluginKeySet GetUnscannedPlugins (const PluginKeySet& keys)
{
    PluginKeySet unscanned (true);
    auto folder = pluginsFolderAsItIs();
    if (! folder.isDirectory())
        return unscanned;

    std::set<juce::String> scanned;
    // Linked folders are not entered, as the catalogue does not enter them when it lists results.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*.txt", juce::File::FollowSymlinks::no))
        scanned.insert (file.getFileNameWithoutExtension());

    const auto& all = keys.getAllKeys();
    const auto& identifiers = keys.getAllValues();
    for (int i = 0; i < all.size(); ++i)
        if (scanned.count (all[i]) == 0)
            unscanned.set (all[i], identifiers[i]);
    return unscanned;
}

std::pair<juce::String, juce::String> GetNextUnscannedPlugin (const PluginKeySet& keys)
{
    if (! pluginsFolderAsItIs().isDirectory())
        return { {}, "Error: plugin directory doesnt exist" };
    const auto unscanned = GetUnscannedPlugins (keys);
    if (unscanned.size() == 0)
        return {};
    return { unscanned.getAllKeys()[0], unscanned.getAllValues()[0] };
}

void waitForExecutionOnMainThread (std::function<void()> call)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        call();
        return;
    }
    std::promise<void> finished;
    auto future = finished.get_future();
    if (! juce::MessageManager::callAsync ([&] {
            call();
            finished.set_value();
        }))
    {
        call();
        return;
    }
    future.wait();
}

PluginScanner::PluginScanner() : juce::Thread ("Plugin scanner thread") {}

PluginScanner::~PluginScanner()
{
    requestAbort();
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void PluginScanner::requestAbort()
{
    abortRequested.exchange (true);
    notify();
}

juce::String PluginScanner::Start (juce::String& result, bool clean, bool inChildProcess, std::string folder)
{
    cleanFlag = clean;
    childProcessFlag = inChildProcess;
    customFolder = std::move (folder);
    result.clear();
    startThread();
    return result;
}

bool PluginScanner::ScanNextFileImmedaite (const juce::String& key, const juce::String& identifier)
{
    auto resultFile = GetPluginsFolder().getChildFile (key + ".txt");
    if (! resultFile.existsAsFile())
    {
        // Written before the plug-in is opened: if opening it ends the process, the empty file
        // records the failure.
        if (resultFile.create().failed() || ! resultFile.existsAsFile())
        {
            pushLog ("Error: could not create " + resultFile.getFullPathName());
            return false;
        }
    }
    else
    {
        const bool failed = resultFile.loadFileAsString().length() < 5;
        pushLog ((failed ? "Already failed: " : "Already verified: ") + key);
    }

    auto descriptions = findDescriptions (key, identifier);
    if (descriptions.empty())
    {
        pushLog ("... Error: " + identifier + " could not be opened. Are you sure it's correctly installed?");
        return true;
    }
    for (const auto& description : descriptions)
    {
        pushLog ("Found: " + description.name);
        auto text = description.createXml()->toString();
        if (text.isNotEmpty() && resultFile.deleteFile())
            writeNewFile (resultFile, text);
    }
    // A failed write after the deletion must still leave a result, or the key would come back.
    if (! resultFile.existsAsFile() && resultFile.create().failed())
    {
        pushLog ("Error: could not create " + resultFile.getFullPathName());
        return false;
    }
    return true;
}

void PluginScanner::run()
{
    auto program = childProgram == juce::File() ? juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                : childProgram;
    const auto folder = pluginsFolderAsItIs();
    const auto namesBefore = resultNames (folder);
    bool started = false;
    const auto end = RunValidationChild (program, customFolder, stallTimeLimitMs, [&] {
        if (! std::exchange (started, true))
            pushLog ("Scanning for plugins... Please wait...");
        return abortRequested.load() || threadShouldExit();
    });
    switch (end)
    {
        case ValidationChildEnd::notStarted:
            pushLog ("Error: could not start " + program.getFullPathName());
            break;
        case ValidationChildEnd::stopped:
            forgetInterruptedResult (folder, namesBefore);
            pushLog ("Plug-in scan stopped.");
            break;
        case ValidationChildEnd::stalled:
            // The plug-in being opened keeps its empty result file, so it counts as failed and the
            // next scan goes on with the plug-ins after it.
            pushLog ("Plug-in scan stopped: a plug-in did not open within " + juce::String (stallTimeLimitMs / 1000)
                     + " seconds and is marked as failed.");
            break;
        case ValidationChildEnd::ended:
            break;
    }
    done.exchange (true);
}
} // namespace strumvex
