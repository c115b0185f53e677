#include "app/PluginScanner.h"

#include "settings/AppDataFolder.h"
#include "settings/TextConversion.h"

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
    std::vector<juce::PluginDescription> found;
    if (key.startsWithIgnoreCase ("VST3_"))
    {
        // Plug-ins expect to be created on the message thread.
        juce::PluginDescription first;
        waitForExecutionOnMainThread ([&]
        {
            juce::VST3PluginFormat format;
            juce::OwnedArray<juce::PluginDescription> list;
            format.findAllTypesForFile (list, identifier);
            if (! list.isEmpty())
                first = *list.getFirst();
        });
        if (first.fileOrIdentifier.isNotEmpty())
            found.push_back (first);
    }
    // "VST_" keys would name VST 2 plug-ins, which this build does not host.
    return found;
}
} // namespace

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
        folders = juce::FileSearchPath (juce::VST3PluginFormat().getDefaultLocationsToSearch().toString() + ";");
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
        for (const auto& identifier : format->searchPathsForPlugins (folders, true, true))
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
            screening << key << "\n" << identifier << "\n";
        }
        report << "\n";
    }

    if (writeNewFile (screeningFile, screening))
        report << screeningFile.getFullPathName() << "\n";
    else
        report << "Error screening for plugins\n";
    return report;
}

std::pair<juce::String, juce::String> GetNextUnscannedPlugin (const PluginKeySet& keys)
{
    auto folder = pluginsFolderAsItIs();
    if (! folder.isDirectory())
        return { {}, "Error: plugin directory doesnt exist" };

    std::set<juce::String> scanned;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*.txt", juce::File::FollowSymlinks::noCycles))
        scanned.insert (file.getFileNameWithoutExtension());

    const auto& all = keys.getAllKeys();
    const auto& identifiers = keys.getAllValues();
    for (int i = 0; i < all.size(); ++i)
        if (scanned.count (all[i]) == 0)
            return { all[i], identifiers[i] };
    return {};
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
    if (! juce::MessageManager::callAsync ([&]
        {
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
    // Started directly, never through a shell, so no path is ever interpreted. The child's output
    // is the console report of the command line; nobody reads it here, so it goes nowhere rather
    // than into a pipe that a stuck reader could block on.
    juce::StringArray arguments { program.getFullPathName(), "scan" };
    if (! customFolder.empty())
        arguments.add (ToJuceString (customFolder));

    juce::ChildProcess child;
    if (! child.start (arguments, 0))
    {
        pushLog ("Error: could not start " + program.getFullPathName());
        done.exchange (true);
        return;
    }
    pushLog ("Scanning for plugins... Please wait...");

    const auto folder = pluginsFolderAsItIs();
    const auto namesBefore = resultNames (folder);
    auto signature = progressSignature (folder);
    auto lastProgress = juce::Time::getMillisecondCounter();
    while (child.isRunning())
    {
        if (abortRequested.load() || threadShouldExit())
        {
            child.kill();
            child.waitForProcessToFinish (10000);
            forgetInterruptedResult (folder, namesBefore);
            pushLog ("Plug-in scan stopped.");
            break;
        }
        auto now = progressSignature (folder);
        if (now != signature)
        {
            signature = now;
            lastProgress = juce::Time::getMillisecondCounter();
        }
        else if (juce::Time::getMillisecondCounter() - lastProgress > (juce::uint32) stallTimeLimitMs)
        {
            // The plug-in being opened keeps its empty result file, so it counts as failed and the
            // next scan goes on with the plug-ins after it.
            child.kill();
            pushLog ("Plug-in scan stopped: a plug-in did not open within " + juce::String (stallTimeLimitMs / 1000)
                     + " seconds and is marked as failed.");
            break;
        }
        wait (100);
    }
    child.waitForProcessToFinish (10000); // collects the ended child
    done.exchange (true);
}
} // namespace strumvex
