#pragma once
// Shared by the plug-in scanner's tests: a private home folder (so the data folder, and with it the
// Plugins folder, of this process and of the programs it starts lie in a temporary place), the
// test plug-in bundles, and a way to run the real standalone program.
#include "common/TestSupport.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace strumvex::test
{
class PrivateHomeFolder
{
public:
    PrivateHomeFolder();
    ~PrivateHomeFolder();

    const juce::File& home() const { return folder.file(); }
    juce::File pluginsFolder() const { return folder.child (".config/Velmora/Plugins"); }
    juce::File result (const juce::String& key) const { return pluginsFolder().getChildFile (key + ".txt"); }

private:
    TempFolder folder;
    std::optional<std::string> previousHome, previousConfig;
};

enum class Probe
{
    works,
    aborts,
    hangs
};

// The built bundle of a test plug-in, and a link to it under the given folder.
juce::File probeBundle (Probe probe);
juce::File linkProbe (Probe probe, const juce::File& folder);
// The library a bundle folder must hold for this machine.
juce::File bundleLibrary (const juce::File& bundle);
// A bundle folder whose library is an empty file: a plug-in to screening, which cannot be opened.
juce::File makeEmptyBundle (const juce::File& folder, const juce::String& name);

struct ProgramRun
{
    juce::String output;
    bool ended = false;
};

// Sets an environment variable (for this process and the programs it starts) until destroyed.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* name, const std::string& value);
    ~ScopedEnvironmentVariable();

private:
    const char* name;
    std::optional<std::string> previous;
};

// Runs the standalone program with the arguments and returns its standard output; a program still
// running at the time limit is ended.
ProgramRun runStandalone (const juce::StringArray& arguments, int timeLimitMs = 60000);
juce::File standaloneProgram();
} // namespace strumvex::test
