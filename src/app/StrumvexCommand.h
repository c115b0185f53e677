#pragma once
// A user action that the interface's timer runs on the message thread: `Invoke` starts it once,
// `IsDone` is polled until it reports that the work has ended. Commands that block derive from
// ThreadedCommand and do their work on a thread of their own.
#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <functional>
#include <memory>

namespace strumvex
{
class StrumvexInterface;

class StrumvexCommand
{
public:
    virtual ~StrumvexCommand() = default;

    // Starts the work; the returned text is shown to the user when it is not empty.
    virtual juce::String Invoke() = 0;
    // True once the work has ended; a command with a final message writes it into message then.
    virtual bool IsDone (juce::String& message);
    // Asks the work to stop and waits until it has; called before a command that is still
    // queued or in flight is deleted at teardown. Nothing to do for commands without a thread.
    virtual void Cancel() {}

    // Set by whoever queues the command, before it is pushed; not owned.
    StrumvexInterface* interface = nullptr;
};

// The pattern of every blocking command: Invoke starts the thread (or a file chooser whose
// callback starts it), run does the work, writes `result` and sets the done flag last.
class ThreadedCommand : public StrumvexCommand, public juce::Thread
{
public:
    explicit ThreadedCommand (const juce::String& threadName);
    // Derived classes call Cancel() in their own destructor, so that run() never outlives the
    // members it uses; this one joins once more as a last resort.
    ~ThreadedCommand() override;

    bool IsDone (juce::String& message) override;
    // Tells the thread to stop and joins it cooperatively (never killed), then reports done.
    void Cancel() override;

protected:
    // Writes the final message, then publishes completion; called last by run() or by a
    // chooser callback that gives up.
    void Finish (const juce::String& message);

    std::atomic<bool> done { false };
    juce::String result;
    std::unique_ptr<juce::FileChooser> chooser;
};

// What a command asks of a file chooser: the dialog's title, start location, wildcard patterns and
// juce::FileBrowserComponent flags.
struct ChooserRequest
{
    juce::String title;
    juce::File initial;
    juce::String patterns;
    int flags = 0;
};

// Opens a native file dialog asynchronously, kept in holder, and calls chosen on the message thread
// with the chosen file, or with an invalid file when the user cancelled.
void LaunchFileChooser (std::unique_ptr<juce::FileChooser>& holder, const ChooserRequest& request,
                        std::function<void (const juce::File&)> chosen);
// For tests on machines without a desktop: while set, every chooser is answered at once with what
// standIn returns for its request, and no dialog opens. An empty function restores the dialogs.
void SetFileChooserStandIn (std::function<juce::File (const ChooserRequest&)> standIn);

// A native file dialog with the given title, start location and wildcard patterns.
std::unique_ptr<juce::FileChooser> CreateFileChooser (const char* title, const juce::File& initial, const char* patterns);
std::unique_ptr<juce::FileChooser> CreateFileChooser (const char* title, const juce::File& initial, const std::string& patterns);
} // namespace strumvex
