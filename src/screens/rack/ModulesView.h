#pragma once
// The modules of the current patch as rows of module faces: the patch header on top, the faces laid
// out by one of the three layouters (chosen every frame from the patch's rows choice), the MIDI
// control and keyboard faces below the rows, shadows along the row edges, every modulation cable as a
// hanging rope, the face of a module being dragged, the line of a cable being dragged and a bar with
// the focused parameter's text. Dragging from a parameter widget to another connects them; dragging a
// module's slot onto a chain position moves it there (or out of the patch when dropped elsewhere);
// rows wider than the view scroll sideways, and the page scroller slides the rows down and up.
//
// The view closes itself (its draw answers false) when another patch was loaded or the number of rows
// it shows would change; its owner then makes a new one.
//
// Render thread only. Everything read of the player (graph, slot records, descriptors) is read under
// the player lock, which is only ever tried: a busy lock skips the frame.
#include "modules/framework/hosting/OstinelModule.h"
#include "screens/rack/AdaptiveLayouter.h"
#include "screens/rack/CableRope.h"
#include "screens/rack/ModuleDrop.h"
#include "screens/rack/PatchDrawing.h"
#include "screens/rack/ChainLayouter.h"
#include "screens/rack/TwoRowsLayouter.h"
#include "settings/PatchGraphNode.h"

#include <array>
#include <memory>
#include <string>

namespace strumvex
{
class MainComponent;

class ModulesView : public View
{
public:
    static constexpr int ropeHosts = 35, ropeParameters = 20;
    static constexpr float faceAspect = 1.167f;
    // Rows beyond this (only a patch file can ask for them) are shown as this many.
    static constexpr float maxRows = 8.0f;

    ModulesView (ModuleAPI* api, MainComponent* main, bool flag, float scale);
    ~ModulesView() override;

    void OnClose() override {}
    bool CapturesMouse() override { return false; }
    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;

    // The widget record of a cable's source under the press point (kinds 0, 2, 4, 5, 7) or of an
    // accepted target under the dragged point, the smallest by area; false when none.
    static bool FindCableSource (const std::vector<WidgetRecord>& widgets, const MouseState& mouse, WidgetRecord& out);
    static bool FindCableTarget (const std::vector<WidgetRecord>& widgets, const MouseState& mouse, WidgetRecord& out, int sourceKind);
    // The first widget record of the host's parameter, or null.
    static const WidgetRecord* FindWidget (const std::vector<WidgetRecord>& widgets, int32_t host, int32_t parameter);
    // Whether faces are laid out with gaps between groups: not in the mini and introduction patches.
    static bool ShowsGaps (const std::string& patchName);
    // The bar at the bottom of the view's area that shows the info text, for a style's row count.
    static Sprite InfoBar (const Sprite& area, int rows);

    float GetRowsInView() const { return rowsInView; }
    const CableRope* GetRope (int host, int parameter) const { return ropes[(size_t) (host * ropeParameters + parameter)].get(); }
    OstinelModule::Scroller& GetStripScroller() { return strip; }
    Layouter* GetLastLayouter() const { return lastLayouter; }

private:
    bool drawLocked (const Sprite& area, const MouseState& mouse, const KeyState& keys);
    void refreshSlots();
    PointF inBand (const Sprite& s) const;
    void addSprite (const Sprite& record);
    void addLight (float x, float y, float intensity, float distance);
    void frameEmbedded (View& view, const Sprite& cell, MouseState& mouse, KeyState& keys);
    void drawRopes();
    void dragCable (MouseState& mouse);
    void dropModule (MouseState& mouse);

    MainComponent* main;
    OstinelModule::Scroller strip;
    std::array<std::unique_ptr<View>, 3> embedded; // hosts 32, 33, 34
    std::array<bool, 3> embeddedMade {};
    ModuleDrop drop;
    std::array<std::unique_ptr<CableRope>, ropeHosts * ropeParameters> ropes;
    CableConnection connection;
    std::string patchName;
    int32_t patchSerial = 0;
    float rowsInView = -1.0f;
    ChainLayouter chainLayouter;
    TwoRowsLayouter twoRowsLayouter;
    AdaptiveLayouter adaptiveLayouter;
    Layouter* lastLayouter = nullptr;
    float scale;
    std::string infoText;
    Texture* bandTexture;
    Texture* dimTexture;
    Texture* shadowTexture;
    Texture* infoTexture;

    // Per frame, kept to reuse their storage.
    PatchGraphNode graph;
    SlotTable slots;
    std::array<int32_t, 36> slotIds {};
    bool slotsKnown = false;
    Sprite band;
    float rowCount = 1.0f;
    MouseState frameMouse;
    KeyState frameKeys;
};
} // namespace strumvex
