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
    for (auto& child : node->children)
        if (auto* found = Find (&child, id))
            return found;
    return nullptr;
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
