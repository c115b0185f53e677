#include "app/CommandLine.h"

#include "app/PluginScanner.h"
#include "settings/TextConversion.h"

#include <cstdio>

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
} // namespace

bool HandleCommandLine (const juce::StringArray& args)
{
    if (args.isEmpty())
        return false;
    printLine ("\n\n");

    const auto& command = args[0];
    if (command.equalsIgnoreCase ("scan"))
    {
        if (args.size() > 1)
        {
            auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
            if (folder.isDirectory())
            {
                if (ScanFromCommandLine (folder.getFullPathName().toStdString()))
                    printLine ("Scan complete!\n");
            }
            else
            {
                print ("Folder not found: " + folder.getFullPathName() + "\n");
            }
        }
        else if (ScanFromCommandLine ({}))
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

bool ScanFromCommandLine (const std::string& argument)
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
            printLine ("Error: could not create the result file for " + next.first + " in "
                       + GetPluginsFolder().getFullPathName() + ", the scan is stopped.");
            return false;
        }
    }
    return true;
}
} // namespace strumvex
