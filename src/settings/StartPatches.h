#pragma once
// The built-in start patches: patches that are code, not files. Each names the hosts it loads, in
// order, and the patch graph it builds over them; PatchLoader runs them.
#include <string>
#include <vector>

namespace strumvex
{
// The tracker that the start patches put into host 1 for an instrument kind.
std::string DefaultTrackerName (int instrumentKind);

struct StartPatch
{
    struct Host
    {
        int slot;
        std::string name; // empty: the default tracker of the instrument kind
    };
    const char* logLine; // null: nothing logged
    int state;           // the current patch record's state afterwards
    bool builtIn;        // and its built-in flag
    std::vector<Host> hosts;
    // The root's children after the tracker: one group per entry, listing slots (-1: an empty place).
    std::vector<std::vector<int>> groups;
};

enum class StartPatchKind
{
    newPatch,
    introduction,
    mini,
    stringSeparation
};
const StartPatch& GetStartPatch (StartPatchKind kind);
} // namespace strumvex
