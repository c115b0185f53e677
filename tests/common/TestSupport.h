#pragma once
// Helpers shared by the test executables: temporary folders and fixture paths.
#include <juce_core/juce_core.h>
#include <string>
#include <vector>

namespace strumvex::test
{
// A fresh folder under the system's temporary folder, deleted with its content when destroyed.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const juce::File& file() const { return folder; }
    std::string path() const { return folder.getFullPathName().toStdString(); }
    juce::File child (const juce::String& relative) const { return folder.getChildFile (relative); }
    // Writes bytes to a file below the folder, creating sub-folders.
    juce::File write (const juce::String& relative, const std::string& bytes) const;

private:
    juce::File folder;
};

// A file of tests/fixtures/<relative>.
juce::File fixture (const juce::String& relative);
std::string readFixture (const juce::String& relative);

std::string bytesOf (const juce::File& file);

// A logger that drops every line, for code under test that insists on one.
class QuietLogger : public juce::Logger
{
public:
    void logMessage (const juce::String&) override {}
};
} // namespace strumvex::test
