#include "settings/PatchGraphNode.h"

namespace strumvex
{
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
