#include "app/StrumvexCommand.h"

#include "settings/TextConversion.h"

#include <cstring>
#include <mutex>

namespace strumvex
{
namespace
{
std::mutex standInLock;
std::function<juce::File (const ChooserRequest&)>& chooserStandIn()
{
    static std::function<juce::File (const ChooserRequest&)> standIn;
    return standIn;
}
} // namespace

void SetFileChooserStandIn (std::function<juce::File (const ChooserRequest&)> standIn)
{
    std::lock_guard<std::mutex> guard (standInLock);
    chooserStandIn() = std::move (standIn);
}

void LaunchFileChooser (std::unique_ptr<juce::FileChooser>& holder, const ChooserRequest& request,
                        std::function<void (const juce::File&)> chosen)
{
    std::function<juce::File (const ChooserRequest&)> standIn;
    {
        std::lock_guard<std::mutex> guard (standInLock);
        standIn = chooserStandIn();
    }
    if (standIn)
    {
        chosen (standIn (request));
        return;
    }
    // The chooser has to stay in holder until the user answers, because destroying it drops the
    // callback.
    holder = std::make_unique<juce::FileChooser> (request.title, request.initial, request.patterns, true, false, nullptr);
    holder->launchAsync (request.flags, [chosen = std::move (chosen)] (const juce::FileChooser& chooser) {
        chosen (chooser.getResult());
    });
}

bool StrumvexCommand::IsDone (juce::String&) { return true; }

ThreadedCommand::ThreadedCommand (const juce::String& threadName) : juce::Thread (threadName) {}

ThreadedCommand::~ThreadedCommand()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

bool ThreadedCommand::IsDone (juce::String& message)
{
    // The result may be read only once the flag is seen set; before that the worker may still be
    // writing it.
    if (! done.load())
        return false;
    message = result;
    return true;
}

void ThreadedCommand::Cancel()
{
    // The wait has no time limit (-1), so run has to check threadShouldExit or end by itself.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
    chooser.reset();
    done.exchange (true);
}

void ThreadedCommand::Finish (const juce::String& message)
{
    result = message;
    done.exchange (true);
}

std::unique_ptr<juce::FileChooser> CreateFileChooser (const char* title, const juce::File& initial, const char* patterns)
{
    return std::make_unique<juce::FileChooser> (ToJuceString (title, std::strlen (title)), initial,
                                                ToJuceString (patterns, std::strlen (patterns)), true, false, nullptr);
}

std::unique_ptr<juce::FileChooser> CreateFileChooser (const char* title, const juce::File& initial, const std::string& patterns)
{
    return CreateFileChooser (title, initial, patterns.c_str());
}
} // namespace strumvex
