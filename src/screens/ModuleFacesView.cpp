#include "screens/ModuleFacesView.h"

#include "engine/OstinelPlayer.h"
#include "engine/PluginManager.h"
#include "modules/framework/hosting/ScriptedProcessor.h"
#include "ui/Layout.h"

#include <cmath>

namespace strumvex
{
namespace
{
constexpr float cellMargin = 0.02f;
} // namespace

ModuleFacesView::ModuleFacesView (ModuleAPI* api, OstinelPlayer* facePlayer, RenderComponentInterface* renderLoop)
    : View (api, 0), player (facePlayer), render (renderLoop)
{
}

Sprite ModuleFacesView::FaceCell (const Sprite& area, int index, int count)
{
    const int columns = std::max (1, (int) std::ceil (std::sqrt ((double) count)));
    const int rows = std::max (1, (count + columns - 1) / columns);
    UI::GridLayout grid (area, columns, rows, cellMargin, cellMargin, true);
    for (int i = 0; i < index; ++i)
        grid.Advance();
    return grid.NextSprite();
}

bool ModuleFacesView::_Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys)
{
    if (player == nullptr)
        return true;

    std::array<std::shared_ptr<VSTHostProcessor>, numSlots> current;
    int count = 0;
    for (int host = 0; host < numSlots; ++host)
    {
        if (auto* manager = player->GetPluginManager (host))
            if ((current[(size_t) host] = manager->GetProcessor()) != nullptr)
                ++count;
        // Another processor, or a slot emptied: the faces move, so every texture is placed afresh.
        if (current[(size_t) host] != shown[(size_t) host])
            redraw = true;
    }

    ModuleAPI* own = GetAPI();
    int index = 0;
    for (int host = 0; host < numSlots; ++host)
    {
        auto& processor = current[(size_t) host];
        if (processor == nullptr)
            continue;
        const Sprite face = FaceCell (area, index++, count);
        if (redraw)
            processor->RefreshFace();
        auto* scripted = dynamic_cast<ScriptedProcessor*> (processor.get());
        if (scripted != nullptr)
            scripted->GetModuleAPI().SetColor (own->GetColor());
        MouseState faceMouse = mouse;
        faceKeys.presses = keys.presses;
        processor->DrawModule (face, face, faceMouse, faceKeys, render);
        if (scripted != nullptr)
        {
            for (const Sprite& record : scripted->GetModuleAPI().GetDrawRecords())
                own->AddDrawRecord (record);
            for (const WidgetRecord& widget : scripted->GetModuleAPI().GetWidgetRecords())
                own->AddWidgetRecord (widget);
        }
    }
    for (size_t host = 0; host < shown.size(); ++host)
        shown[host] = std::move (current[host]);
    return true;
}
} // namespace strumvex
