#include "app/CommandLine.h"

#include "app/PluginScanner.h"
#include "settings/TextConversion.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace strumvex
{
namespace
{
// Texts go out as printf arguments only, never as the format: paths may hold "%". The stream is
// flushed at once, because a plug-in that crashes the process must not take the lines before it
// away with the unflushed buffer.
void print (const juce::String& text)
{
    std::printf ("%s", text.toRawUTF8());
    std::fflush (stdout);
}

void printLine (const juce::String& text) { print (text + "\n"); }

juce::String seconds (int ms) { return juce::String (ms / 1000) + " seconds"; }

void printResultFileError (const juce::String& key)
{
    printLine ("Error: could not create the result file for " + key + " in " + GetPluginsFolder().getFullPathName()
               + ", the scan is stopped.");
}

// How many keys of pending, from the front, have a result file now: a child validates them in this
// order, writing each one's result before it opens the plug-in.
int countBegun (const PluginKeySet& pending)
{
    const auto left = GetUnscannedPlugins (pending);
    return left.size() == 0 ? pending.size() : pending.getAllKeys().indexOf (left.getAllKeys()[0]);
}

// Validation in child copies of the program: one child validates the keys without a result one
// after the other; when a plug-in ends it (a crash) or stalls it (it is then ended), the plug-in
// keeps its empty result and the next child goes on after it. Every child must begin at least one
// key, so the loop ends.
bool validateInChildren (const PluginKeySet& keys, const std::string& folder)
{
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const int stallTimeLimitMs = CommandLineStallTimeLimitMs();
    for (;;)
    {
        const auto pending = GetUnscannedPlugins (keys);
        const auto& names = pending.getAllKeys();
        if (names.isEmpty())
            return true;

        // The child begins with the first key; a later one is announced once the child has
        // written its result, that is when it begins to open the plug-in.
        int announced = 0;
        auto announce = [&] (int upTo) {
            for (; announced < std::min (upTo, names.size()); ++announced)
                print ("\nValidating " + names[announced] + "...\n");
        };
        announce (1);
        const auto end = RunValidationChild (program, folder, stallTimeLimitMs, [&] {
            announce (countBegun (pending));
            return false;
        });
        const int begun = countBegun (pending);
        announce (begun);

        if (end == ValidationChildEnd::notStarted)
        {
            printLine ("Error: could not start " + program.getFullPathName() + ", the scan is stopped.");
            return false;
        }
        if (begun == 0)
        {
            if (end == ValidationChildEnd::stalled)
                printLine ("Error: validation made no progress within " + seconds (stallTimeLimitMs) + ", the scan is stopped.");
            else
                printResultFileError (names[0]);
            return false;
        }
        // The child stopped at the last key it began; an empty result there is that plug-in's failure.
        const auto& last = names[begun - 1];
        const bool endedEarly = end == ValidationChildEnd::stalled || begun < names.size();
        if (endedEarly && GetPluginsFolder().getChildFile (last + ".txt").getSize() == 0)
            printLine ("... Error: " + pending[last]
                       + (end == ValidationChildEnd::stalled ? " did not open within " + seconds (stallTimeLimitMs)
                                                             : juce::String (" ended the validating process"))
                       + " and is marked as failed.");
    }
}

// Validation here, key after key.
bool validateHere (PluginScanner& scanner, const PluginKeySet& keys)
{
    juce::String previous;
    for (auto next = GetNextUnscannedPlugin (keys); next.first.isNotEmpty(); next = GetNextUnscannedPlugin (keys))
    {
        // Validation leaves a result file for its key, so the same key coming back means the file
        // cannot be written: going on would never end.
        if (next.first == previous)
        {
            printLine ("Error: no result file could be written for " + next.first + ", the scan is stopped.");
            return false;
        }
        previous = next.first;
        print ("\nValidating " + next.first + "...\n");
        juce::Thread::sleep (10);
        if (! scanner.ScanNextFileImmedaite (next.first, next.second))
        {
            printResultFileError (next.first);
            return false;
        }
    }
    return true;
}
} // namespace

bool HandleCommandLine (const juce::StringArray& args)
{
    if (args.isEmpty())
        return false;
    printLine ("\n\n");

    const auto& command = args[0];
    const bool validateHereRequested = command == validateHereCommand;
    if (command.equalsIgnoreCase ("scan") || validateHereRequested)
    {
        const auto place = validateHereRequested ? ValidationPlace::thisProcess : ValidationPlace::childProcesses;
        if (args.size() > 1)
        {
            auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
            if (folder.isDirectory())
            {
                if (ScanFromCommandLine (folder.getFullPathName().toStdString(), place))
                    printLine ("Scan complete!\n");
            }
            else
            {
                print ("Folder not found: " + folder.getFullPathName() + "\n");
            }
        }
        else if (ScanFromCommandLine ({}, place))
        {
            printLine ("Scan complete!\n");
        }
    }
    else if (command.equalsIgnoreCase ("clean"))
    {
        ScanFromCommandLine ("clean");
    }
    else
    {
        printLine ("Strumvex 3, command line usage:");
        printLine ("   clean");
        printLine ("   scan [\"custom folder\"]\n");
    }
    return true;
}

bool ScanFromCommandLine (const std::string& argument, ValidationPlace place)
{
    PluginScanner scanner;
    auto& keys = scanner.getKeys();
    const bool clean = argument == "clean";
    const auto customFolder = argument.empty() ? juce::File() : juce::File (ToJuceString (argument));

    const bool abort = false;
    juce::String report;
    ScreenPlugins (report, keys, clean, customFolder, &abort);
    if (report.isNotEmpty())
        printLine (report);
    if (clean)
        return true;
    printLine ("Attempting to open and validate these plugins...");
    return place == ValidationPlace::childProcesses ? validateInChildren (keys, argument) : validateHere (scanner, keys);
}

int CommandLineStallTimeLimitMs()
{
    if (const char* text = std::getenv ("STRUMVEX_SCAN_STALL_LIMIT_MS"))
    {
        int ms = 0;
        const char* const end = text + std::strlen (text);
        const auto [stop, error] = std::from_chars (text, end, ms);
        if (error == std::errc() && stop == end && ms > 0)
            return ms;
    }
    return PluginScanner::defaultStallTimeLimitMs;
}
} // namespace strumvex
