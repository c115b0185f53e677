#include "common/TestSupport.h"

namespace strumvex::test
{
// Test processes run side by side: a name that only counts up would let two of them pick the same
// folder, and the first to finish would delete the other's files.
TempFolder::TempFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("strumvex-test-" + juce::Uuid().toString(), "", false))
{
    folder.createDirectory();
}

TempFolder::~TempFolder() { folder.deleteRecursively(); }

juce::File TempFolder::write (const juce::String& relative, const std::string& bytes) const
{
    auto f = folder.getChildFile (relative);
    f.getParentDirectory().createDirectory();
    f.replaceWithData (bytes.data(), bytes.size());
    return f;
}

juce::File fixture (const juce::String& relative)
{
    return juce::File (STRUMVEX_FIXTURES_DIR).getChildFile (relative);
}

std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

std::string readFixture (const juce::String& relative) { return bytesOf (fixture (relative)); }
} // namespace strumvex::test
