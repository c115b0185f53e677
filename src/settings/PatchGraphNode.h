#pragma once
// A node of the player's patch graph: the host instance id it stands for (0 for a group node or an
// empty place) and its children, owned by value. The root's first child is the tracker; every
// further child is a chain, the mixer group or the extra hosts.
#include <cstdint>
#include <vector>

namespace strumvex
{
struct PatchGraphNode
{
    std::vector<PatchGraphNode> children;
    int32_t hostId = 0;

    // The node itself when it carries id, else the first hit among its children, depth first;
    // null when none (and for a null node).
    static PatchGraphNode* Find (PatchGraphNode* node, int32_t id);
    // The node whose child carries id, searched depth first in child order (node itself is never
    // matched); null when none.
    static PatchGraphNode* FindParent (PatchGraphNode* node, int32_t id);
};
} // namespace strumvex
