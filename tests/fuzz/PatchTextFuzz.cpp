// Patch text: reads the bytes as a patch file into a player of 100 slots held in memory, then
// writes the patch that was read.
#include "settings/ArchiveFileTree.h"
#include "settings/PatchLoader.h"
#include "settings/PatchTestHost.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto tree = strumvex::CreateArchive();
    if (! tree->WriteFile ("Fuzz.patch", data, size))
        return 0;
    strumvex::test::PatchTestHost host;
    strumvex::PatchLoader loader (host);
    strumvex::PatchGraphNode graph;
    juce::String error;
    if (loader.ParsePatch (*tree, "Fuzz.patch", false, false, graph, error))
        (void) strumvex::BuildPatchText ("Fuzz", host, graph, nullptr);
    return 0;
}
