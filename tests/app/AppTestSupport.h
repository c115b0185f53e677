#pragma once
// Helpers of the application tests: a private data folder for one test.
#include "common/TestSupport.h"
#include "settings/AppDataFolder.h"

namespace strumvex::test
{
// Points the data folder at a fresh temporary folder while it lives.
struct ScopedDataFolder
{
    ScopedDataFolder() { SetAppDataFolderRoot (temp.file()); }
    ~ScopedDataFolder() { SetAppDataFolderRoot (juce::File()); }

    juce::File file (const juce::String& relative) const { return temp.child (relative); }
    void write (const juce::String& relative, const std::string& text) const { temp.write (relative, text); }
    std::string read (const juce::String& relative) const { return bytesOf (temp.child (relative)); }

    TempFolder temp;
};
} // namespace strumvex::test
