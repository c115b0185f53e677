#pragma once
// Edits of the player's patch graph made by the screens. The player copies the graph every block,
// so a node's list of children only changes under the player lock.
namespace strumvex
{
class ModuleAPI;
struct PatchGraphNode;

// Child index of parent, added (with any missing before it) under the player lock when parent has
// no such child yet. Null for a null parent or a negative index.
PatchGraphNode* ChildAddedUnderPlayerLock (ModuleAPI& api, PatchGraphNode* parent, int index);
} // namespace strumvex
