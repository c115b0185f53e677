// The state chunk a host hands back: tells the forms apart, then looks the name form's name up as
// the patch loader does and names it as saving does, and reads the archive form's patch as the DAW
// patch loader does (without the loader's pauses for the audio side).
#include "FuzzCheck.h"
#include "app/StateChunk.h"
#include "settings/ArchiveFileTree.h"
#include "settings/PatchLoader.h"
#include "settings/PatchTestHost.h"

#include <limits>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;
    const auto chunk = strumvex::ReadStateChunk (data, (int) size);
    if (chunk.form == strumvex::StateChunk::Form::name)
    {
        FUZZ_CHECK (! chunk.name.empty() && chunk.name.find ('\0') == std::string::npos);
        // The file the name chooses in a patches folder (one that holds nothing), and the name a
        // save gives it.
        static const auto patches = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("strumvex-fuzz-patches");
        (void) strumvex::PatchLoader::ChoosePatchFile (chunk.name, patches, chunk.name);
        (void) strumvex::PatchLoader::BufferPatchName (chunk.name);
        return 0;
    }
    if (chunk.form != strumvex::StateChunk::Form::archive)
        return 0;
    auto tree = strumvex::OpenArchiveFromZstdMemory (data, size);
    if (tree == nullptr)
        return 0;
    strumvex::test::PatchTestHost host;
    strumvex::PatchLoader loader (host);
    strumvex::PatchGraphNode graph;
    juce::String error;
    if (loader.ParsePatch (*tree, {}, false, false, graph, error))
        (void) strumvex::BuildPatchText ("Chunk", host, graph, nullptr);
    return 0;
}
