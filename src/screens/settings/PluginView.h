#pragma once
// A host slot's processor shown as a module face in a cell of a patch screen. The view shares the
// processor, so it stays alive while the view is open even when the slot is emptied. Two kinds:
// GenericPluginView (a page of knobs for an external plug-in or a synth processor) and
// QuillmarPluginView (a module host drawing its own face). The main component makes them (view kind
// 3); the patch screens keep them in their tables and frame them every frame. Render thread only.
#include "modules/framework/hosting/VSTHostProcessor.h"
#include "ui/View.h"

#include <memory>
#include <string>

namespace strumvex
{
class PluginView : public View
{
public:
    PluginView (ModuleAPI* api, std::shared_ptr<VSTHostProcessor> processor, int host);
    ~PluginView() override;

    ModuleHostProcessor* GetProcessor() override;
    VSTHostProcessor* GetHostProcessor() const { return processor.get(); }
    int GetHostSlot() const { return host; }
    void OnClose() override {}
    // Remembers the frame's sprite and ends the first frame.
    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;

    // The title of a processor name: the file name without extension for an absolute path, and
    // "... " with the last 26 characters for a name over 30 characters.
    static std::string TitleText (const std::string& name);
    // The title strip: a lit panel (flat or with a gradient, as the style says) with the processor's
    // name.
    void DrawTitleTexture (Texture& title, const Canvas2::Style& style);

protected:
    std::shared_ptr<VSTHostProcessor> processor;
    int host;
    bool firstFrame = true;
    Sprite frameSprite;
};
} // namespace strumvex
