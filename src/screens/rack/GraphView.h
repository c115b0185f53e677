#pragma once
// The patch as a diagram: every module a small box with its name, the modules of a chain on one line
// joined by hanging cables, every chain hanging from the tracker's box and the last module of each
// chain before the mixer cabled into it. Around the diagram the faces of the patch header (host 34),
// the MIDI control (32) and the keyboard (33), and the face of the module last clicked. Modulation
// cables between parameters whose widgets are on screen hang as ropes; a module dragged by its face
// can be dropped on a chain position (or away to remove it), a drag from one parameter to another
// connects them, the page slides with 't' or a vertical drag, and the sideways wheel scrubs.
//
// The view closes itself (its draw answers false) when another patch was loaded or the rows choice
// changed. Render thread only; the player's tables are read under the player lock, which is only
// ever tried: a busy lock skips the frame.
#include "screens/rack/CableRope.h"
#include "screens/rack/Layouter.h"
#include "screens/rack/ModuleDrop.h"
#include "screens/rack/PatchDrawing.h"
#include "settings/PatchGraphNode.h"
#include "ui/View.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace strumvex
{
class MainComponent;

class GraphView : public View
{
public:
    static constexpr int hosts = 35, parameters = 20, mixerCables = 10;
    // Rows choices beyond this (only a patch file carries them) are shown as this many.
    static constexpr int maxRows = 8;
    static constexpr uint32_t selectedColour = 0xff00bd70;

    GraphView (ModuleAPI* api, MainComponent* main, bool flag, float scale);
    ~GraphView() override;

    void OnClose() override {}
    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;

    const Sprite& GetGraphArea() const { return graphArea; }
    int32_t GetSelectedHost() const { return selectedHost; }
    const CableRope* GetTreeCable (int host) const { return treeCables[(size_t) host].get(); }
    const CableRope* GetMixerCable (int chain) const { return mixerCables_[(size_t) chain].get(); }
    int CountMixerCables() const;
    // The unique id whose name the box texture of the host shows.
    int32_t GetShownId (int host) const { return shownIds[(size_t) host]; }

private:
    struct Walk
    {
        int column = 1, row = 1;
        Sprite mixerBox { 10, 10 };
    };
    bool drawLocked (const Sprite& area, MouseState& mouse, const KeyState& keys);
    void drawNode (const PatchGraphNode& node, const Sprite& previousIn, Walk& walk, std::optional<Sprite>& lastBox);
    void addLight (float x, float y, float intensity, float distance);
    void addRecord (const Sprite& record);
    void frameFace (View& view, const Sprite& cell);
    void hangCable (std::unique_ptr<CableRope>& cable, PointF a, PointF b, bool tree);
    void drawCables();
    void dragCable();
    float lightX() const;

    MainComponent* main;
    std::array<Texture*, hosts> boxes {};
    std::array<int32_t, hosts> shownIds {};
    Texture* areaTexture = nullptr;
    int32_t selectedHost = 0;
    std::map<int, std::unique_ptr<View>> faces;
    ModuleDrop drop;
    CableConnection connection;
    std::array<std::unique_ptr<CableRope>, hosts * parameters> modulationCables;
    std::array<std::unique_ptr<CableRope>, hosts> treeCables;
    std::array<std::unique_ptr<CableRope>, mixerCables> mixerCables_;
    // Which tree and mixer cables the diagram hung this frame; the others belong to modules that
    // left the graph and are dropped.
    std::array<bool, hosts> treeSeen {};
    std::array<bool, mixerCables> mixerSeen {};
    std::string patchName;
    int32_t patchSerial = 0;
    int32_t patchRows = 0;

    // Per frame.
    float rows = 1.0f;
    Sprite graphArea;
    // The graph area, made taller down to the selected module's face: the boxes stand in it.
    Sprite diagram;
    Sprite sprite;
    MouseState frameMouse;
    KeyState frameKeys;
    PatchGraphNode graph;
    SlotTable slots;
};
} // namespace strumvex
