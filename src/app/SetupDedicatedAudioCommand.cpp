/*
 * Does the whole mount inside Invoke, so IsDone is true at the first poll, mounted or not.
 */
#include "app/SetupDedicatedAudioCommand.h"
#include "app/StrumvexInterface.h"

namespace strumvex
{
juce::String SetupDedicatedAudioCommand::Invoke()
{
    if (interface != nullptr)
        interface->SetupDedicatedInput();
    done = true;
    return {};
}

bool SetupDedicatedAudioCommand::IsDone (juce::String&) { return done; }
} // namespace strumvex
