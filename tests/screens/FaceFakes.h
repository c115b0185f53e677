#pragma once
// Module hosts for screen tests: each draws one record, its face sprite in the colour it is given, with
// its host number as the meter, and can register parameter widgets of given kinds over its face.
#include "engine/OstinelPlayer.h"
#include "engine/PluginManager.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "settings/PatchGraphNode.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace strumvex::test
{
class FaceModule : public ModuleHostProcessor
{
public:
    struct Widget
    {
        int parameter;
        int kind;
        Bounds place; // in fractions of the face
    };

    FaceModule (ModuleAPI& api, const char* name, int host = 5) : ModuleHostProcessor (api, name, host), host (host) {}

    void RefreshFace() override { ++refreshes; }
    void DrawModule (const Sprite& face, const Sprite&, MouseState& mouse, KeyState&, RenderComponentInterface*) override
    {
        sawPressed = mouse.pressed;
        ModuleAPI& api = GetModuleAPI();
        api.ClearDrawRecords();
        api.GetWidgetRecords().clear();
        Sprite record = face;
        record.meter = (float) host;
        api.AddTintedRecord (record);
        for (const auto& w : widgets)
        {
            WidgetRecord r;
            r.host = host;
            r.parameter = w.parameter;
            r.parameterType = w.kind;
            r.sprite = Sprite::Sub (face, w.place);
            api.AddWidgetRecord (r);
        }
        ++draws;
    }

    int host;
    int refreshes = 0;
    int draws = 0;
    int32_t sawPressed = 0;
    std::vector<Widget> widgets;
};

// Puts a prepared face module into the player's slot with the record the layouters read: instance id
// 1000 + host, the name, the editor width and the colour (black: none of its own).
inline std::shared_ptr<FaceModule> AddFaceModule (ModuleAPI& api, OstinelPlayer& player, int host, const char* name, float width = 2.0f,
                                                  uint32_t colour = 0xff000000)
{
    auto face = std::make_shared<FaceModule> (api, name, host);
    face->MarkPrepared();
    player.GetPluginManager (host)->SetProcessor (face);
    PluginSlotRecord* record = player.GetPluginSlot (host);
    record->hostNumber = host;
    record->instanceId = 1000 + host;
    record->loadedName = name;
    record->appearance.width = width;
    record->appearance.colour = Color (colour);
    return face;
}

// The start patch's shape: the tracker, three chains of modules, the mixer's group.
inline PatchGraphNode StartPatchGraph()
{
    PatchGraphNode root;
    auto add = [] (PatchGraphNode& parent, int host) { parent.AppendChild()->hostId = 1000 + host; };
    add (root, 1);
    for (const auto& group : { std::vector<int> { 5, 6, 7 }, std::vector<int> { 12, 13 }, std::vector<int> { 19, 20 }, std::vector<int> { 26, 31 } })
    {
        PatchGraphNode* g = root.AppendChild();
        for (int host : group)
            add (*g, host);
    }
    return root;
}

inline void AddStartPatchModules (ModuleAPI& api, OstinelPlayer& player)
{
    AddFaceModule (api, player, 1, "Strumvex 3", 3.0f);
    for (int host : { 5, 12, 19 })
        AddFaceModule (api, player, host, "Chain", 1.5f);
    for (int host : { 6, 7, 13, 20, 31 })
        AddFaceModule (api, player, host, "Module", 2.0f);
    AddFaceModule (api, player, 26, "Mixer", 2.0f);
}
// Ten cables from the tracker's widgets (kind 0) to widgets (kind 1) of five modules of the start
// patch, parameters 0 to 9; answers the target host of each parameter.
inline std::array<int, 10> AddTenCables (ModuleAPI& api, OstinelPlayer& player)
{
    const int targets[] = { 6, 7, 13, 20, 31 };
    std::array<int, 10> targetOf {};
    auto* tracker = dynamic_cast<FaceModule*> (player.GetPluginManager (1)->GetProcessor().get());
    for (int p = 0; p < 10; ++p)
    {
        targetOf[(size_t) p] = targets[p % 5];
        tracker->widgets.push_back ({ p, 0, { 0.1f * (float) p, 0.0f, 0.08f, 0.2f } });
        auto* target = dynamic_cast<FaceModule*> (player.GetPluginManager (targets[p % 5])->GetProcessor().get());
        target->widgets.push_back ({ p, 1, { 0.1f * (float) (p / 5), 0.5f, 0.08f, 0.2f } });
        api.Connect (1, p, targets[p % 5], p);
    }
    return targetOf;
}
} // namespace strumvex::test
