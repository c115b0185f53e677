/*
 * Offers the media files of one folder on a wheel and hands the chosen one to the inherited
 * player. SetFolder fills the list, the selector reads it by index through its owner, and a pick
 * goes to OpenMedia as a full path. Two atomic flags carry news to Draw, which clears each as it
 * reads it: listChanged after a new folder, showList after a click.
 */
#include "modules/effects/BackingMediaModule.h"

#include "media/ResourceLocation.h"
#include "modules/framework/api/RenderComponentInterface.h"
#include "ui/SlotMachineSelectorView.h"
#include "settings/ByteBuffer.h"
#include "settings/TextConversion.h"
#include "settings/TextTreeNode.h"

#include <cmath>

namespace strumvex
{
std::string BackingMediaModule::FileSelector::GetItemName (int i)
{
    return i >= 0 && i < owner.files.size() ? owner.files.getReference (i).getFileName().toStdString() : std::string();
}

void BackingMediaModule::FileSelector::DrawItem (int i, float y, Texture* tex, const Canvas2::Style& style)
{
    if (tex == nullptr)
        return;
    const int n = std::max (1, (int) numVisibleItems);
    const std::string name = GetItemName (i);
    // A row is drawn y items away from its index: with n = 5 and y = -3, item 5 is the middle one
    // (5 - 3 = 5 / 2) and starts at 0.4 of the height.
    const bool middle = i + (int) std::lround (y) == n / 2;
    const float grey = middle ? style.labelColor : style.labelColor - 0.2f;
    // The text ends at the first dot, so "take.2.wav" shows as "take".
    tex->DrawText (name.substr (0, name.find ('.')), { 0.05f, ((float) i + y) / (float) n, 0.9f, 1.0f / (float) n }, grey, 3, 1);
}

bool BackingMediaModule::FileSelector::OnClicked()
{
    owner.showList.store (true);
    return true;
}

void BackingMediaModule::FileSelector::DoAction (int i)
{
    owner.OpenMedia (i >= 0 && i < owner.files.size() ? owner.files.getReference (i).getFullPathName().toStdString()
                                                      : std::string());
}

// Compares file names without their folders; no player and no match both give row 0.
int BackingMediaModule::FileSelector::SelectedIndex()
{
    const auto current = owner.GetPlayer();
    if (current == nullptr)
        return 0;
    const juce::String name = juce::File (ToJuceString (current->GetPath())).getFileName();
    for (int i = 0; i < owner.files.size(); ++i)
        if (owner.files.getReference (i).getFileName() == name)
            return i;
    return 0;
}

bool BackingMediaModule::IsListedMediaFile (const juce::String& fileName)
{
    // Case is ignored but the whole ending must match: "A.WAV" and "a.mp3.bookmark" pass,
    // "a.bookmark" does not.
    for (const char* ending : { ".wav.bookmark", ".mp3.bookmark", ".wav", ".mp3", ".caf" })
        if (fileName.endsWithIgnoreCase (ending))
            return true;
    return false;
}

BackingMediaModule::BackingMediaModule (ModuleAPI& moduleApi, const LoadData& state) : MediaModule (moduleApi)
{
    selectorTexture = api->CreateTexture (1);
    // The binary state is read only when there are no settings or Load refuses them.
    if (! (state.settings != nullptr && Load (state)) && state.state != nullptr)
        LoadBinary (state.state->begin, (size_t) (state.state->end - state.state->begin));
    StartTimerTick();
}

BackingMediaModule::~BackingMediaModule()
{
    // An opened list view holds this link too and was given the selector by reference, so the link
    // closes while the selector still exists.
    viewLink->Close();
}

void BackingMediaModule::SetFolder (const std::string& path)
{
    folder = juce::File (ToJuceString (path));
    files.clear();
    // Subfolders are not searched, and the files keep the iterator's order.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (IsListedMediaFile (entry.getFile().getFileName()))
            files.add (entry.getFile());
    listChanged.store (true);
}

bool BackingMediaModule::Load (const LoadData& data)
{
    if (! MediaModule::Load (data))
        return false;
    std::unique_ptr<WindowsResourceLocation> location (api->CreateResourceLocation ("backingtracks"));
    // Still counts as success, so the constructor does not turn to the binary state; the folder
    // entry stays unread.
    if (location == nullptr)
        return true;
    for (const auto& child : data.settings->children)
        if (child->key == "folder" && child->children.size() == 1)
        {
            const std::string path = QuotedResourcePath (child->children[0]->key);
            if (! path.empty())
                SetFolder (path);
        }
    return true;
}

bool BackingMediaModule::Save (ByteBuffer& text, FileTree*)
{
    SaveParameter (text, "enable", kEnable);
    text.WriteKeyText ("folder : ", "\"" + folder.getFullPathName().toStdString() + "\"", true);
    // The file entry is left out when no path is open; the folder entry is written even if empty.
    const auto current = GetPlayer();
    if (current != nullptr && ! current->GetPath().empty())
        text.WriteKeyText ("file : ", "\"" + current->GetPath() + "\"", true);
    return true;
}

void BackingMediaModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    MediaModule::Draw (sprite, mouse, render);
    int forced = -1;
    if (listChanged.exchange (false))
    {
        selector.initialised.store (false);
        forced = 0;
    }
    selector.DrawSelector (*api, sprite.At (0.05f, 0.11f, 0.9f, 0.55f), selectorTexture, mouse, Style(), forced);
    if (showList.exchange (false) && render != nullptr)
        render->OpenView (new SlotMachineSelectorView (api, selector, viewLink));
}
} // namespace strumvex
