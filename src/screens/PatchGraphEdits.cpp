/*
 * Finds a child of a patch graph node, growing the list first if it is too short, and takes the
 * player lock only for the growth.
 */
#include "screens/PatchGraphEdits.h"

#include "modules/framework/api/ModuleAPI.h"
#include "settings/PatchGraphNode.h"

#include <juce_core/juce_core.h>

namespace strumvex
{
PatchGraphNode* ChildAddedUnderPlayerLock (ModuleAPI& api, PatchGraphNode* parent, int index)
{
    if (parent == nullptr || index < 0)
        return nullptr;
    if ((int) parent->children.size() <= index)
    {
        // ScopedLock needs a lock to hold, so this local one stands in when the API has none.
        juce::CriticalSection none;
        juce::CriticalSection* lock = api.GetPlayerLock();
        const juce::ScopedLock guard (lock != nullptr ? *lock : none);
        parent->EnsureChild (index);
    }
    return &parent->children[(size_t) index];
}
} // namespace strumvex
