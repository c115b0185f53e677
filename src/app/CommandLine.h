#pragma once
// The standalone program's console mode: started with any argument, it runs one command ("scan"
// with an optional folder, or "clean"), prints to standard output and quits without a window.
// The plug-in scanner of a running program uses it to validate plug-ins in a separate process.
#include <juce_core/juce_core.h>

#include <string>

namespace strumvex
{
// Runs the command that args name (the program's own path not included). True when there was an
// argument (the caller then quits), false for none.
bool HandleCommandLine (const juce::StringArray& args);

// Screens and validates: "clean" deletes all scan results, an empty text scans the default plug-in
// folders, anything else is the folder to scan. False when validation had to stop on an error.
bool ScanFromCommandLine (const std::string& argument);
} // namespace strumvex
