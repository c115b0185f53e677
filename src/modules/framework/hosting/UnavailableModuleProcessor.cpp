/*
 * Carries a slot's settings text, and at most one plug-in state file, from loading to saving.
 * KeepStateFile fills the file's name, bytes and host number together, and Save reads the host
 * number to tell whether there is a file to write. Save edits a copy of the text, so a later save
 * starts from the same kept state.
 */
#include "modules/framework/hosting/UnavailableModuleProcessor.h"

#include "modules/framework/hosting/ExternalVSTProcessor.h"
#include "settings/ByteBuffer.h"
#include "settings/FileTree.h"
#include "settings/PatchText.h"
#include "settings/TextTreeNode.h"

#include <juce_core/juce_core.h>

namespace strumvex
{
UnavailableModuleProcessor::UnavailableModuleProcessor (std::string n, std::string state)
    : name (std::move (n)), savedState (std::move (state))
{
}

void UnavailableModuleProcessor::KeepStateFile (PluginHostID host, const TextTreeNode* settings, FileTree* patchFolder)
{
    if (settings == nullptr || patchFolder == nullptr || ! IsValidPluginHost (host))
        return;
    const auto* state = settings->FindChild ("state");
    if (state == nullptr || state->children.size() != 1)
        return;
    // Works on a copy because the quotes come off here; Save puts them back to find the name in
    // the text.
    std::string fileName = state->children.front()->key;
    if (! StripQuotes (fileName) || ! IsPluginStateFileName (fileName))
        return;
    ByteBuffer bytes;
    if (! patchFolder->Exists (fileName) || ! patchFolder->ReadFile (fileName, bytes).empty())
        return;
    // The members change only after every check has passed, so an early return leaves stateHost as
    // it was, -1 on a first call.
    stateFileBytes.assign (bytes.data, bytes.data + bytes.size);
    stateFileName = std::move (fileName);
    stateHost = host;
}

bool UnavailableModuleProcessor::Save (ByteBuffer& text, FileTree* patchFolder)
{
    if (stateHost < 0)
        return WriteSavedState (text, savedState);
    // The kept file goes where the plug-in would write it: under this slot's number in the folder, or
    // (small, without a folder) inline as base-64; the state's reference follows it.
    std::string state = savedState;
    // Searching with the quotes matches the whole quoted name, not a part of a longer one.
    const std::string quoted = "\"" + stateFileName + "\"";
    const auto at = state.find (quoted);
    if (at != std::string::npos)
    {
        std::string replacement;
        if (patchFolder != nullptr)
        {
            const auto fileName = PluginStateFileName (stateHost);
            if (patchFolder->WriteFile (fileName, stateFileBytes.data(), stateFileBytes.size()))
                replacement = "\"" + fileName + "\"";
        }
        else if (stateFileBytes.size() <= kMaxInlinePluginState)
        {
            const juce::MemoryBlock block (stateFileBytes.data(), stateFileBytes.size());
            replacement = "\"" + block.toBase64Encoding().toStdString() + "\"";
        }
        // Empty when the write failed or when, without a folder, the bytes exceed the inline
        // limit; the text then keeps its old reference.
        if (! replacement.empty())
            state.replace (at, quoted.size(), replacement);
    }
    return WriteSavedState (text, state);
}
} // namespace strumvex
