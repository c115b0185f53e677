#pragma once
// Mounts the dedicated audio interface named in "devices.txt" when a host restores the state.
// Runs on the message thread from the interface's timer.
#include "app/StrumvexCommand.h"

namespace strumvex
{
class SetupDedicatedAudioCommand : public StrumvexCommand
{
public:
    juce::String Invoke() override;
    bool IsDone (juce::String& message) override;

private:
    bool done = false;
};
} // namespace strumvex
