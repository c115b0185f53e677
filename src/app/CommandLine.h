#pragma once
// The standalone program's console mode: started with any argument, it runs one command ("scan"
// with an optional folder, or "clean"), prints to standard output and quits without a window.
// The scan never opens a plug-in in its own process: it validates in child copies of the program
// started with the validate command (app/PluginScanner.h), which runs the same scan inside the
// child. A plug-in that crashes or hangs such a child is marked failed and the scan goes on.
#include <juce_core/juce_core.h>

#include <string>

namespace strumvex
{
// Runs the command that args name (the program's own path not included). True when there was an
// argument (the caller then quits), false for none.
bool HandleCommandLine (const juce::StringArray& args);

// Where validation opens the plug-ins.
enum class ValidationPlace
{
    childProcesses, // one child copy of the program after the other, each watched for progress
    thisProcess     // here: the child copies themselves
};

// Screens and validates: "clean" deletes all scan results, an empty text scans the default plug-in
// folders, anything else is the folder to scan. False when validation had to stop on an error.
bool ScanFromCommandLine (const std::string& argument, ValidationPlace place = ValidationPlace::childProcesses);

// The time a child copy of the console scan may go without progress before it is ended: the
// scanner thread's default, unless the environment variable STRUMVEX_SCAN_STALL_LIMIT_MS holds a
// positive number of milliseconds (the tests set it so as not to wait a minute).
int CommandLineStallTimeLimitMs();
} // namespace strumvex
