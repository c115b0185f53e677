#pragma once
// A node of the player's patch graph: the host instance id it stands for (0 for a group node or an
// empty place) and its children, owned by value. The root's first child is the tracker; every
// further child is a chain, the mixer group or the extra hosts. Copies are deep.
#include <cstdint>
#include <vector>

namespace strumvex
{
struct PatchGraphNode
{
    PatchGraphNode();
    explicit PatchGraphNode (int32_t id);

    std::vector<PatchGraphNode> children;
    int32_t hostId = 0;

    // The node itself when it carries id, else the first hit among its children, depth first;
    // null when none (and for a null node).
    static PatchGraphNode* Find (PatchGraphNode* node, int32_t id);

    // When child i exists already, this node's own id becomes 0 and nothing else changes;
    // otherwise empty children are appended until child i exists. A negative i changes nothing.
    void EnsureChild (int i);
    // EnsureChild (i), then child i becomes a childless node with the id.
    void SetChild (int i, int32_t id);
    // A new empty child at i (appended when i is the count or beyond it); returns it.
    PatchGraphNode* InsertChild (int i);
    // A new empty child at the end; returns it.
    PatchGraphNode* AppendChild() { return InsertChild ((int) children.size()); }

    // Makes into equal to from without allocating or freeing while the room lasts: nodes into no
    // longer needs go to spare (with their children's storage), nodes it lacks come from there, and
    // only when spare is empty or a node's reserved room is passed does it allocate (audio thread).
    static void CopyInPlace (const PatchGraphNode& from, PatchGraphNode& into, std::vector<PatchGraphNode>& spare);

    bool operator== (const PatchGraphNode& other) const;
    bool operator!= (const PatchGraphNode& other) const { return ! (*this == other); }
    // The node whose child carries id, searched depth first in child order (node itself is never
    // matched); null when none.
    static PatchGraphNode* FindParent (PatchGraphNode* node, int32_t id);
};
} // namespace strumvex
