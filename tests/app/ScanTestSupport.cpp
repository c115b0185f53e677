/*
 * Gives scanner tests a throwaway home folder, probe plug-in bundles and a way to run the
 * standalone program as a child process. Environment variables belong to the whole process, so the
 * scoped objects save the previous values when built and put them back when destroyed; a child
 * started in between inherits the changed ones. Objects that change the same variable must be
 * destroyed in reverse order of creation, or an outdated value is restored last.
 */
#include "app/ScanTestSupport.h"

#include "settings/AppDataFolder.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <thread>

namespace strumvex::test
{
namespace
{
std::optional<std::string> readEnvironment (const char* name)
{
    // Copied at once, because a later setenv may invalidate the pointer. An unset variable gives
    // nullopt and stays distinct from one set to an empty text, so restoring can unset it again.
    if (auto* value = std::getenv (name))
        return std::string (value);
    return std::nullopt;
}

void restoreEnvironment (const char* name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv (name, value->c_str(), 1);
    else
        ::unsetenv (name);
}
} // namespace

PrivateHomeFolder::PrivateHomeFolder()
    : previousHome (readEnvironment ("HOME")), previousConfig (readEnvironment ("XDG_CONFIG_HOME"))
{
    ::setenv ("HOME", folder.path().c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (folder.path() + "/.config").c_str(), 1);
    SetAppDataFolderRoot (juce::File()); // forget the remembered data folder: it follows HOME now
}

PrivateHomeFolder::~PrivateHomeFolder()
{
    restoreEnvironment ("HOME", previousHome);
    restoreEnvironment ("XDG_CONFIG_HOME", previousConfig);
    // Comes after both variables are back, so the next lookup of the data folder follows the
    // restored home.
    SetAppDataFolderRoot (juce::File());
}

juce::File probeBundle (Probe probe)
{
    switch (probe)
    {
        case Probe::works: return juce::File (STRUMVEX_PROBE_WORKS);
        case Probe::aborts: return juce::File (STRUMVEX_PROBE_ABORTS);
        case Probe::hangs: return juce::File (STRUMVEX_PROBE_HANGS);
    }
    return {};
}

juce::File linkProbe (Probe probe, const juce::File& folder)
{
    auto bundle = probeBundle (probe);
    folder.createDirectory();
    auto link = folder.getChildFile (bundle.getFileName());
    // The true argument replaces a file or link of that name, so linking the same probe twice into
    // one folder works.
    bundle.createSymbolicLink (link, true);
    return link;
}

// The folder name comes from the running kernel: on an x86_64 machine, Foo.vst3 gives
// Foo.vst3/Contents/x86_64-linux/Foo.so.
juce::File bundleLibrary (const juce::File& bundle)
{
    // clang-format off
    struct utsname names {};
    // clang-format on
    uname (&names);
    // clang-format off
    return bundle.getChildFile ("Contents").getChildFile (juce::String (names.machine) + "-linux")
        .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    // clang-format on
}

juce::File makeEmptyBundle (const juce::File& folder, const juce::String& name)
{
    auto bundle = folder.getChildFile (name + ".vst3");
    // Creating the file also creates its missing parent folders, the bundle folder included.
    bundleLibrary (bundle).create();
    return bundle;
}

juce::File standaloneProgram() { return juce::File (STRUMVEX_STANDALONE_PROGRAM); }

ProgramRun runStandalone (const juce::StringArray& arguments, int timeLimitMs)
{
    juce::StringArray command { standaloneProgram().getFullPathName() };
    command.addArray (arguments);
    juce::ChildProcess child;
    ProgramRun run;
    // A program that cannot be started yields empty output and ended == false.
    if (! child.start (command, juce::ChildProcess::wantStdOut))
        return run;
    // The output is read to its end beside the wait, so a program that never ends is ended at the
    // time limit (which closes its output) instead of keeping the reader waiting.
    std::thread reader ([&] { run.output = child.readAllProcessOutput(); });
    run.ended = child.waitForProcessToFinish (timeLimitMs);
    if (! run.ended)
        child.kill();
    // The reader writes into run.output by reference, so it must be finished before run is
    // returned.
    reader.join();
    return run;
}

// Keeps the name pointer and not a copy, so the text must outlive the object, as a string literal
// does.
ScopedEnvironmentVariable::ScopedEnvironmentVariable (const char* variableName, const std::string& value)
    : name (variableName), previous (readEnvironment (variableName))
{
    ::setenv (variableName, value.c_str(), 1);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() { restoreEnvironment (name, previous); }
} // namespace strumvex::test
