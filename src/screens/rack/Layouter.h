#pragma once
// Where the face of every module of the patch is shown, and the drawing of those faces. A layouter
// walks the patch graph in order, gives every module a cell whose width follows the module's editor
// width, colours the face after its chain (grey for a switched-off chain), has the module's face view
// draw itself into the cell and collects what the face drew in its own module API. The modules view
// owns one layouter of each kind and picks one per frame. Layouters are views only for that module
// API; they are never on the screen stack.
//
// Render thread only, inside the owner's frame while it holds the player lock.
#include "modules/framework/api/ModuleAPIRecords.h"
#include "ui/View.h"

#include <map>
#include <memory>

namespace strumvex
{
class MainComponent;
struct PatchGraphNode;

using SlotTable = std::map<int32_t, PluginSlotRecord*>;

// What one placement reads and hands on to the faces.
struct LayoutFrame
{
    Sprite sprite; // the owner's whole sprite
    const PatchGraphNode* graph = nullptr;
    Sprite band; // the first row of faces; further rows lie below it
    const SlotTable* slots = nullptr;
    MainComponent* main = nullptr; // makes the face views
    MouseState* mouse = nullptr;
    KeyState* keys = nullptr;
    float rows = 1.0f;          // the chain layouter's row count
    bool withExtraFace = false; // the adaptive layouter shows host 32 after the first module
    float scale = 0.85f;        // a face of editor width w is w / 3 x scale band heights wide,
    float aspect = 1.167f;      // divided by the aspect
    int32_t beat = 3;
    float pulse = 0.0f;
    bool gap = false; // a gap of scale / 6 at every node
    Texture* passThrough = nullptr;
    float faceScale = 0.985f; // faces are drawn at this scale about their cell's centre
};

class Layouter : public View
{
public:
    // Rows beyond the third share its cursor.
    static constexpr int cursors = 3;
    // At the root only the first five children are walked; the sixth holds the extra modules.
    static constexpr int rootChildren = 5;
    static constexpr int extraModulesChild = 5;

    explicit Layouter (ModuleAPI* api);
    ~Layouter() override;

    bool _Draw (const Sprite&, const MouseState&, const KeyState&) override { return true; }

    // The smallest row count at which every face fits (adaptive layouter); 0 for the others.
    virtual float PreferredRows (const LayoutFrame& frame) { return 0.0f; }
    // The widest row in units of band height / aspect, gaps included; 0 when not known.
    virtual float ContentWidth (const PatchGraphNode& graph, const SlotTable& slots, int32_t rows, float scale, bool gap) { return 0.0f; }
    // Places and draws every face of the graph. Always true.
    virtual bool Place (const LayoutFrame& frame) = 0;

    // Face units of a slot: its editor width / 3 x scale.
    static float FaceUnits (const PluginSlotRecord& record, float scale);
    static const PluginSlotRecord* Find (const SlotTable& slots, int32_t id);
    // The children a walk places: at the root only the first five.
    static int WalkedChildren (const PatchGraphNode& node, int depth);
    static bool IsNamed (const PluginSlotRecord* record, const char* name);
    // The chain module's main switch is below one half.
    bool IsSwitchedOff (const PluginSlotRecord& chain);
    // The number of the table's face views (made or refused).
    size_t GetFaceCount() const { return faces.size(); }

protected:
    using FaceTable = std::map<int32_t, std::unique_ptr<View>>;

    // Cell width and cursor advance of a face, as fractions of the band's width.
    static float CellWidth (const Sprite& band, float units, float aspect);
    static float Advance (const Sprite& band, float units, float aspect);
    static float GapWidth (const Sprite& band, float scale, float aspect);
    static Sprite Cell (const Sprite& band, float cursor, int row, float width);
    // The face of the record from the table (made on first need), coloured, framed into the cell
    // (scaled by scale) and its records copied into this layouter's module API.
    void DrawFace (FaceTable& table, const PluginSlotRecord& record, const Sprite& cell, const Sprite& label, CanvasColor colour,
                   const LayoutFrame& frame, float scale);
    static void FrameFace (View& view, ModuleAPI& into, const Sprite& cell, const Sprite& label, CanvasColor colour, const LayoutFrame& frame);
    // The face of child i in its cell: the node's head (i equal to the mixer flag) gives the label
    // band, the face takes a colour of its own as the group's and is drawn in the group colour, or
    // grey in a switched-off chain.
    void PlaceFace (FaceTable& table, const PluginSlotRecord& record, const Sprite& cell, int i, int flag, CanvasColor& groupColour,
                    bool switchedOff, const LayoutFrame& frame);
    // A node's first child named "Chain" switches the node off when its main switch is down; a child
    // named "Mixer" raises the mixer flag.
    void ReadChild (int i, const PluginSlotRecord* record, bool& switchedOff, int& flag);
    // The light record at the start of row r.
    void AddRowLight (const LayoutFrame& frame, int row);
    // The faces of the root's sixth group, one band of a seventh of the view each, in tall views only.
    void PlaceExtraModules (const LayoutFrame& frame);
    // A face with a colour of its own makes it the group's colour.
    static void TakeColour (const PluginSlotRecord& record, CanvasColor& groupColour);
    static CanvasColor OpaqueBlack();

    FaceTable faces;
    Sprite labelBand;
};
} // namespace strumvex
