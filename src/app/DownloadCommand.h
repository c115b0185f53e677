#pragma once
// Fetches one file over HTTP(S) into a folder of the data folder for a module (module API
// DownloadFile), logs the outcome and unpacks ZIP archives in place. It runs from the interface's
// download queue, so a long transfer never holds up patch or plug-in commands.
//
// Threads: Invoke, IsDone and the destructor run on the message thread; run() on the command's
// own thread only starts the transfer; finished() runs on the transfer's thread.
// Not for the audio thread: everything here touches the network and the file system.
#include "app/StrumvexCommand.h"
#include <juce_core/juce_core.h>
#include <cstdint>
#include <mutex>
#include <string>

namespace strumvex
{
class DownloadCommand : public ThreadedCommand, private juce::URL::DownloadTaskListener
{
public:
    // An archive may not unpack to more than this, nor hold more entries: a small download must
    // not be able to fill the disk.
    static constexpr int64_t maxUnpackedBytes = int64_t (1) << 30;
    static constexpr int maxUnpackedEntries = 10000;

    // destination: a folder relative to the data folder; overwrite: replace an existing file.
    DownloadCommand (std::string url, std::string destination, bool overwrite);
    ~DownloadCommand() override;

    juce::String Invoke() override;
    void Cancel() override;

    // The file the download would write: the destination folder's child named by the last
    // segment of the address. An invalid file when the address is not http or https, or when the
    // destination or the name would leave the data folder. Creates the destination folder.
    static juce::File ResolveTarget (const std::string& url, const std::string& destination);

private:
    void run() override;
    void finished (juce::URL::DownloadTask* task, bool success) override;
    void log (const juce::String& text, bool keep);
    void stopTransfer();

    const std::string url, destination;
    const bool overwrite;
    juce::File target;
    // The transfer writes here; only a complete 2xx answer replaces the target.
    juce::File partial;

    std::mutex taskLock; // guards task: run() stores it, Cancel() and the destructor end it
    std::unique_ptr<juce::URL::DownloadTask> task;
};

// Unpacks a ZIP archive into folder, overwriting files. Entries that would land outside the folder,
// symbolic-link entries and paths through links are refused; the unpacked bytes and the entries
// are capped. An empty text on success, else what went wrong (files written so far stay).
juce::String UnpackZipArchive (const juce::File& archive, const juce::File& folder,
                               int64_t maxBytes = DownloadCommand::maxUnpackedBytes,
                               int maxEntries = DownloadCommand::maxUnpackedEntries);
} // namespace strumvex
