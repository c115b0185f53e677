/*
 * Keeps the patch graph as a tree of nodes held by value: searching it, placing and inserting
 * children, comparing trees, and copying one tree into another with reused storage. Searches and
 * copies recurse through the children, depth first. Pointers that Find, FindParent and InsertChild
 * return point into a children vector, so they last only until that vector changes.
 */
#include "settings/PatchGraphNode.h"

#include <cstddef>

namespace strumvex
{
namespace
{
// Groups hold a chain's handful of modules; reserving keeps the loaders from reallocating.
constexpr std::size_t reservedChildren = 8;
} // namespace

PatchGraphNode::PatchGraphNode()
{
    children.reserve (reservedChildren);
}

PatchGraphNode::PatchGraphNode (int32_t id) : PatchGraphNode()
{
    hostId = id;
}

PatchGraphNode* PatchGraphNode::Find (PatchGraphNode* node, int32_t id)
{
    if (node == nullptr)
        return nullptr;
    if (node->hostId == id)
        return node;
    // Searching for 0 stops at the first group node or empty place, which may be node itself.
    for (auto& child : node->children)
        if (auto* found = Find (&child, id))
            return found;
    return nullptr;
}

void PatchGraphNode::CopyInPlace (const PatchGraphNode& from, PatchGraphNode& into, std::vector<PatchGraphNode>& spare)
{
    into.hostId = from.hostId;
    auto& kept = into.children;
    const size_t wanted = from.children.size();
    // A moved-from node holds no storage, so letting it go frees nothing.
    while (kept.size() > wanted)
    {
        spare.push_back (std::move (kept.back()));
        kept.pop_back();
    }
    while (kept.size() < wanted)
    {
        if (spare.empty())
        {
            kept.emplace_back();
            continue;
        }
        // A spare node still carries its old id and children; the recursive copy below overwrites
        // the id and trims or refills the children.
        kept.push_back (std::move (spare.back()));
        spare.pop_back();
    }
    for (size_t i = 0; i < wanted; ++i)
        CopyInPlace (from.children[i], kept[i], spare);
}

void PatchGraphNode::EnsureChild (int i)
{
    if (i < 0)
        return;
    if (i < (int) children.size())
    {
        hostId = 0;
        return;
    }
    while ((int) children.size() <= i)
        children.emplace_back();
}

void PatchGraphNode::SetChild (int i, int32_t id)
{
    if (i < 0)
        return;
    EnsureChild (i);
    // The assignment also drops whatever children the old child i had.
    children[(std::size_t) i] = PatchGraphNode (id);
}

PatchGraphNode* PatchGraphNode::InsertChild (int i)
{
    if (i < 0 || i >= (int) children.size())
    {
        children.emplace_back();
        return &children.back();
    }
    return &*children.emplace (children.begin() + i);
}

bool PatchGraphNode::operator== (const PatchGraphNode& other) const
{
    return hostId == other.hostId && children == other.children;
}

PatchGraphNode* PatchGraphNode::FindParent (PatchGraphNode* node, int32_t id)
{
    if (node == nullptr)
        return nullptr;
    // With 0 as the id, the first group or empty place below node decides the answer.
    for (auto& child : node->children)
    {
        if (child.hostId == id)
            return node;
        if (auto* found = FindParent (&child, id))
            return found;
    }
    return nullptr;
}
} // namespace strumvex
