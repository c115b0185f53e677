#pragma once
// The "Backing Track" module: a media player whose file is chosen with a slot-machine wheel from the
// music files of one folder (".wav", ".mp3", ".caf" and their ".bookmark" files). Settings: "enable",
// "folder" and "file". The folder comes from a saved patch; the module has no folder dialog.
//
// Threads: see MediaModule.h. The file list and the selector belong to the thread that draws the faces
// and to loading (which runs before the face is drawn).
#include "modules/effects/MediaModule.h"
#include "ui/ModuleViewLink.h"

#include <juce_core/juce_core.h>

namespace strumvex
{
class BackingMediaModule : public MediaModule
{
public:
    class FileSelector : public OstinelModule::DarkSlotMachineSelector
    {
    public:
        explicit FileSelector (BackingMediaModule& ownerModule) : owner (ownerModule) {}
        int GetNumItems() override { return owner.files.size(); }
        std::string GetItemName (int i) override;
        void DrawItem (int i, float y, Texture* tex, const Canvas2::Style& style) override;
        bool OnClicked() override;
        void DoAction (int i) override;
        int SelectedIndex() override;

    private:
        BackingMediaModule& owner;
    };

    // Whether a file name is one the folder list shows.
    static bool IsListedMediaFile (const juce::String& fileName);

    BackingMediaModule (ModuleAPI& api, const LoadData& state);
    ~BackingMediaModule() override;

    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void SetFolder (const std::string& path) override;

    const juce::Array<juce::File>& GetFiles() const { return files; }
    const juce::File& GetFolder() const { return folder; }
    FileSelector& GetFileSelector() { return selector; }

private:
    juce::File folder;
    juce::Array<juce::File> files;
    std::atomic<bool> listChanged { false };
    std::atomic<bool> showList { false };
    FileSelector selector { *this };
    Texture* selectorTexture = nullptr;
    std::shared_ptr<ModuleViewLink> viewLink = std::make_shared<ModuleViewLink>();
};
} // namespace strumvex
