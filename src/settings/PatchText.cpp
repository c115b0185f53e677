/*
 * Turns the player's host slots into patch text and reads such text back. Writing starts at
 * WritePatchText: BuildPatchText gathers one block per slot, and a shared array of flags keeps a
 * slot from being written twice. Reading runs in ParsePatchText, where one parser moves from block
 * to block while copies look ahead; each block is cut out raw as well as parsed, handed to
 * PatchSlots, and the loaded host's id is hung into the graph. ExtractSavedState and
 * WriteSavedState are a pair that carries a block's state through a load and save.
 */
#include "settings/PatchText.h"

#include "settings/ArchiveFileTree.h"
#include "settings/ByteBuffer.h"
#include "settings/FileTree.h"
#include "settings/TextTreeNode.h"
#include "settings/TextTreeParser.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace strumvex
{
namespace
{
// Plain range tests keep the result independent of the locale, and bytes of non-ASCII characters
// give false even where char is signed.
bool isAsciiLetterOrDigit (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Three spaces per level, so level 2 gives six. The test for a positive level keeps a negative one
// from turning into a huge size_t.
std::string indentOf (int level)
{
    return std::string ((size_t) (level > 0 ? level * 3 : 0), ' ');
}

// A tree that GetFolder or OpenFolder returned: a disk tree hands out new objects that the caller
// deletes, an archive its own entries.
struct BorrowedTree
{
    // Ownership follows the type of the parent that was asked, not of the entry it returned. A
    // null entry owns nothing.
    BorrowedTree (FileTree& parent, FileTree* tree) : tree (tree)
    {
        if (tree != nullptr && dynamic_cast<ArchiveFileTree*> (&parent) == nullptr)
            owned.reset (tree);
    }
    // May be null. When owned holds the same object, this pointer is valid no longer than the
    // struct.
    FileTree* tree;
    std::unique_ptr<FileTree> owned;
};

bool isArchive (FileTree& tree)
{
    return dynamic_cast<ArchiveFileTree*> (&tree) != nullptr;
}

// The slot a host key names: its trailing decimal digits, negative when a "-" stands right before
// them, 0 without digits. Far too many digits give a slot no loader accepts.
int slotOfKey (std::string_view key)
{
    // Scans back from the end, so the words before the number do not matter: "parked host 41"
    // gives 41.
    size_t start = key.size();
    while (start > 0 && key[start - 1] >= '0' && key[start - 1] <= '9')
        --start;
    if (start == key.size())
        return 0;
    int64_t value = 0;
    for (size_t i = start; i < key.size(); ++i)
    {
        value = value * 10 + (key[i] - '0');
        // The cap is tested after each digit, so value stays far inside int64_t and the cast to
        // int loses nothing: 12345678 stops at its seventh digit and becomes 1000000.
        if (value > 1000000)
        {
            value = 1000000;
            break;
        }
    }
    if (start > 0 && key[start - 1] == '-')
        value = -value;
    return (int) value;
}

std::string trimmed (const std::string& text)
{
    // Text of blanks alone has to return early, because substr throws when its start is npos.
    const auto first = text.find_first_not_of (" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of (" \t\r\n");
    return text.substr (first, last - first + 1);
}

// Stops at length at the latest, so the result can equal length when nothing but blanks remain.
int skipBlanks (const uint8_t* bytes, int length, int pos)
{
    while (pos < length && (bytes[pos] == ' ' || bytes[pos] == '\t' || bytes[pos] == '\r' || bytes[pos] == '\n'))
        ++pos;
    return pos;
}
} // namespace

bool IsGraphSlot (int slot)
{
    // Slot 31 is in, 32 to 39 are out, 40 is in again. There is no lower bound here; both callers
    // in this file pass slots from 1 up.
    return slot < PatchSlot::midiControl || slot >= PatchSlot::firstExtra;
}

bool IsBareSettingsName (std::string_view name)
{
    // The test for an empty name must come first, since front and back need at least one
    // character.
    if (name.empty() || ! isAsciiLetterOrDigit (name.front()) || name.back() == ' ')
        return false;
    for (const char c : name)
        if (! isAsciiLetterOrDigit (c) && c != ' ')
            return false;
    return true;
}

std::string FormatPatchName (std::string_view name)
{
    std::string clean;
    clean.reserve (name.size() + 2);
    for (const char c : name)
        if (c != '"')
            clean += c;
    // The test runs on the name without its quotes, so one that held nothing but letters and
    // quotes ends up bare. An empty name becomes a pair of quotes.
    if (IsBareSettingsName (clean))
        return clean;
    return "\"" + clean + "\"";
}

std::string PatchHeader (std::string_view name)
{
    std::string clean;
    for (const char c : name)
        if (c != '"')
            clean += c;
    // Unlike a host name, the patch name is quoted even when it could stand bare. The brace opened
    // here is closed at the end of BuildPatchText.
    return "\"" + clean + "\" : Patch\n{\n";
}

// Slot 5 named Amp at level 1 gives "host 5 : Amp" indented by three spaces, with both braces at
// the same indent. A null state leaves nothing between the braces.
std::string FormatHostBlock (int slot, std::string_view name, const ByteBuffer* state, int indentLevel, std::string_view key)
{
    const auto indent = indentOf (indentLevel);
    std::string block = indent + std::string (key) + " " + std::to_string (slot) + " : " + FormatPatchName (name) + "\n";
    block += indent + "{\n";
    if (state != nullptr)
    {
        int depth = indentLevel + 1;
        block += state->ToIndentedText (depth);
    }
    block += indent + "}\n";
    return block;
}

std::string WriteHostBlock (int slot, PatchSlots& slots, FileTree* folder, int indentLevel, std::string_view key)
{
    // BuildPatchText writes slot 34 without asking whether it is occupied, and this branch covers
    // that case. ParsePatchText skips a host named None.
    if (! slots.HasProcessor (slot))
        return FormatHostBlock (slot, "None", nullptr, indentLevel, key);
    ByteBuffer state;
    // When the processor saves nothing, its name is still written, so reading the patch loads the
    // processor without state.
    const bool saved = slots.SaveHost (slot, state, folder);
    return FormatHostBlock (slot, slots.GetProcessorName (slot), saved ? &state : nullptr, indentLevel, key);
}

// Walks the tree depth first: a child's own host comes before the hosts below it. The node passed
// in is a container whose own hostId is not looked at.
void WriteGraphHosts (const PatchGraphNode& node, PatchSlots& slots, FileTree* folder, std::string& text,
                      int indentLevel, bool* written)
{
    for (const auto& child : node.children)
    {
        // Empty slots report instance id 0 too, so without this test a node that holds no host
        // would match the first empty slot.
        if (child.hostId != 0)
        {
            // Every slot is searched, so extra hosts (40 and up) are saved as well.
            for (int slot = 0; slot < PatchSlot::count; ++slot)
            {
                if (slots.GetInstanceId (slot) != child.hostId)
                    continue;
                // The flag also serves as a reservation: BuildPatchText sets it beforehand for
                // slots whose place in the text is fixed.
                if (! written[slot] && slots.HasProcessor (slot))
                {
                    text += WriteHostBlock (slot, slots, folder, indentLevel);
                    written[slot] = true;
                }
                break;
            }
        }
        WriteGraphHosts (child, slots, folder, text, indentLevel, written);
    }
}

std::string BuildPatchText (std::string_view name, PatchSlots& slots, const PatchGraphNode& graph, FileTree* folder)
{
    bool written[PatchSlot::count] = {};
    std::string text = PatchHeader (name);
    text += WriteHostBlock (PatchSlot::patchSettings, slots, folder, 1);
    written[PatchSlot::patchSettings] = true;
    // Set before the graph walk, so neither that walk nor the loop over leftover slots writes
    // them. The last loop does not look at the flags.
    written[PatchSlot::midiControl] = written[PatchSlot::keyboard] = true; // they come last
    WriteGraphHosts (graph, slots, folder, text, 1, written);
    // Occupied slots that the graph does not list are kept too (slot 0 is never read back); those
    // that the reader would put into the graph are parked, so they stay out of it.
    for (int slot = 1; slot < PatchSlot::count; ++slot)
        if (! written[slot] && slots.HasProcessor (slot))
        {
            // An unlisted slot 12 is written as "parked host 12", while slot 35 keeps the plain
            // key because the reader leaves it out of the graph anyway.
            text += WriteHostBlock (slot, slots, folder, 1, IsGraphSlot (slot) ? parkedHostKey : hostKey);
            written[slot] = true;
        }
    for (const int slot : { PatchSlot::midiControl, PatchSlot::keyboard })
        if (slots.HasProcessor (slot))
            text += WriteHostBlock (slot, slots, folder, 1);
    text += "}";
    return text;
}

bool WritePatchText (FileTree& tree, const std::string& name, PatchSlots& slots, const PatchGraphNode& graph)
{
    // The reader finds the folder by the name in the header, which holds no double quotes.
    std::string folderName;
    for (const char c : name)
        if (c != '"')
            folderName += c;
    // The folder must be open before the text is built, because the processors put their own files
    // into it while they save.
    BorrowedTree folder (tree, tree.OpenFolder (folderName, true));
    const auto text = BuildPatchText (name, slots, graph, folder.tree);
    return tree.WriteFile (name + ".patch", text.data(), text.size());
}

std::string ExtractSavedState (std::string_view block)
{
    // The first "{" and the last "}" are the frame, so nested braces stay inside the state. A
    // block of "{", a line "      gain : 3" and an indented "}" yields that line with its six
    // spaces and its line feed.
    const auto open = block.find ('{');
    const auto close = block.rfind ('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open)
        return {};
    size_t begin = open + 1;
    // The rest of the opening brace's line belongs to the frame.
    const auto lineEnd = block.find ('\n', begin);
    // Skips the line only when nothing but blanks follow the brace, so the one-line block "{ a : 1
    // }" keeps its content and yields " a : 1".
    if (lineEnd != std::string_view::npos && lineEnd < close
        && block.substr (begin, lineEnd - begin).find_first_not_of (" \t\r") == std::string_view::npos)
        begin = lineEnd + 1;
    size_t end = close;
    // So does the closing brace's indentation.
    while (end > begin && (block[end - 1] == ' ' || block[end - 1] == '\t'))
        --end;
    if (end < begin || block.substr (begin, end - begin).find_first_not_of (" \t\r\n") == std::string_view::npos)
        return {};
    return std::string (block.substr (begin, end - begin));
}

bool WriteSavedState (ByteBuffer& text, const std::string& savedState)
{
    // A NUL would end a piece of the printer's text, which then indents or drops what follows it.
    std::string state = savedState;
    state.erase (std::remove (state.begin(), state.end(), '\0'), state.end());
    // Tested before anything is written, so text is left untouched when the result is false.
    if (state.find_first_not_of (" \t\r\n") == std::string::npos)
        return false;
    // The printer indents the first line by the block's depth (two levels in a patch); the rest is
    // one piece, printed as it stands.
    size_t lead = 0;
    // Takes off the spaces that the printer will add again. With eight spaces in front, six go and
    // two stay, so the line comes back with eight.
    while (lead < state.size() && lead < 6 && state[lead] == ' ')
        ++lead;
    // A first line with less than the full indent loses its remaining blanks too, tabs included,
    // and is printed at the block's depth.
    if (lead < 6)
        while (lead < state.size() && (state[lead] == ' ' || state[lead] == '\t'))
            ++lead;
    text.WriteText (std::string_view (state).substr (lead));
    // Without a final line feed, the closing brace would land on the state's last line. The blank
    // test above makes back valid here.
    if (state.back() != '\n')
        text.WriteText ("\n");
    return true;
}

// The comparison is exact, including case. In ParsePatchText a match overrides the written number:
// "host 7 : Mixer" goes to slot 26.
int FixedSlotOfName (std::string_view name)
{
    if (name == "Strumvex 3" || name == "Strumvex 2")
        return PatchSlot::tracker;
    if (name == "Recorder")
        return PatchSlot::recorder;
    if (name == "Mixer")
        return PatchSlot::mixer;
    if (name == "Keyboard")
        return PatchSlot::keyboard;
    if (name == "Patch Settings")
        return PatchSlot::patchSettings;
    if (name == "MIDI Control")
        return PatchSlot::midiControl;
    return -1;
}

// The return value and error are separate: true means the text was read to its end, yet error may
// hold the message of a host that failed on the way, and a later message replaces an earlier one.
bool ParsePatchText (FileTree& tree, const std::string& fileName, bool trackerOnly, bool keepTracker,
                     PatchGraphNode& graph, std::string& error, PatchSlots& slots)
{
    std::unique_ptr<BorrowedTree> entry;
    if (! fileName.empty())
        entry = std::make_unique<BorrowedTree> (tree, tree.GetFolder (fileName));
    if (entry == nullptr || entry->tree == nullptr)
    {
        std::vector<std::string> names;
        // An archive is asked with the bare suffix, other trees with a wildcard. With no match or
        // several there is no clear choice, so the load ends.
        tree.List (names, false, isArchive (tree) ? ".patch" : "*.patch");
        if (names.size() != 1)
        {
            error = "Wrong patch format";
            return false;
        }
        entry = std::make_unique<BorrowedTree> (tree, tree.GetFolder (names.front()));
        if (entry->tree == nullptr)
        {
            error = "Wrong patch format";
            return false;
        }
    }

    const ByteBuffer* data = entry->tree->GetData();
    if (data == nullptr)
    {
        error = "Error reading patch";
        return false;
    }

    // These bytes come from the entry's tree, so entry has to stay alive until parsing ends.
    const uint8_t* bytes = data->data;
    const int length = data->size;
    TextTreeParser parser (bytes, length);
    const char* first = parser.NextToken();
    if (first == nullptr)
        return false;
    std::string patchName (first, (size_t) parser.tokenLength());
    StripQuotes (patchName);
    if (! parser.AcceptToken (":") || ! parser.AcceptToken ("Patch") || ! parser.AcceptToken ("{"))
    {
        error = "Error Parsing patch: " + fileName;
        return false;
    }

    // The quotes are gone from patchName, so it matches the folder name that WritePatchText used.
    // A missing folder gives the hosts null resources.
    BorrowedTree folder (tree, tree.GetFolder (patchName));
    // The node that receives the next hosts. It starts at the root and moves on when a new group
    // begins below.
    PatchGraphNode* group = &graph;
    bool mixerSeen = false, extraSeen = false;
    const bool defaultPatch = trackerOnly && fileName == "default.patch";

    for (;;)
    {
        // A load whose thread is asked to stop (the program or plug-in is closing) loads no further
        // host, so the close waits for one host at most.
        if (juce::Thread::currentThreadShouldExit())
        {
            error = "The patch load was stopped";
            return false;
        }
        {
            // Peeking on a copy leaves the closing brace for the check after the loop. Running out
            // of text also ends the loop, and that check then fails.
            auto ahead = parser.lookAhead();
            const char* next = ahead.NextToken();
            if (next == nullptr || (ahead.tokenLength() == 1 && next[0] == '}'))
                break;
        }
        const char* keyToken = parser.NextToken();
        // The token exists, because the look-ahead has just seen it. Trimming matters to
        // slotOfKey, which needs the digits at the very end.
        const auto key = trimmed (std::string (keyToken, (size_t) parser.tokenLength()));
        const int host = slotOfKey (key);
        const bool parked = key.rfind (parkedHostKey, 0) == 0;
        if (! parser.AcceptToken (":"))
            continue;

        std::string name;
        if (const char* nameToken = parser.NextToken())
            name.assign (nameToken, (size_t) parser.tokenLength());
        StripQuotes (name);
        {
            auto ahead = parser.lookAhead();
            const char* next = ahead.NextToken();
            if (next != nullptr && ahead.tokenLength() == 1 && next[0] == '(')
            {
                parser.AcceptToken ("(");
                const char* inner = parser.NextToken();
                if (inner == nullptr)
                    return false;
                const std::string innerText (inner, (size_t) parser.tokenLength());
                if (! parser.AcceptToken (")"))
                    return false;
                // Joins an unquoted name with its bracketed part: Amp, "(", 3_7 and ")" become
                // "Amp (3_7)", the shape that readNumberedBuiltIn expects.
                name += " (" + innerText + ")";
            }
        }

        const int fixed = FixedSlotOfName (name);
        const int slot = fixed >= 0 ? fixed : host;

        // The block: parsed for the host, and kept as written for a stand-in processor.
        const int blockStart = skipBlanks (bytes, length, parser.position());
        auto settings = std::make_unique<TextTreeNode>();
        bool parsed;
        {
            // Parsing works on a copy, and SkipBlock moves the real parser. A block that does not
            // parse is thus still stepped over, and its host gets null settings plus the raw
            // state.
            auto ahead = parser.lookAhead();
            parsed = ahead.ParseBlock (*settings);
        }
        if (! parser.SkipBlock())
        {
            error = std::string ("Error loading plugin ").append (name).append (" in patch ").append (fileName);
            return false;
        }
        const std::string savedState = ExtractSavedState (
            std::string_view (reinterpret_cast<const char*> (bytes) + blockStart, (size_t) (parser.position() - blockStart)));

        // This and the following skips come after SkipBlock, so continue lands on the next key and
        // not inside the block. A key without digits arrives here as 0 unless its name has a fixed
        // slot.
        if (slot < 1)
        {
            error = "Error parsing patch";
            continue;
        }
        if (name.empty() || name == "None")
            continue;
        if (keepTracker && (slot == PatchSlot::tracker || slot == PatchSlot::midiControl))
            continue;

        // Points at locals of this pass of the loop, so settings and savedState last only until
        // the pass ends.
        PatchHostData hostData;
        hostData.settings = parsed ? settings.get() : nullptr;
        hostData.resources = folder.tree;
        hostData.defaultPatch = defaultPatch;
        hostData.savedState = &savedState;

        // Handled before the trackerOnly test, so MIDI Control gets its state in that mode as
        // well.
        if (slot == PatchSlot::midiControl)
        {
            // The MIDI Control module lives as long as the processor; a patch only gives it state.
            slots.LoadHostState (slot, hostData);
            continue;
        }
        if (slot != PatchSlot::tracker && trackerOnly)
            continue;

        const auto message = slots.LoadIntoHost (slot, name, hostData, false, LoadOrigin::patch);
        if (! message.empty())
            error = message;

        // Stops before GetInstanceId is asked about a slot past the table. A parked host is loaded
        // by now but starts no group.
        if (slot >= PatchSlot::count || parked)
            continue;
        if (name == "Mixer")
        {
            // Before the mixer, each Chain opens a group; after it, chains join the current one.
            // Chain, Amp, Chain, Mixer, Chain gives three groups, the last holding the mixer and
            // the final chain. A host that failed to load still opens its group.
            group = graph.AppendChild();
            mixerSeen = true;
        }
        else if (name == "Chain" && ! mixerSeen)
        {
            group = graph.AppendChild();
        }
        else if (slot >= PatchSlot::firstExtra && ! extraSeen)
        {
            group = graph.AppendChild();
            // The group for extra hosts begins with one child that gets no host. Later extra hosts
            // join the current group without a new one.
            group->AppendChild();
            extraSeen = true;
        }
        // An id of 0 means that the slot stayed empty, so a failed load leaves no host node
        // behind.
        if (IsGraphSlot (slot))
            if (const int32_t id = slots.GetInstanceId (slot); id != 0)
                group->AppendChild()->hostId = id;
    }

    if (! parser.AcceptToken ("}"))
    {
        error = "Error reading Patch: " + fileName;
        return false;
    }
    // A full load counts as good only if slot 34 ended up with Patch Settings. With trackerOnly
    // that slot is passed over above, so it is not asked about.
    if (! trackerOnly && slots.GetLoadedName (PatchSlot::patchSettings) != "Patch Settings")
        return false;
    return true;
}
} // namespace strumvex
