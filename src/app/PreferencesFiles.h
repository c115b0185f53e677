#pragma once
// The small settings-text files of the "Preferences" folder: the preferences file
// "strumvex 3.txt", "directories.txt", "style.txt" and "devices.txt". The readers apply a parsed
// file to the interface; the writers build the exact text that is stored.
// Message thread or a host thread saving the processor state; never the audio thread.
#include <string>

namespace strumvex
{
class StrumvexInterface;
class TextTreeNode;

namespace PreferencesFiles
{
inline constexpr const char* folder = "Preferences";
inline constexpr const char* preferencesFile = "Preferences/strumvex 3.txt";
inline constexpr const char* directoriesFile = "Preferences/directories.txt";
inline constexpr const char* styleFile = "Preferences/style.txt";
inline constexpr const char* devicesFile = "Preferences/devices.txt";

// Lowest and highest open-string note that is stored, and the input channels a string may use.
inline constexpr int lowestOpenString = 23;
inline constexpr int highestOpenString = 88;
inline constexpr int highestStringChannel = 7;

void ReadPreferences (const TextTreeNode& root, StrumvexInterface& target);
void ReadDirectories (const TextTreeNode& root, StrumvexInterface& target);
void ReadStyle (const TextTreeNode& root, StrumvexInterface& target);

std::string PreferencesText (StrumvexInterface& source);
std::string DevicesText (StrumvexInterface& source);

// The two settings of "devices.txt" that the dedicated input set-up reads.
struct DedicatedInput
{
    std::string deviceName;
    int channels = 0;
};
DedicatedInput ReadDevices (const TextTreeNode& root);
} // namespace PreferencesFiles
} // namespace strumvex
