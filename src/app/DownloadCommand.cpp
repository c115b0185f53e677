#include "app/DownloadCommand.h"

#include "app/StrumvexInterface.h"
#include "settings/AppDataFolder.h"
#include "settings/TextConversion.h"
#include "settings/ZipUnpacking.h"

namespace strumvex
{
namespace
{
// A single file name that stays in the folder it is joined to on every platform.
bool isPlainFileName (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.length() > 255)
        return false;
    for (auto c : name)
        if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
            return false;
    return true;
}
} // namespace

DownloadCommand::DownloadCommand (std::string address, std::string folder, bool replace)
    : ThreadedCommand ("downloadfile"), url (std::move (address)), destination (std::move (folder)), overwrite (replace)
{
}

DownloadCommand::~DownloadCommand() { Cancel(); }

juce::String DownloadCommand::Invoke()
{
    startThread();
    return {};
}

void DownloadCommand::Cancel()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
    stopTransfer();
    done.exchange (true);
}

void DownloadCommand::stopTransfer()
{
    std::unique_ptr<juce::URL::DownloadTask> ending;
    {
        std::lock_guard<std::mutex> guard (taskLock);
        ending = std::move (task);
    }
    // Joins the transfer's thread; a transfer ended this way never reports, so its part goes here.
    const bool wasRunning = ending != nullptr && ! ending->isFinished();
    ending.reset();
    if (wasRunning && partial != juce::File())
        partial.deleteFile();
}

juce::File DownloadCommand::ResolveTarget (const std::string& address, const std::string& folder)
{
    const juce::URL parsed (ToJuceString (address));
    const auto scheme = parsed.getScheme().toLowerCase();
    if ((scheme != "http" && scheme != "https") || parsed.getDomain().isEmpty())
        return {};
    const auto name = parsed.getFileName();
    if (! isPlainFileName (name) || ! IsContainedRelativePath (folder))
        return {};
    const auto folderPath = GetAppDataFolder (folder);
    if (folderPath.empty())
        return {};
    const auto root = GetAppDataFolderFile ({});
    auto file = juce::File (ToJuceString (folderPath)).getChildFile (name);
    if (! file.isAChildOf (root) || LeadsThroughLink (root, file))
        return {};
    return file;
}

void DownloadCommand::run()
{
    const auto prevented = "Prevented from downloading: " + ToJuceString (url);
    target = ResolveTarget (url, destination);
    if (target == juce::File())
    {
        Finish (prevented);
        return;
    }
    if (! overwrite && target.exists())
    {
        Finish ({});
        return;
    }
    if (target.isDirectory() || target.isSymbolicLink())
    {
        Finish (prevented);
        return;
    }
    // The old file stays in place until a complete answer can replace it.
    partial = target.getSiblingFile ("." + target.getFileName() + ".part").getNonexistentSibling (false);

    std::lock_guard<std::mutex> guard (taskLock);
    if (threadShouldExit())
        return;
    auto options = juce::URL::DownloadTaskOptions().withListener (this);
    task = juce::URL (ToJuceString (url)).downloadToFile (partial, options);
    if (task == nullptr)
    {
        partial.deleteFile();
        log ("No internet for downloading: " + target.getFileName(), true);
        Finish ({});
    }
    // Otherwise finished() ends the command; it may already have run on the transfer's thread.
}

void DownloadCommand::finished (juce::URL::DownloadTask* transfer, bool success)
{
    const auto status = transfer->statusCode();
    const auto path = target.getFullPathName();
    if (transfer->hadError() || ! success)
    {
        partial.deleteFile();
        log ("Error downloading: " + path, true);
    }
    else if (status < 200 || status > 299)
    {
        // An error page is not the file that was asked for.
        partial.deleteFile();
        log ("Error downloading (" + juce::String (status) + "): " + path, true);
    }
    else if (! partial.replaceFileIn (target))
    {
        partial.deleteFile();
        Finish ("Prevented from downloading: " + ToJuceString (url));
        return;
    }
    else
    {
        log ("Downloaded: " + path, false);
        if (target.hasFileExtension ("zip"))
        {
            // An unpacking failure is not reported; the archive goes either way.
            UnpackZipArchive (target, target.getParentDirectory());
            target.deleteFile();
        }
    }
    Finish ({});
}

void DownloadCommand::log (const juce::String& text, bool keep)
{
    if (interface != nullptr)
        interface->LogMessage (text, keep);
}

} // namespace strumvex
