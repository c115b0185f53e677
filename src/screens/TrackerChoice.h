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
