#pragma once
// The commands that change what runs in the host slots or how plug-ins are shown: scan for plug-ins,
// load a plug-in or a resource file into a free host slot of a chain, move a plug-in to another host
// id, show or close plug-in windows, and hand a file to a running module.
//
// Threads: constructors run on whichever thread queues the command; Invoke, IsDone, the chooser
// callbacks and destructors on the message thread (the interface's timer); run() on the command's
// own thread ("loadpluginthread", "browseresource"). Never on the audio thread.
#include "app/StrumvexCommand.h"

#include <string>

namespace strumvex
{
struct PatchGraphNode;

class ScanForPluginsCommand : public StrumvexCommand
{
public:
    // With a preference key the user first picks a folder, which is stored under that key and scanned.
    ScanForPluginsCommand (bool clean, bool scan, std::string preferenceKey);

    juce::String Invoke() override;
    // Done once the folder question is answered and no scan runs any more.
    bool IsDone (juce::String& message) override;

private:
    const bool clean, scan;
    const std::string preferenceKey;
    std::unique_ptr<juce::FileChooser> chooser;
    std::atomic<bool> done { false };
};

class SelectFolderCommand : public StrumvexCommand
{
public:
    // The folder the user picks is stored under the preference key (a resource folder such as "cabinets").
    explicit SelectFolderCommand (std::string preferenceKey);

    // Opens the folder chooser and returns at once; the choice is stored in the chooser's callback on
    // the message thread. A folder whose path holds a double quote is refused: the folder files could
    // not hold it.
    juce::String Invoke() override;
    // Done once the chooser has been answered; the message says why a folder was refused.
    bool IsDone (juce::String& message) override;

private:
    const std::string key;
    std::unique_ptr<juce::FileChooser> chooser;
    std::atomic<bool> done { false };
    juce::String refusal; // written before done is set
};

class LoadPluginCommand : public ThreadedCommand
{
public:
    // A plug-in or built-in module by name, loaded on the command's thread or, unthreaded, in Invoke.
    LoadPluginCommand (PatchGraphNode* node, juce::String pluginName, bool threaded);
    // A bare resource kind such as "Cabinet:": the user picks the file first.
    LoadPluginCommand (PatchGraphNode* node, juce::String resourceSpec);
    ~LoadPluginCommand() override;

    juce::String Invoke() override;
    // Asks for a file of one of the extensions (those of more than one character count); a chosen
    // file becomes the plug-in name spec + path and is loaded on the command's thread.
    void InvokeFileBrowserToSetPluginName (const juce::String& title, const juce::String& initialFolder, const juce::String& ext1,
                                           const juce::String& ext2, const juce::String& ext3);

    // Slots of the player's table searched for the node's host id, and the range of free slots a
    // new module may take.
    static constexpr int searchedSlots = 36, firstFreeSlot = 6, lastFreeSlot = 31;

private:
    void run() override;
    juce::String load();

    PatchGraphNode* const node;
    int slot = 0;
    juce::String pluginName;
    const bool threaded;
    juce::String resourceSpec;
};

class MovePluginCommand : public StrumvexCommand
{
public:
    MovePluginCommand (int targetHostId, PatchGraphNode* node);
    juce::String Invoke() override;

private:
    const int targetHostId;
    PatchGraphNode* const node;
};

class CloseAllExternalVSTWindowsCommand : public StrumvexCommand
{
public:
    juce::String Invoke() override;
};

class ShowExternalPluginWindowCommand : public StrumvexCommand
{
public:
    explicit ShowExternalPluginWindowCommand (int host);
    juce::String Invoke() override;

private:
    const int host;
};

class BrowseResourceCommand : public ThreadedCommand
{
public:
    // patterns: wildcards such as "*.wav;*.wav.bookmark".
    BrowseResourceCommand (int host, std::string patterns);
    ~BrowseResourceCommand() override;

    juce::String Invoke() override;

private:
    void run() override;

    const int host;
    const std::string patterns;
    juce::File chosenFile; // written before the thread starts, read by it
};
} // namespace strumvex
