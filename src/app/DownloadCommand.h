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
    // Written by run() before the transfer starts; then read by finished() on the transfer's
    // thread, and by Cancel() only after both threads have ended.
    juce::File target;
    // The transfer writes here; only a complete 2xx answer replaces the target.
    juce::File partial;

    std::mutex taskLock; // guards task: run() stores it, Cancel() and the destructor end it
    std::unique_ptr<juce::URL::DownloadTask> task;
};
} // namespace strumvex
