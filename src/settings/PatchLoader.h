#pragma once
// Loading, saving and replacing the running patch: patch files and their stepping ("+1", "-1",
// positions, "Recent"), the host's state chunk, the built-in start patches and the previous
// generation's ".opatch" files. Every operation reports failure as a message text and a result.
//
// The player is reached through PatchHost, which the engine side implements. Loads and saves run on
// command worker threads (saves may run on the message thread), never on the audio thread: each
// takes the player's patch lock, and a load raises the player's loading flag first, so the audio
// side fades out and stays silent instead of meeting half a patch.
#include "settings/PatchText.h"
#include "settings/StartPatches.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <string>
#include <vector>

namespace strumvex
{
class ByteBuffer;

// The next value of the process-wide patch serial counter (1 first): the interface's first record
// and every new patch take one.
int32_t NextPatchSerialNumber();

// What loading needs of the player and the interface, besides the slots themselves.
class PatchHost : public PatchSlots
{
public:
    // The player's patch lock: a recursive lock held for a whole load or save.
    virtual juce::CriticalSection& GetPatchLock() = 0;
    // The flag the audio side reads while a load runs.
    virtual void SetLoadingFlag (bool loading) = 0;
    // Hands the drawing modulation table to the audio side, and the two block counters that show
    // when the audio side has taken it over.
    virtual void PublishModulations() = 0;
    virtual int32_t GetDrawingBlockCounter() = 0;
    virtual int32_t GetProcessingBlockCounter() = 0;
    // Empties a slot; with reset also its row of parameters and the cables from it.
    virtual void ClearSlot (int slot, bool reset) = 0;
    virtual PatchGraphNode GetPatchGraph() = 0;
    virtual void SetPatchGraph (const PatchGraphNode& graph) = 0;
    // A parameter of the slot's processor, and a plain value in the drawing modulation table.
    virtual void SetParameter (int slot, int index, double value) = 0;
    virtual void SetModulationValue (int slot, int parameter, float value) = 0;

    virtual void LogMessage (const std::string& text, bool keep) = 0;
    // Written to the log ring only in verbose mode.
    virtual void LogVerbose (const std::string& text) = 0;
    virtual int GetInstrumentKind() = 0;
    // The start patch name of the running tracker ("STRUMVEX MINI", ...).
    virtual std::string GetDefaultPatchName() = 0;

    // The interface's current patch record.
    virtual std::string GetCurrentPatchName() = 0;
    // name := name, serial := the next value, state 2, reserved 0, built-in flag 0.
    virtual void ResetCurrentPatch (const std::string& name) = 0;
    virtual void SetCurrentPatchName (const std::string& name) = 0;
    virtual void SetCurrentPatchKind (int state, bool builtIn) = 0;
};

// Where a patch name comes from. A name from the host's state chunk, a command or a module stays
// inside the patches folder; a file the user picked in a file chooser may lie anywhere.
enum class PatchNameSource
{
    named,
    pickedByUser
};

class PatchLoader
{
public:
    explicit PatchLoader (PatchHost& host) : host (host) {}

    // By name: "" the default new patch; "INTRODUCTION", "STRUMVEX MINI", "LOWVANE MINI",
    // "ARCVANE MINI", "STRING SEPARATION" the start patches; "RELOAD" the current patch again;
    // "Recent" the patch file used last; "+n"/"-n" the file n places after or before the current
    // one; digits the file at that position; anything else a file of the patches folder (or a full
    // path inside it; any full path when the user picked the file). A ".opatch" file is imported.
    // Anything that fails ends in the default new patch and false; a name that leaves the patches
    // folder fails with a message.
    bool LoadPatch (const std::string& name, juce::String& error, PatchNameSource source = PatchNameSource::named);
    // A patch archive from the host's state chunk.
    bool LoadDAWPatch (const ByteBuffer& chunk, juce::String& error);
    // Clears every slot but MIDI Control and starts a patch of that name; the empty name builds the
    // default new patch. The caller holds the patch lock.
    void NewPatch (const std::string& name);
    // The patch text reader (see ParsePatchText).
    bool ParsePatch (FileTree& tree, const std::string& fileName, bool trackerOnly, bool keepTracker, PatchGraphNode& graph,
                     juce::String& error);

    // Writes the running patch as an archive file named after the file (extension ".patch"); false
    // with the reason in error when it could not be written (also when a load holds the slots for
    // longer than saveLockWaitMilliseconds).
    bool SavePatchToFile (const juce::File& file, std::string* error = nullptr);
    // Appends the compressed patch archive; the name comes from nameOrPath (a full path's file name,
    // a plain name of letters, digits and spaces, else "Default").
    bool SavePatchToBuffer (const std::string& nameOrPath, ByteBuffer& out, std::string* error = nullptr);
    // The patch archive name that SavePatchToBuffer uses for a text.
    static std::string BufferPatchName (const std::string& nameOrPath);
    // Whether the running patch would save differently from when it was last loaded, made new or
    // saved. True when that cannot be told (nothing loaded yet, a load holding the slots).
    bool IsPatchEdited();

    // Start-up: "MIDI Control" into host 32 (kept for the processor's life) and "Patch Settings".
    void LoadSettingsAndMidiControl();
    void LoadDefaultTracker();
    void LoadIntroductionPatch();
    void LoadMiniPatch();
    void LoadStringSeparationPatch();

    // The previous generation's patches.
    void ImportOPatchFile (juce::String& result, const juce::File& file);
    void ImportOPatchXml (juce::String& result, const juce::String& path, const juce::XmlElement* document);
    bool LoadLegacyHost (int slot, const juce::String& name, const juce::String& state, juce::String& messages);

    // The file that a stepping, positional or plain name chooses below the patches folder (a name
    // the user picked may lie anywhere); an invalid file when there is none. currentPath is the
    // current patch's path.
    static juce::File ChoosePatchFile (const std::string& name, const juce::File& patchesFolder, const std::string& currentPath,
                                       PatchNameSource source = PatchNameSource::named);
    // Every file and folder matching "*.patch" below the folder, sorted by full path ignoring case.
    static juce::Array<juce::File> ListPatchEntries (const juce::File& patchesFolder);

    // How long a save waits for a running load to let the slots go.
    static constexpr int saveLockWaitMilliseconds = 2000;

    // The note shown after a successful import.
    // clang-format off
    static constexpr const char* importNote
        = "Due to the re-design of Strumvex 3, importing Strumvex 2 patches needs manual adjusting and re-saving.";
    // clang-format on

private:
    bool loadPatchLocked (const std::string& name, juce::String& error, PatchNameSource source);
    std::string writeLocked (FileTree& tree, const std::string& name);
    bool loadPatchFile (const juce::File& file, juce::String& error);
    void runStartPatch (StartPatchKind kind, const std::string& recordName);
    void publishPatch();
    void loadPlain (int slot, const std::string& name);
    // What the running patch saves, unpacked; false when it could not be written.
    bool writeSignature (std::vector<uint8_t>& out);
    // The running patch as it was loaded or saved: what IsPatchEdited compares with.
    void rememberUnedited();

    PatchHost& host;
    std::mutex uneditedLock;
    std::vector<uint8_t> unedited; // under uneditedLock
    bool uneditedKnown = false;    // under uneditedLock
};

// Readers over an ".opatch" document: the "value" attribute of the first child element named key
// (key + "-64" for the 64-bit form), or the default.
juce::String GetLegacyText (const juce::XmlElement& document, const juce::String& key, const juce::String& fallback);
juce::String GetLegacyText64 (const juce::XmlElement& document, const juce::String& key, const juce::String& fallback);
int GetLegacyInt (const juce::XmlElement& document, const juce::String& key, int fallback);
} // namespace strumvex
