#pragma once
// The settings files the screens write into the "Preferences" folder of the data folder. A file is
// replaced in one step (a temporary file renamed over it), so a reader at start-up sees the old file
// or the new one, never a part. Any thread but the audio thread.
#include <string>

namespace strumvex
{
// Writes text and its terminating NUL byte under the name; with no text, leaves a file of zero bytes.
// False when the folder cannot be opened or made, or the file not written.
bool WritePreferencesFile (const std::string& name, const std::string* text);
} // namespace strumvex
