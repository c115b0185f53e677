#pragma once
// Helpers of the application tests: a private data folder for one test, the interface's log.
#include "common/TestSupport.h"
#include "app/StrumvexInterface.h"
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

// Everything the interface has logged since the last call.
inline std::string drainRing (StrumvexInterface& iface)
{
    std::string text;
    char c;
    while (iface.GetLogRing().Pop (c))
        text += c;
    return text;
}
} // namespace strumvex::test
