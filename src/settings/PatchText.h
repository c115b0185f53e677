#pragma once
// The patch text: the settings-text document that a patch file holds (a header with the patch
// name, then one block per host slot with the slot's processor name and saved state), how it is
// written from the player's slots and how it is read back into them.
//
// The slots are reached through PatchSlots, which the engine side implements over the player, so
// this layer knows nothing of processors. Not for the audio thread: everything here allocates.
#include "settings/PatchGraphNode.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace strumvex
{
class ByteBuffer;
class FileTree;
class TextTreeNode;

// Slots with a fixed role in every patch.
namespace PatchSlot
{
constexpr int tracker = 1;
constexpr int recorder = 4;
constexpr int chainA = 5, chainB = 12, chainC = 19;
constexpr int mixer = 26;
constexpr int postMixerChain = 27;
constexpr int reverb = 31;
constexpr int midiControl = 32;
constexpr int keyboard = 33;
constexpr int patchSettings = 34;
constexpr int firstExtra = 40;
constexpr int count = 100;
} // namespace PatchSlot

// Where a host's load request comes from. Names read from a patch file or an old patch are
// outside input: paths in them are held to the data folder (see ResourceSpec.h).
enum class LoadOrigin
{
    user,
    patch
};

// What a host receives when a patch loads it (the engine side turns it into the module's LoadData).
struct PatchHostData
{
    const TextTreeNode* settings = nullptr; // the host's block, parsed; null when it did not parse
    FileTree* resources = nullptr;          // the patch's folder entry, or null
    const uint8_t* stateBegin = nullptr;    // binary state (old patches), or null
    const uint8_t* stateEnd = nullptr;
    bool defaultPatch = false; // the tracker of a "default.patch" is being loaded
    // The block's saved state exactly as the file holds it (see ExtractSavedState): a processor
    // that stands in for a module this build lacks writes it back unchanged.
    const std::string* savedState = nullptr;
};

// What patch writing and reading need of the player's 100 host slots. Callers hold the player's
// patch lock around every use.
class PatchSlots
{
public:
    virtual ~PatchSlots() = default;

    // The slot record's instance id (0 for an empty slot) and loaded name.
    virtual int32_t GetInstanceId (int slot) = 0;
    virtual std::string GetLoadedName (int slot) = 0;
    // Whether the slot holds a processor, and the name it reports.
    virtual bool HasProcessor (int slot) = 0;
    virtual std::string GetProcessorName (int slot) = 0;
    // The processor writes its settings into text and its own files into folder (which may be
    // null); false when it has nothing to save (or the slot is empty).
    virtual bool SaveHost (int slot, ByteBuffer& text, FileTree* folder) = 0;

    // Loads a processor by name or resource spec (the slot loader of the engine side); the empty
    // text on success, else the message. slot may be anything a patch names.
    virtual std::string LoadIntoHost (int slot, const std::string& name, const PatchHostData& data, bool reset,
                                      LoadOrigin origin) = 0;
    // Gives new state to the slot's existing processor; the empty text on success.
    virtual std::string LoadHostState (int slot, const PatchHostData& data) = 0;
};

// The words before a host block's slot number: "host", or "parked host" for an occupied slot that
// the patch graph does not list. A parked host is loaded but kept out of the graph; a reader that
// knows only "host" still takes its slot number from the trailing digits.
constexpr std::string_view hostKey = "host";
constexpr std::string_view parkedHostKey = "parked host";
// Whether the reader places a host of this slot into the patch graph (every slot but 32 to 39).
bool IsGraphSlot (int slot);

// True for a name written bare: letters, digits and inner spaces only (ASCII), beginning with a
// letter or digit and not ending in a space. Every other name is quoted, so the reader always gets
// it back whole.
bool IsBareSettingsName (std::string_view name);
// The name as the patch text holds it: double quotes removed, then quoted unless bare.
std::string FormatPatchName (std::string_view name);

// "<name>" : Patch, a line feed, "{" and a line feed.
std::string PatchHeader (std::string_view name);
// One host block: the host line (key, slot, name), the opening brace line, the state (when given)
// and the closing brace line, at the indent level (1 in a patch; the state is printed one level deeper).
std::string FormatHostBlock (int slot, std::string_view name, const ByteBuffer* state, int indentLevel,
                             std::string_view key = hostKey);
// The slot's block as the processor saves it ("None" and an empty block for an empty slot).
std::string WriteHostBlock (int slot, PatchSlots& slots, FileTree* folder, int indentLevel, std::string_view key = hostKey);
// Appends the blocks of the graph's hosts in graph order, each slot at most once; written holds
// one flag per slot and is updated.
void WriteGraphHosts (const PatchGraphNode& node, PatchSlots& slots, FileTree* folder, std::string& text,
                      int indentLevel, bool* written);
// The whole patch text: host 34, the graph's hosts, every other occupied slot (parked when the
// reader would place it in the graph), then hosts 32 and 33.
std::string BuildPatchText (std::string_view name, PatchSlots& slots, const PatchGraphNode& graph, FileTree* folder);
// Builds the text and writes it into the tree as name + ".patch", after opening the folder entry
// named name for the processors' own files. False when the tree refused a write.
bool WritePatchText (FileTree& tree, const std::string& name, PatchSlots& slots, const PatchGraphNode& graph);

// The saved state inside a block as read ("{" up to its matching "}"): the lines between the
// brace lines, without the closing brace's indentation. Empty when the block holds nothing.
std::string ExtractSavedState (std::string_view block);
// Writes a saved state so that the host block prints it back byte for byte, but for NUL bytes (only
// quoted texts can hold them), which are left out; false for an empty state.
bool WriteSavedState (ByteBuffer& text, const std::string& savedState);

// The slot that a host name always goes to (1 for the trackers of both generations, 4, 26, 32, 33,
// 34), or -1.
int FixedSlotOfName (std::string_view name);

// Reads a patch text from the tree into the slots and the graph. fileName names the entry (an
// empty or missing name takes the tree's only ".patch" entry). With trackerOnly only hosts 1 and
// 32 are loaded; with keepTracker hosts 1 and 32 are left alone. Failures set error (see the
// implementation for the texts); a host that fails to load sets error and reading goes on.
bool ParsePatchText (FileTree& tree, const std::string& fileName, bool trackerOnly, bool keepTracker,
                     PatchGraphNode& graph, std::string& error, PatchSlots& slots);
} // namespace strumvex
