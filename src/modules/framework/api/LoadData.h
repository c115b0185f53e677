#pragma once
// What a module receives besides its module API when it is created or given state. The caller keeps
// everything pointed to alive until the create or load call returns; modules copy what they keep.
// The record crosses the user code module interface: keep the field order.
#include <cstdint>

namespace strumvex
{
class FileTree;
class TextTreeNode;

struct LoadData
{
    struct Bytes
    {
        const uint8_t* begin = nullptr;
        const uint8_t* end = nullptr;
    };

    const TextTreeNode* settings = nullptr; // the root of the slot's settings text, or null
    FileTree* resources = nullptr;          // the patch's folder entry for this slot, or null
    const Bytes* state = nullptr;           // binary state, or null
    uint8_t defaultPatch = 0;               // set while the tracker of the default patch is loaded
};
} // namespace strumvex
