#include "app/StrumvexCommand.h"

namespace strumvex
{
bool StrumvexCommand::IsDone (juce::String&) { return true; }

ThreadedCommand::ThreadedCommand (const juce::String& threadName) : juce::Thread (threadName) {}

ThreadedCommand::~ThreadedCommand()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

bool ThreadedCommand::IsDone (juce::String& message)
{
    if (! done.load())
        return false;
    message = result;
    return true;
}

void ThreadedCommand::Cancel()
{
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
    return std::make_unique<juce::FileChooser> (juce::String::fromUTF8 (title), initial,
                                                juce::String::fromUTF8 (patterns), true, false, nullptr);
}

std::unique_ptr<juce::FileChooser> CreateFileChooser (const char* title, const juce::File& initial, const std::string& patterns)
{
    return CreateFileChooser (title, initial, patterns.c_str());
}
} // namespace strumvex
