#include "screens/settings/PreferencesFile.h"

#include "settings/AppDataFolder.h"
#include "settings/FileTree.h"
#include "settings/TextConversion.h"

namespace strumvex
{
bool WritePreferencesFile (const std::string& name, const std::string* text)
{
    const auto folder = OpenFileTree ("Preferences", false, true);
    if (folder == nullptr || folder->GetFullPath().empty())
        return false;
    const juce::File file = juce::File (ToJuceString (folder->GetFullPath())).getChildFile (ToJuceString (name));
    if (text == nullptr)
        return ReplaceFileSafely (file, nullptr, 0);
    // The readers take the text up to its terminating NUL, which the file keeps.
    return ReplaceFileSafely (file, text->c_str(), text->size() + 1);
}
} // namespace strumvex
