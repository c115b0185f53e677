#pragma once
// The base of the modules whose content comes from a file of one folder (reverb, cabinet): the list
// of the folder's files, filled once per module and perhaps headed by a generated entry ("/" + label,
// standing for content the module synthesises itself), a one-line file selector over that list, the
// file currently in use, and SelectEntry, through which the selector hands the chosen entry to the
// subclass. A click on the selector opens the full list (SlotMachineSelectorView).
//
// Threads: everything here runs on the thread that draws the module faces; the selector's drawn flag
// is written with atomic stores.
#include "modules/framework/hosting/OstinelModule.h"
#include "ui/ModuleViewLink.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>

namespace strumvex
{
class FileBasedOstinelModule : public OstinelModule
{
public:
    class FileSelector : public OstinelModule::DarkSlotMachineSelector
    {
    public:
        explicit FileSelector (FileBasedOstinelModule& ownerModule) : owner (ownerModule) {}
        int GetNumItems() override { return owner.fileList.size(); }
        std::string GetItemName (int index) override;
        bool OnClicked() override;
        void DoAction (int index) override;
        int SelectedIndex() override;

    private:
        FileBasedOstinelModule& owner;
    };

    FileBasedOstinelModule (ModuleAPI& api, int kind, const juce::String& initialFile, const std::string& wildcard,
                            const std::string& chooserTitle);
    ~FileBasedOstinelModule() override;

    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    /** Loads, generates or evolves the module's content from an entry's path text. */
    virtual void SelectEntry (const std::string& path) = 0;

    /** Moves the folder; the first call also fills the list: the generated entry for a non-empty label,
        then the folder's plain files matching the wildcard in the file system's order. */
    void ListFolder (const std::string& generatedLabel, const std::string& folderPath);

    const juce::Array<juce::File>& GetFileList() const { return fileList; }
    FileSelector& GetFileSelector() { return fileSelector; }
    const juce::File& GetCurrentFile() const { return currentFile; }
    const juce::File& GetFolder() const { return folder; }
    bool IsBrowseRequested() const { return browseRequested; }

    /** True for a non-empty text of the digits 0-9 only (an entry naming a seed). */
    static bool IsSeedText (const std::string& text);
    /** The 64-bit value of a decimal text (0 when it is not one). */
    static uint64_t ParseSeed (const std::string& text);
    /** The full path of the folder holding file, empty for no file. */
    static std::string FolderOf (const juce::File& file);

protected:
    /** The content's line of the state text: "file : " with the quoted path of the current file, or
        "seed : " with the seed while the content is generated. */
    void SaveSource (ByteBuffer& text, uint64_t seed) const;
    /** The selector steps of Draw: redraw after a list change, the selector, its info text, the list. */
    void DrawFileSelector (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render);

    juce::String wildcard;
    juce::File folder;
    std::string fallbackItemName;
    juce::Array<juce::File> fileList;
    bool browseRequested = false;
    std::string chooserTitle;
    juce::File currentFile;
    FileSelector fileSelector { *this };
    Texture* selectorTexture = nullptr;
    bool listChanged = false;
    bool listed = false;
    std::shared_ptr<ModuleViewLink> viewLink = std::make_shared<ModuleViewLink>();
};
} // namespace strumvex
