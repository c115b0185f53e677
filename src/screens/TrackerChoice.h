#pragma once
// The tracker tiles: one per instrument a player can bring (and the networked tracker), each with its
// colour, outline icon, caption and the built-in tracker a click loads. The terms screen and the
// tracker choice of the preferences share them.
#include <array>
#include <cstdint>

namespace strumvex
{
class ModuleAPI;
class Texture;
class View;
struct MouseState;
struct Sprite;

struct TrackerChoice
{
    int32_t id;
    uint32_t colour;
    int32_t iconKind;
    float iconBox[4];
    const char* caption;
    int32_t captionJustification;
    const char* tracker;

    static constexpr int count = 5;
    // The networked tracker's row exists only while the "networking" preference is set.
    static constexpr int networkRow = 4;
    static constexpr int32_t networkId = 100;
    static const std::array<TrackerChoice, count>& Rows();
    // The number of rows shown for the preference's value: 5 when it is not empty, else 4.
    static int RowsShown (const char* networkingPreference);

    // What a frame of tiles saw: whether the pointer was over one, and the row clicked (-1 for none).
    struct TilesFrame
    {
        bool over = false;
        int clicked = -1;
    };
    // Draws the tiles of the first n rows side by side in the box, each in its colour and lit while
    // the pointer is over it or when its id is litId (never the network row); the caption of the tile
    // under the pointer is drawn once per new tile. Stops at a clicked tile.
    static TilesFrame DrawTiles (View& view, const Sprite& box, int n, const MouseState& mouse, const std::array<Texture*, count>& tiles,
                                 Texture& caption, int& hoveredTracker, int litId);

    // A tile: the rounded grey panel with the icon, lit evenly.
    void DrawTile (Texture& texture) const;
    // The caption shown while the pointer is over the tile (the texture is cleared first).
    void DrawCaption (Texture& texture) const;
    // Queues the load of this row's tracker into the first node of the patch graph.
    void Load (ModuleAPI& api) const;
    // The outline of an icon kind (1 guitar, 20 bass, 2 bowed string) in a 100 x 100 box.
    static const char* IconPath (int32_t kind);
};
} // namespace strumvex
