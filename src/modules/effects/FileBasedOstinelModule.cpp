/*
 * Keeps a list of a folder's files and lets the user pick one through a one-line selector or a
 * full list view. ListFolder fills the list, the nested selector reads it through its owner, and
 * DoAction passes the chosen path to the subclass's SelectEntry. Clicks and list changes just set
 * flags, which DrawFileSelector acts on and clears at the next draw.
 */
#include "modules/effects/FileBasedOstinelModule.h"

#include "modules/framework/api/RenderComponentInterface.h"
#include "ui/SlotMachineSelectorView.h"
#include "settings/ByteBuffer.h"
#include "settings/TextConversion.h"

#include <algorithm>
#include <cstdlib>

namespace strumvex
{
FileBasedOstinelModule::FileBasedOstinelModule (ModuleAPI& moduleApi, int moduleKind, const juce::String& initialFile,
                                                const std::string& wildcardText, const std::string& title)
    : OstinelModule (moduleApi, moduleKind),
      wildcard (ToJuceString (wildcardText)),
      chooserTitle (title),
      currentFile (initialFile.isNotEmpty() && juce::File::isAbsolutePath (initialFile) ? juce::File (initialFile) : juce::File())
{
    selectorTexture = api->CreateTexture (1);
}

FileBasedOstinelModule::~FileBasedOstinelModule()
{
    // A list view was given fileSelector, a member of this object, and shares the link. The link
    // is closed here, before the members are destroyed.
    viewLink->Close();
}

bool FileBasedOstinelModule::IsSeedText (const std::string& text)
{
    return ! text.empty() && std::all_of (text.begin(), text.end(), [] (char c) { return c >= '0' && c <= '9'; });
}

uint64_t FileBasedOstinelModule::ParseSeed (const std::string& text)
{
    // Reading stops at the first character that is not a digit, so "12ab" gives 12; IsSeedText
    // tells such text apart. A number beyond 64 bits gives the largest value.
    return (uint64_t) std::strtoull (text.c_str(), nullptr, 10);
}

std::string FileBasedOstinelModule::FolderOf (const juce::File& file)
{
    return file != juce::File() ? file.getParentDirectory().getFullPathName().toStdString() : std::string();
}

void FileBasedOstinelModule::SaveSource (ByteBuffer& text, uint64_t seed) const
{
    if (currentFile != juce::File())
        text.WriteKeyText ("file : ", "\"" + currentFile.getFullPathName().toStdString() + "\"", true);
    else
        text.WriteKeyText ("seed : ", std::to_string (seed), true);
}

void FileBasedOstinelModule::ListFolder (const std::string& generatedLabel, const std::string& folderPath)
{
    const auto path = ToJuceString (folderPath);
    folder = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    // Later calls move the folder but keep the list, so indices already handed out stay valid.
    if (! listed)
    {
        listed = true;
        fileList.clear();
        if (! generatedLabel.empty())
            fileList.add (juce::File ("/" + ToJuceString (generatedLabel)));
        if (folder.isDirectory())
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, wildcard, juce::File::findFiles))
                fileList.add (entry.getFile());
    }
    listChanged = true;
}

std::string FileBasedOstinelModule::FileSelector::GetItemName (int index)
{
    // Covers the empty list too, for which SelectedIndex still answers 0.
    if (index < 0 || index >= owner.fileList.size())
        return owner.fallbackItemName;
    juce::File entry = owner.fileList[index];
    // Two endings are removed in turn: "Song.wav.bookmark" becomes "Song.wav" here and "Song"
    // below.
    if (entry.hasFileExtension (".bookmark"))
        entry = entry.withFileExtension ("");
    return entry.getFileNameWithoutExtension().toStdString();
}

bool FileBasedOstinelModule::FileSelector::OnClicked()
{
    // There is no render interface at hand here, so opening the view is left to DrawFileSelector.
    owner.browseRequested = true;
    return true;
}

void FileBasedOstinelModule::FileSelector::DoAction (int index)
{
    if (index >= 0 && index < owner.fileList.size())
        owner.SelectEntry (owner.fileList[index].getFullPathName().toStdString());
    initialised.store (false);
}

int FileBasedOstinelModule::FileSelector::SelectedIndex()
{
    for (int i = 0; i < owner.fileList.size(); ++i)
        if (owner.fileList[i] == owner.currentFile)
            return i;
    // With no match the first entry counts as selected, which is the generated one if the list has
    // it.
    return 0;
}

void FileBasedOstinelModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    DrawFileSelector (sprite, mouse, render);
}

void FileBasedOstinelModule::DrawFileSelector (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    if (listChanged)
    {
        listChanged = false;
        fileSelector.initialised.store (false);
    }
    const Sprite selectorSprite = sprite.At (0.0f, 0.09f, 1.0f, 0.11f);
    fileSelector.DrawSelector (*api, selectorSprite, selectorTexture, mouse, Style(), -1);
    if (mouse.Over (selectorSprite))
        api->SetInfoText (chooserTitle, 0);
    if (browseRequested)
    {
        jassert (fileSelector.SelectedIndex() < fileSelector.GetNumItems());
        if (render != nullptr)
            render->OpenView (new SlotMachineSelectorView (api, fileSelector, viewLink));
        // Cleared even without a render interface, so such a click is dropped rather than kept for
        // later.
        browseRequested = false;
    }
}
} // namespace strumvex
