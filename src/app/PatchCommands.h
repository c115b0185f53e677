#pragma once
// The commands that load, restore, save, clear and share the running patch. The patch work itself
// is the patch loader's (PatchOperations); these choose the file, keep the current patch path and
// report the loader's messages.
//
// Threads: constructors run on whichever thread queues the command (a host's thread for a state
// restore); Invoke, IsDone, chooser callbacks and destructors on the message thread; run() on the
// command's own thread ("loadpatchthread", "clearpatchthread"). Never on the audio thread.
#include "app/StrumvexCommand.h"
#include "settings/ByteBuffer.h"
#include "settings/PatchLoader.h"

#include <string>

namespace strumvex
{
class LoadPatchCommand : public ThreadedCommand
{
public:
    // A patch name or path inside the patches folder; empty asks the user for a patch file, which
    // may lie anywhere. "STARTUP" stands for the start patch.
    explicit LoadPatchCommand (std::string name);
    // A patch file the user chose some other way (dropped on the window, say): it may lie anywhere.
    LoadPatchCommand (std::string path, PatchNameSource source);
    ~LoadPatchCommand() override;

    juce::String Invoke() override;
    const std::string& GetName() const { return name; }

private:
    void run() override;

    // Written before the thread starts.
    std::string name;
    PatchNameSource source = PatchNameSource::named;
};

class LoadDAWPatchCommand : public ThreadedCommand
{
public:
    // Keeps a copy of the host's state chunk.
    LoadDAWPatchCommand (const void* bytes, int length);
    ~LoadDAWPatchCommand() override;

    juce::String Invoke() override;
    const ByteBuffer& GetChunk() const { return chunk; }

private:
    void run() override;

    ByteBuffer chunk;
};

class SavePatchCommand : public StrumvexCommand
{
public:
    // A name inside the patches folder (sub-folders allowed); empty asks the user for a file. A patch
    // to load after it (a name, a path or a step) is queued once the save has written the file.
    explicit SavePatchCommand (std::string name, std::string thenLoad = {});

    juce::String Invoke() override;
    bool IsDone (juce::String& message) override;

    // The file a save name stands for: the name without trailing line ends and leading slashes,
    // inside the patches folder, with the extension ".patch". An invalid file when nothing is left,
    // or when the name would leave the folder (an absolute path, a ".." part or a linked folder).
    static juce::File ResolveSaveName (const juce::String& name, const juce::File& patchesFolder);
    // Where the save dialog opens: at the current patch when it is the user's own file inside the
    // patches folder (not a factory patch), else at the patches folder.
    static juce::File SaveChooserStart (const std::string& currentPatchPath, const juce::File& patchesFolder);

private:
    // Empty on success, else why the patch was not written.
    juce::String save (const juce::File& file);

    const std::string name;
    const std::string thenLoad;
    std::unique_ptr<juce::FileChooser> chooser;
    std::atomic<bool> done { false };
};

class ClearPatchCommand : public ThreadedCommand
{
public:
    ClearPatchCommand();
    ~ClearPatchCommand() override;

    juce::String Invoke() override;

private:
    void run() override;
};

class SharePatchCommand : public StrumvexCommand
{
public:
    juce::String Invoke() override;
};
} // namespace strumvex
